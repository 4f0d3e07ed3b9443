"""StartTLS on the data-protocol TLS port and the system proxy, the certificate's fingerprint in the proxy's
NodeInfo, and the relay (plain or after StartTLS) that forwards only to the service's own data-protocol ports."""

import hashlib
import socket
import ssl
import struct
import sys
import threading
import time
from pathlib import Path

import pytest
from support.service import Service
from support.dp import HEADER, P2P_HELLO, P2P_WELCOME, READY, WELCOME, Member, hello_body
from support.ws import make_cert

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from lsvc import dptls  # noqa: E402
from lsvc.wsxfl import tls_context  # noqa: E402

START_TLS, CONNECT, HELLO = 0x0A03, 0x0A02, 2


@pytest.fixture(scope="module")
def tls(tmp_path_factory):
    ca, cert, key = make_cert(tmp_path_factory.mktemp("dppki"), "dp")
    svc = Service(tmp_path_factory.mktemp("dpstate"), ["--dp-cert", cert, "--dp-key", key])
    svc.ca = ca
    pem = open(cert).read()
    end = pem.index("-----END CERTIFICATE-----") + len("-----END CERTIFICATE-----")
    svc.fingerprint = hashlib.sha1(ssl.PEM_cert_to_DER_cert(pem[:end])).hexdigest()
    yield svc
    assert svc.stop() == 0


def packet(kind, body=b""):
    return HEADER.pack(8 + len(body), kind) + body


def read_packet(sock):
    def need(n):
        out = b""
        while len(out) < n:
            chunk = sock.recv(n - len(out))
            if not chunk:
                raise EOFError
            out += chunk
        return out
    length, kind = HEADER.unpack(need(8))
    return kind, need(length - 8)


def closed(sock):
    """True once the service has closed the connection; False when it keeps it open for 10 s."""
    try:
        while sock.recv(65536):
            pass
        return True
    except socket.timeout:
        return False
    except (ConnectionError, ssl.SSLError, OSError):
        return True


def upgraded(sock, ca):
    """StartTLS on the socket, then the TLS handshake with the test CA (the name checked as always)."""
    sock.sendall(packet(START_TLS))
    return ssl.create_default_context(cafile=ca).wrap_socket(sock, server_hostname="127.0.0.1")


def test_the_tls_port_takes_starttls_then_serves_as_the_server(tls):
    dp = tls.urls["dp_server"]
    assert dp["fingerprint"] == tls.fingerprint
    s = upgraded(socket.create_connection(("127.0.0.1", dp["tls_port"]), timeout=10), tls.ca)
    try:
        assert read_packet(s) == (READY, b"")
        s.sendall(packet(HELLO, hello_body(b"secure")))
        assert read_packet(s)[0] == WELCOME
    finally:
        s.close()
    plain = socket.create_connection(("127.0.0.1", dp["tls_port"]), timeout=10)
    plain.sendall(packet(HELLO, hello_body(b"plain")))
    assert closed(plain), "anything but StartTLS first closes"
    plain.close()


def test_the_proxy_announces_its_fingerprint_and_takes_starttls(tls):
    a = Member(tls, b"alpha")
    try:
        assert a.proxy_kv.get(15) == tls.fingerprint
        for secure in (True, False):
            s = socket.create_connection(("127.0.0.1", a.proxy_port), timeout=10)
            if secure:
                s = upgraded(s, tls.ca)
            try:
                # The hello goes out at once; Ready comes after the handshake (or the first packet).
                s.sendall(packet(P2P_HELLO, struct.pack("<IIIII", 0x00010002, a.proxy_did, a.proxy_key, a.did,
                                                         a.key)))
                assert read_packet(s) == (READY, b"")
                assert read_packet(s)[0] == P2P_WELCOME
            finally:
                s.close()
    finally:
        a.close()


@pytest.mark.parametrize("with_tls", [False, True])
def test_the_relay_connects_only_to_the_services_own_ports(tls, with_tls):
    dp = tls.urls["dp_server"]

    def relay():
        s = socket.create_connection(("127.0.0.1", dp["relay_port"]), timeout=10)
        return upgraded(s, tls.ca) if with_tls else s

    s = relay()
    try:
        s.sendall(packet(CONNECT, struct.pack("<IH", 0x7F000001, dp["port"])))
        assert read_packet(s) == (READY, b""), "the server's Ready through the relay"
        s.sendall(packet(HELLO, hello_body(b"relayed")))
        assert read_packet(s)[0] == WELCOME
    finally:
        s.close()
    for label, first in [("another port", packet(CONNECT, struct.pack("<IH", 0x7F000001, 22))),
                         ("another host", packet(CONNECT, struct.pack("<IH", 0x0A010203, 4000))),
                         ("a Hello first", packet(HELLO, hello_body(b"x"))),
                         ("a short Connect", packet(CONNECT, b"\x01\x00")),
                         ("not the protocol", b"GET / HTTP/1.1\r\n\r\n")]:
        s = relay()
        try:
            s.sendall(first)
            assert closed(s), label
        finally:
            s.close()


class SilentTarget:
    """A loopback listener that takes one connection, says nothing for `silence` seconds, then sends "late"
    and records what it reads until the other side ends."""

    def __init__(self, silence):
        self.silence = silence
        self.sock = socket.create_server(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.received = b""
        self.done = threading.Event()
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        conn, _ = self.sock.accept()
        with conn:
            time.sleep(self.silence)
            conn.sendall(b"late")
            conn.settimeout(10)
            try:
                while chunk := conn.recv(65536):
                    self.received += chunk
            except OSError:
                pass
        self.done.set()

    def close(self):
        self.sock.close()


@pytest.mark.parametrize("port_kind", ["relay", "tls port"])
def test_a_piped_link_outlives_a_silence_longer_than_the_connect_timeout(monkeypatch, tmp_path, port_kind):
    # The time-out only bounds reaching the target: a server link that is quiet until its next KeepAlive
    # must stay piped. Held at a tenth of a second here, against a target silent five times as long.
    monkeypatch.setattr(dptls, "CONNECT_TIMEOUT", 0.1)
    target = SilentTarget(0.5)
    if port_kind == "relay":
        port = dptls.RelayPort(lambda: {("127.0.0.1", target.port)})
    else:
        ca, cert, key = make_cert(tmp_path, "pipe")
        port = dptls.TLSPort(tls_context(cert, key), target.port)
    listening = port.start("127.0.0.1", 0)
    s = socket.create_connection(("127.0.0.1", listening), timeout=10)
    try:
        if port_kind == "relay":
            s.sendall(packet(CONNECT, struct.pack("<IH", 0x7F000001, target.port)))
        else:
            s = upgraded(s, ca)
        got = b""
        while len(got) < 4:
            chunk = s.recv(4 - len(got))
            assert chunk, "the pipe ended during the target's silence"
            got += chunk
        assert got == b"late"
        s.sendall(b"still here")
        s.close()
        assert target.done.wait(10)
        assert target.received == b"still here"
    finally:
        s.close()
        port.close()
        target.close()
