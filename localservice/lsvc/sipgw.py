"""SIP-over-WebSocket gateway: the far end of the VoIP client's signalling channel.

One TCP listener (ws) and, with a certificate, a second one (wss). Each connection upgrades a path ending in
"ws2sip.new" or "ws2sip.<sid>?key=<key>[&mode=replace]" to a WebSocket and then carries numbered XML frames
(XFL) in the answering role: our frames go out unmasked, numbered from 1, and stay queued until the client
acknowledges them; a client that reconnects to its session gets the unacknowledged ones again.

The call itself is a stand-in: a hello gets a welcome, every invite a 180 and a 200 with an SDP answer
(answer_sdp). With a conference bridge (lsvc/conference.py) every answered call joins the conference of its
number and the bridge answers its RT commands; every other RT request line gets a "RESPONSE <n> 0". What
arrives is recorded for the tests, and the admin routes (on the web API's port, under /_admin/sipgw/) script
what the real gateway would do.

A session lives as long as its client does: a client that closes its WebSocket (a close frame) is gone at
once, and one whose connection broke has the session time-out to resume it; either way its leg leaves the
conference and the others hear the drop.
"""

import asyncio
import base64
import logging
import re
import secrets
import time
import urllib.parse
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

from . import wsxfl
from .faults import ADMIN_PREFIX
from .jsonreply import BadRequest, read_json_body, reply
from .mediabridge import ECHO_CONFERENCE, conference_of
from .rtwire import Outbox, split_rt
from .sdpmedia import has_video
from .wsxfl import WS_GUID, ProtocolError, encode_frame  # noqa: F401 (shared framing)

log = logging.getLogger("localservice.sipgw")

WELCOME_VERSION = 65545
MAX_PAYLOAD = 1024 * 1024
SESSION_TIMEOUT = 60.0  # seconds a session whose connection broke waits for the client to resume it
LEFT, LOST = "Left the conference", "Connection lost"  # why a session ended
TELEPHONE_EVENT = 101
NO_VOICE = 22
# Codec names the gateway can answer with, and the rtpmap encoding it writes for each. G722 samples at
# 16 kHz and is written so here, whatever the offer says.
ENCODINGS = {"opus": "opus/48000/2", "G722": "G722/16000", "PCMU": "PCMU/8000"}
STATIC_PAYLOADS = {"G722": 9, "PCMU": 0}
DEFAULT_CODECS = ("opus", "G722", "PCMU")
SUITES = ("AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32")
PATH_RE = re.compile(r"ws2sip\.(new|\d+)$")

_SECRET_ATTRS = re.compile(r'\b(key|rtpKey|userToken)=("[^"]*"|\'[^\']*\'|[^&\s"]+)')
_INLINE = re.compile(r"inline:[^\s|<\"]+")


def mask(text):
    """The text as it may be logged: session keys, the user token and SDES keys starred out."""
    text = _SECRET_ATTRS.sub(lambda m: m.group(1) + "=***", text)
    return _INLINE.sub("inline:***", text)


# ---------------------------------------------------------------------------------------------------------
# SDP


def parse_offer(text):
    """The offer's media sections in order: dicts of kind, port, transport, payloads, rtpmap, crypto, direction."""
    sections = []
    current = None
    for raw in text.replace("\r", "\n").split("\n"):
        line = raw.strip()
        if line.startswith("m="):
            parts = line[2:].split()
            port = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
            current = {"kind": parts[0] if parts else "", "port": port,
                       "transport": parts[2] if len(parts) > 2 else "RTP/AVP",
                       "payloads": [int(p) for p in parts[3:] if p.isdigit()],
                       "rtpmap": {}, "crypto": [], "direction": None}
            sections.append(current)
        elif current is None:
            continue
        elif line.startswith("a=rtpmap:"):
            pt, _, encoding = line[9:].partition(" ")
            if pt.isdigit():
                current["rtpmap"][int(pt)] = encoding.strip()
        elif line.startswith("a=crypto:"):
            fields = line[9:].split()
            if len(fields) >= 2 and fields[0].isdigit():
                key = fields[2][len("inline:"):] if len(fields) > 2 and fields[2].startswith("inline:") else ""
                current["crypto"].append((int(fields[0]), fields[1], key))
        elif line[2:] in ("sendrecv", "sendonly", "recvonly", "inactive") and line.startswith("a="):
            current["direction"] = line[2:]
    return sections


