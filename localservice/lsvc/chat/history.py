"""History requests: pages of a chat, the chat list, SYNC, the flush time, dropping a chat and search."""

import json
import struct

from .store import s64
from .wire import (CHAT_MESSAGE, ERR_BAD_REQUEST, ERR_NO_CHAT, FLAG_HISTORY, FLAG_REPLY, e_chatid, e_end, e_u32,
                   e_u64, entry_spans)


class ChatHistory:
    """History requests: pages of a chat, the chat list, SYNC, the flush time, dropping a chat and search."""

    @staticmethod
    def _search_scope_matches(scope, needle, text, raw):
        """Whether a stored message is found: "file" an attachment (meta type "attachment") whose text or file
        name holds the needle, "url" a message whose text holds a link and the needle, "message" a message
        that is not an attachment, any other scope every message; the needle is case-insensitive."""
        meta = next((v for n, k, v, _, _ in entry_spans(raw) if n == 16 and isinstance(v, bytes)), b"")
        try:
            parsed = json.loads(meta.decode("utf-8", "replace")) if meta else {}
        except ValueError:
            parsed = {}
        attachment = isinstance(parsed, dict) and parsed.get("type") == "attachment"
        lowered = text.lower()
        if scope == "file":
            name = parsed.get("name") if attachment else None
            return attachment and (needle in lowered or (isinstance(name, str) and needle in name.lower()))
        if needle not in lowered:
            return False
        if scope == "url":
            return "http://" in lowered or "https://" in lowered
        if scope == "message":
            return not attachment
        return True

    def _search(self, conn, flags, request_id, reply, chat, values, start, count):
        """History kind 6: a page of the caller's messages matching the text and scope, newest first before
        "from" (0: the newest), in one chat or, with the null chat, in all of the caller's chats; the page goes
        out oldest first, then Ok 1 the number found and 11 the next "from" (the oldest sent; 0 when none)."""
        if chat is not None and chat != (0, 0):
            if not self.store.is_member(chat, conn.user_id):
                self._error(conn, flags, request_id, ERR_NO_CHAT, "No such chat")
                return
            chats = [chat]
        else:
            chats = self.store.user_chats(conn.user_id)
        needle = (values.get(15) or b"").decode("utf-8", "replace").lower()
        scope = (values.get(16) or b"").decode("utf-8", "replace")
        found = []
        for c in chats:
            for stamp, sender, edited, raw, text in self.store.messages(c, before=start or None, newest_first=True):
                if self._search_scope_matches(scope, needle, text, raw) and self.may_read(c, stamp, conn.user_id):
                    found.append((stamp, c, sender, edited, raw))
        found.sort(key=lambda r: r[0], reverse=True)
        rows = sorted(found[:count], key=lambda r: r[0])
        for stamp, c, sender, edited, raw in rows:
            conn.send(self._message_packet(CHAT_MESSAGE, conn, c, sender, stamp, edited,
                                           self._with_user_data(conn, c, stamp, raw),
                                           flags=reply | FLAG_HISTORY, request_id=request_id,
                                           value=self.private_receiver(c, stamp, sender)))
        self._ok(conn, flags, request_id, e_u64(1, len(rows)) + e_u64(11, rows[0][0] if rows else 0))

    def _history(self, conn, flags, request_id, body, entries, tail):
        kind = body[0]
        values = {}
        for number, _, value in entries:
            values.setdefault(number, value)
        reply = (flags & 0xFF000000) | FLAG_REPLY
        chat = tuple(struct.unpack("<QQ", bytes.fromhex(values[22]))) if 22 in values else None
        start = values.get(19) or 0
        count = values.get(21) or 50
        if kind == 6:
            self._search(conn, flags, request_id, reply, chat, values, start, count)
        elif kind == 1:
            # A client may ask for a new private chat's history before it resolves the chat.
            if chat is not None and self.store.chat(chat) is None:
                self._implicit_private_chat(conn, chat)
            if chat is None or not self.is_reader(chat, conn):
                self._error(conn, flags, request_id, ERR_NO_CHAT, "No such chat")
                return
            if values.get(41, 0) > 0:
                rows = self.store.messages(chat, after=start, limit=count)
            else:
                rows = sorted(self.store.messages(chat, before=start or None, limit=count, newest_first=True))
            sent = []
            for stamp, sender, edited, raw, _ in rows:
                if not self.may_read(chat, stamp, conn.user_id):
                    continue  # another pair's private message
                conn.send(self._message_packet(CHAT_MESSAGE, conn, chat, sender, stamp, edited,
                                               self._with_user_data(conn, chat, stamp, raw),
                                               flags=reply | FLAG_HISTORY, request_id=request_id,
                                               value=self.private_receiver(chat, stamp, sender)))
                sent.append(stamp)
            following = (rows[-1][0] if values.get(41, 0) > 0 else rows[0][0]) if rows else 0
            self._ok(conn, flags, request_id, e_u64(1, len(rows)) + e_u64(11, following))
            # A history message carries no reactions: the client hears them as notices once it holds the
            # messages they name.
            self.reaction_notices(conn, chat, sent)
        elif kind == 2:
            wanted = values.get(60) or 0
            listed = []
            for c in self.store.user_chats(conn.user_id):
                if wanted and (c[0] >> 60) + 1 != wanted:
                    continue
                info = self.store.chat(c)
                activity = max(self.store.last_message_stamp(c), info["room_version"], info["created"])
                if start and activity >= start:
                    continue
                listed.append((activity, c))
            listed.sort(reverse=True)
            page = listed[:count]
            items = b""
            for activity, c in page:
                mark = next((m[1] for m in self.store.members(c) if m[0] == conn.user_id), 0)
                unread = len(self.store.messages(c, after=mark))
                items += (e_u64(11, activity) + e_chatid(22, c) + e_u32(25, unread) + e_u64(51, mark) + e_end())
            following = page[-1][0] if len(listed) > len(page) else 0
            self._ok(conn, flags, request_id, items + e_end() + e_u64(1, len(page)) + e_u64(11, following))
        elif kind == 3:
            self.syncs.append({"connection": conn.number, "channel": flags >> 24, "user_id": conn.user_id,
                               "from": start})
            if self.faults.pop("sync_error", None):
                self._error(conn, flags, request_id, ERR_BAD_REQUEST, "Sync refused")
                return
            chats = [chat] if chat is not None else self.store.user_chats(conn.user_id)
            sent = 0
            for c in chats:
                if not self.store.is_member(c, conn.user_id):
                    continue
                replay = [(s, 0, m) for s, m, *_ in self.store.messages(c, after=start)]
                replay += [(v, t, (m, a)) for v, t, m, a in self.store.room_events(c, start)]
                for stamp, event, item in sorted(replay, key=lambda r: r[0]):
                    if event:
                        conn.send(self._event_packet(conn, c, event, item[0], item[1], stamp,
                                                     flags=reply | FLAG_HISTORY, request_id=request_id))
                    else:
                        held = self.store.message(c, stamp)
                        conn.send(self._message_packet(CHAT_MESSAGE, conn, c, held[1], stamp, held[2],
                                                       self._with_user_data(conn, c, stamp, held[3]),
                                                       flags=reply | FLAG_HISTORY, request_id=request_id))
                    sent += 1
            # Everything up to the flush time was replayed: the next SYNC may start there.
            self._ok(conn, flags, request_id, e_u64(1, sent) + e_u64(11, self._flush()))
        elif kind == 4:
            self._ok(conn, flags, request_id, e_u64(11, self._flush()))
        elif kind == 5:
            if chat is None or not self.store.is_member(chat, conn.user_id):
                self._error(conn, flags, request_id, ERR_NO_CHAT, "No such chat")
                return
            with self.store.db:
                self.store.db.execute("UPDATE members SET dropped = 1 WHERE high = ? AND low = ? AND user_id = ?",
                                      (s64(chat[0]), s64(chat[1]), s64(conn.user_id)))
            # The chat named: the client takes it out of its lists on this answer.
            self._ok(conn, flags, request_id, e_chatid(22, chat))
        else:
            self._error(conn, flags, request_id, ERR_BAD_REQUEST, "Unknown history kind")
