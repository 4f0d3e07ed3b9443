"""The chat server's test client: packets, a logged-in connection and a session of several."""

import socket
import struct
import time
import urllib.parse


HEADER = struct.Struct("<IIII")
OK, ERROR, PING, LOGIN, CLIENT_STATUS, BYE = 1, 2, 3, 5, 6, 8
UPGRADE = (b"GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nHost: x\r\n"
           b"Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA==\r\nSec-WebSocket-Version: 13\r\n\r\n")
DEMO_LOGIN = ("1001", "ws-demo-token")


def pkt(kind, body=b"", entries=b"", flags=0, request_id=0):
    return HEADER.pack(16 + len(body) + len(entries), flags, kind, request_id) + body + entries


def e_str(key, text):
    raw = text.encode()
    return struct.pack("<IB", 1 << 24 | key, len(raw)) + raw


def e_u32(key, value):
    return struct.pack("<II", 3 << 24 | key, value)


def login_packet(login, password, request_id=1):
    entries = e_u32(77, 0) + e_str(6, login) + e_str(7, password) + e_str(96, "WIN_0.99.0")
    return pkt(LOGIN, struct.pack("<II", 0x0001000D, 0), entries, request_id=request_id)


def ping(state, tail=b"\0" * 20):
    return pkt(PING, struct.pack("<QI", 0, state) + tail)


def read_entries(data):
    """(key, type, value) of an entry area: strings and blobs as bytes, chat ids as (high, low), markers as None."""
    out, pos = [], 0
    while pos < len(data):
        key, = struct.unpack_from("<I", data, pos)
        kind, number = key >> 24, key & 0xFFFFFF
        pos += 4
        if kind == 0:
            value = None
        elif kind == 1:
            value = data[pos + 1:pos + 1 + data[pos]]
            pos += 1 + data[pos]
        elif kind == 2:
            n, = struct.unpack_from("<I", data, pos)
            value = data[pos + 4:pos + 4 + n]
            pos += 4 + n
        elif kind in (3, 4):
            value, = struct.unpack_from("<I", data, pos)
            pos += 4
        elif kind in (5, 8):
            value, = struct.unpack_from("<Q", data, pos)
            pos += 8
        elif kind == 6:
            value = struct.unpack_from("<QQ", data, pos)
            pos += 16
        else:
            raise AssertionError(f"unexpected entry type {kind}")
        out.append((number, kind, value))
    return out


def entries_of(data):
    """(key, type, value) of an entry area; strings as text."""
    return [(number, kind, value.decode() if kind == 1 else value) for number, kind, value in read_entries(data)]


class Client:
    def __init__(self, service, upgrade=True, path="/"):
        port = urllib.parse.urlsplit(service.urls["chat"]).port
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.buf = b""
        if upgrade:
            self.sock.sendall(UPGRADE.replace(b"GET / ", b"GET " + path.encode() + b" ", 1))
            head = self.read_head()
            assert head.startswith(b"HTTP/1.1 101 "), head

    def read_head(self):
        while b"\r\n\r\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                return self.buf
            self.buf += chunk
        head, _, self.buf = self.buf.partition(b"\r\n\r\n")
        return head

    def read_exact(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buf += chunk
        data, self.buf = self.buf[:n], self.buf[n:]
        return data

    def read_packet(self):
        header = self.read_exact(16)
        size, flags, kind, request_id = HEADER.unpack(header)
        return kind, flags, request_id, self.read_exact(size - 16)

    def closed(self):
        """True once the server has closed the connection (bytes still buffered are dropped)."""
        try:
            while self.sock.recv(65536):
                pass
            return True
        except (ConnectionError, socket.timeout):
            return False

    def close(self):
        self.sock.close()


def admin(service, route, **body):
    r = service.web.post("/_admin/chat/" + route, json_body=body)
    assert r.status == 200, r.body
    return r.json()


def chat_state(service):
    return service.web.get("/_admin/chat/state").json()


def wait_for(condition, what):
    deadline = time.monotonic() + 30
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.02)


