"""Chat server: the far end of a chat client's connection.

One TCP listener (and, with a certificate, a TLS one). A connection starts with an HTTP upgrade request
(at most 8 KiB, else 400), answered with 101; after it raw packets follow with no WebSocket framing: a
16-byte little-endian header (size including the header, flags word with the channel in its top byte,
type, request id), a fixed body per type and typed key/value entries.

Written from the wire tables alone; the client's own packet code is never used here. Every check is our
own (size 16 to 8 MiB, known type, the type's minimum size, entries in bounds): a malformed packet closes
its connection with a log line and changes nothing stored. Accounts live in SQLite in the state folder,
seeded from the fixture accounts on first start. The admin routes (on the web API's port, under
/_admin/chat/) script the next connection, send raw bytes, show what was received and reset.
"""

import asyncio
import hmac
import logging
import sqlite3
import struct
import time

from .faults import ADMIN_PREFIX
from .jsonreply import BadRequest, read_json_body, reply

log = logging.getLogger("localservice.chatserver")

HEADER = struct.Struct("<IIII")
HEADER_SIZE = 16
MAX_PACKET = 0x800000
MAX_UPGRADE = 8192
SCHEMA_VERSION = 1
FLAG_REPLY, FLAG_FINAL = 0x1, 0x2

OK, ERROR, PING, LOGIN, CLIENT_STATUS, BYE = 1, 2, 3, 5, 6, 8
# What a client may send: type -> (name, fixed body size, whether entries follow the body).
CLIENT_PACKETS = {
    PING: ("Ping", 32, False), LOGIN: ("Login", 8, True), CLIENT_STATUS: ("ClientStatus", 28, True),
    BYE: ("Bye", 0, False), 9: ("SessionAttr", 32, True), 12: ("PChatLaunch", 48, True),
    13: ("RoomLaunch", 48, True), 14: ("RoomJoin", 80, False), 15: ("RoomKick", 64, False),
    16: ("RoomLeave", 48, False), 17: ("RoomUpdate", 48, True), 18: ("ChatMessage", 80, True),
    19: ("NotifyMessage", 80, True), 20: ("CnfInvite", 80, True), 21: ("CnfSubscription", 32, False),
    22: ("ChatTransaction", 80, True), 24: ("HistoryRequest", 16, True), 25: ("MessageReadStatus", 56, False),
    26: ("ResolveRequest", 32, True), 27: ("UserData", 24, False), 28: ("MessageUserData", 80, True),
    30: ("ChatConfig", 48, True), 31: ("UserDevice", 24, True), 35: ("LookupRequest", 16, True),
    36: ("ObjectInfo", 32, True), 38: ("ContactCmd", 32, True), 39: ("CallMessage", 48, True),
    40: ("PhoneCall", 32, True),
}

# Entry types: 0 marker, 1 short string, 2 long string, 3 u32, 4 s32, 5 u64, 6 chat id, 7 triple, 8 s64.
E_MARK, E_STR, E_LSTR, E_U32, E_S32, E_U64, E_CHATID, E_TRIPLE, E_S64 = range(9)
FIXED_WIDTHS = {E_U32: 4, E_S32: 4, E_U64: 8, E_CHATID: 16, E_TRIPLE: 12, E_S64: 8}
# Keys whose values are secrets: never shown by the state route.
SECRET_KEYS = {7, 106, 131}

# Login and its reply.
K_OPTIONS, K_LOGIN, K_PASSWORD, K_TOKEN, K_TAG, K_USER_DATA = 77, 6, 7, 131, 96, 42
K_UID, K_NUMBER, K_DISPLAY, K_FIRST, K_LAST, K_EMAIL, K_PROFILE = 4, 5, 3, 8, 9, 10, 67
K_STORAGE, K_STORAGE_URL, K_CONTAINER, K_LIFETIME = 84, 85, 86, 88
K_ROSTER_TYPE, K_CONN_TIMEOUT, K_SERVER_TIME = 18, 29, 11
K_ERR_CODE, K_ERR_TEXT = 1, 2
LOGIN_WORD = 0x0001000D
ERR_BAD_LOGIN = 2