def _pick_codec(section, codecs):
    """(payload type, encoding) of the first offered codec in codecs, or None."""
    for pt in section["payloads"]:
        encoding = section["rtpmap"].get(pt, "")
        name = encoding.split("/")[0]
        for codec in codecs:
            if codec not in ENCODINGS:
                continue
            if pt == STATIC_PAYLOADS.get(codec) or (pt >= 96 and name.lower() == codec.lower()):
                return pt, ENCODINGS[codec]
    return None


_MIRROR = {"sendonly": "recvonly", "recvonly": "sendonly", "sendrecv": "sendrecv", "inactive": "inactive"}


def _vp8_payload(section):
    return next((pt for pt in section["payloads"]
                 if section["rtpmap"].get(pt, "").split("/")[0].upper() == "VP8"), None)


GLINTOR_PAYLOAD = 125


def glintor_answer(section, server):
    """The answer lines of an offered screen-sharing (glintor) section: the data-protocol server that
    carries the screen streams (server: address, port, internal_port and, with a certificate, fingerprint
    and cname), the offer's direction mirrored."""
    lines = [f"m=glintor {server['port']} RTP/AVP {GLINTOR_PAYLOAD}",
             f"c=IN IP4 {server['address']}",
             f"a=rtpmap:{GLINTOR_PAYLOAD} GLINTOR/8000",
             f"a=intaddr:{server['address']}:{server['internal_port']}"]
    if server.get("fingerprint"):
        lines.append(f"a=crypto:1 SSL_CRT_SHA1 inline:{server['fingerprint']}")
        lines.append(f"a=crypto:2 SSL_CRT_CNAME inline:{server.get('cname') or 'localhost'}")
    lines.append("a=" + _MIRROR[section["direction"] or "sendrecv"])
    return lines


