"""Resolving users and chats, user-data sets, object information, contacts and number look-ups."""

import struct

from .wire import (CONTACTS_PER_PACKET, CONTACT_CMD, ERR_BAD_REQUEST, ERR_NO_CHAT, ERR_VERSION_EXPIRED, E_CHATID,
                   E_U64, FAVOURITES_KEY, FLAG_FINAL, FLAG_REPLY, HEADER_SIZE, K_USER_FLAGS, LOOKUP_REQUEST,
                   OBJECT_INFO, OBJ_GROUP, OBJ_LOOKUP, OBJ_ROSTER, OBJ_USER, ROSTER_GROUP, ROSTER_ITEMS, USER_DATA,
                   digits_of, e_chatid, e_end, e_group, e_str, e_u32, e_u64, packet, private_chat_id, text_entry)

class ChatDirectory:
    """Resolving users and chats, user-data sets, object information, contacts and number look-ups."""

    def _user_record(self, account):
        display = " ".join(n for n in (account["first_name"], account["last_name"]) if n)
        return (e_u64(0x41, account["user_id"]) + e_str(3, display) + e_str(8, account["first_name"])
                + e_str(9, account["last_name"]) + e_str(10, account["email"]) + e_str(0x43, "{}") + e_end())

    def _chat_record(self, chat, info, user_id=None):
        """Keys 0x16, 0x0D, 0x0B, 0x0E, 0x28, 0x32, (for a member asking) 0x18, 0x33 and 0x4F, 0x40, then the guest list (a key-30 group opener and its
        own end; no guests here), then the record's end."""
        last = self.store.last_message_stamp(chat) or info["created"]
        out = e_chatid(0x16, chat) + e_u64(0x0D, info["version"]) + e_u64(0x0B, last)
        if info["subject"]:
            out += e_str(0x0E, info["subject"])
        if info["text40"]:
            out += e_str(0x28, info["text40"])
        out += self._members_entry(chat)
        if user_id is not None:
            # The caller's own read state: the mark (0x18) and the stamp that came with it (0x33), as stored.
            own = next((m for m in self.store.members(chat) if m[0] == user_id), None)
            if own is not None:
                out += e_u64(0x18, own[1]) + e_u64(0x33, own[2])
            out += e_u32(K_USER_FLAGS, self.store.user_flags(chat, user_id))
        if info["second"]:
            out += e_str(0x40, info["second"])
        return out + e_group(0x1E) + e_end() + e_end()

    def _resolve(self, conn, flags, request_id, body, entries, tail):
        """One final Ok with a record per asked id the caller may see (users: every account; chats: those it
        is a member of); unknown ids are left out."""
        if self.faults.pop("resolve_error", None):
            self._send_reply(conn, [self._error_packet(flags, request_id, ERR_BAD_REQUEST, "Resolve failed")])
            return
        if self.faults.pop("resolve_empty", None):
            self._send_reply(conn, [self._ok_packet(flags, request_id)])
            return
        out = b""
        for number, kind, value in entries:
            if number == 0x41 and kind == E_U64:
                account = self.store.account_by_id(value)
                if account is not None:
                    out += self._user_record(account)
            elif number == 0x16 and kind == E_CHATID:
                chat = struct.unpack("<QQ", bytes.fromhex(value))
                info = self.store.chat(chat)
                if info is None:
                    info = self._implicit_private_chat(conn, chat)
                if info is not None and self.store.is_member(chat, conn.user_id):
                    out += self._chat_record(chat, info, conn.user_id)
        self._send_reply(conn, [self._ok_packet(flags, request_id, out)])

    def _implicit_private_chat(self, conn, chat):
        """The caller's private chat with another account exists before either opens it (a favourite, say):
        made on its first resolve as PChatLaunch makes it; None for any other id."""
        for peer in chat:
            if (peer != conn.user_id and private_chat_id(conn.user_id, peer) == chat
                    and self.store.account_by_id(peer) is not None and (peer, conn.user_id) not in self.blocks):
                with self.store.db:
                    self.store.create_chat(chat, (conn.user_id, peer), self._stamp())
                return self.store.chat(chat)
        return None

    @staticmethod
    def _user_data_packet(key, version, payload):
        return packet(USER_DATA, struct.pack("<IIQQ", 0, key, version, 0), payload)

    def _user_data(self, conn, flags, request_id, body, entries, tail):
        """A save: with the stored version it becomes version + 1 (Ok with key 11), pushed to the account's
        other connections; with another version an Error "version expired", then the stored set to this
        connection. A favourites payload must be whole 16-byte ids."""
        _, key, version = struct.unpack_from("<IIQ", body, 0)
        payload = bytes(tail)
        current, stored = self.store.user_data(conn.user_id, key)
        record = {"user_id": conn.user_id, "key": key, "version": version, "bytes": len(payload),
                  "ids": [f"{h:X}:{l:X}" for h, l in struct.iter_unpack("<QQ", payload[:len(payload) // 16 * 16])]}
        self.saves.append(record)
        if key == FAVOURITES_KEY and len(payload) % 16:
            record["answer"] = "error"
            self._error(conn, flags, request_id, ERR_BAD_REQUEST, "Bad favorites list")
            return
        if version != current:
            record["answer"] = "version expired"
            self._error(conn, flags, request_id, ERR_VERSION_EXPIRED, "version expired")
            conn.send(self._user_data_packet(key, current, stored))
            return
        with self.store.db:
            self.store.set_user_data(conn.user_id, key, current + 1, payload)
        record["answer"] = current + 1
        self._ok(conn, flags, request_id, e_u64(11, current + 1))
        for other in self.user_conns(conn.user_id):
            if other is not conn:
                other.send(self._user_data_packet(key, current + 1, payload))

    @staticmethod
    def _card(account):
        """A contact card: a key-0x5D group with 0x41 the user id, 8, 9 and 10, then its end."""
        return (e_group(0x5D) + e_u64(0x41, account["user_id"]) + e_str(8, account["first_name"])
                + e_str(9, account["last_name"]) + e_str(10, account["email"]) + e_end())

    def _object_info(self, conn, flags, request_id, body, entries, tail):
        """Roster (6, 1): RosterItems replies, then a final Ok. Group (5, 1): Ok with the group's card (0x5D)
        and owner (0x53), else Error 4. Look-up (3, 6): Ok echoing 0x47, with 0x41 when the number is known.
        A user's profile subscription (1, 2): an ObjectInfo (1, 3) on the same channel with the account's user
        record; an unknown user gets no answer; the release (1, 4) needs none."""
        kind, command = struct.unpack_from("<HH", body, 0)
        object_id = struct.unpack_from("<Q", body, 8)[0]
        if kind == OBJ_USER and command in (2, 4):
            account = self.store.account_by_id(object_id) if command == 2 else None
            if account is not None:
                conn.send(packet(OBJECT_INFO, struct.pack("<HHIQQQ", OBJ_USER, 3, 0, object_id, 0, 0),
                                 self._user_record(account), flags=flags & 0xFF000000))
        elif (kind, command) == (OBJ_ROSTER, 1):
            out = [packet(ROSTER_ITEMS, entries=roster[HEADER_SIZE:], flags=(flags & 0xFF000000) | FLAG_REPLY,
                          request_id=request_id) for roster in self._roster_packets(conn.user_id)]
            out.append(self._ok_packet(flags, request_id, final=not self.faults.pop("roster_not_final", None)))
            self._send_reply(conn, out)
        elif (kind, command) == (OBJ_GROUP, 1):
            if object_id == ROSTER_GROUP:
                card = e_group(0x5D) + e_str(8, "Team") + e_end()
                self._send_reply(conn, [self._ok_packet(flags, request_id, card + e_u64(0x53, conn.user_id))])
            else:
                self._send_reply(conn, [self._error_packet(flags, request_id, ERR_NO_CHAT, "No such group")])
        elif (kind, command) == (OBJ_LOOKUP, 6):
            number = text_entry(entries, 0x47)
            out = e_str(0x47, number)
            owner = self.store.number_owner(digits_of(number))
            if owner:
                out += e_u64(0x41, owner)
            self._send_reply(conn, [self._ok_packet(flags, request_id, out)])
        else:
            self._send_reply(conn, [self._error_packet(flags, request_id, ERR_BAD_REQUEST, "Unknown object info")])

    def _contact_cmd(self, conn, flags, request_id, body, entries, tail):
        """Command 1 (version at body offset 8): the same version as stored gets one final Ok with 0x0D;
        any other the full list: Ok packets of cards (0x5D), the first with 0x67, the last with the removed
        ids (0x68) and 0x0D the version, final. The last is also pushed as ContactCmd 4 to the account's other
        connections."""
        command = struct.unpack_from("<H", body, 0)[0]
        if command != 1:
            self._send_reply(conn, [self._error_packet(flags, request_id, ERR_BAD_REQUEST, "Unknown contact command")])
            return
        asked = struct.unpack_from("<Q", body, 8)[0]
        version, removed = self.store.contacts_state(conn.user_id)
        if asked == version:
            self._send_reply(conn, [self._ok_packet(flags, request_id, e_u64(0x0D, version))])
            return
        cards = [self._card(a) for a in self.store.accounts() if a["user_id"] != conn.user_id]
        chunks = [cards[i:i + CONTACTS_PER_PACKET] for i in range(0, len(cards), CONTACTS_PER_PACKET)] or [[]]
        out = []
        for i, chunk in enumerate(chunks):
            entries_out = (e_u32(0x67, 1) if i == 0 else b"") + b"".join(chunk)
            if i == len(chunks) - 1:
                entries_out += b"".join(e_u64(0x68, r) for r in removed) + e_u64(0x0D, version)
            out.append(self._ok_packet(flags, request_id, entries_out, final=i == len(chunks) - 1))
        self._send_reply(conn, out)
        last = out[-1][HEADER_SIZE:]
        push = packet(CONTACT_CMD, struct.pack("<HHIQ", 4, 0, 0, version) + bytes(16), last,
                      flags=FLAG_FINAL)
        for other in self.user_conns(conn.user_id):
            if other is not conn:
                other.send(push)

    def _lookup(self, conn, flags, request_id, body, entries, tail):
        """A LookupRequest push back (not a reply): 65 the user id (0 when the number is unknown), 71 the
        number, 72 the display name, 73 the first and 74 the last name (empty when unknown)."""
        number = text_entry(entries, 71)
        owner = self.store.number_owner(digits_of(number))
        account = self.store.account_by_id(owner) if owner else None
        first_name = account["first_name"] if account else ""
        last_name = account["last_name"] if account else ""
        display = " ".join(n for n in (first_name, last_name) if n)
        out = (e_u64(65, owner if account else 0) + e_str(71, number) + e_str(72, display) + e_str(73, first_name)
               + e_str(74, last_name))
        conn.send(packet(LOOKUP_REQUEST, struct.pack("<H", 1) + bytes(14), out, flags=flags & 0xFF000000))