SECOND_LOGIN = ("1002", "ws-second-token")
CHAT_MESSAGE, NOTIFY, TRANSACTION, HISTORY, MRS = 18, 19, 22, 24, 25
PCHAT, ROOM_LAUNCH, ROOM_JOIN, ROOM_KICK, ROOM_LEAVE, ROOM_UPDATE = 12, 13, 14, 15, 16, 17
PRIVATE = (1001, 1002)  # the private chat of 1001 and 1002


def entries(data):
    """(key, value) of an entry area: strings and blobs as text (key 50's as bytes), chat ids as (high, low),
    markers as None."""
    return [(number, value.decode() if isinstance(value, bytes) and number != 50 else value)
            for number, _, value in read_entries(data)]


def e_u64(key, value):
    return struct.pack("<IQ", 5 << 24 | key, value)


def e_chatid(key, chat):
    return struct.pack("<IQQ", 6 << 24 | key, *chat)


def message_body(chat, stamp=0, value=0):
    return struct.pack("<QQIHHQQQQ", chat[0], chat[1], 0xFFFFFFFF, 0, 0, value, 0, stamp, 0) + bytes(24)


class Session(Client):
    """A logged-in connection that answers pings and keeps what it did not wait for."""

    def __init__(self, service, credentials=DEMO_LOGIN, token=None, user_data=()):
        """user_data: (key, version) pairs of the login's user-data table (key 42 triples)."""
        super().__init__(service)
        self.next_id = 100
        self.pending = []
        table = b"".join(struct.pack("<IIII", 7 << 24 | 42, key, version & 0xFFFFFFFF, version >> 32)
                         for key, version in user_data)
        if token is not None:
            self.sock.sendall(pkt(5, struct.pack("<II", 0x0001000D, 0),
                                  e_u32(77, 0) + e_str(6, "") + e_str(131, token) + table, request_id=1))
        else:
            login = login_packet(*credentials)
            self.sock.sendall(struct.pack("<I", len(login) + len(table)) + login[4:] + table)
        self.login = self.until(lambda p: p[0] == ERROR or (p[0] == 36))

    def next(self):
        if self.pending:
            return self.pending.pop(0)
        return self.read_packet()

    def until(self, match):
        """The packets up to and including the first that matches."""
        got = []
        while True:
            p = self.next()
            got.append(p)
            if match(p):
                return got

    def wait(self, kind):
        """The next packet of that type; the others stay pending."""
        kept = []
        while True:
            p = self.read_packet() if not self.pending else self.pending.pop(0)
            if p[0] == kind:
                self.pending = kept + self.pending
                return p
            kept.append(p)

    def request(self, kind, body=b"", ents=b"", flags=0):
        """Sends a request; answers every reply up to the final one."""
        self.next_id += 1
        rid = self.next_id
        self.sock.sendall(pkt(kind, body, ents, flags=flags, request_id=rid))
        replies = []
        while True:
            p = self.read_packet()
            if p[1] & 0x1 and p[2] == rid:
                replies.append(p)
                if p[1] & 0x2:
                    return replies
            else:
                self.pending.append(p)

    def say(self, chat, text, stamp=0):
        replies = self.request(CHAT_MESSAGE, message_body(chat, stamp), e_str(15, text))
        assert replies[-1][0] == OK, replies
        return dict(entries(replies[-1][3]))[11]

    def open_private(self, peer):
        reply = self.request(PCHAT, struct.pack("<QQQQQQ", peer, 0, 0, 0, 0, 0))[-1]
        assert reply[0] == PCHAT and reply[1] & 0x3 == 0x3
        return reply

    def history(self, kind, ents):
        return self.request(HISTORY, bytes([kind]) + bytes(15), ents)


def body_chat(body):
    return struct.unpack_from("<QQ", body, 0)


def body_u64(body, offset):
    return struct.unpack_from("<Q", body, offset - 16)[0]
