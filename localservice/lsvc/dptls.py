"""TLS and the relay in front of the data-protocol server, written from the wire tables alone.

StartTLS (type 0x0A03, empty body) asks the other side to start a TLS handshake on the same connection at once.
Connect (type 0x0A02, body u32 address little-endian with the first dotted number in the most significant byte,
then u16 port little-endian) asks a relay to forward the connection to that address.

- The TLS port: the first packet must be StartTLS; after the handshake the connection is piped to the server's
  own port, so it is an ordinary server link (it starts with Ready).
- The relay port: an optional StartTLS (with a certificate), then Connect, which must name one of the service's
  own data-protocol ports on 127.0.0.1; then the bytes are piped both ways. Any other first packet or target
  closes the connection: this is no open relay.

The client's TLS hello follows StartTLS at once, so each connection is served by blocking sockets on threads of
its own: reading exactly the packet's bytes leaves the hello in the socket for the handshake.
"""

import hashlib
import logging
import socket
import ssl
import struct
import threading

log = logging.getLogger("localservice.dptls")

HEADER = struct.Struct("<II")
START_TLS, CONNECT = 0x0A03, 0x0A02
FIRST_PACKET_TIMEOUT = 30
# Only for reaching the target: a piped link may stay silent for longer (a server's KeepAlive comes 10 to
# 12.5 s after its last packet), so the connected socket blocks without a time-out.
CONNECT_TIMEOUT = 10


def fingerprint_of(cert_file):
    """The lower-case hex SHA-1 of the first certificate's DER bytes (the form nodes announce in KV 15)."""
    pem = open(cert_file, encoding="ascii").read()
    end = pem.index("-----END CERTIFICATE-----") + len("-----END CERTIFICATE-----")
    return hashlib.sha1(ssl.PEM_cert_to_DER_cert(pem[:end])).hexdigest()


def _exactly(sock, n):
    out = b""
    while len(out) < n:
        chunk = sock.recv(n - len(out))
        if not chunk:
            raise ConnectionError("ended")
        out += chunk
    return out


def _first(sock):
    """(type, body) of a small first packet; None when it is too large to be StartTLS or Connect."""
    length, kind = HEADER.unpack(_exactly(sock, 8))
    if length < 8 or length > 64:
        return None
    return kind, _exactly(sock, length - 8)


def _connect(host, port):
    target = socket.create_connection((host, port), timeout=CONNECT_TIMEOUT)
    target.settimeout(None)
    return target


def _pipe(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class _Port:
    """A listening socket on loopback whose connections each run `_serve` on a thread."""

    def __init__(self):
        self.closed = []  # why connections were refused
        self.relayed = []  # targets of piped connections
        self._sock = None

    def start(self, host, port):
        self._sock = socket.create_server((host, port), reuse_port=False)
        threading.Thread(target=self._accept, daemon=True).start()
        return self._sock.getsockname()[1]

    def close(self):
        if self._sock is not None:
            self._sock.close()

    def _accept(self):
        while True:
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            threading.Thread(target=self._run, args=(conn,), daemon=True).start()

    def _run(self, conn):
        target = None
        try:
            conn.settimeout(FIRST_PACKET_TIMEOUT)
            conn, target = self._serve(conn)
            if target is None:
                return
            conn.settimeout(None)
            other = threading.Thread(target=_pipe, args=(target, conn), daemon=True)
            other.start()
            _pipe(conn, target)
            other.join()
        except (OSError, ConnectionError, ssl.SSLError) as e:
            self.closed.append(f"{e.__class__.__name__}")
        finally:
            for s in (conn, target):
                if s is not None:
                    s.close()


class TLSPort(_Port):
    """StartTLS, the handshake, then the server's own port."""

    def __init__(self, ssl_context, server_port):
        super().__init__()
        self.ssl_context = ssl_context
        self.server_port = server_port

    def _serve(self, conn):
        if _first(conn) != (START_TLS, b""):
            self.closed.append("first packet is no StartTLS")
            return conn, None
        conn = self.ssl_context.wrap_socket(conn, server_side=True)
        return conn, _connect("127.0.0.1", self.server_port)


class RelayPort(_Port):
    """[StartTLS,] Connect to one of the allowed targets, then a pipe."""

    def __init__(self, allowed_targets, ssl_context=None):
        super().__init__()
        self.allowed_targets = allowed_targets  # () -> set of (ip text, port)
        self.ssl_context = ssl_context

    def _serve(self, conn):
        first = _first(conn)
        tls = False
        if first == (START_TLS, b"") and self.ssl_context is not None:
            conn = self.ssl_context.wrap_socket(conn, server_side=True)
            tls = True
            first = _first(conn)
        if first is None or first[0] != CONNECT or len(first[1]) != 6:
            self.closed.append("first packet is no Connect")
            return conn, None
        address, port = struct.unpack("<IH", first[1])
        host = ".".join(str(address >> shift & 0xFF) for shift in (24, 16, 8, 0))
        if (host, port) not in self.allowed_targets():
            self.closed.append(f"target {host}:{port} not allowed")
            log.info("relay: target %s:%d refused", host, port)
            return conn, None
        self.relayed.append({"target": f"{host}:{port}", "tls": tls})
        return conn, _connect(host, port)
