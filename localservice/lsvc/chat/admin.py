"""The admin routes under /_admin/chat/: script, send, drop, say, seed and show what was received and stored."""

import json
import secrets
import struct
import time

from ..faults import ADMIN_PREFIX
from ..jsonreply import BadRequest, read_json_body, reply
from .store import s64, u64
from .wire import (FAVOURITES_KEY, FLAG_WITHDRAWN, GUEST_JOINED, MESSAGE_READ_STATUS,
                   NOTIFY_MESSAGE, PERSONAL_NOTIFICATION, PHONE_CALL, FramingError, digits_of, e_str, e_u32,
                   guest_entries, packet, parse_entries, private_chat_id)

# The largest file the say route stores for an account.
MAX_SAID_FILE = 64 << 20
# Faults a test arms for the next request of a kind (each used once).
FAULT_KINDS = ("resolve_empty", "resolve_error", "roster_not_final", "hold_reply", "sync_error")


class ChatAdmin:
    """The admin routes under /_admin/chat/: script, send, drop, say, seed and show what was received and stored."""

    def add_admin_routes(self, app):
        prefix = ADMIN_PREFIX + "chat/"
        app.router.add_get(prefix + "state", self._admin_state)
        app.router.add_post(prefix + "script", self._admin_script)
        app.router.add_post(prefix + "send", self._admin_send)
        app.router.add_post(prefix + "silent", self._admin_silent)
        app.router.add_post(prefix + "close", self._admin_close)
        app.router.add_post(prefix + "drop", self._admin_drop)
        app.router.add_post(prefix + "say", self._admin_say)
        app.router.add_post(prefix + "seed", self._admin_seed)
        app.router.add_post(prefix + "reset", self._admin_reset)
        app.router.add_post(prefix + "generate", self._admin_generate)
        app.router.add_post(prefix + "userdata", self._admin_user_data)
        app.router.add_post(prefix + "fault", self._admin_fault)
        app.router.add_post(prefix + "release", self._admin_release)
        app.router.add_post(prefix + "phonecall", self._admin_phone_call)
        app.router.add_post(prefix + "numbers", self._admin_numbers)
        app.router.add_post(prefix + "contacts", self._admin_contacts)
        app.router.add_get(prefix + "saves", self._admin_saves)
        app.router.add_get(prefix + "phonecalls", self._admin_phone_calls)
        app.router.add_post(prefix + "persona", self._admin_persona)
        app.router.add_post(prefix + "flush", self._admin_flush)
        app.router.add_post(prefix + "block", self._admin_block)
        app.router.add_post(prefix + "unblock", self._admin_block)
        app.router.add_post(prefix + "call/start", self._admin_call_start)
        app.router.add_post(prefix + "call/end", self._admin_call_end)
        app.router.add_post(prefix + "invite", self._admin_invite)
        app.router.add_post(prefix + "call/records", self._admin_call_records)
        app.router.add_post(prefix + "guest", self._admin_guest)

    def state(self):
        chats = []
        for high, low in self.store.db.execute("SELECT high, low FROM chats ORDER BY created").fetchall():
            chat = (u64(high), u64(low))
            info = self.store.chat(chat)
            held = self.store.messages(chat)
            newest = ({"stamp": str(held[-1][0]), "sender": held[-1][1], "text": held[-1][4],
                       "edited": held[-1][2] != 0} if held else None)
            chats.append({"chat": [f"{chat[0]:X}", f"{chat[1]:X}"], "members": self.store.members(chat),
                          "room_version": info["room_version"], "subject": info["subject"],
                          "messages": len(held), "newest": newest})
        return {"connections": [c.summary() for c in self.conns], "closed": self.closed,
                "accounts": self.store.rows(), "chats": chats, "silent": self.silent,
                "next_script": self.next_script, "syncs": self.syncs, "flush_time": self._flush(),
                "channels": {str(c.number): {str(k): v for k, v in c.channels.items()} for c in self.conns},
                "calls": [{"call_id": c["id"], "chat": [f"{c['chat'][0]:X}", f"{c['chat'][1]:X}"], "stamp": c["stamp"],
                           "start": c["start"], "starter": c["starter"], "subscribers": sorted(c["subscribers"])}
                          for c in self.calls.values()]}

    async def _admin_state(self, request):
        return reply(self.state())

    async def _admin_script(self, request):
        """For the next connection: {"upgrade_status": n}, {"endless_header": true}, {"split_header": true},
        {"ping_with_101": true}, {"final_ok_only": true}, {"connection_timeout": s}, {"storage_lifetime": s},
        {"login_error": code}, {"read_timeout": s} (how long its upgrade request or a begun packet may take)."""
        body = await read_json_body(request)
        script = {}
        for name in ("endless_header", "split_header", "ping_with_101", "final_ok_only"):
            if name in body:
                script[name] = bool(body[name])
        for name, low, high in (("upgrade_status", 100, 599), ("connection_timeout", 0, 0xFFFFFFFF),
                                ("storage_lifetime", 0, 0xFFFFFFFF), ("login_error", 1, 0x7FFFFF)):
            if name in body:
                value = body[name]
                if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
                    raise BadRequest(f"{name}: {low} to {high}")
                script[name] = value
        if "read_timeout" in body:
            value = body["read_timeout"]
            if isinstance(value, bool) or not isinstance(value, (int, float)) or not 0 < value <= 3600:
                raise BadRequest("read_timeout: seconds, above 0 and at most 3600")
            script["read_timeout"] = value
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

    async def _admin_block(self, request):
        """{"user": user id, "peer": user id}: the user blocks (or, on unblock, unblocks) the private chat with
        the peer; the peer's open of it is answered with Error 8 while blocked."""
        body = await read_json_body(request)
        user, peer = body.get("user"), body.get("peer")
        if not all(isinstance(v, int) and self.store.account_by_id(v) is not None for v in (user, peer)):
            raise BadRequest("user, peer: fixture accounts' user ids")
        if request.path.endswith("/unblock"):
            self.blocks.discard((user, peer))
        else:
            self.blocks.add((user, peer))
        return reply({"blocked": sorted([list(b) for b in self.blocks])})

    async def _admin_drop(self, request):
        """Ends a connection at once, without a Bye (as a lost network would)."""
        body = await read_json_body(request)
        conn = self._target(body)
        conn.reason = "dropped by admin"
        conn.writer.transport.abort()
        return reply({"connection": conn.number})

    async def _admin_say(self, request):
        """{"from": user id, "to": user id, "text": t}: a message of that account in their private chat, stored
        and relayed to every connection of both (the sender's too); or "chat": [high hex, low hex] for a room
        the sender is a member of. "meta", a text, goes with it as the message's meta (key 16), as an
        attachment message's file list does; "app_meta", a text, as its app meta (key 64: link previews).
        "quote": a stamp of the chat's history quotes that message (its quote meta and its text).
        Instead of a new message: "edit" (a stamp of the sender's own message) changes its text, "delete" (the
        same) removes it, "read" (a stamp) moves the sender's read mark there, "typing" (seconds) tells the
        other members that the sender types. "file" {"name", "size"} stores a file of that many bytes (a
        repeating pattern) in the storage and sends it as the message's attachment."""
        body = await read_json_body(request)
        sender, text, meta = body.get("from"), body.get("text", ""), body.get("meta")
        if not isinstance(sender, int) or self.store.account_by_id(sender) is None or not isinstance(text, str):
            raise BadRequest("from: a fixture account's user id; text: a string")
        for name in ("meta", "app_meta"):
            if body.get(name) is not None and not isinstance(body[name], str):
                raise BadRequest(f"{name}: a string")
        for name in ("quote", "edit", "delete", "read", "typing"):
            value = body.get(name)
            if value is not None and (isinstance(value, bool) or not isinstance(value, int)
                                      or not 0 <= value < 1 << 64):
                raise BadRequest(f"{name}: an unsigned 64-bit number")
        stored = body.get("file")
        if stored is not None:
            name, size = stored.get("name") if isinstance(stored, dict) else None, \
                stored.get("size") if isinstance(stored, dict) else None
            if not isinstance(name, str) or not name or "/" in name or isinstance(size, bool) \
                    or not isinstance(size, int) or not 0 < size <= MAX_SAID_FILE or self.files is None:
                raise BadRequest(f"file: a name without \"/\" and a size of 1 to {MAX_SAID_FILE} bytes")
        chat = self._admin_chat(body, sender)
        answer = {"chat": [f"{chat[0]:X}", f"{chat[1]:X}"]}
        if stored is not None:
            pattern = bytes(range(256))
            held = self.files.add_bytes((pattern * (size // 256 + 1))[:size], kind="storage",
                                        name=stored["name"], container_sid="chat")
            meta = json.dumps({"type": "attachment", "atype": "file", "name": stored["name"], "size": size,
                               "sid": held["id"], "status": "ready"}, separators=(",", ":"))
            answer["file"] = held["id"]
        if body.get("typing") is not None:
            notice = json.dumps({"type": "typing", "timeout": body["typing"]}, separators=(",", ":"))
            for c in self.member_conns(chat):
                if c.user_id != sender:
                    c.send(self._message_packet(NOTIFY_MESSAGE, c, chat, sender, 0, 0, e_str(15, notice)))
            return reply(answer)
        if body.get("read") is not None:
            mark = body["read"]
            with self.store.db:
                self.store.db.execute("UPDATE members SET mark = ?, mark2 = ? WHERE high = ? AND low = ? AND"
                                      " user_id = ? AND mark < ?", (s64(mark), s64(mark), s64(chat[0]), s64(chat[1]),
                                                                    s64(sender), s64(mark)))
            for c in self.member_conns(chat):
                c.send(packet(MESSAGE_READ_STATUS, struct.pack("<QQIIQQQQ", chat[0], chat[1], c.tag(chat), 0,
                                                               sender, 0, mark, mark)))
            return reply({**answer, "stamp": mark})
        target = body.get("edit") if body.get("edit") is not None else body.get("delete")
        if target is not None:
            held = self.store.message(chat, target)
            if held is None or held[1] != sender:
                raise BadRequest("edit, delete: the stamp of a message of the sender in that chat")
            entries = b"" if body.get("delete") is not None else e_str(15, text)
            stamp = self._deliver(None, chat, sender, entries, target)
            return reply({**answer, "stamp": stamp})
        entries = e_str(15, text)
        if body.get("quote") is not None:
            quoted = self.store.message(chat, body["quote"])
            if quoted is None:
                raise BadRequest("quote: the stamp of a message of that chat")
            author = self.store.account_by_id(quoted[1])
            name = f"{author['first_name']} {author['last_name']}".strip() if author else ""
            quote = json.dumps({"type": "quote", "sentTS": str(body["quote"]), "fromUID": str(quoted[1]),
                                "fromName": name}, separators=(",", ":"))
            entries += e_str(16, quote) + e_str(32, quoted[4])
        elif meta:
            entries += e_str(16, meta)
        if body.get("app_meta"):
            entries += e_str(64, body["app_meta"])
        stamp = self._deliver(None, chat, sender, entries, 0)
        return reply({**answer, "stamp": stamp})

    async def _admin_seed(self, request):
        """{"from": user id, "to": user id, "count": n (default 10,000), "days": d (default 5)}: n messages
        "Message <i>", the two accounts in turn, spread evenly over the last d days into their private chat,
        in one transaction; nothing is relayed."""
        body = await read_json_body(request)
        sender = body.get("from")
        if not isinstance(sender, int) or self.store.account_by_id(sender) is None:
            raise BadRequest("from: a fixture account's user id")
        counts = {}
        for name, default, high in (("count", 10000, 1000000), ("days", 5, 3650)):
            value = body.get(name, default)
            if isinstance(value, bool) or not isinstance(value, int) or not 1 <= value <= high:
                raise BadRequest(f"{name}: 1 to {high}")
            counts[name] = value
        chat = self._admin_chat(body, sender)
        peer = body["to"]
        count, span = counts["count"], counts["days"] * 86400
        now = int(time.time())
        first = now - span
        key = (s64(chat[0]), s64(chat[1]))
        rows = []
        for i in range(count):
            seconds = first + (span * i) // count
            author = sender if i % 2 == 0 else peer
            text = f"Message {i + 1}"
            stamp = seconds << 32 | (i + 1)
            rows.append(key + (s64(stamp), s64(author), text, e_str(15, text)))
        with self.store.db:
            self.store.db.executemany("INSERT OR IGNORE INTO messages VALUES (?, ?, ?, ?, 0, ?, ?)", rows)
        return reply({"chat": [f"{chat[0]:X}", f"{chat[1]:X}"], "count": count,
                      "first": u64(rows[0][2]), "last": u64(rows[-1][2])})

    async def _admin_generate(self, request):
        """{"users": n, "chats": m, "members": k, "owner": user id}: n accounts "gen<i>" (ids from 500000), m rooms
        (high 0x1000000000000000, low from 1, subject "Room <low>") of the owner and k - 1 generated users each, the
        rooms taking the users in turn. Each room is made with a stamp of its own, rising with its number: the
        recent-chats pages (history kind 2) go by last activity, which rooms of one stamp would share."""
        body = await read_json_body(request)
        counts = {}
        for name, high in (("users", 100000), ("chats", 10000), ("members", 1000)):
            value = body.get(name, 0)
            if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= high:
                raise BadRequest(f"{name}: 0 to {high}")
            counts[name] = value
        owner = body.get("owner")
        if isinstance(owner, bool) or not isinstance(owner, int) or self.store.account_by_id(owner) is None:
            raise BadRequest("owner: an account's user id")
        if counts["chats"] and counts["members"] - 1 > counts["users"]:
            raise BadRequest("members: at most users + 1")
        base = 500000
        with self.store.db:
            for i in range(counts["users"]):
                # A random password: generated accounts are for resolving, not for logging in.
                self.store.db.execute("INSERT OR IGNORE INTO accounts VALUES (?, ?, ?, ?, ?, ?)",
                                      (base + i, f"gen{i}", secrets.token_hex(16), f"First{i}", f"Last{i}",
                                       f"gen{i}@example.test"))
            for c in range(counts["chats"]):
                step = counts["members"] - 1  # consecutive rooms take consecutive runs: every user is a member
                members = [owner] + [base + (c * step + j) % counts["users"] for j in range(step)]
                self.store.create_chat((0x1000000000000000, c + 1), members, self._stamp(), subject=f"Room {c + 1}")
        return reply({"users": counts["users"], "chats": counts["chats"]})

    async def _admin_user_data(self, request):
        """{"user": id, "key": k (default 1), "version": v, "ids": [[high hex, low hex], ...]}: the account's
        set becomes that list (sorted, 16 bytes each) and version; nothing is pushed."""
        body = await read_json_body(request)
        user, key, version = body.get("user"), body.get("key", FAVOURITES_KEY), body.get("version")
        for name, value, high in (("user", user, (1 << 64) - 1), ("key", key, 0xFFFFFFFF),
                                  ("version", version, (1 << 64) - 1)):
            if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= high:
                raise BadRequest(f"{name}: 0 to {high}")
        try:
            ids = sorted((int(h, 16), int(l, 16)) for h, l in body.get("ids", []))
        except (TypeError, ValueError):
            raise BadRequest("ids: a list of [high, low] in hexadecimal") from None
        if any(not (0 <= part < 1 << 64) for chat in ids for part in chat):
            raise BadRequest("ids: 64-bit parts")
        with self.store.db:
            self.store.set_user_data(user, key, version, b"".join(struct.pack("<QQ", h, l) for h, l in ids))
        return reply({"user": user, "key": key, "version": version, "count": len(ids)})

    async def _admin_saves(self, request):
        return reply({"saves": self.saves})

    async def _admin_phone_calls(self, request):
        return reply({"phone_calls": self.phone_calls})

    async def _admin_fault(self, request):
        """{"fault": one of FAULT_KINDS}: armed for the next request it applies to (resolve_empty and
        resolve_error: a ResolveRequest; roster_not_final: a roster ObjectInfo; hold_reply: any request the
        server answers), each used once."""
        body = await read_json_body(request)
        kind = body.get("fault")
        if kind not in FAULT_KINDS:
            raise BadRequest("fault: one of " + ", ".join(FAULT_KINDS))
        self.faults[kind] = True
        return reply({"armed": sorted(self.faults)})

    async def _admin_release(self, request):
        """Sends every held reply, oldest first."""
        held, self.held = self.held, []
        for conn, packets in held:
            for data in packets:
                conn.send(data)
        return reply({"released": sum(len(p) for _, p in held)})

    async def _admin_phone_call(self, request):
        """{"command", "call_id", "value" (u64 at body offset 16), "first"/"second" (u32 at 24/28), "hex" (the
        entries), "channel", "connection"}: a PhoneCall (40) push."""
        body = await read_json_body(request)
        conn = self._target(body)
        fields = {}
        for name, high in (("command", 0xFFFF), ("call_id", (1 << 64) - 1), ("value", (1 << 64) - 1),
                           ("first", 0xFFFFFFFF), ("second", 0xFFFFFFFF), ("channel", 0xFF)):
            value = body.get(name, 0)
            if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= high:
                raise BadRequest(f"{name}: 0 to {high}")
            fields[name] = value
        try:
            tail = bytes.fromhex(str(body.get("hex", "")))
        except ValueError:
            raise BadRequest("hex: pairs of hexadecimal digits") from None
        try:
            parse_entries(tail)
        except FramingError as e:
            raise BadRequest(f"hex: {e}") from None
        data = packet(PHONE_CALL, struct.pack("<HHIQQII", fields["command"], 0, 0, fields["call_id"], fields["value"],
                                              fields["first"], fields["second"]), tail,
                      flags=fields["channel"] << 24)
        conn.send(data)
        return reply({"connection": conn.number, "bytes": len(data)})

    async def _admin_numbers(self, request):
        """{"number": text, "user": id}: the number's digits name that account in look-ups."""
        body = await read_json_body(request)
        user, number = body.get("user"), body.get("number")
        if not isinstance(number, str) or not digits_of(number):
            raise BadRequest("number: a text with digits")
        if isinstance(user, bool) or not isinstance(user, int) or self.store.account_by_id(user) is None:
            raise BadRequest("user: an account's user id")
        with self.store.db:
            self.store.set_number(digits_of(number), user)
        return reply({"digits": digits_of(number)})

    async def _admin_contacts(self, request):
        """{"user": id, "version": v, "removed": [ids]}: the account's contacts version and removed ids."""
        body = await read_json_body(request)
        user, version, removed = body.get("user"), body.get("version"), body.get("removed", [])
        if isinstance(user, bool) or not isinstance(user, int) or self.store.account_by_id(user) is None:
            raise BadRequest("user: an account's user id")
        if isinstance(version, bool) or not isinstance(version, int) or not 0 <= version < 1 << 64:
            raise BadRequest("version: 0 to 2^64 - 1")
        if not isinstance(removed, list) or any(isinstance(r, bool) or not isinstance(r, int)
                                                 or not 0 <= r < 1 << 64 for r in removed):
            raise BadRequest("removed: a list of ids")
        with self.store.db:
            self.store.set_contacts_state(user, version, removed)
        return reply({})

    async def _admin_persona(self, request):
        """{"owner": account, "persona": account, "assign": true (default) or false}: the persona acts for
        the owner (stored). Assigned: each of the owner's logged-in connections gives it a channel at once;
        withdrawn: each takes it away with a SubChannel unassign."""
        body = await read_json_body(request)
        owner, persona, assign = body.get("owner"), body.get("persona"), body.get("assign", True)
        for name, value in (("owner", owner), ("persona", persona)):
            if isinstance(value, bool) or not isinstance(value, int) or self.store.account_by_id(value) is None:
                raise BadRequest(f"{name}: an account's user id")
        if owner == persona or not isinstance(assign, bool):
            raise BadRequest("persona: another account than the owner; assign: true or false")
        with self.store.db:
            self.store.set_persona(owner, persona, assign)
        for conn in self.user_conns(owner):
            if conn.logged_in and not conn.closed:
                if assign:
                    self._assign(conn, persona)
                else:
                    self._withdraw(conn, persona)
        return reply({"personas": self.store.personas(owner)})

    async def _admin_flush(self, request):
        """{"stamp": s}: the flush time (history kind 4, and the time a SYNC answers) becomes s; 0 goes back to
        the newest stamp."""
        body = await read_json_body(request)
        stamp = body.get("stamp")
        if isinstance(stamp, bool) or not isinstance(stamp, int) or not 0 <= stamp < 1 << 64:
            raise BadRequest("stamp: 0 to 2^64 - 1")
        self.flush_time = stamp
        return reply({"flush_time": self._flush()})

    @staticmethod
    def _hex_chat(value, name="chat"):
        """A chat id an admin request gives as [high, low] in hexadecimal."""
        try:
            chat = tuple(int(part, 16) for part in value)
        except (TypeError, ValueError):
            raise BadRequest(f"{name}: [high, low] in hexadecimal") from None
        if len(chat) != 2:
            raise BadRequest(f"{name}: [high, low] in hexadecimal")
        return chat

    def _admin_chat(self, body, user):
        """The chat an admin request names for an account: "chat" [high, low] in hexadecimal (the account a
        member), or "to" another account for their private chat (made when new)."""
        if "chat" in body:
            chat = self._hex_chat(body["chat"])
            if not self.store.is_member(chat, user):
                raise BadRequest("chat: a chat the account is a member of")
            return chat
        peer = body.get("to")
        if isinstance(peer, bool) or not isinstance(peer, int) or peer in (0, user) \
                or self.store.account_by_id(peer) is None:
            raise BadRequest("to: another fixture account's user id")
        chat = private_chat_id(user, peer)
        with self.store.db:
            self.store.create_chat(chat, (user, peer), self._stamp())
        return chat

    async def _admin_call_start(self, request):
        """{"from": account, "to": account or "chat": [high, low], "uuid", "meta": texts, "base": [high, low]}: a
        call started as that account, as its CnfInvite would: the call message, then the invite to every
        member connection."""
        body = await read_json_body(request)
        user = body.get("from")
        if isinstance(user, bool) or not isinstance(user, int) or self.store.account_by_id(user) is None:
            raise BadRequest("from: a fixture account's user id")
        chat = self._admin_chat(body, user)
        uuid, meta = body.get("uuid", secrets.token_hex(16)), body.get("meta", "")
        if not isinstance(uuid, str) or not isinstance(meta, str):
            raise BadRequest("uuid, meta: texts")
        base = self._hex_chat(body["base"], "base") if "base" in body else None
        call = self._new_call(user, chat, (uuid, "", meta, ""), base)
        self._push_invite(call)
        return reply({"call_id": call["id"], "stamp": call["stamp"], "chat": [f"{chat[0]:X}", f"{chat[1]:X}"]})

    async def _admin_invite(self, request):
        """{"from": account, "to": account, "uuid", "text", "lifetime": seconds, "status"}: a personal invitation
        from one account to another as the service announces it (a PersonalNotification of type 1, 16 the
        invited, 32 the inviting user; keys 40 the uuid, 48 the text, 47 the lifetime, 49 the status: 1 new, 4
        withdrawn) to every connection of the invited account."""
        body = await read_json_body(request)
        sender, receiver = body.get("from"), body.get("to")
        for key, user in (("from", sender), ("to", receiver)):
            if isinstance(user, bool) or not isinstance(user, int) or self.store.account_by_id(user) is None:
                raise BadRequest(f"{key}: a fixture account's user id")
        if sender == receiver:
            raise BadRequest("to: another account than from")
        uuid, text = body.get("uuid", secrets.token_hex(16)), body.get("text", "")
        lifetime, status = body.get("lifetime", 60), body.get("status", 1)
        if not isinstance(uuid, str) or not uuid or not isinstance(text, str):
            raise BadRequest("uuid, text: texts, uuid not empty")
        for key, value in (("lifetime", lifetime), ("status", status)):
            if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value < 1 << 32:
                raise BadRequest(f"{key}: an unsigned 32-bit number")
        fixed = struct.pack("<QQQII8x", receiver, 0, sender, 0, 1)
        entries = e_str(40, uuid) + e_str(48, text) + e_u32(47, lifetime) + e_u32(49, status)
        conns = self.user_conns(receiver)
        for c in conns:
            c.send(packet(PERSONAL_NOTIFICATION, fixed, entries))
        return reply({"uuid": uuid, "connections": len(conns)})

    async def _admin_call_end(self, request):
        """{"call_id": id, "reason": text}: ends a running call as its starter would."""
        body = await read_json_body(request)
        call = self.calls.get(body.get("call_id"))
        reason = body.get("reason", "")
        if call is None or not isinstance(reason, str):
            raise BadRequest("call_id: a running call; reason: a text")
        end = self._end_call(call, reason)
        return reply({"call_id": call["id"], "end": end})

    async def _admin_call_records(self, request):
        """{"user": account, "count": N, "peers": [ids], "start": stamp, "value7a": v, "group_kind": 1 or 2}:
        seeds N finished calls of the account, stamps start, start - 1, ...; the peers taken in turn."""
        body = await read_json_body(request)
        user, count = body.get("user"), body.get("count")
        peers, start = body.get("peers", []), body.get("start", self.last or 1 << 40)
        value7a, group_kind = body.get("value7a", 1), body.get("group_kind", 1)
        if isinstance(user, bool) or not isinstance(user, int) or self.store.account_by_id(user) is None:
            raise BadRequest("user: an account's user id")
        if isinstance(count, bool) or not isinstance(count, int) or not 0 < count <= 10000:
            raise BadRequest("count: 1 to 10000")
        if (not isinstance(peers, list) or not peers
                or any(isinstance(p, bool) or not isinstance(p, int) or not 0 <= p < 1 << 64 for p in peers)):
            raise BadRequest("peers: a list of user ids")
        if isinstance(start, bool) or not isinstance(start, int) or not count <= start < 1 << 64:
            raise BadRequest("start: a stamp of at least count")
        if value7a not in (1, 2) or group_kind not in (1, 2):
            raise BadRequest("value7a, group_kind: 1 or 2")
        with self.store.db:
            for i in range(count):
                ts = start - i
                self.store.add_call_record(user, ts, peers[i % len(peers)], group_kind, "call", value7a, ts >> 32)
        return reply({"first": start, "last": start - count + 1})

    async def _admin_guest(self, request):
        """{"chat": [high, low], "guest": id, "name": text, "remove": false}: a guest joins (or leaves) a room;
        a GuestJoined push (flag 0x4 for a leave) to every member connection."""
        body = await read_json_body(request)
        chat = self._hex_chat(body.get("chat", []))
        guest, name, remove = body.get("guest"), body.get("name", ""), body.get("remove", False)
        if self.store.chat(chat) is None or chat[0] >> 60 == 0:
            raise BadRequest("chat: a room")
        if isinstance(guest, bool) or not isinstance(guest, int) or not 0 < guest < 1 << 64:
            raise BadRequest("guest: a non-zero id")
        if not isinstance(name, str) or not isinstance(remove, bool):
            raise BadRequest("name: a text; remove: true or false")
        guests = self.guests.setdefault(chat, {})
        if remove:
            if guest not in guests:
                raise BadRequest("guest: not in the room")
            name = guests.pop(guest)
        else:
            guests[guest] = name
        entries = guest_entries(guest, name)
        for c in self.member_conns(chat):
            c.send(packet(GUEST_JOINED, struct.pack("<QQQQQQ", chat[0], chat[1], 0, guest, 0, 0), entries,
                          flags=FLAG_WITHDRAWN if remove else 0))
        return reply({"guests": {str(k): v for k, v in guests.items()}})

    async def _admin_reset(self, request):
        self.reset()
        return reply({})