class FramingError(Exception):
    """The peer broke the framing or a packet's format: its connection closes."""


# --- packets ------------------------------------------------------------------------------------------

def packet(kind, body=b"", entries=b"", flags=0, request_id=0):
    data = body + entries
    return HEADER.pack(HEADER_SIZE + len(data), flags, kind, request_id) + data


def e_str(key, text):
    raw = text.encode() if isinstance(text, str) else bytes(text)
    if len(raw) < 255:
        return struct.pack("<IB", E_STR << 24 | key, len(raw)) + raw
    return struct.pack("<II", E_LSTR << 24 | key, len(raw)) + raw


def e_u32(key, value):
    return struct.pack("<II", E_U32 << 24 | key, value & 0xFFFFFFFF)


def e_u64(key, value):
    return struct.pack("<IQ", E_U64 << 24 | key, value & 0xFFFFFFFFFFFFFFFF)


def e_group(key):
    return struct.pack("<I", E_MARK << 24 | key)


def e_end():
    return struct.pack("<I", 0)


def parse_entries(data):
    """(key number, entry type, value) for each entry; raises FramingError when one runs out of bounds."""
    out = []
    pos = 0
    while pos < len(data):
        if len(data) - pos < 4:
            raise FramingError(f"{len(data) - pos} stray bytes after the last entry")
        key, = struct.unpack_from("<I", data, pos)
        kind, number = key >> 24, key & 0xFFFFFF
        pos += 4
        if kind == E_MARK:
            value = None
        elif kind == E_STR:
            if pos + 1 > len(data) or pos + 1 + data[pos] > len(data):
                raise FramingError(f"string entry 0x{key:08X} runs past the end")
            value = bytes(data[pos + 1:pos + 1 + data[pos]])
            pos += 1 + data[pos]
        elif kind == E_LSTR:
            if pos + 4 > len(data):
                raise FramingError(f"long string entry 0x{key:08X} runs past the end")
            length, = struct.unpack_from("<I", data, pos)
            if pos + 4 + length > len(data):
                raise FramingError(f"long string entry 0x{key:08X} runs past the end")
            value = bytes(data[pos + 4:pos + 4 + length])
            pos += 4 + length
        elif kind in FIXED_WIDTHS:
            width = FIXED_WIDTHS[kind]
            if pos + width > len(data):
                raise FramingError(f"entry 0x{key:08X} runs past the end")
            raw = data[pos:pos + width]
            if kind == E_U32:
                value, = struct.unpack("<I", raw)
            elif kind == E_S32:
                value, = struct.unpack("<i", raw)
            elif kind == E_U64:
                value, = struct.unpack("<Q", raw)
            elif kind == E_S64:
                value, = struct.unpack("<q", raw)
            elif kind == E_TRIPLE:
                value = list(struct.unpack("<III", raw))
            else:
                value = raw.hex()
            pos += width
        else:
            raise FramingError(f"entry 0x{key:08X} of unknown type {kind}")
        out.append((number, kind, value))
    return out


def shown(entries):
    """Entries as the state route shows them: texts decoded, secrets masked."""
    out = []
    for number, kind, value in entries:
        if isinstance(value, bytes):
            value = "***" if number in SECRET_KEYS else value.decode("utf-8", "replace")
        out.append({"key": number, "type": kind, "value": value})
    return out


def first(entries, number):
    for key, _, value in entries:
        if key == number:
            return value
    return None


# --- the store ----------------------------------------------------------------------------------------

