"""The phone service's lists: an account's call history, voicemails, recordings and text messages, as the
list commands load and change them (lsvc/phonestore.py keeps them) and as the service pushes them."""

import logging
import time

log = logging.getLogger("localservice.phone")

MAX_HISTORY_LOAD = 10000
LIST_COMMANDS = ("history-load", "vmail-load", "rec-load", "chi-mark-old", "chi-delete", "chi-clear", "vm-mark-old",
                 "vm-delete", "vm-delete-all", "rec-delete", "rec-delete-all")
SMS_COMMANDS = ("load-recent-chats", "load-chat-history", "send-sms")
MAX_SMS_LOAD = 500


def _uint(text):
    """A decimal unsigned 64-bit number; anything else is a ValueError."""
    if text is None or not text.isdigit() or int(text) >= 2 ** 64:
        raise ValueError(text)
    return int(text)


def digits_of(text):
    return "".join(c for c in text if c.isdigit())


class PhoneLists:
    """The list and text-message commands and what the service pushes of them (a mixin of PhoneService)."""

    def _list_command(self, session, cmd):
        """Loads answer the asking session; changes are stored first, then echoed to the account's sessions."""
        store, sub, tag = self.store, session.subscription_id, cmd.tag
        try:
            if tag == "history-load":
                session.send(*store.load_history(sub, _uint(cmd.get("from", "0")), min(_uint(cmd.get("limit", "50")), MAX_HISTORY_LOAD)))
                return
            if tag == "vmail-load":
                session.send(*store.load_voicemails(sub))
                return
            if tag == "rec-load":
                session.send(*store.load_recordings(sub))
                return
            echo = {
                "chi-mark-old": lambda: store.mark_call_old(sub, _uint(cmd.get("callId"))),
                "chi-delete": lambda: store.delete_call(sub, _uint(cmd.get("callId"))),
                "chi-clear": lambda: store.clear_calls(sub, _uint(cmd.get("mtime"))),
                "vm-mark-old": lambda: store.mark_voicemail_old(sub, cmd.get("id")),
                "vm-delete": lambda: store.delete_voicemail(sub, cmd.get("id")),
                "vm-delete-all": lambda: store.delete_all_voicemails(sub),
                "rec-delete": lambda: store.delete_recording(sub, cmd.get("id")),
                "rec-delete-all": lambda: store.delete_all_recordings(sub),
            }[tag]()
        except ValueError:
            log.info("phone session %s: %s with a bad number ignored", session.sid, tag)
            return
        self.push(sub, echo)

    def _sms_command(self, session, cmd):
        """Loads answer the asking session; a sent SMS is stored and echoed (direction "out", a new id, the
        service's time) to the account's sessions."""
        store, sub, tag = self.store, session.subscription_id, cmd.tag
        try:
            limit = min(_uint(cmd.get("limit", "50")), MAX_SMS_LOAD)
        except ValueError:
            log.info("phone session %s: %s with a bad limit ignored", session.sid, tag)
            return
        if tag == "load-recent-chats":
            session.send(*store.load_recent_chats(sub, limit))
        elif tag == "load-chat-history":
            session.send(*store.load_chat_history(sub, cmd.get("remote", ""), limit))
        else:
            remote, text = cmd.get("remote", ""), cmd.get("text", "")
            if not digits_of(remote):
                log.info("phone session %s: send-sms without a number ignored", session.sid)
                return
            self.send_sms(sub, remote, text, cmd.get("url", ""), session.phone or self.own_number(sub))

    def own_number(self, sub):
        """The digits of the account's own number (its subscription's default number)."""
        account = self.state.by_subscription_id.get(str(sub)) if self.state is not None else None
        return digits_of(account.get("subscription", {}).get("default_number", "")) if account else ""

    def number_owner(self, digits, other_than):
        """The account (subscription id) another account reaches under these digits: the one whose own
        number they are, else one whose welcomed session registered them; None for any other number."""
        for sub in self.state.by_subscription_id if self.state is not None else ():
            if sub != str(other_than) and self.own_number(sub) == digits:
                return sub
        for s in self.sessions.values():
            if s.welcomed and not s.ended and s.phone == digits and s.subscription_id != str(other_than):
                return s.subscription_id
        return None

    def _tell_sms(self, sub, remote, direction, text):
        if self.sms_listener is not None:
            self.sms_listener(str(sub), digits_of(remote), direction, text)

    def send_sms(self, sub, remote, text, url="", local=None, from_chat=False):
        """An SMS of the account to remote: stored and echoed to the account's sessions as sent; when the
        number is another account's, it arrives there as an incoming SMS from our number (stored, pushed,
        shown in its chats). from_chat: the chat server has shown it already as sent."""
        store, sub = self.store, str(sub)
        if store is None:
            return
        local = self.own_number(sub) if local is None else digits_of(local)
        self.push(sub, [store.add_sms(sub, remote, local, "out", text, url)])
        if not from_chat:
            self._tell_sms(sub, remote, "out", text)
        digits = digits_of(remote)
        owner = self.number_owner(digits, sub)
        if owner is None or not local:
            return
        self.push(owner, [store.add_sms(owner, local, digits, "in", text, url, status=3, new=True)])
        self._tell_sms(owner, local, "in", text)
        log.info("phone: SMS of %s relayed to %s", sub, owner)

    def push(self, sub, commands):
        if commands:
            for s in self.account_sessions(sub):
                s.send(*commands)

    def _call_finished(self, call):
        """A finished call becomes a history row, pushed to the account's sessions."""
        if self.store is None:
            return
        answered = call.reached == 4
        # Refused by the account's user while it rang: no missed call, nothing new (status 6, finished).
        declined = call.direction == "in" and call.reason == "declined"
        row = (call.id, int(call.direction == "in" and not answered and not declined), call.direction,
               6 if declined else call.reached,
               call.start_time, call.answer_ms, int((time.monotonic() - call.started) * 1000), call.local,
               call.remote, "", call.destination)
        self.push(call.sub, self.store.add_call(call.sub, row))
        if call.recorded:
            seconds = int(time.monotonic() - call.started)
            recording = (f"rec-{call.id}", "rec-1", call.id, call.remote, "", call.start_time, seconds)
            self.push(call.sub, self.store.add_recording(call.sub, recording))

    def mark_recorded(self, call_id):
        """A party of the call's conference started its recording: the call ends with a recording item."""
        call = self.calls.get(call_id)
        if call is not None:
            call.recorded = True
