"""Private chats, rooms and their membership, mutes and read marks, conference chats and their guests."""

import logging
import struct

from .store import s64
from .wire import (CHAT_ACTIVE, CHAT_CONFIG, CHAT_INACTIVE, CHAT_INFO, ERR_BAD_REQUEST, ERR_BLOCKED,
                   ERR_NOT_MEMBER, ERR_NO_CHAT, FLAG_WITHDRAWN, GUEST_JOINED, MESSAGE_READ_STATUS, NO_TAG,
                   PCHAT_LAUNCH, ROOM_JOIN, ROOM_KICK, ROOM_LAUNCH, ROOM_LEAVE, ROOM_UPDATE, conference_chat_id,
                   e_chatid, e_end, e_str, e_u32, e_u64, first, guest_entries, packet, private_chat_id, text_entry)

log = logging.getLogger("localservice.chatserver")


class ChatRooms:
    """Private chats, rooms and their membership, mutes and read marks, conference chats and their guests."""

    @staticmethod
    def _chat_of(body, offset=0):
        return struct.unpack_from("<QQ", body, offset)

    def _members_entry(self, chat):
        return e_str(50, b"".join(struct.pack("<QQQ", *m) for m in self.store.members(chat, with_dropped=False)))

    def _pchat_launch(self, conn, flags, request_id, body, entries, tail):
        peer, = struct.unpack_from("<Q", body, 0)
        if peer == 0 or peer == conn.user_id:
            self._error(conn, flags, request_id, ERR_BAD_REQUEST, "Bad peer")
            return
        if (peer, conn.user_id) in self.blocks:
            self._error(conn, flags, request_id, ERR_BLOCKED, "Private chat blocked")
            return
        chat = private_chat_id(conn.user_id, peer)
        with self.store.db:
            self.store.create_chat(chat, (conn.user_id, peer), self._stamp())
            self.store.db.execute("UPDATE members SET dropped = 0 WHERE high = ? AND low = ? AND user_id = ?",
                                  (s64(chat[0]), s64(chat[1]), s64(conn.user_id)))
        info = self.store.chat(chat)
        reply = struct.pack("<QQQQIIQ", peer, 0, chat[0], chat[1], conn.tag(chat), 0, info["version"])
        conn.send(packet(PCHAT_LAUNCH, reply, e_u64(11, info["version"]) + self._members_entry(chat),
                         flags=self._reply_flags(flags), request_id=request_id))

    def _room_packet(self, conn, chat, flags=0, request_id=0):
        info = self.store.chat(chat)
        body = struct.pack("<QQIIQQQ", chat[0], chat[1], conn.tag(chat), 0, info["room_version"], 0, 0)
        entries = e_str(3, info["subject"]) + e_u64(11, info["version"])
        if info["text40"]:
            entries += e_str(40, info["text40"])
        entries += self._members_entry(chat)
        if info["second"]:
            entries += e_str(64, info["second"])
        # The guest list goes last: its count, then each guest's id (key 4) and its two texts, each closed.
        guests = self.guests.get(chat, {})
        entries += e_u32(30, len(guests))
        for guest, name in sorted(guests.items()):
            entries += e_u64(4, guest) + guest_entries(guest, name) + e_end()
        return packet(ROOM_LAUNCH, body, entries, flags=flags, request_id=request_id)

    def is_reader(self, chat, conn):
        """Whether the connection reads the chat: its account is a member, or it is a guest the bridge let in."""
        return self.store.is_member(chat, conn.user_id) or (conn.guest_of is not None and conn.guest_of[0] == chat)

    def _room_launch(self, conn, flags, request_id, body, entries, tail):
        chat = self._chat_of(body)
        if chat != (0, 0):
            if self.store.chat(chat) is None or not self.is_reader(chat, conn):
                self._error(conn, flags, request_id, ERR_NO_CHAT, "No such room")
                return
            conn.send(self._room_packet(conn, chat, flags=flags & 0xFF000000))
            self._ok(conn, flags, request_id)
            return
        members = {conn.user_id}
        table = first(entries, 75)
        if isinstance(table, bytes):
            members |= {struct.unpack_from("<Q", table, i)[0] for i in range(0, len(table) - 23, 24)}
        kind = first(entries, 60) or 2
        nibble = {4: 3, 3: 2}.get(kind, 1)
        subject = first(entries, 3)
        text40 = first(entries, 40)
        stamp = self._stamp()
        chat = (nibble << 60 | (conn.user_id & 0x0FFFFFFFFFFFFFFF), stamp)
        with self.store.db:
            self.store.create_chat(chat, sorted(members), stamp,
                                   subject.decode("utf-8", "replace") if isinstance(subject, bytes) else "",
                                   text40.decode("utf-8", "replace") if isinstance(text40, bytes) else "", stamp)
        self._ok(conn, flags, request_id, e_chatid(22, chat) + e_u64(11, stamp))
        for c in self.member_conns(chat):
            c.send(self._room_packet(c, chat))

    def _room_change(self, conn, flags, request_id, chat, member, kind):
        """A join, kick or leave: the version rises, the event is stored and pushed with the acting user."""
        if self.store.chat(chat) is None or not self.store.is_member(chat, conn.user_id):
            self._error(conn, flags, request_id, ERR_NO_CHAT, "No such room")
            return
        joining = kind == ROOM_JOIN
        if joining == self.store.is_member(chat, member):
            self._error(conn, flags, request_id, ERR_NOT_MEMBER, "Already a member" if joining else "Not a member")
            return
        receivers = self.member_conns(chat)
        stamp = self._stamp()
        with self.store.db:
            key = (s64(chat[0]), s64(chat[1]))
            if joining:
                self.store.db.execute("INSERT INTO members VALUES (?, ?, ?, 0, 0, 0)", key + (s64(member),))
            else:
                self.store.db.execute("DELETE FROM members WHERE high = ? AND low = ? AND user_id = ?",
                                      key + (s64(member),))
            self.store.db.execute("UPDATE chats SET room_version = ? WHERE high = ? AND low = ?", (s64(stamp),) + key)
            self.store.db.execute("INSERT INTO room_events VALUES (?, ?, ?, ?, ?, ?)",
                                  key + (s64(stamp), kind, s64(member), s64(conn.user_id)))
        self._ok(conn, flags, request_id, e_u64(11, stamp))
        if joining:
            receivers = self.member_conns(chat)
        for c in receivers:
            c.send(self._event_packet(c, chat, kind, member, conn.user_id, stamp))

    @staticmethod
    def _event_packet(conn, chat, kind, member, actor, version, flags=0, request_id=0):
        tag = conn.tag(chat)
        if kind == ROOM_JOIN:
            body = struct.pack("<QQIIQIIQQQIIQ", chat[0], chat[1], tag, 0, member, NO_TAG, 0, actor, 0, version,
                               0, 0, 0)
        elif kind == ROOM_KICK:
            body = struct.pack("<QQIIQIIQQQ", chat[0], chat[1], tag, 0, member, NO_TAG, 0, actor, 0, version)
        else:
            body = struct.pack("<QQIIQQQ", chat[0], chat[1], tag, 0, member, 0, version)
        return packet(kind, body, flags=flags, request_id=request_id)

    def _room_join(self, conn, flags, request_id, body, entries, tail):
        self._room_change(conn, flags, request_id, self._chat_of(body), struct.unpack_from("<Q", body, 24)[0],
                          ROOM_JOIN)

    def _room_kick(self, conn, flags, request_id, body, entries, tail):
        self._room_change(conn, flags, request_id, self._chat_of(body), struct.unpack_from("<Q", body, 24)[0],
                          ROOM_KICK)

    def _room_leave(self, conn, flags, request_id, body, entries, tail):
        self._room_change(conn, flags, request_id, self._chat_of(body), conn.user_id, ROOM_LEAVE)

    def _room_update(self, conn, flags, request_id, body, entries, tail):
        chat = self._chat_of(body)
        if self.store.chat(chat) is None or not self.store.is_member(chat, conn.user_id):
            self._error(conn, flags, request_id, ERR_NO_CHAT, "No such room")
            return
        subject = first(entries, 14)
        second = first(entries, 64)
        subject = subject.decode("utf-8", "replace") if isinstance(subject, bytes) else ""
        second = second.decode("utf-8", "replace") if isinstance(second, bytes) else ""
        stamp = self._stamp()
        with self.store.db:
            self.store.db.execute("UPDATE chats SET room_version = ?, subject = ?, second = ? WHERE high = ? AND"
                                  " low = ?", (s64(stamp), subject, second, s64(chat[0]), s64(chat[1])))
        self._ok(conn, flags, request_id, e_u64(11, stamp))
        pushed = e_str(14, subject) + (e_str(64, second) if second else b"")
        for c in self.member_conns(chat):
            c.send(packet(ROOM_UPDATE, struct.pack("<QQIIQQQ", chat[0], chat[1], c.tag(chat), 0, conn.user_id, stamp, 0),
                          pushed))

    def _chat_config(self, conn, flags, request_id, body, entries, tail):
        """Mode 1 mutes the chat for the user, mode 2 unmutes it; every connection of the user hears the
        user's flags of the chat in a ChatConfig of mode 3."""
        chat = self._chat_of(body)
        if len(body) < 32 or not self.store.is_member(chat, conn.user_id):
            return
        mode, = struct.unpack_from("<I", body, 24)
        if mode & 3 not in (1, 2):
            return
        user_flags = self.store.user_flags(chat, conn.user_id)
        user_flags = (user_flags | 1) if mode & 3 == 1 else (user_flags & ~1)
        self.store.set_user_flags(chat, conn.user_id, user_flags)
        for c in self.user_conns(conn.user_id):
            c.send(packet(CHAT_CONFIG, struct.pack("<QQIIII", chat[0], chat[1], c.tag(chat), 0, 3, user_flags)
                          + bytes(16), flags=flags & 0xFF000000))

    def _read_status(self, conn, flags, request_id, body, entries, tail):
        chat = self._chat_of(body)
        if not self.store.is_member(chat, conn.user_id):
            return
        mark, = struct.unpack_from("<Q", body, 40)
        with self.store.db:
            self.store.db.execute("UPDATE members SET mark = ?, mark2 = ? WHERE high = ? AND low = ? AND user_id = ?"
                                  " AND mark < ?", (s64(mark), s64(mark), s64(chat[0]), s64(chat[1]), s64(conn.user_id),
                                                    s64(mark)))
        # The reader's own connection hears its mark too: that is how its
        # client learns the server has it and sends the next one. The second
        # stamp is the message the reader has seen up to: the mark.
        for c in self.member_conns(chat):
            c.send(packet(MESSAGE_READ_STATUS, struct.pack("<QQIIQQQQ", chat[0], chat[1], c.tag(chat), 0,
                                                           conn.user_id, 0, mark, mark)))

    def _session_attr(self, conn, flags, request_id, body, entries, tail):
        """A guest's session attribute, "<conference number> <conference id> <session id> <GUID>": when the
        bridge has that session in that conference (the GUID its own), the guest joins the conference's chat:
        the members hear a GuestJoined, the guest gets the room and its activation. Anything else is logged
        and changes nothing; "0 0 0 " takes the guest out."""
        words = text_entry(entries, 37).split(" ", 3)
        if not conn.guest:
            log.info("chat connection %d: session attribute of an account ignored", conn.number)
            return
        self._guest_leaves(conn)
        if len(words) != 4 or not all(w.isdigit() for w in words[:3]) or words[0] == "0":
            return
        number, cid, sid = (int(w) for w in words[:3])
        name = self.guest_check(number, cid, sid, words[3]) if self.guest_check is not None else None
        chat = conference_chat_id(number, cid)
        if name is None or self.store.chat(chat) is None:
            log.info("chat connection %d: guest session %d not in conference %d", conn.number, sid, number)
            return
        conn.guest_of = (chat, sid)
        self.guests.setdefault(chat, {})[sid] = name
        log.info("chat connection %d: guest %d joins conference chat %X:%X", conn.number, sid, chat[0], chat[1])
        for c in self.member_conns(chat) + self.guest_conns(chat):
            c.send(packet(GUEST_JOINED, struct.pack("<QQQQQQ", chat[0], chat[1], 0, sid, 0, 0), guest_entries(sid, name)))
        conn.send(self._room_packet(conn, chat))
        conn.send(self._chat_info(chat, CHAT_ACTIVE))

    def _guest_leaves(self, conn):
        if conn.guest_of is None:
            return
        chat, sid = conn.guest_of
        conn.guest_of = None
        name = self.guests.get(chat, {}).pop(sid, "")
        for c in self.member_conns(chat) + self.guest_conns(chat):
            c.send(packet(GUEST_JOINED, struct.pack("<QQQQQQ", chat[0], chat[1], 0, sid, 0, 0), guest_entries(sid, name),
                          flags=FLAG_WITHDRAWN))

    def guest_conns(self, chat, guest=None):
        """The open guest connections in the chat (of that guest id only, when given)."""
        return [c for c in self.conns if c.logged_in and not c.closed and c.guest_of is not None
                and c.guest_of[0] == chat and (guest is None or c.guest_of[1] == guest)]

    def _chat_info(self, chat, kind):
        return packet(CHAT_INFO, struct.pack("<QQH", chat[0], chat[1], kind) + bytes(14))

    def conference_joined(self, number, cid, user_id, subject=""):
        """An account's leg joined a bridge conference: the conference's chat (made with the first) gains the
        user as a member; the user's connections get the room and its activation, the other members' the
        join."""
        chat = conference_chat_id(number, cid)
        stamp = self._stamp()
        with self.store.db:
            new = self.store.chat(chat) is None
            if new:
                self.store.create_chat(chat, [], stamp, subject, room_version=stamp)
            joining = not self.store.is_member(chat, user_id)
            if joining:
                self.store.create_chat(chat, [user_id], stamp)
        log.info("conference chat %X:%X: user %d %s", chat[0], chat[1], user_id, "joins" if joining else "is back")
        for c in self.member_conns(chat):
            if c.user_id == user_id:
                c.send(self._room_packet(c, chat))
                c.send(self._chat_info(chat, CHAT_ACTIVE))
            elif joining:
                c.send(self._event_packet(c, chat, ROOM_JOIN, user_id, user_id, stamp))
        return chat

    def conference_ended(self, number, cid):
        """The conference ended: its chat is no longer active for its members."""
        chat = conference_chat_id(number, cid)
        if self.store.chat(chat) is None:
            return
        for c in self.member_conns(chat):
            c.send(self._chat_info(chat, CHAT_INACTIVE))
