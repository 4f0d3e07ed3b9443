"""The phone service: the far end of the softphone's command channel.

One TCP listener (ws) and, with a certificate, a second one (wss). A client upgrades "/spm/" for a new
session, or any path with "?sid=<sid>&key=<key>" to resume one; then numbered XML frames (XFL, lsvc/wsxfl.py)
carry the phone commands in the answering role. A frame counts only once it has been read whole: a frame
that does not (bad XML, a document type, a missing attribute) closes its connection and changes nothing,
and failing again after a resume it ends the session.

The service itself is a stand-in: HELLO with a fixture subscription id and its ws_token gets WELCOME,
REGISTER gets REGISTERED and READY, NUMBER-LOOKUP an answer; what arrives is recorded for the tests, and the
admin routes (on the web API's port, under /_admin/phone/) script what the real service would do.

Calls live in memory, shared by the sessions of one account: START-CALL places one (its callee follows the
CALLEES script of its number), an admin route rings the account, and every change goes to the account's
sessions as CALL records (see CONTRACT.md for the rules).
"""

import asyncio
import json
import logging
import re
import secrets
import time
from xml.sax.saxutils import escape

from . import wsxfl
from .faults import ADMIN_PREFIX
from .jsonreply import BadRequest, read_json_body, reply
from .phonelists import LIST_COMMANDS, SMS_COMMANDS, PhoneLists, digits_of
from .wsxfl import ProtocolError
from aiohttp import web

log = logging.getLogger("localservice.phone")

MAX_CLIENT_FRAME = 64 * 1024
MAX_OUR_FRAME = 24576
NEW_PATH = "/spm/"
# A second node of the same service, for REFER.
NEW_PATHS = ("/spm/", "/spm/node2/")
WELCOME_VERSION = 65539
DEFAULT_SETTINGS = {"io_timeout": 16, "session_wait_time": 40, "my_url": "", "sbc": None, "conf_did": None,
                    "answer_delay": 0.3}
# What the callee of a number does after ringing; any other number answers after answer_delay.
CALLEES = {"15550100": "answer", "15550199": "ring", "15550186": "busy"}
# Number look-ups by the request's digits: the status answered ("allow" for
# any other number), or None for a number the service never answers.
LOOKUPS = {"15550166": "deny:blocked", "15550177": "deny:international", "15550155": None}
CALL_INTENTS = (None, "call", "meet")
PRICES = json.dumps({"call_price": "0.02", "sms_price": "0.01"})
# Commands the client sends, with the attributes each must carry to be read.
REQUIRED = {"hello": (), "register": ("phone",), "device": ("appId", "appUID"), "number-lookup": ("request",),
            "bye": (), "history-load": (), "start-call": ("to",), "accept-call": ("id",), "drop-call": ("id",),
            "connect-call": ("id", "connected"), "update-call": ("callId",), "detach-call": ("id",),
            "transfer-call": ("callId",), "chi-mark-old": ("callId",), "chi-delete": ("callId",),
            "chi-clear": ("mtime",), "vm-mark-old": ("id",), "vm-delete": ("id",), "rec-delete": ("id",)}
STATUS_CODES = {"new": 1, "started": 2, "ringing": 3, "established": 4}

_SECRET_ATTRS = re.compile(r'\b(subscriptionToken|stdToken|voipToken|key)=("[^"]*"|\'[^\']*\'|[^&\s"]*)')
# The body of a text message never reaches the log.
_SMS_TEXT = re.compile(r'(<(?:sms|send-sms)\b[^>]*?\stext)=("[^"]*"|\'[^\']*\')')


def quoteattr(value):
    """An attribute value in double quotes, whatever it holds."""
    return '"' + escape(value, {'"': "&quot;"}) + '"'


def mask(text):
    """The text as it may be logged or shown: tokens and session keys starred out."""
    return _SMS_TEXT.sub(lambda m: m.group(1) + '="***"', _SECRET_ATTRS.sub(lambda m: m.group(1) + "=***", text))


class Connection(wsxfl.Connection):
    # Frames of each text message sent; an admin send sets it for its own messages.
    fragments = 1

    def send_text(self, text):
        if self.service.withhold:
            return
        log.debug("phone conn %d <- %s", self.number, mask(text))
        self.send(1, text.encode(), self.fragments)


