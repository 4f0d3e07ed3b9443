"""Messages: stored, edited and relayed; private messages of conference chats, SMS chats, transactions and
notifications."""

import json
import logging
import struct

from .store import s64
from .wire import (CHAT_MESSAGE, ERR_BAD_REQUEST, ERR_NO_CHAT, ERR_NOT_MEMBER, E_MARK, FLAG_TRANSACTION_FINAL, K_ALT_TEXT,
                   K_AUTHOR_NAME, K_OTHERS_ALT_TEXT, K_OTHERS_RECEIVER_TEXT, K_RECEIVER_TEXT, K_USER_DATA_TEXT,
                   NOTIFY_MESSAGE, e_chatid, e_str, e_u64, entry_spans, is_conference_chat, packet, parse_entries,
                   phone_peer, private_chat_id, renamed_entry, sms_number, text_entry)

log = logging.getLogger("localservice.chatserver")


class ChatMessages:
    """The message handlers of ChatServer (a mixin)."""

    @staticmethod
    def _message_packet(kind, conn, chat, sender, stamp, edited, entries, flags=0, request_id=0, value=0):
        # The sender writes its second text under its own key; everybody else reads it under the others' key.
        if kind == CHAT_MESSAGE and conn.user_id != sender:
            entries = renamed_entry(entries, K_ALT_TEXT, K_OTHERS_ALT_TEXT)
        body = struct.pack("<QQIHHQQQQ", chat[0], chat[1], conn.tag(chat), 0, 0, value, sender, stamp, edited)
        return packet(kind, body + bytes(24), entries, flags=flags, request_id=request_id)

    def _store_message(self, chat, sender, target, entries_raw):
        """A new message, or an edit of the stored one stamped target (empty texts delete it): (stamp, edited,
        entries) as relayed."""
        spans = entry_spans(entries_raw)
        text = next((v for n, k, v, _, _ in spans if n == 15 and isinstance(v, bytes)), b"")
        other = next((v for n, k, v, _, _ in spans if n == 16 and isinstance(v, bytes)), b"")
        held = self.store.message(chat, target) if target else None
        stamp = self._stamp()
        key = (s64(chat[0]), s64(chat[1]))
        with self.store.db:
            if held is None:
                self.store.db.execute("INSERT INTO messages VALUES (?, ?, ?, ?, 0, ?, ?)",
                                      key + (s64(stamp), s64(sender), text.decode("utf-8", "replace"), entries_raw))
                return stamp, 0, entries_raw
            if not text and not other:
                self.store.db.execute("DELETE FROM messages WHERE high = ? AND low = ? AND stamp = ?",
                                      key + (s64(target),))
                self.store.db.execute("DELETE FROM reactions WHERE high = ? AND low = ? AND stamp = ?",
                                      key + (s64(target),))
                return target, stamp, b""
            self.store.db.execute("UPDATE messages SET edited = ?, text = ?, entries = ? WHERE high = ? AND low = ?"
                                  " AND stamp = ?", (s64(stamp), text.decode("utf-8", "replace"), entries_raw) + key
                                  + (s64(target),))
            return target, stamp, entries_raw

    def _deliver(self, conn, chat, sender, entries_raw, target, flags=0, request_id=0, receiver=0):
        """Stores, answers (when asked) and relays one message of sender; answers its stamp. In a conference
        chat a message naming a receiver (its user id, or a receiver text for a guest) reaches only the
        receiver and the sender's other connections."""
        private = is_conference_chat(chat) and bool(receiver or text_entry(parse_entries(entries_raw),
                                                                             K_RECEIVER_TEXT))
        if private and target and self.private.get((chat, target)) is None:
            private = False  # an edit of a public message stays public
        stamp, edited, relayed = self._store_message(chat, sender, target, entries_raw)
        readers = None
        if private or (chat, stamp) in self.private:
            readers = self.private.setdefault((chat, stamp), {sender, receiver} - {0})
        if conn is not None:
            self._ok(conn, flags, request_id, e_u64(11, stamp) + e_chatid(22, chat))
            number = sms_number(chat, sender) if not target and sender == conn.user_id else None
            text = text_entry(parse_entries(entries_raw), 15) if number is not None else ""
            if text and self.sms_sender is not None:
                self.sms_sender(sender, number, text)
        guest_text = text_entry(parse_entries(entries_raw), K_RECEIVER_TEXT) if readers is not None else ""
        guests = [] if readers is not None and not guest_text.isdigit() else \
            self.guest_conns(chat, int(guest_text) if readers is not None else None)
        for c in self.member_conns(chat, exclude=conn) + [g for g in guests if g is not conn]:
            if readers is not None and c.user_id not in readers and c.guest_of is None:
                continue
            raw = self._with_user_data(c, chat, stamp, relayed)
            if readers is not None and c.user_id != sender:
                raw = renamed_entry(raw, K_RECEIVER_TEXT, K_OTHERS_RECEIVER_TEXT)
            c.send(self._message_packet(CHAT_MESSAGE, c, chat, sender, stamp, edited, raw,
                                        value=receiver if readers is not None else 0))
        return stamp

    def sms_arrived(self, user_id, digits, direction, text):
        """The phone service stored a text message of the account with that number: its SMS chat (made with
        the first, back in the list when dropped) gets it, from the number when "in", from the account when
        "out", relayed to the account's connections."""
        user_id, peer = int(user_id), phone_peer(digits)
        if peer is None or self.store.account_by_id(user_id) is None:
            return
        chat = private_chat_id(user_id, peer)
        with self.store.db:
            self.store.create_chat(chat, (user_id, peer), self._stamp())
            self.store.db.execute("UPDATE members SET dropped = 0 WHERE high = ? AND low = ? AND user_id = ?",
                                  (s64(chat[0]), s64(chat[1]), s64(user_id)))
        self._deliver(None, chat, peer if direction == "in" else user_id, e_str(15, text), 0)
        log.info("SMS chat %X:%X: a message %s", chat[0], chat[1], "in" if direction == "in" else "out")

    def private_receiver(self, chat, stamp, sender):
        """The member a stored private message was written for (the packet's value), 0 for any other."""
        readers = self.private.get((chat, stamp))
        return next(iter(sorted(readers - {sender})), 0) if readers else 0

    def may_read(self, chat, stamp, user_id):
        readers = self.private.get((chat, stamp))
        return readers is None or user_id in readers

    def _with_user_data(self, conn, chat, stamp, raw):
        """A message's entries for one connection: the user data its user stored for the message (key 17)
        goes with it; a deleted message (no entries) stays empty."""
        data = self.store.message_user_data(chat, stamp, conn.user_id) if raw else None
        if data is None:
            return raw
        kept = b"".join(raw[start:end] for number, _, _, start, end in entry_spans(raw)
                        if number != K_USER_DATA_TEXT)
        return kept + e_str(K_USER_DATA_TEXT, data)

    def _chat_message(self, conn, flags, request_id, body, entries, tail):
        chat = self._chat_of(body)
        if conn.guest_of is not None and conn.guest_of[0] == chat:
            self._guest_message(conn, flags, request_id, body, tail)
            return
        if not self.store.is_member(chat, conn.user_id):
            self._error(conn, flags, request_id, ERR_NO_CHAT, "No such chat")
            return
        receiver, = struct.unpack_from("<Q", body, 24)
        target, = struct.unpack_from("<Q", body, 40)
        if not self._may_change(conn, flags, request_id, chat, target):
            return
        self._deliver(conn, chat, conn.user_id, bytes(tail), target, flags, request_id, receiver)

    def _may_change(self, conn, flags, request_id, chat, target):
        """An edit or a deletion (a body stamp naming a stored message) is its writer's only: another member's
        is refused with error 5 and changes nothing."""
        held = self.store.message(chat, target) if target else None
        if held is None or held[1] == conn.user_id:
            return True
        log.info("chat connection %d: user %d may not change message %d of user %d", conn.number, conn.user_id,
                 target, held[1])
        self._error(conn, flags, request_id, ERR_NOT_MEMBER, "Not your message")
        return False

    def _guest_message(self, conn, flags, request_id, body, tail):
        """A new message of a guest in its conference chat: stored without a sender and with the name the
        bridge gave the guest's leg as its author name (key 57, whatever the guest sent there); it may name a
        member as its receiver. A guest edits nothing: a message naming a stamp is refused."""
        chat, sid = conn.guest_of
        receiver, = struct.unpack_from("<Q", body, 24)
        target, = struct.unpack_from("<Q", body, 40)
        if target:
            self._error(conn, flags, request_id, ERR_BAD_REQUEST, "Guests do not edit")
            return
        raw = bytes(tail)
        kept = b"".join(raw[start:end] for number, _, _, start, end in entry_spans(raw) if number != K_AUTHOR_NAME)
        name = self.guests.get(chat, {}).get(sid, "")
        log.info("chat connection %d: guest %d writes in conference chat %X:%X", conn.number, sid, chat[0], chat[1])
        self._deliver(conn, chat, 0, kept + e_str(K_AUTHOR_NAME, name), 0, flags, request_id, receiver)

    def _chat_transaction(self, conn, flags, request_id, body, entries, tail):
        chat = self._chat_of(body)
        if not self.store.is_member(chat, conn.user_id):
            self._error(conn, flags, request_id, ERR_NO_CHAT, "No such chat")
            return
        end = second = len(tail)
        for number, kind, _, start, stop in entry_spans(tail):
            if kind == E_MARK and number == 0:
                end, second = start, stop
                break
        receiver, target = struct.unpack_from("<Q", body, 24)[0], struct.unpack_from("<Q", body, 40)[0]
        if not self._may_change(conn, flags, request_id, chat, target):
            return
        stamp = self._deliver(conn, chat, conn.user_id, bytes(tail[:end]), target, flags, request_id, receiver)
        key = (conn.number, chat, stamp)
        if flags & FLAG_TRANSACTION_FINAL:
            self.fallbacks.pop(key, None)
        elif second < len(tail):
            self.fallbacks[key] = (conn.user_id, bytes(tail[second:]))

    def _apply_fallbacks(self, conn):
        """The connection ended inside open transactions: each message takes its second record as an edit."""
        for key in [k for k in self.fallbacks if k[0] == conn.number]:
            sender, entries_raw = self.fallbacks.pop(key)
            _, chat, stamp = key
            if self.store.message(chat, stamp) is not None:
                self._deliver(None, chat, sender, entries_raw, stamp)

    def _notify_message(self, conn, flags, request_id, body, entries, tail):
        chat = self._chat_of(body)
        if not self.store.is_member(chat, conn.user_id):
            return
        value, = struct.unpack_from("<Q", body, 24)
        # A user field naming the sender reaches only the sender's other connections.
        if value == conn.user_id:
            targets = [c for c in self.user_conns(conn.user_id) if c is not conn]
        else:
            targets = self.member_conns(chat, exclude=conn)
            self._keep_reaction(chat, conn.user_id, text_entry(entries, 15))
        for c in targets:
            c.send(self._message_packet(NOTIFY_MESSAGE, c, chat, conn.user_id, 0, 0, bytes(tail),
                                        flags=flags & 0x00FF0000, value=value))

    def _keep_reaction(self, chat, sender, text):
        """A reaction notice to the whole chat is kept with the stored message it names, so that a member
        loading the history later hears it too (see reaction_notices)."""
        try:
            notice = json.loads(text) if text else None
        except ValueError:
            return
        if not isinstance(notice, dict) or notice.get("type") != "msg_emoji":
            return
        stamp, code = notice.get("msg_ts", 0), notice.get("code", 0)
        if not all(isinstance(v, int) and not isinstance(v, bool) for v in (stamp, code)) \
                or not (0 < stamp < 1 << 64 and 0 <= code < 1 << 32):
            log.info("chat reaction of %d ignored: %s", sender, text[:200])
            return
        if self.store.message(chat, stamp) is not None:
            self.store.set_reaction(chat, stamp, sender, code)

    def reaction_notices(self, conn, chat, stamps):
        """The kept reactions of those messages as the live reaction notices they came as."""
        for stamp in stamps:
            for user_id, code in self.store.reactions(chat, stamp):
                text = '{"type":"msg_emoji", "msg_ts": %d, "code":%d}' % (stamp, code)
                conn.send(self._message_packet(NOTIFY_MESSAGE, conn, chat, user_id, 0, 0, e_str(15, text),
                                               flags=0x80000))