class ChatStore:
    """Accounts (login, password, user id, names, e-mail) in SQLite; later tables come with a new version."""

    def __init__(self, path, accounts):
        self.db = sqlite3.connect(path)
        self.db.execute("PRAGMA journal_mode=WAL")
        self.db.execute("CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value INTEGER NOT NULL)")
        self.db.execute("CREATE TABLE IF NOT EXISTS accounts (user_id INTEGER PRIMARY KEY, login TEXT UNIQUE NOT NULL,"
                        " password TEXT NOT NULL, first_name TEXT NOT NULL, last_name TEXT NOT NULL,"
                        " email TEXT NOT NULL)")
        row = self.db.execute("SELECT value FROM meta WHERE name = 'schema_version'").fetchone()
        if row is None:
            with self.db:
                self.db.execute("INSERT INTO meta VALUES ('schema_version', ?)", (SCHEMA_VERSION,))
                for account in accounts:
                    sub = account["subscription"]
                    self.db.execute("INSERT INTO accounts VALUES (?, ?, ?, ?, ?, ?)",
                                    (int(sub["id"]), sub["id"], sub["ws_token"], sub.get("first_name", ""),
                                     sub.get("last_name", ""), account["email"]))
        elif row[0] != SCHEMA_VERSION:
            raise RuntimeError(f"chat store has schema version {row[0]}, expected {SCHEMA_VERSION}")

    def account(self, login):
        row = self.db.execute("SELECT user_id, password, first_name, last_name, email FROM accounts"
                              " WHERE login = ?", (login,)).fetchone()
        if row is None:
            return None
        return dict(zip(("user_id", "password", "first_name", "last_name", "email"), row))

    def rows(self):
        return [list(r) for r in self.db.execute("SELECT user_id, login, first_name, last_name, email"
                                                 " FROM accounts ORDER BY user_id")]

    def close(self):
        self.db.close()


# --- a connection -------------------------------------------------------------------------------------

class Conn:
    def __init__(self, server, reader, writer, number, script):
        self.server = server
        self.reader = reader
        self.writer = writer
        self.number = number
        self.script = script
        self.packets = []  # decoded packets, secrets masked
        self.upgrade = None
        self.user_id = None
        self.closed = False
        self.reason = None

    def send(self, data):
        if self.closed or self.server.silent:
            return
        self.writer.write(data)

    def close(self, reason):
        if self.closed:
            return
        self.closed = True
        self.reason = reason
        log.info("chat connection %d closed: %s", self.number, reason)
        self.writer.close()

    def summary(self):
        return {"connection": self.number, "upgrade": self.upgrade, "user_id": self.user_id,
                "packets": self.packets, "connected": not self.closed}