class Session:
    def __init__(self, sid, key):
        self.sid = sid
        self.key = key
        self.frames = wsxfl.Numbering(MAX_OUR_FRAME)
        self.connection = None
        self.hello = None
        self.subscription_id = None
        self.welcomed = False
        self.commands = []  # (tag, attributes, ms since the epoch when read) in arrival order, secrets masked
        self.acks = 0
        self.resumes = 0
        self.failed_frame = None  # the id of a frame that did not read whole
        self.phone = ""  # the digits of the number the session registered
        self.ended = None
        self.loss_timer = None

    def cancel_loss_timer(self):
        if self.loss_timer is not None:
            self.loss_timer.cancel()
            self.loss_timer = None

    def attach(self, connection):
        old = self.connection
        if old is not None and old is not connection:
            old.close(wsxfl.CLOSE_NORMAL)
        self.cancel_loss_timer()
        self.connection = connection
        connection.session = self
        for text in self.frames.unacknowledged():
            connection.send_text(text)

    def send(self, *commands):
        for text in self.frames.frames(list(commands)):
            if self.connection is not None and not self.connection.closed:
                self.connection.send_text(text)

    def summary(self):
        hello = dict(self.hello or {})
        if "subscriptionToken" in hello:
            hello["subscriptionToken"] = "***"
        return {"sid": self.sid, "key": "***", "subscription_id": self.subscription_id, "hello": hello,
                "connected": self.connection is not None and not self.connection.closed,
                "commands": [{"tag": t, "attributes": a, "at": at} for t, a, at in self.commands],
                "last_in": self.frames.last_in, "last_out": self.frames.last_out,
                "unacked": [i for i, _ in self.frames.queue], "duplicates": self.frames.duplicates,
                "acks": self.acks, "resumes": self.resumes, "ended": self.ended}


class Call:
    """One call of an account: dir "out" (placed by a session or another device) or "in" (rung by the admin)."""

    def __init__(self, call_id, sub, direction, status, local, remote, destination="", intent=None):
        self.id = call_id
        self.sub = sub
        self.direction = direction
        self.status = status
        self.local = local
        self.remote = remote
        # A plain call's conference is named by its number: the number dialled, or the caller's.
        if destination in ("", "cconf:"):
            destination = "cconf:" + digits_of(remote)
        self.destination = destination
        self.intent = intent
        self.master = False
        self.reason = ""
        self.owner = None  # the sid of the session that takes part in the call
        self.timer = None
        self.events = []  # detach, transfer and update commands for the call
        self.started = time.monotonic()
        self.start_time = int(time.time())
        self.answer_ms = 0
        self.reached = STATUS_CODES.get(status, 0)  # the last status before finished, as a code
        self.recorded = False  # a party of its conference had it recorded
        # A call between two accounts of the service: the other account's call, and the call whose
        # conference both share (the caller's).
        self.peer = None
        self.conference_id = call_id
        # The far party's name where the service knows it (another account's call): "remoteName".
        self.remote_name = ""
        # Answered into an account's meeting ("meeting:" destination): that account, and the key of the
        # conference its far party joined.
        self.meeting = None
        self.meeting_key = None

    def record(self, status=None):
        attrs = [("id", str(self.id)), ("dir", self.direction), ("status", status or self.status),
                 ("local", self.local), ("remote", self.remote)]
        if self.remote_name:
            attrs.append(("remoteName", self.remote_name))
        if self.destination:
            attrs.append(("destination", self.destination))
        if self.intent:
            attrs.append(("intent", self.intent))
        attrs.append(("master", "yes" if self.master else "no"))
        if self.reason:
            attrs.append(("reason", self.reason))
        return "<call " + " ".join(f"{k}={quoteattr(v)}" for k, v in attrs) + " />"

    def cancel_timer(self):
        if self.timer is not None:
            self.timer.cancel()
            self.timer = None

    def summary(self):
        return {"id": str(self.id), "sub": self.sub, "dir": self.direction, "status": self.status,
                "local": self.local, "remote": self.remote, "destination": self.destination, "intent": self.intent,
                "master": self.master, "owner": self.owner, "events": self.events,
                "peer": str(self.peer.id) if self.peer is not None else None,
                "conference": self.meeting_key or f"spc_{self.conference_id}"}


MEDIA_NAME = re.compile(r"^[A-Za-z0-9_-][A-Za-z0-9._-]{0,99}$")


def _masked_attributes(element):
    return {k: ("***" if k in ("subscriptionToken", "stdToken", "voipToken", "key") else v)
            for k, v in element.attrib.items()}


CALL_COMMANDS = {"start-call": "_start_call", "accept-call": "_accept_call", "drop-call": "_drop_call",
                 "connect-call": "_connect_call", "update-call": "_update_call",
                 "detach-call": "_record_call_command", "transfer-call": "_record_call_command"}


