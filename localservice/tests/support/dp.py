"""The data-protocol server's test clients: records, a client link and a stream member."""

import socket
import struct
import time


HEADER = struct.Struct("<II")
VERSION = 0x00010002
KEEPALIVE, HELLO, CNF_JOIN, NODE_INFO, WELCOME, CNF_JOINED, CNF_LEAVE, CNF_KICKED = 1, 2, 3, 4, 5, 6, 7, 8
READY, BYE, PING, PONG, HELLO_DECLINED, CNF_DECLINED = 9, 10, 11, 12, 13, 14


def kv_text(key, text):
    return struct.pack("<I", 1 << 24 | key) + text + b"\0"


def hello_body(name=b"node", text=None, version=VERSION, flags=0, ip=0x0A010203, port=0):
    body = struct.pack("<IIIHIIH", version, flags, ip, port, 0, 0, 0)
    assert len(body) == 24
    body += kv_text(1, name) if name is not None else b""
    return body + (kv_text(8, text) if text is not None else b"")


class DPClient:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buf = b""
        self.skipped = []
        # Set aside while another kind is expected (what the conference tells its members).
        self.incidental = {KEEPALIVE, NODE_INFO, CNF_LEAVE}

    def close(self):
        self.sock.close()

    def send(self, kind, body=b""):
        self.sock.sendall(HEADER.pack(8 + len(body), kind) + body)

    def send_raw(self, data):
        self.sock.sendall(data)

    def _need(self, n):
        while len(self.buf) < n:
            data = self.sock.recv(65536)
            if not data:
                raise EOFError
            self.buf += data
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def read(self):
        length, kind = HEADER.unpack(self._need(8))
        assert length >= 8
        return kind, self._need(length - 8)

    def expect(self, kind):
        """The body of the next packet of this kind; incidental packets on the way are set aside."""
        while True:
            got, body = self.read()
            if got in self.incidental and got != kind:
                self.skipped.append(got)
                continue
            assert got == kind, (got, body)
            return body

    def at_eof(self):
        """True once the server has closed the link; packets before the end are dropped."""
        try:
            while True:
                self.read()
        except (EOFError, ConnectionError):
            return True

    def welcome(self, name=b"node", **kw):
        self.expect(READY)
        self.send(HELLO, hello_body(name, **kw))
        did, key, net = struct.unpack("<III", self.expect(WELCOME))
        return did, key, net


def port_of(service):
    return service.urls["dp_server"]["port"]


def state(service):
    r = service.web.get("/_admin/dp/state")
    assert r.status == 200, r.body
    return r.json()


def script(service, **kw):
    r = service.web.post("/_admin/dp/script", json_body=kw)
    assert r.status == 200, r.body


def wait_for(predicate, what, timeout=10):
    deadline = time.monotonic() + timeout
    while not predicate():
        assert time.monotonic() < deadline, "timed out waiting for " + what
        time.sleep(0.02)


STRM_START, STRM_STARTED, STRM_JOINED, STRM_STOPED, STRM_INFO, STRM_DECLINED = (0x101, 0x102, 0x103, 0x104,
                                                                                0x105, 0x106)


def kv_entries(data):
    """(key, value) pairs of a key/value area: texts, u32, u16, SNM entries (4-tuples) and HWADDR."""
    out = []
    at = 0
    while at < len(data):
        tag, = struct.unpack_from("<I", data, at)
        kind, key = tag >> 24, tag & 0xFFFFFF
        at += 4
        if kind == 1:
            end = data.index(b"\0", at)
            value, at = data[at:end].decode(), end + 1
        elif kind == 2:
            value, = struct.unpack_from("<I", data, at)
            at += 4
        elif kind == 3:
            value, = struct.unpack_from("<H", data, at)
            at += 2
        elif kind == 4:
            value = struct.unpack_from("<IIiI", data, at)
            at += 16
        else:
            raise AssertionError(f"unexpected kind {kind}")
        out.append((key, value))
    return out


def node_info(body):
    did, cid = struct.unpack_from("<II", body)
    return did, cid, dict(kv_entries(body[8:]))


def joined(client, name=b"room"):
    client.send(CNF_JOIN, name + b"\0")
    cid, = struct.unpack_from("<I", client.expect(CNF_JOINED))
    return cid


def infos_until_quiet(client):
    """The NodeInfos that arrived before a Pong: a Ping marks the end of what the server had to say."""
    client.send(PING, struct.pack("<I", 77))
    infos = []
    while True:
        kind, body = client.read()
        if kind == PONG:
            return infos
        if kind == NODE_INFO:
            infos.append(node_info(body))


def strm_start(client, cid, kind, name):
    client.send(STRM_START, struct.pack("<II", cid, kind) + name + b"\0")


READY, BYE = 9, 10
P2P_HELLO, P2P_WELCOME, P2P_STRM_DATA, P2P_SUBSCRIBE, P2P_UNSUBSCRIBE, P2P_SUBSCRIBED = range(0x1001, 0x1007)
P2P_DECLINE, P2P_STRM_PING, P2P_STRM_PONG = 0x1008, 0x1009, 0x100A


class Member:
    """A raw client on the server with its link to the conference's system proxy."""

    def __init__(self, service, name):
        self.server = DPClient(port_of(service))
        self.did, self.key, _ = self.server.welcome(name)
        self.name = name
        self.cid = joined(self.server)
        infos = infos_until_quiet(self.server)
        self.proxy_did, _, kv = next(i for i in infos if i[2][2] == 2)
        self.proxy_key, self.proxy_port, self.proxy_kv = kv[3], kv[7], kv
        self.proxy = None

    def link(self, key=None):
        self.proxy = DPClient(self.proxy_port)
        self.proxy.expect(READY)
        self.proxy.send(P2P_HELLO, struct.pack("<IIIII", 0x00010002, self.proxy_did,
                                               self.proxy_key if key is None else key, self.did, self.key))
        return self.proxy

    def linked(self):
        body = self.link().expect(P2P_WELCOME)
        assert body == struct.pack("<IIIII", 0x00010002, self.did, self.key, self.proxy_did, self.proxy_key)
        self.proxy.send(READY)
        return self.proxy

    def close(self):
        self.server.close()
        if self.proxy:
            self.proxy.close()