class ChatServer:
    def __init__(self, db_path, accounts, storage_url):
        self.store = ChatStore(db_path, accounts)
        self.storage_url = storage_url
        self.conns = []
        self.closed = []
        self.count = 0
        self.reset()

    def reset(self):
        self.next_script = {}
        self.silent = False

    async def start(self, host, port, ssl_context=None):
        server = await asyncio.start_server(self._serve, host, port, ssl=ssl_context, reuse_address=True)
        return server, server.sockets[0].getsockname()[1]

    def close(self):
        for conn in list(self.conns):
            conn.closed = True
            conn.writer.transport.abort()
        self.store.close()

    def conn(self, number=None):
        for conn in reversed(self.conns):
            if not conn.closed and (number is None or conn.number == number):
                return conn
        return None

    async def _serve(self, reader, writer):
        self.count += 1
        script, self.next_script = self.next_script, {}
        conn = Conn(self, reader, writer, self.count, script)
        self.conns.append(conn)
        log.info("chat connection %d accepted", conn.number)
        try:
            if await self._upgrade(conn):
                while not conn.closed:
                    await self._read_packet(conn)
        except FramingError as e:
            log.info("chat connection %d: bad packet: %s", conn.number, e)
            conn.close(str(e))
        except (asyncio.IncompleteReadError, ConnectionError):
            conn.close(conn.reason or "connection ended")
        finally:
            conn.closed = True
            if conn in self.conns:
                self.conns.remove(conn)
                self.closed.append(dict(conn.summary(), reason=conn.reason))
            writer.close()

    async def _upgrade(self, conn):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = await conn.reader.read(MAX_UPGRADE + 1 - len(data))
            if not chunk:
                conn.close("ended before the upgrade")
                return False
            data += chunk
            if len(data) > MAX_UPGRADE and b"\r\n\r\n" not in data[:MAX_UPGRADE]:
                conn.send(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                conn.close("upgrade request too large")
                return False
        head, _, rest = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        conn.upgrade = {"request_line": lines[0], "headers": headers}
        parts = lines[0].split(" ")
        if len(parts) != 3 or parts[0] != "GET" or headers.get("upgrade", "").lower() != "websocket":
            conn.send(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            conn.close("not an upgrade request")
            return False
        if rest:
            # Packets before our 101 break the exchange.
            raise FramingError("bytes after the upgrade request before the answer")
        script = conn.script
        if script.get("endless_header"):
            conn.send(b"HTTP/1.1 101 Switching Protocols\r\n" + b"X-Filler: " + b"x" * 4990)
            await conn.writer.drain()
            await conn.reader.read(1)  # until the client gives up
            conn.close("endless header sent")
            return False
        status = script.get("upgrade_status", 101)
        if status != 101:
            conn.send(f"HTTP/1.1 {status} Scripted\r\nContent-Length: 0\r\n\r\n".encode())
            await conn.reader.read(1)
            conn.close(f"upgrade answered {status}")
            return False
        answer = (b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  b"Sec-WebSocket-Accept: " + b"x" * 28 + b"\r\n\r\n")
        if script.get("split_header"):
            conn.send(answer[:20])
            await conn.writer.drain()
            await asyncio.sleep(0.05)
            conn.send(answer[20:])
        elif script.get("ping_with_101"):
            conn.send(answer + self._ping(1))
        else:
            conn.send(answer)
        return True

    def _ping(self, state):
        return packet(PING, struct.pack("<QII", int(time.time()) << 32, state, 0) + bytes(16))

    async def _read_packet(self, conn):
        header = await conn.reader.readexactly(HEADER_SIZE)
        size, flags, kind, request_id = HEADER.unpack(header)
        if size < HEADER_SIZE or size > MAX_PACKET:
            raise FramingError(f"bad size {size}")
        if kind not in CLIENT_PACKETS:
            raise FramingError(f"unknown type {kind}")
        name, body_size, has_entries = CLIENT_PACKETS[kind]
        if size < HEADER_SIZE + body_size:
            raise FramingError(f"{name} of {size} bytes (at least {HEADER_SIZE + body_size})")
        rest = await conn.reader.readexactly(size - HEADER_SIZE)
        body, tail = rest[:body_size], rest[body_size:]
        entries = parse_entries(tail) if has_entries else []
        record = {"type": kind, "name": name, "flags": flags, "request_id": request_id, "size": size,
                  "body": body.hex(), "entries": shown(entries)}
        conn.packets.append(record)
        self._apply(conn, kind, flags, request_id, body, entries)

    def _apply(self, conn, kind, flags, request_id, body, entries):
        if kind == BYE:
            conn.close("Bye")
        elif kind == PING:
            time_value, state = struct.unpack_from("<QI", body)
            if state & 1:
                conn.send(packet(PING, struct.pack("<QI", int(time.time()) << 32, 2) + body[12:],
                                 flags=flags & 0xFF000000))
        elif kind == LOGIN:
            self._login(conn, request_id, body, entries)

    def _login(self, conn, request_id, body, entries):
        login = first(entries, K_LOGIN)
        password = first(entries, K_PASSWORD)
        account = self.store.account(login.decode("utf-8", "replace")) if isinstance(login, bytes) else None
        given = password.decode("utf-8", "replace") if isinstance(password, bytes) else None
        if account is None or given is None or not hmac.compare_digest(given, account["password"]):
            log.info("chat connection %d: login refused", conn.number)
            error = e_u32(K_ERR_CODE, ERR_BAD_LOGIN) + e_str(K_ERR_TEXT, "Bad login or password")
            conn.send(packet(ERROR, entries=error, flags=FLAG_REPLY | FLAG_FINAL, request_id=request_id))
            return
        conn.user_id = account["user_id"]
        log.info("chat connection %d: user %d logged in", conn.number, conn.user_id)
        entries = self._contact(account)
        script = conn.script
        storage = e_group(K_STORAGE) + e_str(K_STORAGE_URL, self.storage_url()) + e_str(K_CONTAINER, "chat")
        if "storage_lifetime" in script:
            storage += e_u32(K_LIFETIME, int(script["storage_lifetime"]))
        entries += storage + e_end() + e_u32(K_ROSTER_TYPE, 1)
        if "connection_timeout" in script:
            entries += e_u32(K_CONN_TIMEOUT, int(script["connection_timeout"]))
        entries += e_u64(K_SERVER_TIME, int(time.time()) << 32)
        if not script.get("final_ok_only"):
            conn.send(packet(OK, entries=entries, flags=FLAG_REPLY, request_id=request_id))
        conn.send(packet(OK, entries=entries, flags=FLAG_REPLY | FLAG_FINAL, request_id=request_id))

    @staticmethod
    def _contact(account):
        display = " ".join(n for n in (account["first_name"], account["last_name"]) if n)
        return (e_u64(K_UID, account["user_id"]) + e_u32(K_NUMBER, 1) + e_str(K_DISPLAY, display)
                + e_str(K_FIRST, account["first_name"]) + e_str(K_LAST, account["last_name"])
                + e_str(K_EMAIL, account["email"]) + e_str(K_PROFILE, "{}") + e_end())

    # --- admin routes ------------------------------------------------------------------------------------

    def add_admin_routes(self, app):
        prefix = ADMIN_PREFIX + "chat/"
        app.router.add_get(prefix + "state", self._admin_state)
        app.router.add_post(prefix + "script", self._admin_script)
        app.router.add_post(prefix + "send", self._admin_send)
        app.router.add_post(prefix + "silent", self._admin_silent)
        app.router.add_post(prefix + "close", self._admin_close)
        app.router.add_post(prefix + "reset", self._admin_reset)

    def state(self):
        return {"connections": [c.summary() for c in self.conns], "closed": self.closed,
                "accounts": self.store.rows(), "silent": self.silent, "next_script": self.next_script}

    async def _admin_state(self, request):
        return reply(self.state())

    async def _admin_script(self, request):
        """For the next connection: {"upgrade_status": n}, {"endless_header": true}, {"split_header": true},
        {"ping_with_101": true}, {"final_ok_only": true}, {"connection_timeout": s}, {"storage_lifetime": s}."""
        body = await read_json_body(request)
        script = {}
        for name in ("endless_header", "split_header", "ping_with_101", "final_ok_only"):
            if name in body:
                script[name] = bool(body[name])
        for name, low, high in (("upgrade_status", 100, 599), ("connection_timeout", 0, 0xFFFFFFFF),
                                ("storage_lifetime", 0, 0xFFFFFFFF)):
            if name in body:
                value = body[name]
                if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
                    raise BadRequest(f"{name}: {low} to {high}")
                script[name] = value
        unknown = set(body) - set(script)
        if unknown:
            raise BadRequest("unknown script items: " + ", ".join(sorted(unknown)))
        self.next_script = script
        return reply({})

    def _target(self, body):
        conn = self.conn(body.get("connection"))
        if conn is None:
            raise BadRequest("no such open connection")
        return conn

    async def _admin_send(self, request):
        """{"hex": bytes} or {"ping": state}; "connection" picks it (default: the newest)."""
        body = await read_json_body(request)
        conn = self._target(body)
        if "ping" in body:
            state = body["ping"]
            if isinstance(state, bool) or not isinstance(state, int) or not 0 <= state <= 0xFFFFFFFF:
                raise BadRequest("ping: a state word")
            data = self._ping(state)
        else:
            try:
                data = bytes.fromhex(str(body.get("hex", "")))
            except ValueError:
                raise BadRequest("hex: pairs of hexadecimal digits") from None
        conn.send(data)
        return reply({"connection": conn.number, "bytes": len(data)})

    async def _admin_silent(self, request):
        body = await read_json_body(request)
        self.silent = bool(body.get("silent", True))
        return reply({})

    async def _admin_close(self, request):
        body = await read_json_body(request)
        conn = self._target(body)
        conn.close("closed by admin")
        return reply({"connection": conn.number})

    async def _admin_reset(self, request):
        self.reset()
        return reply({})
