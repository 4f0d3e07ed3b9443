"""Calls of a chat (invites, subscriptions, call records), message user data and phone-call notes."""

import json
import logging
import struct

from .wire import (CALL_LIVE_PUSH, CALL_MESSAGE, CNF_INVITE, ERR_BAD_REQUEST, ERR_NO_CHAT, FLAG_WITHDRAWN,
                   K_USER_DATA_TEXT, MESSAGE_USER_DATA, e_chatid, e_end, e_group, e_str, e_u32, e_u64, first,
                   packet, text_entry)

log = logging.getLogger("localservice.chatserver")


class ChatCalls:
    """Calls of a chat (invites, subscriptions, call records), message user data and phone-call notes."""

    def _new_call(self, sender, chat, texts, base):
        """A call of the chat started by sender: its call message ("type" "TCC", "live") is stored and relayed
        to every member connection; the call id is a fresh stamp (never 0)."""
        meta = json.dumps({"type": "TCC", "version": 2, "status": "live"}, separators=(",", ":"))
        texts = list(texts)
        texts[2] = self._call_description(sender, texts[2])
        stamp = self._deliver(None, chat, sender, e_str(16, meta), 0)
        call = {"id": self._stamp(), "chat": chat, "starter": sender, "texts": list(texts), "base": base,
                "stamp": stamp, "start": 0, "subscribers": set()}
        self.calls[call["id"]] = call
        log.info("chat call %d started by %d in %X:%X", call["id"], sender, chat[0], chat[1])
        return call

    def _call_description(self, sender, text):
        """The invite's call description: the caller's JSON object with the meeting made for the call
        ("access_code", "pin", "token", "conf_did", "conf_sbc") put in; the caller's text as it came when no
        meeting can be made (no meeting maker, an account the web API does not know)."""
        account = self.store.account_by_id(sender)
        made = self.call_meeting(account["email"]) if self.call_meeting and account else None
        if made is None:
            return text
        description = {}
        if text:
            try:
                description = json.loads(text)
            except ValueError:
                description = None
            if not isinstance(description, dict):
                log.info("chat call of %d: a call description that is not a JSON object, replaced", sender)
                description = {}
        description.update(made)
        return json.dumps(description, separators=(",", ":"))

    def _invite_packet(self, conn, call, withdrawn=False):
        """A CnfInvite push: 56 the call id, 64 the start value; keys 3, 14, 2, 15 the texts, 38 the base chat,
        44 the call message's stamp; flag 0x4 when the call ended."""
        chat = call["chat"]
        body = struct.pack("<QQIHHQQQQ", chat[0], chat[1], conn.tag(chat), 1, 0, 0, call["starter"], call["id"],
                           call["start"]) + bytes(24)
        entries = b"".join(e_str(key, text) for key, text in zip((3, 14, 2, 15), call["texts"]) if text)
        if call["base"] and call["base"] != (0, 0):
            entries += e_chatid(38, call["base"])
        entries += e_u64(44, call["stamp"])
        return packet(CNF_INVITE, body, entries, flags=FLAG_WITHDRAWN if withdrawn else 0)

    def _push_invite(self, call, withdrawn=False):
        for c in self.member_conns(call["chat"]):
            c.send(self._invite_packet(c, call, withdrawn))

    def _end_call(self, call, reason=""):
        """The withdrawn invite to every member connection, the call message edited to "finished" (its edit
        stamp is the end), then a CallMessage command 5 with the call's one record."""
        self.calls.pop(call["id"], None)
        chat = call["chat"]
        self._push_invite(call, withdrawn=True)
        meta = {"type": "TCC", "version": 2, "status": "finished"}
        if reason:
            meta["end_reason"] = reason
        self._deliver(None, chat, call["starter"], e_str(16, json.dumps(meta, separators=(",", ":"))), call["stamp"])
        end = self.store.message(chat, call["stamp"])[2]
        starter = self.store.account_by_id(call["starter"])
        name = " ".join(n for n in (starter["first_name"], starter["last_name"]) if n) if starter else ""
        record = (e_group(0x76) + e_u64(0x77, end) + e_str(0x78, call["texts"][0]) + e_u32(0x79, 1)
                  + e_u32(0x7A, max(0, (end >> 32) - (call["stamp"] >> 32))) + e_group(0x80)
                  + e_u64(0x41, call["starter"]) + e_str(3, name) + e_end() + e_end())
        body = struct.pack("<HHBBHQQ", CALL_LIVE_PUSH, 0, 1, 0, 1, call["starter"], end) + bytes(24)
        with self.store.db:
            for user_id, _, _ in self.store.members(chat):
                self.store.add_call_record(user_id, end, call["starter"], 1, call["texts"][0],
                                           max(0, (end >> 32) - (call["stamp"] >> 32)), end >> 32)
        for c in self.member_conns(chat):
            c.send(packet(CALL_MESSAGE, body, record))
        log.info("chat call %d ended (%s)", call["id"], reason or "no reason")
        return end

    def _call_record(self, record):
        peer = self.store.account_by_id(record["peer"])
        name = " ".join(n for n in (peer["first_name"], peer["last_name"]) if n) if peer else ""
        return (e_group(0x76) + e_u64(0x77, record["ts"]) + e_str(0x78, record["text"])
                + e_u32(0x79, record["group_kind"]) + e_u32(0x7A, record["value7a"]) + e_u64(0x7B, record["value7b"])
                + e_group(0x80) + e_u64(0x41, record["peer"]) + e_str(3, name) + e_end() + e_end())

    def _call_message(self, conn, flags, request_id, body, entries, tail):
        """Commands 1 (recent calls) and 2 (one peer's calls, 20 its group kind, 24 its id) answered with
        3 and 4 from the account's finished calls, then a final Ok; count 0 asks for those newer than the
        stamp, and the answer has flag bit 0."""
        command, call_flags, group_kind, _, count, group_id, stamp = struct.unpack_from("<HHBBHQQ", body)
        if command not in (1, 2):
            log.info("chat connection %d: CallMessage command %d ignored", conn.number, command)
            if request_id:
                self._error(conn, flags, request_id, ERR_BAD_REQUEST, "Unsupported call message")
            return
        if command == 1:
            records = self.store.call_records(conn.user_id, stamp, count)
        else:
            records = self.store.call_records(conn.user_id, stamp, count, group_id, group_kind)
        sync = 1 if count == 0 else 0
        oldest = records[-1]["ts"] if records else stamp
        answer = struct.pack("<HHBBHQQ", command + 2, sync, group_kind if command == 2 else 0, 0, len(records),
                             group_id if command == 2 else 0, oldest) + bytes(24)
        if request_id:
            conn.send(packet(CALL_MESSAGE, answer, b"".join(self._call_record(r) for r in records),
                             flags=self._reply_flags(flags, final=False), request_id=request_id))
            self._ok(conn, flags, request_id)

    def _cnf_invite(self, conn, flags, request_id, body, entries, tail):
        """A new invite starts a call: Ok with key 1 the call id, then the invite to every member connection.
        A withdrawn one (flag 0x4, the call id at 56, key 45 the reason) ends that call."""
        chat = self._chat_of(body)
        if not self.store.is_member(chat, conn.user_id):
            if request_id:
                self._error(conn, flags, request_id, ERR_NO_CHAT, "No such chat")
            return
        if flags & FLAG_WITHDRAWN:
            call = self.calls.get(struct.unpack_from("<Q", body, 40)[0])
            if call is None or call["chat"] != chat:
                log.info("chat connection %d: withdrawn invite of no running call", conn.number)
                if request_id:
                    self._error(conn, flags, request_id, ERR_NO_CHAT, "No such call")
                return
            self._end_call(call, text_entry(entries, 45))
            if request_id:
                self._ok(conn, flags, request_id, e_u64(1, call["id"]))
            return
        texts = [text_entry(entries, key) for key in (3, 14, 2, 15)]
        base = first(entries, 38)
        base = tuple(struct.unpack("<QQ", bytes.fromhex(base))) if isinstance(base, str) else None
        call = self._new_call(conn.user_id, chat, texts, base)
        self._ok(conn, flags, request_id, e_u64(1, call["id"]) + e_chatid(22, chat))
        self._push_invite(call)

    def _cnf_subscription(self, conn, flags, request_id, body, entries, tail):
        """Joins (low byte of 36 set) or leaves the call at 40; the first join gives the call its start value
        and pushes the invite again."""
        chat = self._chat_of(body)
        subscribe, call_id = struct.unpack_from("<IQ", body, 20)
        call = self.calls.get(call_id)
        if call is None or call["chat"] != chat or not self.store.is_member(chat, conn.user_id):
            log.info("chat connection %d: subscription to no running call %d", conn.number, call_id)
            return
        if not subscribe & 0xFF:
            call["subscribers"].discard(conn.user_id)
            return
        call["subscribers"].add(conn.user_id)
        if call["start"] == 0:
            call["start"] = self._stamp()
            self._push_invite(call)

    def _message_user_data(self, conn, flags, request_id, body, entries, tail):
        """Key 17 becomes the caller's user data of the message stamped at 56; Ok with 11 that stamp."""
        chat = self._chat_of(body)
        stamp, = struct.unpack_from("<Q", body, 40)
        if not self.store.is_member(chat, conn.user_id):
            self._error(conn, flags, request_id, ERR_NO_CHAT, "No such chat")
            return
        if self.store.message(chat, stamp) is None:
            self._error(conn, flags, request_id, ERR_NO_CHAT, "No such message")
            return
        with self.store.db:
            self.store.set_message_user_data(chat, stamp, conn.user_id, text_entry(entries, K_USER_DATA_TEXT))
        self._ok(conn, flags, request_id, e_u64(11, stamp))
        # The user's other connections take it as their own (a call answered or declined on one device stops
        # the others ringing); the other members learn a call state from the call_state notification.
        data = e_str(K_USER_DATA_TEXT, text_entry(entries, K_USER_DATA_TEXT))
        for c in self.user_conns(conn.user_id):
            if c is not conn:
                c.send(self._message_packet(MESSAGE_USER_DATA, c, chat, conn.user_id, stamp, 0, data))

    def _phone_call(self, conn, flags, request_id, body, entries, tail):
        """A client's PhoneCall (40): an accept (kind 3) or a close (kind 5) is recorded for the admin listing;
        no answer is sent. Other kinds are logged and ignored."""
        kind, call_flags, _, call_id, value = struct.unpack_from("<HHIQQ", body)
        if kind not in (3, 5):
            log.info("chat connection %d: phone call kind %d ignored", conn.number, kind)
            return
        self.phone_calls.append({"connection": conn.number, "user": conn.user_id, "channel": flags >> 24,
                                 "kind": kind, "flags": call_flags, "call_id": call_id, "value": value,
                                 # Key 131 is the login's token elsewhere; here it is the accept's plain text.
                                 "entries": [{"key": number, "type": kind, "value": value.decode("utf-8", "replace")
                                              if isinstance(value, bytes) else value}
                                             for number, kind, value in entries]})
