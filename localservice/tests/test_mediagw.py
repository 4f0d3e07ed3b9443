"""The media gateway's tunnel (tcp.gw) to the data-protocol server, over ws and wss, and what it refuses."""

import socket
import ssl
import struct
import urllib.parse

import pytest
from support.service import Service
from support.dp import HELLO, READY, WELCOME, hello_body, port_of
from support.ws import WsClient, make_cert


@pytest.fixture(scope="module")
def mgw(tmp_path_factory):
    ca, cert, key = make_cert(tmp_path_factory.mktemp("mgwpki"), "mgw")
    svc = Service(tmp_path_factory.mktemp("mgwstate"), ["--mediagw-cert", cert, "--mediagw-key", key])
    svc.ca = ca
    yield svc
    assert svc.stop() == 0


class WSClient(WsClient):
    """The gateway tests' WebSocket client on the tunnel: frames go and come raw."""

    def __init__(self, url, ca=None, resource="tcp.gw", expect=101):
        super().__init__(url, resource, cafile=ca, expect=expect)

    def send(self, opcode, payload):
        self.send_raw(opcode, payload)

    def read(self):
        return self.recv_raw()

    def at_eof(self):
        try:
            while True:
                self.recv_raw()
        except (EOFError, ConnectionError, ssl.SSLError, OSError):
            return True


def mgw_state(svc):
    return svc.web.get("/_admin/mediagw/state").json()


@pytest.mark.parametrize("scheme", ["ws", "wss"])
def test_a_tunnel_reaches_the_data_protocol_server(mgw, scheme):
    url = mgw.urls["media_gateway" if scheme == "ws" else "media_gateway_tls"]
    c = WSClient(url, mgw.ca)
    try:
        assert c.status == 101
        c.send(1, f"CONNECT 127.0.0.1:{port_of(mgw)}".encode())
        assert c.read() == (1, b"CONNECTED")
        c.send(1, b"FORWARD_MY_IP")
        # The server's Ready comes through the tunnel; a Hello is answered with a Welcome.
        opcode, data = c.read()
        assert opcode == 2 and struct.unpack("<II", data[:8]) == (8, READY)
        body = hello_body(b"tunnelled")
        c.send(2, struct.pack("<II", 8 + len(body), HELLO) + body)
        got = b""
        while len(got) < 8 or len(got) < struct.unpack_from("<I", got)[0]:
            opcode, data = c.read()
            assert opcode == 2
            got += data
        assert struct.unpack_from("<II", got)[1] == WELCOME
        tunnel = mgw_state(mgw)["tunnels"][-1]
        assert tunnel["forward_my_ip"] and tunnel["target"] == f"127.0.0.1:{port_of(mgw)}"
        assert tunnel["sent"] == 8 + len(body)
    finally:
        c.close()


@pytest.mark.parametrize("label, first, reason", [
    ("not HTTP", b"\x16\x03\x01\x00\xa5\x01\x00\x00\xa1", None),
    ("garbage line", b"HELLO THERE\r\n\r\n", "not a tcp.gw upgrade"),
    ("plain GET", b"GET /media/tcp.gw HTTP/1.1\r\nHost: x\r\n\r\n", "not a tcp.gw upgrade"),
    ("endless header", b"GET / HTTP/1.1\r\nX: " + b"a" * 70000, None),
])
def test_hostile_first_bytes_close_the_connection(mgw, label, first, reason):
    before = len(mgw_state(mgw)["tunnels"])
    sock = socket.create_connection(("127.0.0.1", urllib.parse.urlsplit(mgw.urls["media_gateway"]).port), timeout=10)
    try:
        sock.sendall(first)
        if reason is None:
            sock.shutdown(socket.SHUT_WR)
        data = b""
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
        assert not data.startswith(b"HTTP/1.1 101"), label
    except ConnectionError:
        pass
    finally:
        sock.close()
    tunnels = mgw_state(mgw)["tunnels"][before:]
    assert tunnels and not tunnels[-1]["open"]
    if reason:
        assert tunnels[-1]["reason"] == reason


def test_no_open_relay_and_scripted_refusals(mgw):
    url = mgw.urls["media_gateway"]
    # Only the service's own data-protocol ports.
    for target in ("127.0.0.1:22", "10.1.2.3:4000", "example.com:80", "127.0.0.1"):
        c = WSClient(url)
        c.send(1, f"CONNECT {target}".encode())
        assert c.read()[1].startswith(b"ERROR"), target
        assert c.at_eof()
    # A first frame that is not CONNECT, and another resource.
    c = WSClient(url)
    c.send(2, b"binary first")
    assert c.at_eof()
    assert WSClient(url, resource="bwm.gw", expect=404).status == 404

    mgw.web.post("/_admin/mediagw/script", json_body={"refuse_upgrade": True})
    try:
        assert WSClient(url, expect=403).status == 403
    finally:
        mgw.web.post("/_admin/mediagw/script", json_body={"refuse_upgrade": False})
    mgw.web.post("/_admin/mediagw/script", json_body={"bad_connect_reply": True})
    c = WSClient(url)
    c.send(1, f"CONNECT 127.0.0.1:{port_of(mgw)}".encode())
    assert c.read() == (1, b"CONNECTED ")
    assert c.at_eof()

    # A dropped tunnel ends at once.
    c = WSClient(url)
    c.send(1, f"CONNECT 127.0.0.1:{port_of(mgw)}".encode())
    assert c.read() == (1, b"CONNECTED")
    assert mgw.web.post("/_admin/mediagw/drop", json_body={}).json()["dropped"] >= 1
    assert c.at_eof()
