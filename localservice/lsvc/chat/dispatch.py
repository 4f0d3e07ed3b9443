"""The connection handler: the upgrade, packet reading and dispatch, the login, channels for personas, presence and
the reply helpers every handler uses."""

import asyncio
import hmac
import logging
import secrets
import struct
import time

from ..order import next_seq
from .wire import (BYE, CLIENT_OFF, CLIENT_PACKETS, CLIENT_STATUS, ERROR, ERR_BAD_LOGIN, ERR_TOKEN_EXPIRED,
                   ERR_TOKEN_REVOKED, E_TRIPLE, FLAG_FINAL, FLAG_REPLY, HEADER, HEADER_SIZE, K_CONN_TIMEOUT,
                   K_CONTAINER, K_DISPLAY, K_EMAIL, K_ERR_CODE, K_ERR_TEXT, K_FIRST, K_LAST, K_LIFETIME, K_LOGIN,
                   K_NUMBER, K_PASSWORD, K_PERSONA_TOKEN, K_PROFILE, K_ROSTER_TYPE, K_SERVER_TIME, K_STORAGE,
                   K_STORAGE_TOKEN, K_STORAGE_URL, K_TOKEN, K_UID, K_USER_DATA, LOGIN, MAX_CHANNEL, MAX_PACKET,
                   MAX_UPGRADE, OBJECT_INFO, OK, PING, ROSTER_FIXTURE_BASE, ROSTER_GROUP, ROSTER_ITEMS,
                   ROSTER_PER_PACKET, SUB_ASSIGN, SUB_CHANNEL, SUB_UNASSIGN, FramingError, e_end, e_group, e_str,
                   e_u32, e_u64, first, packet, parse_entries, shown)

log = logging.getLogger("localservice.chatserver")

# Seconds a connection may take to finish what it began: its upgrade request, or a packet whose first byte has
# come. A peer that stops halfway is not waited for longer (the script item "read_timeout" sets another).
READ_TIMEOUT = 30
# Seconds an upgraded connection may stay silent between packets: the client's own IO timeout when the login
# tells it none, so a client that pings every quarter of it is never cut off. A connection whose peer vanished
# without closing (a lost network) ends after it like any other, and its presence with it.
CONNECTION_TIMEOUT = 240


class SilentTooLong(Exception):
    """No packet began within the connection's timeout."""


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
        self.logged_in = False
        self.closed = False
        self.reason = None
        self.tags = {}  # chat id -> the tag this connection knows it by
        self.channels = {}  # channel 1-255 -> the persona's user id acting on it
        self.guest = False  # logged in on the guest path, without an account
        self.guest_of = None  # (conference chat, guest id) once the bridge vouched for the guest
        self.status = None  # (body, entries) of the last ClientStatus relayed for this connection

    def tag(self, chat):
        if chat not in self.tags:
            self.tags[chat] = len(self.tags) + 1
        return self.tags[chat]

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
        target = self.upgrade["request_line"].split(" ") if self.upgrade else []
        path = target[1].split("?")[0] if len(target) == 3 else None
        return {"connection": self.number, "upgrade": self.upgrade, "path": path, "user_id": self.user_id,
                "packets": self.packets, "connected": not self.closed}