def answer_sdp(offer, connection_id, audio_address="127.0.0.1", audio_port=40000, codecs=DEFAULT_CODECS,
               answer_key=None, video_port=0, video_key=None, glintor=None):
    """The gateway's answer to an offer: audio (or no-voice) at audio_address:audio_port with an SDES key
    for the first offered suite; with a video_port, SRTP VP8 video there the same way (mirrored direction);
    with glintor (the data-protocol server, see glintor_answer) a screen-sharing section is answered with
    it; every other medium refused with port 0. answer_key (suite name, offered key text) gives the audio key's
    30 bytes, or None for a fresh random one; video_key (suite name, offered key text, offered direction)
    does the same for video."""
    out = [f"c=IN IP4 {audio_address}", f"i=connectionId:{connection_id}"]
    for section in parse_offer(offer):
        kind, transport = section["kind"], section["transport"]
        chosen = None
        if kind == "video" and video_port and section["port"] != 0 and transport == "RTP/SAVP":
            pt = _vp8_payload(section)
            suite = next(((tag, name, offered) for tag, name, offered in section["crypto"] if name in SUITES),
                         None)
            if pt is not None and suite is not None:
                raw = video_key(suite[1], suite[2], section["direction"]) if video_key is not None else None
                key = base64.b64encode(raw if raw is not None else secrets.token_bytes(30)).decode()
                out.append(f"m=video {video_port} {transport} {pt}")
                out.append(f"a=rtpmap:{pt} VP8/90000")
                out.append(f"a=crypto:{suite[0]} {suite[1]} inline:{key}")
                out.append("a=" + _MIRROR[section["direction"] or "sendrecv"])
                continue
        if kind == "glintor" and glintor and section["port"] != 0:
            out.extend(glintor_answer(section, glintor))
            continue
        if kind == "audio" and section["port"] != 0:
            if NO_VOICE in section["payloads"]:
                chosen = (NO_VOICE, "NOVOICE/8000")
            else:
                chosen = _pick_codec(section, codecs)
        if chosen is None:
            first = section["payloads"][0] if section["payloads"] else 0
            out.append(f"m={kind} 0 {transport} {first}")
            continue
        pt, encoding = chosen
        if pt == NO_VOICE:
            out.append(f"m=audio {audio_port} {transport} {pt}")
            out.append(f"a=rtpmap:{pt} {encoding}")
        else:
            te = next((p for p, e in section["rtpmap"].items() if e.lower().startswith("telephone-event")),
                      TELEPHONE_EVENT)
            out.append(f"m=audio {audio_port} {transport} {pt} {te}")
            out.append(f"a=rtpmap:{pt} {encoding}")
            out.append(f"a=rtpmap:{te} telephone-event/8000")
            out.append(f"a=fmtp:{te} 0-11")
        suite = next(((tag, name, offered) for tag, name, offered in section["crypto"] if name in SUITES), None)
        if suite is not None and transport == "RTP/SAVP":
            raw = answer_key(suite[1], suite[2]) if answer_key is not None else None
            key = base64.b64encode(raw if raw is not None else secrets.token_bytes(30)).decode()
            out.append(f"a=crypto:{suite[0]} {suite[1]} inline:{key}")
        if section["direction"]:
            out.append("a=" + _MIRROR[section["direction"]])
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------------------------------------------------
# Sessions


class Connection(wsxfl.Connection):
    def __init__(self, gateway, reader, writer, number):
        super().__init__(gateway, reader, writer, number)
        self.gateway = gateway

    def send(self, opcode, payload):
        if not self.gateway.withheld():
            super().send(opcode, payload)

    def send_text(self, text):
        log.debug("conn %d <- %s", self.number, mask(text))
        self.send(1, text.encode())


class Session:
    def __init__(self, gateway, sid, key, rtp_key):
        self.gateway = gateway
        self.sid = sid
        self.key = key
        self.rtp_key = rtp_key
        self.connection = None
        self.last_out = 0
        self.last_in = 0
        self.queue = []  # (id, text), oldest first, until acknowledged
        self.conference = None
        self.meeting = None  # what the conference bridge made of the number
        self.leg = None      # the session's leg in its conference while it takes part
        self.connection_id = 0
        self.hello = None
        self.invites = []
        self.invite_times = []  # monotonic seconds
        self.acks = 0  # explicit acks received
        self.answers = []
        self.rt_lines = []
        self.vqr = []
        self.chats = []
        self.responses = []
        self.dtmf = []
        self.stop_reason = None
        self.duplicates = 0
        # Why the session is over, once it is: LEFT (a goodbye) lets a rejoin take it over, LOST nothing.
        self.ended = None
        self.loss_timer = None  # running while the connection is broken

    def cancel_loss_timer(self):
        if self.loss_timer is not None:
            self.loss_timer.cancel()
            self.loss_timer = None

    def attach(self, connection, replace):
        old = self.connection
        if old is not None and old is not connection and not old.closed:
            if replace:
                old.send_text("<replaced/>")
            old.close()
        if replace:
            # A rejoin comes from a new client session that numbers its frames from 1 again.
            self.last_in = self.last_out = 0
            self.queue = []
        self.cancel_loss_timer()
        self.connection = connection
        connection.session = self
        for _, text in self.queue:
            connection.send_text(text)

    def send_commands(self, body):
        self.last_out += 1
        text = f'<frame id="{self.last_out}" ack="{self.last_in}">{body}</frame>'
        self.queue.append((self.last_out, text))
        if self.connection is not None and not self.connection.closed:
            self.connection.send_text(text)

    def on_ack(self, ack_id):
        self.queue = [(i, t) for i, t in self.queue if i > ack_id]

    def summary(self):
        hello = dict(self.hello or {})
        if "userToken" in hello:
            hello["userToken"] = "***"
        # The keys are the admin's to see (tests look for them in client logs), never the log's.
        return {"sid": self.sid, "key": str(self.key), "rtp_key": str(self.rtp_key), "connected": self.connection is not None and not self.connection.closed,
                "conference": self.conference, "connection_id": self.connection_id, "hello": hello,
                "conference_key": self.meeting.key if self.meeting is not None else None,
                "invites": self.invites, "invite_times": self.invite_times, "acks": self.acks,
                "answers": [mask(a) for a in self.answers],
                "responses": self.responses, "rt_lines": self.rt_lines, "vqr": self.vqr,
                "chats": self.chats, "dtmf": self.dtmf, "stop_reason": self.stop_reason,
                "last_in": self.last_in, "last_out": self.last_out,
                "unacked": [i for i, _ in self.queue], "duplicates": self.duplicates, "ended": self.ended}