class PhoneService(PhoneLists, wsxfl.Listener):
    connection_class = Connection
    log = log
    log_name = "phone conn"

    def __init__(self, state, gateway_url=lambda: "", store=None):
        self.state = state
        self.gateway_url = gateway_url
        self.store = store  # the lists of history, voicemails and recordings (lsvc/phonestore.py)
        self.conference_bridge = None  # where the far parties of calls to the service's own numbers join
        # Told of every text message stored for an account: (sub, the remote's digits, "in" or "out", text);
        # the chat server shows them as the account's SMS chats.
        self.sms_listener = None
        self.reset()

    def reset(self):
        self._drop_sessions()
        for call in getattr(self, "calls", {}).values():
            call.cancel_timer()
        self.sessions = {}
        self.calls = {}
        self.settings = dict(DEFAULT_SETTINGS)
        self.upgrades = []
        self.connections = 0
        self.refuse_next_resume = False
        self.abort_upgrades = 0
        self.withhold = False

    def _session_id(self, sid):
        return str(sid)

    # --- listeners -----------------------------------------------------------------------------------

    def _connection_ended(self, conn, session):
        self._connection_lost(session)

    async def _handshake(self, conn, secure):
        up = await wsxfl.read_upgrade(conn.reader)
        sid, key = up.param("sid"), up.param("key")
        record = {"path": up.path, "target": mask(up.raw_target), "resume": sid is not None, "secure": secure, "status": None,
                  "user_agent": up.headers.get("user-agent")}
        self.upgrades.append(record)
        log.info("phone conn %d upgrade %s", conn.number, mask(up.raw_target))
        if self.abort_upgrades > 0:
            self.abort_upgrades -= 1
            record["status"] = "aborted"
            conn.drop()
            return False
        if not up.is_websocket():
            record["status"] = 400
            wsxfl.refuse_upgrade(conn.writer, 400, "Bad Request")
            return False
        session = None
        if sid is not None:
            session = self.sessions.get(sid)
            refused = self.refuse_next_resume
            self.refuse_next_resume = False
            if (refused or session is None or session.ended
                    or not secrets.compare_digest((key or "").encode(), session.key.encode())):
                record["status"] = 404
                log.info("phone conn %d: no such session", conn.number)
                wsxfl.refuse_upgrade(conn.writer, 404, "Not Found")
                return False
        elif up.path not in NEW_PATHS:
            record["status"] = 404
            wsxfl.refuse_upgrade(conn.writer, 404, "Not Found")
            return False
        record["status"] = 101
        wsxfl.accept_upgrade(conn.writer, up)
        if session is not None:
            session.resumes += 1
            session.attach(conn)
        return True

    async def _frames(self, conn):
        async for text in wsxfl.text_frames(conn, MAX_CLIENT_FRAME):
            log.debug("phone conn %d -> %s", conn.number, mask(text))
            self._on_text(conn, text)

    # --- XFL -----------------------------------------------------------------------------------------

    def _on_text(self, conn, text):
        session = conn.session
        try:
            root = wsxfl.parse_xml(text)
            if root.tag == "ack":
                ack_id = wsxfl.uint_attr(root, "lrfId")
                if session is not None:
                    session.acks += 1
                    session.frames.on_ack(ack_id)
                    conn.send_text(f'<ack lrfId="{session.frames.last_in}" />')
                return
            if root.tag != "frame":
                log.info("phone conn %d: ignoring root element %s", conn.number, root.tag)
                return
            frame_id, ack_id = wsxfl.uint_attr(root, "id"), wsxfl.uint_attr(root, "ack")
            for command in root:
                for name in REQUIRED.get(command.tag, ()):
                    if command.get(name) is None:
                        raise ProtocolError(f"{command.tag}: attribute {name} missing",
                                            close_code=wsxfl.CLOSE_POLICY)
                if command.tag == "number-lookup" and not command.get("id"):
                    raise ProtocolError("number-lookup: attribute id missing", close_code=wsxfl.CLOSE_POLICY)
        except ProtocolError as e:
            self._bad_frame(conn, session, text, e)
            return
        if session is None:
            if not len(root) or root[0].tag != "hello":
                raise ProtocolError("a numbered frame before the hello", close_code=wsxfl.CLOSE_POLICY)
            session = self._new_session(conn)
        if not session.frames.take(frame_id, ack_id):
            return
        session.frames.taken(frame_id)
        session.failed_frame = None
        # Every command of the frame has the time the frame was read, not
        # the time the commands before it in the frame were done.
        read_at = int(time.time() * 1000)
        for command in root:
            session.commands.append((command.tag, _masked_attributes(command), read_at))
            self._on_command(conn, session, command)

    def _bad_frame(self, conn, session, text, error):
        frame_id = None
        match = re.search(r'<frame\s[^>]*\bid="(\d+)"', text)
        if match:
            frame_id = int(match.group(1))
        log.info("phone conn %d: frame %s not read: %s", conn.number, frame_id, error)
        if session is not None and frame_id is not None:
            if session.failed_frame == frame_id:
                log.info("phone session %s: frame %d failed again, session ended", session.sid, frame_id)
                self.end_session(session, "bad frame")
            else:
                session.failed_frame = frame_id
        conn.close(error.close_code or wsxfl.CLOSE_POLICY)

    def _new_session(self, conn):
        sid = secrets.token_hex(8)
        session = Session(sid, secrets.token_urlsafe(18))
        self.sessions[sid] = session
        session.attach(conn)
        return session

    def _connection_lost(self, session):
        if session.ended:
            return
        session.cancel_loss_timer()
        wait = self.settings["session_wait_time"] or DEFAULT_SETTINGS["session_wait_time"]
        session.loss_timer = asyncio.get_running_loop().call_later(wait, self._expire, session)

    def _expire(self, session):
        session.loss_timer = None
        if session.connection is None or session.connection.closed:
            log.info("phone session %s: not resumed in time", session.sid)
            self.end_session(session, "expired")

    def end_session(self, session, reason):
        if session.ended:
            return
        session.ended = reason
        session.cancel_loss_timer()
        if session.connection is not None:
            refused = reason in ("unauthorized", "bad frame")
            session.connection.close(wsxfl.CLOSE_POLICY if refused else wsxfl.CLOSE_NORMAL)

    def _welcome(self, session):
        s = self.settings
        sbc = s["sbc"] if s["sbc"] is not None else self.gateway_url()
        conf_did = s["conf_did"]
        if conf_did is None:
            account = self.state.by_subscription_id.get(session.subscription_id, {})
            conf_did = account.get("subscription", {}).get("default_number", "")
        return (f'<welcome version="{WELCOME_VERSION}" sid={quoteattr(session.sid)} key={quoteattr(session.key)}'
                f' myURL={quoteattr(s["my_url"])} sbc={quoteattr(sbc)} confDID={quoteattr(conf_did)}'
                f' ioTimeout="{int(s["io_timeout"])}" sessionWaitTime="{int(s["session_wait_time"])}" />')

    def _on_command(self, conn, session, cmd):
        tag = cmd.tag
        if session.ended:
            return
        if tag == "hello":
            session.hello = dict(cmd.attrib)
            sub_id = cmd.get("subscriptionId", "")
            account = self.state.by_subscription_id.get(sub_id)
            token = (account or {}).get("subscription", {}).get("ws_token", "")
            if not account or not token or not secrets.compare_digest(
                    cmd.get("subscriptionToken", "").encode(), token.encode()):
                log.info("phone session %s: hello refused", session.sid)
                session.send('<bye reason="unauthorized" />')
                self.end_session(session, "unauthorized")
                return
            session.subscription_id = sub_id
            session.welcomed = True
            session.send(self._welcome(session))
        elif not session.welcomed:
            log.info("phone session %s: %s before the hello ignored", session.sid, tag)
        elif tag == "register":
            session.phone = digits_of(cmd.get("phone"))
            phone = quoteattr(cmd.get("phone"))
            running = [c.record() for c in self.calls.values() if c.sub == session.subscription_id]
            session.send(*running, f"<registered phone={phone} />", f"<ready phone={phone} />")
        elif tag == "number-lookup":
            request = cmd.get("request")
            digits = "".join(c for c in request if c.isdigit())
            status = LOOKUPS.get(digits, "allow")
            if status is not None:
                session.send(f'<number-lookup id={quoteattr(cmd.get("id"))} request={quoteattr(request)}'
                             f' response={quoteattr(digits)} status={quoteattr(status)}'
                             f' price={quoteattr(PRICES)} />')
        elif tag == "bye":
            self.end_session(session, "bye")
        elif tag in CALL_COMMANDS:
            getattr(self, CALL_COMMANDS[tag])(session, cmd)
        elif tag in LIST_COMMANDS and self.store is not None:
            self._list_command(session, cmd)
        elif tag in SMS_COMMANDS and self.store is not None:
            self._sms_command(session, cmd)

    # --- calls ---------------------------------------------------------------------------------------

    def account_sessions(self, sub):
        return [s for s in self.sessions.values() if s.subscription_id == sub and s.welcomed and not s.ended]

    def broadcast(self, call, status=None, only=None):
        for s in self.account_sessions(call.sub):
            if only is None or s is only:
                s.send(call.record(status))

    def _account_name(self, sub):
        """The display name of the account of that subscription id: first and last name, else the e-mail."""
        account = self.state.by_subscription_id.get(str(sub)) if self.state is not None else None
        if account is None:
            return ""
        subscription = account.get("subscription", {})
        name = " ".join(n for n in (subscription.get("first_name", ""), subscription.get("last_name", "")) if n)
        return name or account.get("email", "")

    def conf_did_of(self, account):
        """The confDID the account's sessions are welcomed with."""
        if self.settings["conf_did"] is not None:
            return self.settings["conf_did"]
        return account.get("subscription", {}).get("default_number", "")

    def running_call(self, sub, destination):
        """The account's running call whose destination value is the number given (digits compared); an
        empty one: the account's one running call. None when there is none (or several for an empty one)."""
        running = [c for c in self.calls.values() if c.sub == str(sub) and c.status != "finished"]
        if not destination:
            return running[0] if len(running) == 1 else None
        for call in running:
            value = call.destination.split(":", 1)[-1]
            if digits_of(value) == digits_of(destination) and value:
                return call
        return None

    def new_call_id(self):
        while True:
            call_id = secrets.randbelow(2 ** 63 - 1) + 1
            if call_id not in self.calls:
                return call_id

    def set_status(self, call, status, reason=""):
        if call.status == "finished":
            return
        call.status = status
        if status in STATUS_CODES:
            call.reached = STATUS_CODES[status]
            if status == "established" and not call.answer_ms:
                call.answer_ms = max(1, int((time.monotonic() - call.started) * 1000))
        if status == "finished":
            call.cancel_timer()
            call.reason = reason
            self.calls.pop(call.id, None)
        self.broadcast(call)
        if status == "finished":
            self._call_finished(call)
            peer, call.peer = call.peer, None
            if peer is not None:
                # The other party's call ends with it: refused while it rang, else hung up.
                peer.peer = None
                self.set_status(peer, "finished", "declined" if reason == "declined" else "hangup")
        elif status == "established" and call.peer is not None and call.peer.status != "established":
            self.set_status(call.peer, "established")
        self._far_party(call, status)

    def _far_party(self, call, status):
        """A call to or from a number of the service's own (no other account's) has its far party in the call's
        conference (or the meeting it was answered into) from the moment it is established until it finishes."""
        bridge = self.conference_bridge
        if bridge is None or call.peer is not None or call.conference_id != call.id:
            return
        if status == "established" and call.meeting is not None:
            call.meeting_key = bridge.add_far_party_to_meeting(call.id, digits_of(call.remote), call.meeting)
        elif status == "established":
            bridge.add_far_party(call.id, call.conference_id, digits_of(call.remote))
        elif status == "finished":
            bridge.remove_far_party(call.meeting_key or f"spc_{call.conference_id}", call.id)

    def _call_of(self, session, cmd, attr="id"):
        try:
            call = self.calls.get(int(cmd.get(attr, "")))
        except ValueError:
            call = None
        if call is None or call.sub != session.subscription_id:
            log.info("phone session %s: %s for no call of ours", session.sid, cmd.tag)
            return None
        return call

    def _start_call(self, session, cmd):
        intent = cmd.get("intent")
        if intent not in CALL_INTENTS:
            log.info("phone session %s: start-call with intent %s not taken", session.sid, intent)
            return
        call = Call(self.new_call_id(), session.subscription_id, "out", "new", cmd.get("phone", ""), cmd.get("to"),
                    cmd.get("destination", ""), intent)
        call.owner = session.sid
        self.calls[call.id] = call
        self.broadcast(call, only=session)
        self.set_status(call, "started")
        self.set_status(call, "ringing")
        callee = self._callee_session(session, call.remote)
        if callee is not None:
            # Another account's number: it rings there, from the caller's number; its answer establishes
            # both calls, which share the caller's conference.
            rung = Call(self.new_call_id(), callee.subscription_id, "in", "ringing", callee.phone,
                        session.phone or digits_of(cmd.get("phone", "")))
            rung.conference_id = call.id
            rung.peer, call.peer = call, rung
            rung.remote_name = self._account_name(session.subscription_id)
            call.remote_name = self._account_name(callee.subscription_id)
            self.calls[rung.id] = rung
            self.broadcast(rung)
            return
        script = CALLEES.get(digits_of(call.remote), "answer")
        if script == "answer":
            delay = float(self.settings["answer_delay"])
            call.timer = asyncio.get_running_loop().call_later(delay, self._callee_answers, call)
        elif script == "busy":
            self.set_status(call, "finished", "busy")

    def _callee_session(self, caller, number):
        """A registered session of another account whose number has the digits dialled, or None."""
        digits = digits_of(number)
        if not digits:
            return None
        for s in self.sessions.values():
            if (s.welcomed and not s.ended and s.phone == digits and s.subscription_id != caller.subscription_id):
                return s
        return None

    def _callee_answers(self, call):
        call.timer = None
        if call.id in self.calls and call.status in ("started", "ringing"):
            self.set_status(call, "established")

    def _accept_call(self, session, cmd):
        call = self._call_of(session, cmd)
        if call is None:
            return
        call.events.append({"tag": "accept-call", "destination": cmd.get("destination", ""),
                            "mode": cmd.get("mode", "")})
        if call.direction == "in" and call.status in ("new", "started", "ringing"):
            destination = cmd.get("destination", "")
            if destination.startswith("meeting:") and call.peer is None:
                self._answer_into_meeting(session, call, destination)
                return
            call.owner = session.sid
            self.set_status(call, "established")
        elif call.status == "established" and call.meeting is None and call.peer is None:
            destination = cmd.get("destination", "")
            if destination.startswith("meeting:"):
                self._move_into_meeting(session, call, destination)

    def _move_into_meeting(self, session, call, destination):
        """ACCEPT-CALL into "meeting:<number>_<access code>" of a call under way with a far party of the
        service's own: the far party leaves the call's conference for that meeting (the one running, else
        opened where it waits). A destination that names no account's meeting changes nothing."""
        number, _, code = destination[len("meeting:"):].partition("_")
        bridge = self.conference_bridge
        account = bridge.own_meeting_account(number, code) if bridge is not None else None
        if account is None or call.conference_id != call.id:
            log.info("phone session %s: call %s moved into no meeting", session.sid, call.id)
            return
        bridge.remove_far_party(f"spc_{call.conference_id}", call.id)
        call.meeting = account
        call.destination = destination
        call.owner = None
        call.meeting_key = bridge.add_far_party_to_meeting(call.id, digits_of(call.remote), account)
        self.broadcast(call)
        log.info("phone session %s: call %s moved into the meeting %s", session.sid, call.id, call.meeting_key)

    def _answer_into_meeting(self, session, call, destination):
        """ACCEPT-CALL into "meeting:<number>_<access code>": the caller is answered into that meeting, whose
        conference the far party joins; no session takes part in the call any more. A destination that names
        no account's meeting ends the call ("no-meeting")."""
        number, _, code = destination[len("meeting:"):].partition("_")
        bridge = self.conference_bridge
        account = bridge.own_meeting_account(number, code) if bridge is not None else None
        if account is None:
            log.info("phone session %s: call %s answered into no meeting", session.sid, call.id)
            self.set_status(call, "finished", "no-meeting")
            return
        call.meeting = account
        call.destination = destination
        call.owner = None
        self.set_status(call, "established")
        log.info("phone session %s: call %s answered into the meeting %s", session.sid, call.id, call.meeting_key)

    def _drop_call(self, session, cmd):
        call = self._call_of(session, cmd)
        if call is None:
            return
        if call.status == "established" and call.meeting is not None and call.owner is None:
            # In a meeting that no session takes part in: the session's own leg is gone already, the far
            # party stays in the meeting until it hangs up.
            log.info("phone session %s: drop of call %s, which is in a meeting, not taken", session.sid, call.id)
            return
        if call.direction == "in" and call.status in ("new", "started", "ringing"):
            self.set_status(call, "finished", "declined")
        else:
            self.set_status(call, "finished", "dropped")

    def _connect_call(self, session, cmd):
        call = self._call_of(session, cmd)
        if call is None or cmd.get("connected") != "no":
            return
        session.send(f'<connect-call id="{call.id}" connected="no" />')
        if call.owner in (None, session.sid):
            self.set_status(call, "finished", "hangup")

    def _update_call(self, session, cmd):
        call = self._call_of(session, cmd, "callId")
        if call is None:
            return
        call.events.append({"tag": "update-call", "master": cmd.get("master")})
        if cmd.get("master") is not None:
            call.master = cmd.get("master") in ("1", "yes")
            self.broadcast(call)

    def _record_call_command(self, session, cmd):
        call = self._call_of(session, cmd, "callId" if cmd.tag == "transfer-call" else "id")
        if call is not None:
            call.events.append({"tag": cmd.tag, **{k: v for k, v in cmd.attrib.items()}})

    # --- admin ---------------------------------------------------------------------------------------

    def add_admin_routes(self, app):
        prefix = ADMIN_PREFIX + "phone/"
        app.router.add_get(prefix + "state", self._admin_state)
        app.router.add_post(prefix + "settings", self._admin_settings)
        app.router.add_post(prefix + "send", self._admin_send)
        app.router.add_post(prefix + "drop", self._admin_drop)
        app.router.add_post(prefix + "refuse_resume", self._admin_refuse_resume)
        app.router.add_post(prefix + "reset", self._admin_reset)
        app.router.add_post(prefix + "call", self._admin_call)
        app.router.add_get(prefix + "lists", self._admin_lists)
        app.router.add_post(prefix + "lists", self._admin_lists_change)
        app.router.add_post(prefix + "sms", self._admin_sms)

    def add_media_routes(self, app, folder):
        """The voicemail and recording files of `folder` under /phone/media/ (a recording's url lacks ".mp3")."""
        self.media_folder = folder

        async def media(request):
            name = request.match_info["name"]
            if folder is None or not MEDIA_NAME.match(name) or ".." in name or not (folder / name).is_file():
                raise web.HTTPNotFound()
            kind = {"wav": "audio/wav", "mp3": "audio/mpeg", "txt": "text/plain"}.get(name.rsplit(".", 1)[-1],
                                                                                     "application/octet-stream")
            fault = request.get("fault")
            if fault is not None and fault.kind == "drop_after":
                return await cut_off(request, folder / name, kind, fault.bytes)
            return web.FileResponse(folder / name, headers={"Content-Type": kind})

        async def cut_off(request, path, kind, limit):
            """The whole length announced, then the connection closes after `limit` body bytes."""
            body = path.read_bytes()
            response = web.StreamResponse(status=200, headers={"Content-Type": kind})
            response.content_length = len(body)
            await response.prepare(request)
            if limit:
                await response.write(body[:limit])
            request.transport.close()
            raise asyncio.CancelledError()

        app.router.add_get("/phone/media/{name}", media)

    async def _admin_lists(self, request):
        if self.store is None:
            raise BadRequest("no phone store")
        return reply(self.store.summary(request.query.get("sub", "1001")))

    async def _admin_lists_change(self, request):
        """{"action": "add", "kind": "call"|"vmail"|"rec", "item": {...}}: a new item, pushed live;
        "remove" with "kind" and "id": gone without a word (the next load finds it lost);
        "raise" with "id": the call's mtime becomes the newest, pushed live; "seed" with "count": that many
        more (older) calls. "sub" picks the account (default 1001)."""
        if self.store is None:
            raise BadRequest("no phone store")
        body = await read_json_body(request)
        sub, action, store = str(body.get("sub", "1001")), body.get("action"), self.store
        if sub not in self.state.by_subscription_id:
            raise BadRequest("sub: a fixture subscription id")
        try:
            if action == "add":
                item, kind = body.get("item") or {}, body.get("kind")
                if kind == "call":
                    row = (int(item["id"]), int(bool(item.get("new", False))), str(item.get("dir", "in")),
                           int(item.get("status", 3)), int(item.get("startTime", int(time.time()))),
                           int(item.get("answerMS", 0)), int(item.get("stopMS", 0)), str(item.get("local", "")),
                           str(item.get("remote", "")), str(item.get("remoteName", "")),
                           str(item.get("destination", "")))
                    self.push(sub, store.add_call(sub, row))
                elif kind == "vmail":
                    row = (str(item["id"]), str(item.get("media", "vm-1.wav")), str(item.get("caller", "")),
                           str(item.get("callerName", "")), str(item.get("transcriptStatus", "none")),
                           str(item.get("transcript", "")), int(item.get("callId", 0)),
                           int(item.get("callTime", int(time.time()))), int(item.get("duration", 0)),
                           int(bool(item.get("new", True))))
                    self.push(sub, store.add_voicemail(sub, row))
                elif kind == "rec":
                    row = (str(item["id"]), str(item.get("media", "rec-1")), int(item.get("callId", 0)),
                           str(item.get("remote", "")), str(item.get("remoteName", "")),
                           int(item.get("startTime", int(time.time()))), int(item.get("duration", 0)))
                    self.push(sub, store.add_recording(sub, row))
                else:
                    raise BadRequest("kind: call, vmail or rec")
                return reply({})
            if action == "remove":
                if body.get("kind") not in ("call", "vmail", "rec"):
                    raise BadRequest("kind: call, vmail or rec")
                return reply({"removed": store.remove_quietly(sub, body["kind"], str(body.get("id", "")))})
            if action == "raise":
                echo = store.raise_mtime(sub, int(body.get("id", "")))
                self.push(sub, echo)
                return reply({"raised": bool(echo)})
            if action == "seed":
                count = body.get("count")
                if isinstance(count, bool) or not isinstance(count, int) or not 0 < count <= 100000:
                    raise BadRequest("count: 1 to 100000")
                store.seed_calls(sub, count)
                return reply({})
        except (KeyError, TypeError, ValueError) as e:
            raise BadRequest(f"bad item: {e}")
        raise BadRequest("action: add, remove, raise or seed")

    async def _admin_sms(self, request):
        """{"action": "deliver", "remote", "text", "start" (Unix seconds, default now), "url", "local"}: an
        incoming SMS, stored and pushed; {"action": "status", "id", "status"}: the message's new status pushed
        (5 and 6 delete it). "sub" picks the account (default 1001)."""
        if self.store is None:
            raise BadRequest("no phone store")
        body = await read_json_body(request)
        sub, action = str(body.get("sub", "1001")), body.get("action")
        if sub not in self.state.by_subscription_id:
            raise BadRequest("sub: a fixture subscription id")
        if action == "deliver":
            remote, text, start = body.get("remote"), body.get("text", ""), body.get("start")
            if not isinstance(remote, str) or not digits_of(remote) or not isinstance(text, str):
                raise BadRequest("remote: a number; text: a text")
            if start is not None and (isinstance(start, bool) or not isinstance(start, int) or not 0 <= start < 2 ** 32):
                raise BadRequest("start: Unix seconds")
            xml = self.store.add_sms(sub, remote, str(body.get("local", "")), "in", text, str(body.get("url", "")),
                                     start=start, status=3, new=True)
            self.push(sub, [xml])
            self._tell_sms(sub, remote, "in", text)
            return reply({"id": re.search(r'id="([^"]*)"', xml).group(1)})
        if action == "status":
            status = body.get("status")
            if isinstance(status, bool) or not isinstance(status, int) or not 0 < status < 100:
                raise BadRequest("status: 1 to 99")
            xml = self.store.change_sms_status(sub, str(body.get("id", "")), status)
            if xml is None:
                raise BadRequest("id: a stored message")
            self.push(sub, [xml])
            return reply({})
        raise BadRequest("action: deliver or status")

    async def _admin_state(self, request):
        return reply({"sessions": [s.summary() for s in self.sessions.values()],
                      "calls": [c.summary() for c in self.calls.values()],
                      "upgrades": self.upgrades, "connections": self.connections,
                      "settings": self.settings, "withhold": self.withhold})

    async def _admin_settings(self, request):
        body = await read_json_body(request)
        for name in ("io_timeout", "session_wait_time"):
            if name in body:
                value = body[name]
                if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 3600:
                    raise BadRequest(f"{name}: whole seconds, 0 to 3600")
                self.settings[name] = value
        for name in ("my_url", "sbc", "conf_did"):
            if name in body:
                if not isinstance(body[name], str):
                    raise BadRequest(f"{name}: a text")
                self.settings[name] = body[name]
        if "abort_upgrades" in body:
            value = body["abort_upgrades"]
            if isinstance(value, bool) or not isinstance(value, int) or value < 0:
                raise BadRequest("abort_upgrades: a count")
            self.abort_upgrades = value
        if "withhold" in body:
            self.withhold = bool(body["withhold"])
        if "answer_delay" in body:
            value = body["answer_delay"]
            if isinstance(value, bool) or not isinstance(value, (int, float)) or not 0 <= value <= 3600:
                raise BadRequest("answer_delay: seconds, 0 to 3600")
            self.settings["answer_delay"] = value
        return reply({"settings": self.settings, "withhold": self.withhold})

    async def _admin_send(self, request):
        """{"kind": "refer", "url"} | "bye" with "reason" | "device" | "subscription-changed" |
        "raw" with "commands" (XML texts sent as one numbered frame) | "bytes" with "text" (a WebSocket
        text frame as it is); "sid" picks the session (default: the newest); "fragments" (1 to 64) cuts
        each message this sends into that many WebSocket frames."""
        body = await read_json_body(request)
        session = self.latest(body.get("sid"))
        if session is None:
            raise BadRequest("no such session")
        fragments = body.get("fragments", 1)
        if isinstance(fragments, bool) or not isinstance(fragments, int) or not 1 <= fragments <= 64:
            raise BadRequest("fragments: 1 to 64")
        connection = session.connection
        if connection is not None:
            connection.fragments = fragments
        try:
            return self._admin_send_kind(session, body)
        finally:
            if connection is not None:
                connection.fragments = 1

    def _admin_send_kind(self, session, body):
        kind = body.get("kind")
        if kind == "refer":
            session.send(f"<refer url={quoteattr(str(body.get('url', '')))} />")
        elif kind == "bye":
            session.send(f"<bye reason={quoteattr(str(body.get('reason', '')))} />")
        elif kind == "device":
            session.send(f"<device appId={quoteattr(str(body.get('appId', 'app')))}"
                         f" appUID={quoteattr(str(body.get('appUID', 'uid')))} />")
        elif kind == "subscription-changed":
            session.send("<subscription-changed />")
        elif kind == "raw":
            commands = body.get("commands")
            if not isinstance(commands, list) or not all(isinstance(c, str) for c in commands):
                raise BadRequest("commands: a list of XML texts")
            session.frames.max_frame, limit = None, session.frames.max_frame
            try:
                session.send("".join(commands))
            finally:
                session.frames.max_frame = limit
        elif kind == "bytes":
            if session.connection is None or session.connection.closed:
                raise BadRequest("session not connected")
            session.connection.send(1, str(body.get("text", "")).encode(), session.connection.fragments)
        else:
            raise BadRequest("kind: refer, bye, device, subscription-changed, raw or bytes")
        return reply({"last_out": session.frames.last_out})

    async def _admin_call(self, request):
        """{"action": "ring", "from", "sub", "to", "destination", "name"}: an incoming call for the account, from a
        caller of that name (its "remoteName", exactly as given; none without it);
        "other_device" with "to": a call another device of the account placed (first seen started);
        "answer" or "finish" (with "reason", default "hangup") with "id": the far end answers or hangs up;
        "forget" with "id": the call is dropped from memory without a word to anybody."""
        body = await read_json_body(request)
        action = body.get("action")
        sub = str(body.get("sub", "1001"))
        if action in ("ring", "other_device"):
            account = self.state.by_subscription_id.get(sub)
            if account is None:
                raise BadRequest("sub: a fixture subscription id")
            default = account.get("subscription", {}).get("default_number", "")
            if action == "ring":
                name = body.get("name", "")
                if not isinstance(name, str):
                    raise BadRequest("name: a text")
                call = Call(self.new_call_id(), sub, "in", "ringing", str(body.get("to", default)),
                            str(body.get("from", "15550142")), str(body.get("destination", "")))
                call.remote_name = name
            else:
                call = Call(self.new_call_id(), sub, "out", "started", str(body.get("from", default)),
                            str(body.get("to", "15550143")), str(body.get("destination", "")))
            self.calls[call.id] = call
            self.broadcast(call)
            return reply({"id": str(call.id)})
        try:
            call = self.calls.get(int(body.get("id", "")))
        except (TypeError, ValueError):
            call = None
        if call is None:
            raise BadRequest("id: a running call")
        if action == "answer":
            call.cancel_timer()
            self.set_status(call, "established")
        elif action == "finish":
            self.set_status(call, "finished", str(body.get("reason", "hangup")))
        elif action == "forget":
            call.cancel_timer()
            self.calls.pop(call.id, None)
        else:
            raise BadRequest("action: ring, other_device, answer, finish or forget")
        return reply({"id": str(call.id)})

    async def _admin_refuse_resume(self, request):
        self.refuse_next_resume = True
        return reply({})

    async def _admin_reset(self, request):
        """Forgets sessions and calls, and puts the stored lists back to their seed."""
        self.reset()
        if self.store is not None:
            self.store.reset()
        return reply({})


tls_context = wsxfl.tls_context