class ChatDispatch:
    """The connection handler of ChatServer (a mixin): upgrade, packets, login, presence."""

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
        except SilentTooLong:
            log.info("chat connection %d: silent for %g s", conn.number, self._connection_timeout(conn))
            conn.close("silent for longer than its connection timeout")
        except asyncio.TimeoutError:
            what = "its packet" if conn.upgrade else "its upgrade request"
            log.info("chat connection %d: %s not finished in %g s", conn.number, what, self._read_timeout(conn))
            conn.close(f"{what} not finished in time")
        except (asyncio.IncompleteReadError, ConnectionError):
            conn.close(conn.reason or "connection ended")
        finally:
            conn.closed = True
            if conn in self.conns:
                self.conns.remove(conn)
                self.closed.append(dict(conn.summary(), reason=conn.reason))
                self._gone(conn)
            writer.close()

    @staticmethod
    def _read_timeout(conn):
        return conn.script.get("read_timeout", READ_TIMEOUT)

    def _connection_timeout(self, conn):
        """The silence a connection is allowed: what its login tells it (key 29), else the product's default."""
        told = conn.script.get("connection_timeout", self.connection_timeout)
        return told if told else CONNECTION_TIMEOUT

    async def _upgrade(self, conn):
        data = b""
        deadline = asyncio.get_running_loop().time() + self._read_timeout(conn)
        while b"\r\n\r\n" not in data:
            left = deadline - asyncio.get_running_loop().time()
            chunk = await asyncio.wait_for(conn.reader.read(MAX_UPGRADE + 1 - len(data)), max(left, 0))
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
        # asyncio.timeout, not wait_for: bytes already come are taken at once, without a task switch.
        try:
            async with asyncio.timeout(self._connection_timeout(conn)):
                start = await conn.reader.readexactly(1)
        except TimeoutError:
            raise SilentTooLong() from None
        # From its first byte on, the whole packet has one bound: a header cut short is not waited for either.
        async with asyncio.timeout(self._read_timeout(conn)):
            header = start + await conn.reader.readexactly(HEADER_SIZE - 1)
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
                  "body": body.hex(), "entries": shown(entries), "seq": next_seq()}
        conn.packets.append(record)
        self._apply(conn, kind, flags, request_id, body, entries, tail)

    def _apply(self, conn, kind, flags, request_id, body, entries, tail=b""):
        handler = self.HANDLERS.get(kind)
        if handler is not None:
            if conn.logged_in:
                self._as_channel(conn, flags, request_id, lambda: handler(self, conn, flags, request_id, body,
                                                                          entries, tail))
            else:
                log.info("chat connection %d: %s before the login ignored", conn.number, CLIENT_PACKETS[kind][0])
        elif kind == BYE:
            conn.close("Bye")
        elif kind == PING:
            time_value, state = struct.unpack_from("<QI", body)
            if state & 1:
                conn.send(packet(PING, struct.pack("<QI", int(time.time()) << 32, 2) + body[12:],
                                 flags=flags & 0xFF000000))
        elif kind == LOGIN:
            self._login(conn, request_id, body, entries)

    def _as_channel(self, conn, flags, request_id, run):
        """Runs a handler for the account of the packet's channel: 0 (or a channel the connection was not
        given) the login's own, 1-255 the persona the connection was given it for."""
        channel = flags >> 24
        if channel == 0:
            run()
            return
        persona = conn.channels.get(channel)
        if persona is None:
            # Served as the login's own, as before personas: the reply still carries the channel.
            run()
            return
        own, conn.user_id = conn.user_id, persona
        try:
            run()
        finally:
            conn.user_id = own

    def _assign(self, conn, persona):
        """Gives the persona a free channel on the connection: a SubChannel assign with a fresh token (key
        106), then the persona's session-ready ObjectInfo (2, 5) on that channel."""
        if persona in conn.channels.values():
            return
        free = next((c for c in range(1, MAX_CHANNEL + 1) if c not in conn.channels), None)
        if free is None:
            log.info("chat connection %d: no free channel for persona %d", conn.number, persona)
            return
        conn.channels[free] = persona
        token = secrets.token_hex(16)
        log.info("chat connection %d: persona %d on channel %d (token ***)", conn.number, persona, free)
        conn.send(packet(SUB_CHANNEL, struct.pack("<BBHQ", free, SUB_ASSIGN, 0, persona) + bytes(16),
                         e_str(K_PERSONA_TOKEN, token)))
        conn.send(packet(OBJECT_INFO, struct.pack("<HH", 2, 5) + bytes(28), flags=free << 24))

    def _withdraw(self, conn, persona):
        for channel, held in list(conn.channels.items()):
            if held == persona:
                del conn.channels[channel]
                log.info("chat connection %d: persona %d off channel %d", conn.number, persona, channel)
                conn.send(packet(SUB_CHANNEL, struct.pack("<BBHQ", channel, SUB_UNASSIGN, 0, persona) + bytes(16)))

    def _login(self, conn, request_id, body, entries):
        login_entries = entries
        login = first(entries, K_LOGIN)
        password = first(entries, K_PASSWORD)
        token = first(entries, K_TOKEN)
        path = conn.upgrade["request_line"].split(" ")[1] if conn.upgrade else ""
        if path.rstrip("/").endswith("/4g") and not login and not password and not token:
            self._guest_login(conn, request_id)
            return
        account, code, text = None, ERR_BAD_LOGIN, "Bad login or password"
        if isinstance(token, bytes) and token and self.tokens is not None:
            email, reason = self.tokens(token.decode("utf-8", "replace"))
            if email is not None:
                account = self.store.account_by_email(email)
            elif reason == "expired":
                code, text = ERR_TOKEN_EXPIRED, "Access token expired"
            elif reason == "revoked":
                code, text = ERR_TOKEN_REVOKED, "Access token revoked"
        else:
            found = self.store.account(login.decode("utf-8", "replace")) if isinstance(login, bytes) else None
            given = password.decode("utf-8", "replace") if isinstance(password, bytes) else None
            if found is not None and given is not None and hmac.compare_digest(given, found["password"]):
                account = found
        if account is not None and "login_error" in conn.script:
            account, code, text = None, conn.script["login_error"], "Login refused"
        if account is None:
            log.info("chat connection %d: login refused (%d)", conn.number, code)
            error = e_u32(K_ERR_CODE, code) + e_str(K_ERR_TEXT, text)
            conn.send(packet(ERROR, entries=error, flags=FLAG_REPLY | FLAG_FINAL, request_id=request_id))
            return
        conn.user_id = account["user_id"]
        conn.logged_in = True
        log.info("chat connection %d: user %d logged in", conn.number, conn.user_id)
        entries = self._contact(account)
        script = conn.script
        storage = e_group(K_STORAGE) + e_str(K_STORAGE_URL, self.storage_url()) + e_str(K_CONTAINER, "chat")
        if self.storage_token is not None and account.get("email"):
            storage += e_str(K_STORAGE_TOKEN, self.storage_token(account["email"]))
        if "storage_lifetime" in script:
            storage += e_u32(K_LIFETIME, int(script["storage_lifetime"]))
        entries += storage + e_end() + e_u32(K_ROSTER_TYPE, 1)
        told = script.get("connection_timeout", self.connection_timeout)
        if told is not None:
            entries += e_u32(K_CONN_TIMEOUT, int(told))
        entries += e_u64(K_SERVER_TIME, int(time.time()) << 32)
        if not script.get("final_ok_only"):
            conn.send(packet(OK, entries=entries, flags=FLAG_REPLY, request_id=request_id))
            for roster in self._roster_packets(conn.user_id):
                conn.send(roster)
        conn.send(packet(OK, entries=entries, flags=FLAG_REPLY | FLAG_FINAL, request_id=request_id))
        conn.send(packet(OBJECT_INFO, struct.pack("<HH", 2, 5) + bytes(28)))
        # The user-data sets the login's table names with another version than the stored one.
        for number, kind, value in login_entries:
            if number == K_USER_DATA and kind == E_TRIPLE:
                key, low, high = value
                version, payload = self.store.user_data(conn.user_id, key)
                if version != (high << 32 | low):
                    conn.send(self._user_data_packet(key, version, payload))
        # With the main session ready, the personas acting for the account get their channels.
        for persona in self.store.personas(conn.user_id):
            self._assign(conn, persona)
        # The presence of every other user's connection that told one.
        for c in self.conns:
            if c.logged_in and not c.closed and not c.guest and c.user_id != conn.user_id and c.status:
                conn.send(packet(CLIENT_STATUS, *c.status))

    def _guest_login(self, conn, request_id):
        """A login on the guest path without credentials: a connection without an account, which sees
        nothing until its session attribute names a conference the bridge has it in."""
        conn.user_id = 0
        conn.guest = True
        conn.logged_in = True
        log.info("chat connection %d: guest logged in", conn.number)
        entries = (e_u64(K_UID, 0) + e_u32(K_NUMBER, 1) + e_str(K_DISPLAY, "") + e_end() + e_u32(K_ROSTER_TYPE, 1)
                   + e_u64(K_SERVER_TIME, int(time.time()) << 32))
        conn.send(packet(OK, entries=entries, flags=FLAG_REPLY | FLAG_FINAL, request_id=request_id))
        conn.send(packet(OBJECT_INFO, struct.pack("<HH", 2, 5) + bytes(28)))

    @staticmethod
    def _contact(account):
        display = " ".join(n for n in (account["first_name"], account["last_name"]) if n)
        return (e_u64(K_UID, account["user_id"]) + e_u32(K_NUMBER, 1) + e_str(K_DISPLAY, display)
                + e_str(K_FIRST, account["first_name"]) + e_str(K_LAST, account["last_name"])
                + e_str(K_EMAIL, account["email"]) + e_str(K_PROFILE, "{}") + e_end())

    def _roster(self, user_id):
        """One group with every other account."""
        return self._roster_packets(user_id)[0]

    def _roster_packets(self, user_id):
        """One group with every other account; a chat-only fixture account with a roster size gets that many
        synthetic users instead (ids from 800000, "Member<i>"), 1,000 to a packet, the group in the first."""
        size = self.store.roster_size(user_id)
        head = e_u64(76, ROSTER_GROUP) + e_str(1, "Team") + e_end()
        if not size:
            entries = head
            for account in self.store.accounts():
                if account["user_id"] != user_id:
                    entries += self._contact(account)
            return [packet(ROSTER_ITEMS, entries=entries)]
        out = []
        for start in range(0, size, ROSTER_PER_PACKET):
            entries = head if start == 0 else b""
            for i in range(start, min(size, start + ROSTER_PER_PACKET)):
                entries += self._contact({"user_id": ROSTER_FIXTURE_BASE + i, "first_name": f"Member{i}",
                                          "last_name": "Roster", "email": f"member{i}@roster.test"})
            out.append(packet(ROSTER_ITEMS, entries=entries))
        return out

    def user_conns(self, user_id):
        return [c for c in self.conns if c.logged_in and not c.closed and c.user_id == user_id]

    def member_conns(self, chat, exclude=None):
        """The open connections of the chat's members, but exclude."""
        out = []
        for user_id, _, _ in self.store.members(chat):
            out += [c for c in self.user_conns(user_id) if c is not exclude]
        return out

    @staticmethod
    def _reply_flags(flags, final=True):
        return (flags & 0xFF000000) | FLAG_REPLY | (FLAG_FINAL if final else 0)

    def _ok(self, conn, flags, request_id, entries=b""):
        conn.send(packet(OK, entries=entries, flags=self._reply_flags(flags), request_id=request_id))

    def _error(self, conn, flags, request_id, code, text):
        conn.send(packet(ERROR, entries=e_u32(K_ERR_CODE, code) + e_str(K_ERR_TEXT, text),
                         flags=self._reply_flags(flags), request_id=request_id))

    def _send_reply(self, conn, packets):
        """Sends a request's reply packets, or holds them when a hold was armed."""
        if self.faults.pop("hold_reply", None):
            self.held.append((conn, packets))
            return
        for data in packets:
            conn.send(data)

    def _ok_packet(self, flags, request_id, entries=b"", final=True):
        return packet(OK, entries=entries, flags=self._reply_flags(flags, final), request_id=request_id)

    def _error_packet(self, flags, request_id, code, text):
        return packet(ERROR, entries=e_u32(K_ERR_CODE, code) + e_str(K_ERR_TEXT, text),
                      flags=self._reply_flags(flags), request_id=request_id)

    def _client_status(self, conn, flags, request_id, body, entries, tail):
        status = bytearray(body)
        struct.pack_into("<Q", status, 0, conn.user_id)
        struct.pack_into("<I", status, 12, conn.number)
        conn.status = (bytes(status), bytes(tail))
        for c in self.conns:
            if c.logged_in and not c.closed and c.user_id != conn.user_id:
                c.send(packet(CLIENT_STATUS, bytes(status), bytes(tail)))

    def _gone(self, conn):
        if not conn.logged_in:
            return
        if conn.guest:
            self._guest_leaves(conn)
            return
        self._apply_fallbacks(conn)
        # The location at 28, as ClientStatus carries it: the connection's number.
        off = packet(CLIENT_OFF, struct.pack("<QII", conn.user_id, 0, conn.number))
        for c in self.conns:
            if c.logged_in and not c.closed and c.user_id != conn.user_id:
                c.send(off)