class Gateway(wsxfl.Listener):
    connection_class = Connection
    log = log

    def __init__(self, media_address="127.0.0.1", media_port=40000, codecs=DEFAULT_CODECS,
                 session_timeout=SESSION_TIMEOUT):
        self.media_address = media_address
        self.media_port = media_port
        self.codecs = list(codecs)
        self.session_timeout = session_timeout
        # The media bridge that answered calls join as legs; None keeps the answers' keys to themselves.
        self.bridge = None
        # The bridge's video pair; None refuses video.
        self.video_bridge = None
        # The conference bridge that answered calls join; None answers every RT request with code 0.
        self.conference_bridge = None
        # The data-protocol server that screen-sharing sections are answered with (glintor_answer);
        # None refuses them.
        self.screen_server = None
        self.sbc_url = None
        self.gw_url = None
        self.stun = None  # "host:port" of the STUN reflector, named in welcomes
        self.reset()

    def reset(self):
        self._drop_sessions()
        self.sessions = {}
        self.conferences = {}  # conference -> callers numbered so far
        if getattr(self, "conference_bridge", None) is not None:
            self.conference_bridge.reset()
        self.upgrades = []
        self.connections = 0
        self.next_upgrade = None  # {"status": 302, "location": text or None}
        self.reject_invites = 0
        self.next_codes = []
        self.withhold_until = 0.0
        self.hold_invites = False
        self.held_invites = []  # (session, offer) not answered while invites are held, oldest first

    def withheld(self):
        return time.monotonic() < self.withhold_until

    def _session_id(self, sid):
        return int(sid)

    # --- listeners -----------------------------------------------------------------------------------

    def _connection_ended(self, conn, session):
        if conn.close_received:
            self.end_session(session, LEFT)
        else:
            self._connection_lost(session)

    async def _handshake(self, conn, secure):
        parts, headers = await wsxfl.read_head(conn.reader)
        if len(parts) != 3 or parts[0] != "GET":
            return self._refuse(conn, 400, "Bad Request")
        target = urllib.parse.urlsplit(parts[1])
        query = urllib.parse.parse_qs(target.query)
        match = PATH_RE.search(target.path)
        record = {"path": mask(target.path), "path_kind": None, "sid": None, "key_ok": None, "replace": query.get("mode") == ["replace"],
                  "secure": secure, "time": time.monotonic(), "status": None,
                  "user_agent": headers.get("user-agent", "")}
        self.upgrades.append(record)
        log.info("conn %d upgrade %s", conn.number, mask(parts[1]))
        if self.next_upgrade is not None:
            redirect, self.next_upgrade = self.next_upgrade, None
            record["status"] = redirect["status"]
            extra = f"Location: {redirect['location']}\r\n" if redirect.get("location") else ""
            return self._refuse(conn, redirect["status"], "Found", extra)
        key = headers.get("sec-websocket-key", "")
        if (headers.get("upgrade", "").lower() != "websocket" or not key
                or headers.get("sec-websocket-version") != "13" or match is None):
            record["status"] = 400
            return self._refuse(conn, 400, "Bad Request")
        if match.group(1) == "new":
            record["path_kind"] = "new"
            session = None
        else:
            record["path_kind"] = "resume"
            sid = int(match.group(1))
            record["sid"] = sid
            session = self.sessions.get(sid)
            if session is not None and session.ended and not (session.ended == LEFT and record["replace"]):
                session = None
            given = query.get("key", [""])[0]
            record["key_ok"] = session is not None and secrets.compare_digest(given, str(session.key))
            if not record["key_ok"]:
                record["status"] = 403
                log.info("conn %d refused: unknown session or wrong key", conn.number)
                return self._refuse(conn, 403, "Forbidden")
        record["status"] = 101
        wsxfl.accept_upgrade(conn.writer, wsxfl.Upgrade(parts[0], parts[1], headers))
        if session is not None:
            session.ended = None
            session.attach(conn, record["replace"])
        return True

    def _refuse(self, conn, status, reason, extra=""):
        # The connection closes after the answer, also on a redirect.
        wsxfl.refuse_upgrade(conn.writer, status, reason, extra)
        return False

    async def _frames(self, conn):
        async for text in wsxfl.text_frames(conn, MAX_PAYLOAD):
            log.debug("conn %d -> %s", conn.number, mask(text))
            try:
                root = ET.fromstring(text)
            except ET.ParseError as e:
                raise ProtocolError(f"malformed frame: {e}") from None
            self._on_root(conn, root)

    # --- XFL -----------------------------------------------------------------------------------------

    def _on_root(self, conn, root):
        if root.tag == "ack":
            ack_id = _uint(root, "lrfId")
            if conn.session is not None:
                conn.session.acks += 1
                conn.session.on_ack(ack_id)
                conn.send_text(f'<ack lrfId="{conn.session.last_in}" />')
            return
        if root.tag != "frame":
            log.info("conn %d: ignoring root element %s", conn.number, root.tag)
            return
        frame_id, ack_id = _uint(root, "id"), _uint(root, "ack")
        session = conn.session
        if frame_id or ack_id:
            if session is None:
                # Only a hello may open a session; its frame is numbered in the new session.
                if not len(root) or root[0].tag != "hello":
                    raise ProtocolError("a numbered frame before the hello")
                session = self._new_session(conn)
            session.on_ack(ack_id)
            if frame_id <= session.last_in:
                session.duplicates += 1
                return
            session.last_in = frame_id
        for command in root:
            self._on_command(conn, conn.session, command)

    def _new_session(self, conn):
        sid = secrets.randbelow(2**31 - 1) + 1
        while sid in self.sessions:
            sid = secrets.randbelow(2**31 - 1) + 1
        session = Session(self, sid, secrets.randbelow(2**32 - 1) + 1, secrets.randbelow(2**32 - 1) + 1)
        self.sessions[sid] = session
        session.attach(conn, False)
        return session

    # --- the end of sessions ----------------------------------------------------------------------------

    def _connection_lost(self, session):
        """The session's connection broke: the client may come back for it within the session time-out."""
        if session.ended:
            return
        session.cancel_loss_timer()
        session.loss_timer = asyncio.get_running_loop().call_later(self.session_timeout, self._expire, session)

    def _expire(self, session):
        session.loss_timer = None
        if session.connection is None or session.connection.closed:
            log.info("session %d: not resumed within %g s", session.sid, self.session_timeout)
            self.end_session(session, LOST)

    def end_session(self, session, reason):
        """The session is over: its leg leaves the conference (the others hear the drop) and it cannot be
        resumed; after a goodbye a rejoin may still take it over."""
        if session.ended:
            return
        session.ended = reason
        session.cancel_loss_timer()
        if self.conference_bridge is not None and session.leg is not None:
            outbox = Outbox()
            self.conference_bridge.leave(session, reason, outbox)
            outbox.flush()
        if self.bridge is not None:
            self.bridge.remove_leg(session.sid, session.rtp_key)
        if self.video_bridge is not None:
            self.video_bridge.remove_leg(session.sid, session.rtp_key)

    def _answer_invite(self, session, offer):
        """Answers an invite recorded for the session: 491 while invites are refused, 404 for a number
        without a softphone call, else 180 (the first offer only) and 200 with the answer."""
        if self.reject_invites:
            self.reject_invites -= 1
            session.send_commands('<response status="491"></response>')
            return
        if session.meeting is None and self.conference_bridge is not None:
            session.meeting = self.conference_bridge.meeting_for(session.conference or "", session.hello)
        if session.meeting is not None and session.meeting.not_found:
            log.info("session %s: no softphone call for %s", session.sid, session.conference)
            session.send_commands('<response status="404"></response>')
            return
        key = session.meeting.key if session.meeting is not None else conference_of(session.conference or "")
        if not session.connection_id:
            # Callers are numbered per conference: the number is the caller's session id there.
            number = self.conferences.get(key, 0) + 1
            self.conferences[key] = number
            session.connection_id = number
        answer_key = video_key = None
        if self.bridge is not None:
            def answer_key(suite, offered, session=session):
                return self.bridge.answer_key_for_call(session.sid, session.rtp_key, key, suite, offered)
        video_port = self.video_bridge.port if self.video_bridge is not None else 0
        if self.video_bridge is not None:
            def video_key(suite, offered, direction, session=session):
                return self.video_bridge.answer_key_for_video(session.sid, session.rtp_key, key, suite,
                                                              offered, session.connection_id, direction)
        codecs = self.codecs
        if session.meeting is not None and session.meeting.phone_call is not None:
            # A softphone call speaks the telephone network's codec, which its far party plays; the
            # offer's order would pick another, so PCMU alone when the offer has it.
            audio = [section for section in parse_offer(offer) if section["kind"] == "audio"]
            if any(_pick_codec(section, ["PCMU"]) for section in audio):
                codecs = ["PCMU"]
        answer = answer_sdp(offer, session.connection_id, self.media_address, self.media_port, codecs,
                            answer_key, video_port, video_key, self.screen_server)
        if key == ECHO_CONFERENCE and self.screen_server:
            # The echo number's test call names the data-protocol server itself as its screen-sharing
            # endpoint, which the client's network test reaches directly.
            server = self.screen_server
            answer = answer.replace("\n", f"\ni=mediaip:{server['address']}:{server['internal_port']}\n", 1)
        if self.video_bridge is not None and not has_video(answer):
            # The call's new media have no video: it is no longer a video leg (its keys stay with the
            # call, for video offered again).
            self.video_bridge.end_video(session.sid, session.rtp_key)
        session.answers.append(answer)
        if self.bridge is not None:
            event = re.search(r"a=rtpmap:(\d+) telephone-event/", answer)
            if event:
                self.bridge.set_event_type(session.sid, session.rtp_key, int(event.group(1)))
            voice = re.search(r"a=rtpmap:(\d+) opus/48000", answer)
            self.bridge.set_opus_type(session.sid, session.rtp_key, int(voice.group(1)) if voice else None)
        # Ringing belongs to the call's first offer only: a later offer (a change of media) is
        # answered at once, and the caller's call stays established.
        if len(session.answers) == 1:
            session.send_commands('<response status="180"></response>')
        session.send_commands(f'<response status="200">{escape(answer)}</response>')
        if self.conference_bridge is not None:
            outbox = Outbox()
            self.conference_bridge.on_answer(session, session.meeting, answer, outbox)
            outbox.flush()

    def _on_command(self, conn, session, cmd):
        if session is None:
            log.info("conn %d: %s outside a session ignored", conn.number, cmd.tag)
            return
        tag = cmd.tag
        if tag == "hello":
            if session.leg is not None and self.conference_bridge is not None:
                # A rejoin under the same session: the old leg leaves, the next answer joins afresh.
                outbox = Outbox()
                self.conference_bridge.leave(session, "Rejoined", outbox)
                outbox.flush()
            session.hello = dict(cmd.attrib)
            session.conference = cmd.get("toNumber", cmd.get("to", ""))
            attrs = (f'sid="{session.sid}" key="{session.key}" rtpKey="{session.rtp_key}" '
                     f'version="{WELCOME_VERSION}"')
            if self.sbc_url:
                attrs += f" sbcURL={quoteattr(self.sbc_url)}"
            if self.gw_url:
                attrs += f" gwURL={quoteattr(self.gw_url)}"
            if self.stun:
                attrs += f" stun={quoteattr(self.stun)}"
            session.send_commands(f"<welcome {attrs} />")
        elif tag == "invite":
            offer = cmd.text or ""
            session.invites.append(mask(offer))
            session.invite_times.append(time.monotonic())
            if self.hold_invites:
                log.info("session %s: invite held", session.sid)
                self.held_invites.append((session, offer))
                return
            self._answer_invite(session, offer)
        elif tag in ("response", "reInvite"):
            session.responses.append({"status": int(cmd.get("status", "0")), "sdp": mask(cmd.text or "")})
        elif tag == "message":
            self._on_rt(session, cmd.text or "")
        elif tag == "vqr":
            session.vqr.append(cmd.text or "")
        elif tag == "chatmsg":
            session.chats.append({"fromSID": cmd.get("fromSID", ""), "toSID": cmd.get("toSID", ""),
                                  "text": cmd.findtext("text", ""), "meta": cmd.findtext("meta", "")})
        elif tag == "stoped":
            session.stop_reason = cmd.get("reason", "")
            if self.conference_bridge is not None:
                outbox = Outbox()
                self.conference_bridge.leave(session, "Left the conference", outbox)
                outbox.flush()
        elif tag == "dtmf":
            session.dtmf.append(cmd.get("event", ""))
        else:
            log.info("conn %d: ignoring command %s", conn.number, tag)

    def _on_rt(self, session, text):
        outbox = Outbox()
        for line in text.replace("\r", "\n").split("\n"):
            tokens = split_rt(line)
            if not tokens:
                continue
            session.rt_lines.append(line.strip())
            if len(tokens) >= 2 and tokens[0] != "RESPONSE":
                # A scripted code makes the request fail before the conference sees it.
                code = self.next_codes.pop(0) if self.next_codes else 0
                if code or self.conference_bridge is None or not self.conference_bridge.command(session, tokens,
                                                                                                 outbox):
                    outbox.add(session, f"RESPONSE {tokens[1]} {code}")
        outbox.flush()

    # --- admin routes ---------------------------------------------------------------------------------

    def add_admin_routes(self, app):
        prefix = ADMIN_PREFIX + "sipgw/"
        app.router.add_get(prefix + "state", self._admin_state)
        app.router.add_post(prefix + "settings", self._admin_settings)
        app.router.add_post(prefix + "script", self._admin_script)
        app.router.add_post(prefix + "send", self._admin_send)
        app.router.add_post(prefix + "drop", self._admin_drop)
        app.router.add_post(prefix + "withhold", self._admin_withhold)
        app.router.add_post(prefix + "reset", self._admin_reset)

    async def _admin_state(self, request):
        return reply({"sessions": [s.summary() for s in self.sessions.values()],
                      "upgrades": self.upgrades, "connections": self.connections})

    async def _admin_settings(self, request):
        body = await read_json_body(request)
        if "codecs" in body:
            codecs = body["codecs"]
            if not isinstance(codecs, list) or any(c not in ENCODINGS for c in codecs):
                raise BadRequest("codecs: a list of " + ", ".join(ENCODINGS))
            self.codecs = codecs
        for name, attr in (("sbc_url", "sbc_url"), ("gw_url", "gw_url"), ("media_address", "media_address")):
            if name in body:
                setattr(self, attr, body[name])
        if "media_port" in body:
            self.media_port = int(body["media_port"])
        if "session_timeout" in body:
            timeout = body["session_timeout"]
            if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) or not 0 < timeout <= 3600:
                raise BadRequest("session_timeout: seconds, above 0 and at most 3600")
            self.session_timeout = float(timeout)
        return reply({})

    async def _admin_script(self, request):
        """What the gateway does next: {"upgrade": {"status": 302, "location": url or null}},
        {"reject_invites": n}, {"codes": [n, ...]} for the next RT requests, {"hold_invites": true} (invites
        are recorded but not answered) or false (the held ones are answered, in their order)."""
        body = await read_json_body(request)
        if "upgrade" in body:
            up = body["upgrade"]
            status = int(up.get("status", 302))
            if status not in (301, 302, 303, 307, 308):
                raise BadRequest("upgrade status must be a redirect")
            self.next_upgrade = {"status": status, "location": up.get("location")}
        if "reject_invites" in body:
            self.reject_invites = int(body["reject_invites"])
        if "codes" in body:
            self.next_codes = [int(c) for c in body["codes"]]
        if "hold_invites" in body:
            self.hold_invites = bool(body["hold_invites"])
            if not self.hold_invites:
                held, self.held_invites = self.held_invites, []
                for session, offer in held:
                    if not session.ended:
                        self._answer_invite(session, offer)
        return reply({})

    async def _admin_send(self, request):
        """{"kind": "rt", "text": ...} | "raw" with "text" | "redirect" with "url" | "replaced" |
        "stoped" with "reason";
        "sid" picks the session (default: the newest)."""
        body = await read_json_body(request)
        session = self.latest(body.get("sid"))
        if session is None:
            raise BadRequest("no such session")
        kind = body.get("kind")
        if kind == "rt":
            text = str(body.get("text", "PING"))
            # Both of the client's RT tokenisers must read our lines alike.
            if any(c in text for c in "\t'\\"):
                raise BadRequest("RT text never holds tabs, single quotes or backslashes")
            session.send_commands(f"<message>{escape(text)}</message>")
        elif kind == "stoped":
            session.send_commands(f"<stoped reason={quoteattr(str(body.get('reason', 'bye')))} />")
        elif kind == "raw":
            # Commands as given, malformed or not, in a numbered frame that is resent until acknowledged.
            session.send_commands(str(body.get("text", "")))
        elif kind in ("redirect", "replaced"):
            if session.connection is None or session.connection.closed:
                raise BadRequest("session not connected")
            text = (f"<redirect url={quoteattr(str(body.get('url', '')))} />" if kind == "redirect"
                    else "<replaced/>")
            session.connection.send_text(text)
        else:
            raise BadRequest("kind: rt, raw, stoped, redirect or replaced")
        return reply({})

    async def _admin_withhold(self, request):
        body = await read_json_body(request)
        self.withhold_until = time.monotonic() + float(body.get("seconds", 0))
        return reply({})

    async def _admin_reset(self, request):
        self.reset()
        return reply({})


def _uint(element, name):
    value = element.get(name)
    if value is None or not value.isdigit():
        raise ProtocolError(f"{element.tag}: attribute {name} missing or not a number")
    return int(value)


tls_context = wsxfl.tls_context
