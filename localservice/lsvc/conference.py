"""The conference bridge: the meeting server behind the SIP gateway.

Every answered call joins the conference of its number as a leg whose session id is the call's connection id.
The bridge speaks the real-time (RT) channel: text lines inside the gateway's <message> commands, a
notification name or "RESPONSE" first, then blank-separated tokens. It tells a joining leg about the
conference and everyone present, fans each change of a leg out to the legs that see it, answers the
attendee commands (mute, hold, drop, lobby) and tells the media bridge which legs' media may flow.

What a leg sees: itself always; a leg in the lobby, or one that still owes a protected meeting its password,
sees nobody else; the others see every leg that is not in the lobby (nor owes the password), and moderators
see the lobby too.
"""

import logging
import secrets
import time
import uuid
from xml.sax.saxutils import escape, quoteattr

from . import broadcasts, callcontrol, farparty, p2pbridge, proposals, subconf
from .faults import ADMIN_PREFIX
from .jsonreply import BadRequest, read_json_body, reply

log = logging.getLogger("localservice.conference")

VERSION = "4.0.188"
MODERATOR, SPEAKER = "Moderator", "Speaker"
POLICIES = ("False", "Strict", "Relaxed")
LOBBY_MODES = ("off", "wait", "reject", "team")
# Result codes of our answers: the client treats every one but 0 as a failure.
OK, BAD_REQUEST, NOT_ALLOWED = 0, 1, 2
MAX_RT_RECORD = 2000  # lines kept per leg for the admin view
INT32 = (-2**31, 2**31 - 1)

# Attribute values the bridge answers with; a meeting's settings replace the ones they name.
DEFAULT_ATTRIBUTES = {
    "call_announceparticipantcount": "off", "conference_entrytones": "on", "conference_exittones": "on",
    "call_jobcodeonenter": "off", "conference_recording": "off", "conference_subconf_policy": "h",
    "conference_chat_status": "on", "conference_show_attendees": "all", "conference_chat_policy": "hpl",
    "conference_video_policy": "hpl", "conference_ss_policy": "hp", "conference_mute_policy": "h",
    "conference_start_wait": "0", "conference_start_how": "first", "conference_stop_wait": "0",
    "conference_stop_how": "last", "conference_chat_message_private": "on",
    "conference_chat_message_public": "on", "conference_chat_message_host": "on", "conference_lobby": "off",
}
_FROM_SETTINGS = {  # attribute -> (meeting setting, {setting value: attribute value} or None to copy on/off)
    "call_announceparticipantcount": ("announce_caller_count", None),
    "conference_entrytones": ("entry_and_exit_tone", None),
    "conference_exittones": ("entry_and_exit_tone", None),
    "call_jobcodeonenter": ("ask_job_code", None),
    "conference_recording": ("conference_recording", {"auto": "auto", "on": "on", "manual": "off", "off": "off"}),
    "conference_chat_status": ("chat", None),
    "conference_chat_message_private": ("conference_chat_message_private", None),
    "conference_chat_message_public": ("conference_chat_message_public", None),
    "conference_chat_message_host": ("conference_chat_message_host", None),
}


def rt_text(value):
    """A text as one RT token that both of the client's tokenisers read alike: quotes, backslashes and
    control characters are taken out (the client never unescapes), and a text with blanks, or an empty one,
    is enclosed in double quotes."""
    text = "".join(" " if ord(c) < 32 or c == "\x7f" else c for c in str(value) if c not in "\"'\\").strip()
    return f'"{text}"' if not text or " " in text else text


def split_rt(line):
    """The tokens of an RT line as the meeting server reads a command: blanks cut outside quotes, a quote
    anywhere opens a section closed by the same quote, and one pair of enclosing quotes is taken off."""
    tokens, current, quote, started = [], [], None, False
    for c in line:
        if quote is None and c == " ":
            if started:
                tokens.append("".join(current))
                current, started = [], False
            continue
        started = True
        current.append(c)
        if quote is None and c in "\"'":
            quote = c
        elif quote is not None and c == quote:
            quote = None
    if started:
        tokens.append("".join(current))
    return [t[1:-1] if len(t) >= 2 and t[0] == t[-1] and t[0] in "\"'" else t for t in tokens]


def flag(value):
    return "True" if value else "False"


def _uint32(text):
    return int(text) if text.isdigit() and int(text) <= 0xFFFFFFFF else None


class Outbox:
    """What one event makes the gateway send: the RT lines for each session, one <message> per session, in
    the order the sessions were first named; then other commands (a call's end)."""

    def __init__(self):
        self.lines = {}
        self.after = []

    def add(self, session, line):
        self.lines.setdefault(session, []).append(line)
        leg = getattr(session, "leg", None)
        if leg is not None and len(leg.sent) < MAX_RT_RECORD:
            leg.sent.append(line)

    def then(self, session, body):
        self.after.append((session, body))

    def flush(self):
        for session, lines in self.lines.items():
            session.send_commands(f"<message>{escape(chr(10).join(lines))}</message>")
        for session, body in self.after:
            session.send_commands(body)
        self.lines, self.after = {}, []


class Meeting:
    """What a number to call names: the conference key, the meeting's account (None for a number no
    fixture meeting has) and whether the caller gave the host PIN."""

    def __init__(self, key, account, moderator, code):
        self.key = key
        self.account = account
        self.moderator = moderator
        self.code = code
        self.phone_call = None   # the softphone call whose conference this is
        self.not_found = False   # a softphone call's number without such a call


class Leg:
    def __init__(self, session, conference, sid, hello, account, role):
        self.session = session
        self.conference = conference
        self.sid = sid
        hello = hello or {}
        self.name = hello.get("userName", hello.get("fromName", ""))
        self.email = hello.get("userEmail", hello.get("fromNumber", ""))
        self.number = hello.get("userNumber", "")
        # A known user token names a signed-in user; guests join with none.
        sub_id = account["subscription"]["id"] if account else ""
        self.user_id = int(sub_id) if sub_id.isdigit() else 0
        self.role = role
        self.media = "none"
        self.self_policy = self.mute_policy = self.qa_policy = "False"
        self.held_self = self.held_moderator = self.held_group = False
        self.in_lobby = False
        # A protected meeting's leg without the host PIN waits for its password ("PASSWORD <code>").
        self.awaiting_password = False
        self.room = 0  # the breakout room, 0 the main room
        self.join_number = 0
        self.pin = str(100000 + secrets.randbelow(900000))
        self.welcomed = False
        # The call is recorded at this leg's request ("SPC-RECORDING True"), and its texts.
        self.spc_recording = False
        self.spc_texts = []
        self.ended = False
        self.end_reason = None
        self.sent = []

    @property
    def muted(self):
        return any(p != "False" for p in (self.self_policy, self.mute_policy, self.qa_policy))

    @property
    def held(self):
        return self.held_self or self.held_moderator or self.held_group

    def sees(self, other):
        if other is self:
            return True
        if self.in_lobby or self.awaiting_password or other.awaiting_password:
            return False
        return not other.in_lobby or self.role == MODERATOR

    def join_line(self):
        # Session id, media, connection kind, audio key, role, self-mute, mute and Q&A policies, muted, held by
        # self / moderator / group, video proposed (every leg may send video here), join number, identity,
        # calling number, name, two fields the client skips, user id, in lobby.
        tokens = ["NOTIFY-JOIN", self.sid, self.media, "Private", 0, self.role, self.self_policy, self.mute_policy,
                  self.qa_policy, flag(self.muted), flag(self.held_self), flag(self.held_moderator),
                  flag(self.held_group), "True", self.join_number, rt_text(self.email),
                  rt_text(self.email or self.number), rt_text(self.name), 0, 0, self.user_id, flag(self.in_lobby)]
        return " ".join(map(str, tokens))

    def mute_line(self):
        return f"NOTIFY-MUTE {self.self_policy} {self.mute_policy} {self.qa_policy} {flag(self.muted)} {self.sid}"

    def hold_line(self):
        return f"NOTIFY-HOLD {flag(self.held_self)} {flag(self.held_moderator)} {flag(self.held_group)} {self.sid}"

    def as_json(self):
        return {"sid": self.sid, "session": self.session.sid, "name": self.name, "email": self.email,
                "user_id": self.user_id, "role": self.role, "media": self.media, "muted": self.muted,
                "self_mute_policy": self.self_policy, "mute_policy": self.mute_policy,
                "held": {"self": self.held_self, "moderator": self.held_moderator, "group": self.held_group},
                "in_lobby": self.in_lobby, "awaiting_password": self.awaiting_password, "room": self.room,
                "join_number": self.join_number, "pin": self.pin,
                "spc_recording": self.spc_recording, "spc_texts": self.spc_texts,
                "ended": self.ended, "end_reason": self.end_reason, "rt_sent": self.sent}


ADMIN_SID_BASE = 1000  # session ids of the admin route's legs count from here (callers count from 1)
MAX_ADMIN_LEGS = 1000


class _SilentSession:
    """The gateway session of a leg the admin route adds: no client, no media; what it is sent is dropped
    (and kept in the leg's RT record)."""

    def __init__(self, sid):
        self.sid = f"admin-{sid}"
        self.rtp_key = 0
        self.connection_id = sid
        self.hello = {}
        self.leg = None

    def send_commands(self, body):
        pass


class _FarSession(_SilentSession):
    """The gateway session of a softphone call's far party: its media are the media bridge's tone leg."""

    def __init__(self, key, sid):
        super().__init__(sid)
        self.sid = f"far-{key}-{sid}"


class FarLeg(Leg):
    """A softphone call's far party: a number of the service's own, speaking through the media bridge."""

    def __init__(self, session, conference, sid, number, bridge):
        super().__init__(session, conference, sid, {"userName": number, "userNumber": number}, None, SPEAKER)
        self.media = "audio"
        self.bridge = bridge

    def as_json(self):
        tone = self.bridge.tones.get((self.session.sid, self.session.rtp_key)) if self.bridge is not None else None
        return dict(super().as_json(), far_party=tone.as_json() if tone is not None else None)


class Conference:
    def __init__(self, key, cid, meeting):
        self.key = key
        self.id = cid
        self.meeting = meeting
        code = meeting.code or key.split("_")[0]
        self.number = int(code) if code.isdigit() and len(code) <= 19 else cid
        self.created = int(time.time())
        self.guid = str(uuid.uuid4())  # names this run of the conference to the chat server's guests
        self.apply_settings()
        self.rooms = set()  # the open breakout rooms, 1 to 9
        self.timers = {}    # timer id -> subconf.Timer
        self.next_timer = 1
        self.next_admin_sid = ADMIN_SID_BASE
        self.presenter = None  # the sid of the leg that presents its screen
        self.proposals = {}    # target sid -> proposals.Proposal, the proposals not answered yet
        self.legs = {}      # sid -> Leg, in joining order
        self.ended = []     # legs that left, in leaving order
        self.joins = 0

    def apply_settings(self):
        """Takes the meeting's settings as its owner has them now (the lobby, tones, recording, chat...): at
        the conference's start, and again each time it starts anew, its last leg gone, so that a setting changed
        between two meetings holds in the next one."""
        settings = (self.meeting.account or {}).get("subscription", {}).get("audio_attrs", {})
        lobby = settings.get("conference_lobby", "off")
        self.lobby_mode = lobby if lobby in LOBBY_MODES else "off"
        self.attributes = dict(DEFAULT_ATTRIBUTES, conference_lobby=self.lobby_mode)
        for attribute, (setting, words) in _FROM_SETTINGS.items():
            value = settings.get(setting)
            if words is not None:
                value = words.get(value)
            elif value not in ("on", "off"):
                value = None
            if value is not None:
                self.attributes[attribute] = value
        self.attributes["conference_subconf_policy"] = subconf.policy_attribute(
            settings, self.attributes["conference_subconf_policy"])

    def legs_seeing(self, leg):
        return [other for other in self.legs.values() if other.sees(leg)]

    def find(self, sid):
        return self.legs.get(sid)

    def as_json(self):
        return {"key": self.key, "id": self.id, "number": self.number, "created": self.created, "guid": self.guid,
                "lobby_mode": self.lobby_mode, "presenter": self.presenter,
                "proposals": [p.as_json() for p in self.proposals.values()],
                "rooms": sorted(self.rooms),
                "attributes": dict(self.attributes),
                "p2p": {m: path.as_json() for m, path in getattr(self, "p2p", {}).items()},
                "legs": [leg.as_json() for leg in list(self.legs.values()) + self.ended]}


class ConferenceBridge(broadcasts.BroadcastCommands, subconf.SubconferenceCommands, p2pbridge.PeerToPeer,
                       callcontrol.CallControl, proposals.BroadcastProposals):
    def __init__(self, state=None, media=None, video=None, store=None):
        self.state = state
        self.media = media
        self.video = video
        self.store = store  # the web API's file store: the documents and media broadcast
        self.phone = None   # the phone service, whose calls have conferences of their own
        self.chat = None    # the chat server, which keeps each conference's chat
        self.broadcast_clock_held = False  # tests advance the players' clock themselves
        self.reset()

    def reset(self):
        self.reset_proposals()
        self.conferences = {}
        self.next_id = 1
        # The recording storage as "SPC-RECORDING True" finds it: None room, "WARNING" almost full,
        # "REJECT" full.
        self.spc_quota = None
        self.p2p_enabled = False
        # Guests that join under one of these names are met as that user (a user id), as a signed-in
        # user's leg is: the window tests give a second client an account's picture this way.
        self.guest_users = {}
        self.reset_call_control()

    # --- numbers and meetings -----------------------------------------------------------------------

    def resolve(self, number):
        """The meeting a number to call names. The number is the dial-in number, then "_"-separated options:
        the access code (digits) when the caller knows it, the host PIN for a moderator, the locale. A dial-in
        number that one fixture meeting owns names that meeting even without its access code."""
        parts = (number or "").split("_")
        phone, options = parts[0], parts[1:]
        code = options[0] if options and options[0].isdigit() else ""
        if code:
            options = options[1:]
        call = self.state.call_meeting_of(phone, code) if self.state is not None and code else None
        if call is not None:
            # A chat call's meeting: its token is the host PIN.
            moderator = any(secrets.compare_digest(call["token"].encode(), o.encode()) for o in options)
            return Meeting(f"{phone}_{code}", self.state.accounts.get(call["owner"]), moderator, code)
        account = None
        for candidate in (self.state.accounts.values() if self.state is not None else ()):
            sub = candidate["subscription"]
            numbers = [n.get("dial_in_number") for kind in ("toll_numbers", "toll_free_numbers")
                       for n in sub.get(kind, [])]
            if phone and phone in numbers and (not code or code == sub.get("access_code")):
                account = candidate
                break
            # An ad-hoc meeting: the owner's number with the access code of one of the owner's references.
            adhoc = {self.state.adhoc_access_codes.get(ref.get("subscription_id"))
                     for ref in candidate.get("ad_hoc_references", [])} - {None}
            if phone and phone in numbers and code and code in adhoc:
                account = candidate
                break
        if account is not None and not code:
            code = account["subscription"].get("access_code", "")
        pin = account["subscription"].get("subscriber_pin", "") if account is not None else ""
        moderator = bool(pin) and pin in options
        return Meeting(f"{phone}_{code}" if code else phone, account, moderator, code)

    def meeting_for(self, number, hello):
        """The meeting of a session's number: a softphone call's conference first, else resolve()."""
        return self.resolve_phone_call(number, hello) or self.resolve(number)

    def resolve_phone_call(self, number, hello):
        """A softphone call's session dials "<confDID>_<destination>_host" from a signed-in account (its
        hello's userToken): it joins the conference of that account's running call with that destination
        (an empty one: its one running call), as moderator and without a lobby. None for a number of another
        form; a meeting marked not_found when the account has no such call."""
        if self.phone is None:
            return None
        parts = (number or "").split("_")
        # After "host" come the caller's options: a moderator's (here empty) PIN, the locale.
        if len(parts) < 3 or parts[2] != "host":
            return None
        account = self._account_of_token((hello or {}).get("userToken", ""))
        if account is None or parts[0] != self.phone.conf_did_of(account):
            return None
        call = self.phone.running_call(account["subscription"]["id"], parts[1])
        if call is None:
            meeting = Meeting(number, None, False, "")
            meeting.not_found = True
            return meeting
        meeting = Meeting(f"spc_{call.conference_id}", None, True, "")
        meeting.phone_call = call.id
        return meeting

    # --- far parties --------------------------------------------------------------------------------

    def add_far_party(self, call_id, conference_id, number):
        """An established softphone call to or from one of the service's own numbers: its far party joins
        the call's conference (made now when the client's session has not joined yet) with audio, and the
        media bridge plays the number's tone there. Returns the leg (the one already there, if any)."""
        key = f"spc_{conference_id}"
        conference = self.conferences.get(key)
        if conference is None:
            meeting = Meeting(key, None, True, "")
            meeting.phone_call = call_id
            conference = Conference(key, self.next_id, meeting)
            self.next_id += 1
            self.conferences[key] = conference
        present = [leg for leg in conference.legs.values() if isinstance(leg, FarLeg)]
        if present:
            return present[0]
        conference.next_admin_sid += 1
        sid = conference.next_admin_sid
        session = _FarSession(key, sid)
        leg = FarLeg(session, conference, sid, number, self.media)
        conference.joins += 1
        leg.join_number = conference.joins
        conference.legs[sid] = leg
        session.leg = leg
        outbox = Outbox()
        for viewer in conference.legs_seeing(leg):
            if viewer is not leg:
                outbox.add(viewer.session, leg.join_line())
        outbox.flush()
        if self.media is not None:
            self.media.add_tone(session.sid, session.rtp_key, key, farparty.tone_of(number))
        self._flow(leg)
        log.info("conference %s: far party %s joins as leg %d", key, number, sid)
        return leg

    def remove_far_party(self, conference_id):
        """The call ended: its far party hangs up."""
        conference = self.conferences.get(f"spc_{conference_id}")
        if conference is None:
            return
        outbox = Outbox()
        for leg in [leg for leg in conference.legs.values() if isinstance(leg, FarLeg)]:
            self.leave(leg.session, "Left the conference", outbox)
        outbox.flush()

    def chat_guest(self, number, cid, sid, guid):
        """The name of the leg with that session id in the conference of that number, id and GUID; None when
        there is no such leg there."""
        for conference in self.conferences.values():
            if conference.number == number and conference.id == cid and secrets.compare_digest(
                    conference.guid.encode(), guid.encode()):
                leg = conference.legs.get(sid)
                return leg.name if leg is not None else None
        return None

    def _account_of_token(self, token):
        if not token or self.state is None:
            return None
        for account in self.state.accounts.values():
            ws_token = account["subscription"].get("ws_token")
            if ws_token and secrets.compare_digest(ws_token.encode(), token.encode()):
                return account
        return None

    # --- legs ---------------------------------------------------------------------------------------

    def _flow(self, leg):
        """Muted legs send no voice to the others (their video still flows); held legs and legs in the lobby
        neither send nor hear nor see."""
        closed = leg.held or leg.in_lobby or leg.awaiting_password or leg.ended
        if self.media is not None:
            self.media.set_flow(leg.session.sid, leg.session.rtp_key, send=not (closed or leg.muted),
                                receive=not closed)
        if self.video is not None:
            self.video.set_flow(leg.session.sid, leg.session.rtp_key, send=not closed, receive=not closed)

    def on_answer(self, session, meeting, answer, outbox):
        """A call was answered (200): the session joins its conference, or a joined leg's media changed."""
        media = media_of(answer)
        leg = getattr(session, "leg", None)
        if leg is not None:
            if leg.media != media:
                leg.media = media
                for viewer in leg.conference.legs_seeing(leg):
                    outbox.add(viewer.session, f"NOTIFY-SET_MEDIA {leg.sid} {media}")
                self._follow_presenter(leg, outbox)
                self._p2p_review(leg.conference, outbox)
            return
        conference = self.conferences.get(meeting.key)
        if conference is None:
            conference = Conference(meeting.key, self.next_id, meeting)
            self.next_id += 1
            self.conferences[meeting.key] = conference
        elif not conference.legs:
            conference.apply_settings()
        hello = session.hello or {}
        account = self._account_of_token(hello.get("userToken", ""))
        leg = Leg(session, conference, session.connection_id, hello, account,
                  MODERATOR if meeting.moderator else SPEAKER)
        if account is None and leg.name in self.guest_users:
            leg.user_id = self.guest_users[leg.name]
        leg.media = media
        conference.joins += 1
        leg.join_number = conference.joins
        leg.in_lobby = leg.role != MODERATOR and conference.lobby_mode != "off"
        leg.awaiting_password = leg.role != MODERATOR and bool(meeting_password(meeting.account))
        conference.legs[leg.sid] = leg
        session.leg = leg
        if leg.user_id and self.chat is not None:
            self.chat.conference_joined(conference.number, conference.id, leg.user_id)
        log.info("conference %s: leg %d joins%s", conference.key, leg.sid, " the lobby" if leg.in_lobby else "")
        outbox.add(session, f"NOTIFY-VERSION {VERSION}")
        outbox.add(session, f"NOTIFY-CONFERENCE {conference.number} {conference.id} False 0 False {conference.created}")
        for other in conference.legs.values():
            if other is not leg and leg.sees(other):
                outbox.add(session, other.join_line())
        outbox.add(session, leg.join_line())
        outbox.add(session, f"NOTIFY-PIN {leg.pin}")
        outbox.add(session, f"NOTIFY-GUID {conference.guid}")
        outbox.add(session, "NOTIFY-ENDOFJOINING")
        if leg.awaiting_password:
            outbox.add(session, "PASSWORD-REQUIRED")
        if not presents(leg.media):
            self._tell_presenter(leg, outbox)
        for viewer in conference.legs_seeing(leg):
            if viewer is not leg:
                outbox.add(viewer.session, leg.join_line())
        self._flow(leg)
        self._follow_presenter(leg, outbox)
        if leg.in_lobby and conference.lobby_mode == "reject" and not leg.awaiting_password:
            self._lobby_reject(leg, outbox)
        self._p2p_review(conference, outbox)

    def leave(self, session, reason, outbox, tell_self=False, end_call=False):
        """The session's leg leaves its conference: the legs that saw it hear NOTIFY-DROP. tell_self: the leg
        hears it too; end_call: the gateway then ends the leg's call."""
        leg = getattr(session, "leg", None)
        if leg is None:
            return None
        conference = leg.conference
        viewers = conference.legs_seeing(leg)
        line = f"NOTIFY-DROP {leg.sid} 0 {rt_text(reason)}"
        for viewer in viewers:
            if viewer is not leg or tell_self:
                outbox.add(viewer.session, line)
        conference.legs.pop(leg.sid, None)
        if conference.presenter == leg.sid:
            conference.presenter = None
        self.proposal_target_left(conference, leg.sid, outbox)
        leg.ended = True
        leg.end_reason = reason
        conference.ended.append(leg)
        session.leg = None
        if self.media is not None:
            self.media.remove_leg(session.sid, session.rtp_key)
        if self.video is not None:
            self.video.remove_leg(session.sid, session.rtp_key)
        if end_call:
            outbox.then(session, f"<stoped reason={quoteattr(reason)} />")
        self._p2p_review(conference, outbox)
        log.info("conference %s: leg %d leaves (%s)", conference.key, leg.sid, reason)
        return leg

    def _follow_presenter(self, leg, outbox):
        """A leg that starts presenting replaces the conference's presenter, and everyone hears of it; one
        that stops presenting leaves the conference without one."""
        conference = leg.conference
        if presents(leg.media):
            if conference.presenter == leg.sid:
                return
            conference.presenter = leg.sid
            self.proposal_answered(conference, leg.sid)
            log.info("conference %s: leg %d presents", conference.key, leg.sid)
            for other in conference.legs.values():
                outbox.add(other.session, f"NOTIFY-BROADCAST-START {leg.sid} screensharing")
        elif conference.presenter == leg.sid:
            conference.presenter = None

    def _tell_presenter(self, leg, outbox):
        """A leg that comes to see the conference while someone presents hears of that broadcast as those
        present at its start did: the join lines alone do not start a watcher."""
        presenter = leg.conference.legs.get(leg.conference.presenter)
        if presenter is not None and presenter is not leg and leg.sees(presenter):
            outbox.add(leg.session, f"NOTIFY-BROADCAST-START {presenter.sid} screensharing")

    def _cmd_attribute_set(self, leg, args, outbox, dry_run):
        # ATTRIBUTE-SET <name> <value...>: moderators only, known attributes only; everyone hears the value.
        if len(args) < 2 or args[0] not in leg.conference.attributes:
            return BAD_REQUEST
        if leg.role != MODERATOR:
            return NOT_ALLOWED
        if dry_run or args[0] == "conference_lobby":
            # The lobby changes through LOBBY-MODE; its attribute is only acknowledged here.
            return OK
        name, value = args[0], " ".join(args[1:])
        leg.conference.attributes[name] = value
        line = "NOTIFY-CONFERENCE-ATTRIBUTES " + rt_text(f"{name}={value}")
        for other in leg.conference.legs.values():
            outbox.add(other.session, line)
        return OK

    def _fan_out(self, leg, line, outbox):
        for viewer in leg.conference.legs_seeing(leg):
            outbox.add(viewer.session, line)

    def _set_mute(self, leg, outbox, self_policy=None, mute_policy=None):
        if self_policy is not None:
            leg.self_policy = self_policy
        if mute_policy is not None:
            leg.mute_policy = mute_policy
        self._fan_out(leg, leg.mute_line(), outbox)
        self._flow(leg)

    def _set_hold(self, leg, outbox, by_self=None, by_moderator=None, by_group=None):
        for name, value in (("held_self", by_self), ("held_moderator", by_moderator), ("held_group", by_group)):
            if value is not None:
                setattr(leg, name, value)
        self._fan_out(leg, leg.hold_line(), outbox)
        self._flow(leg)

    def _meet_newly_seen(self, leg, before, outbox):
        """Those who did not see the leg before meet it now; it meets everyone it now sees."""
        conference = leg.conference
        for viewer in conference.legs_seeing(leg):
            if viewer not in before:
                outbox.add(viewer.session, leg.join_line())
        for other in conference.legs.values():
            if other is not leg and leg.sees(other):
                outbox.add(leg.session, other.join_line())
        self._tell_presenter(leg, outbox)
        self._flow(leg)

    def _cmd_password(self, leg, args, outbox, dry_run):
        """The password of a protected meeting: the right one lets the leg in (or into the lobby); a wrong
        one, or one the leg does not owe, is refused."""
        password = meeting_password(leg.conference.meeting.account)
        given = " ".join(args)
        if not leg.awaiting_password or not secrets.compare_digest(given.encode(), password.encode()):
            return NOT_ALLOWED
        if not dry_run:
            before = set(leg.conference.legs_seeing(leg))
            leg.awaiting_password = False
            log.info("conference %s: leg %d gave the password", leg.conference.key, leg.sid)
            self._meet_newly_seen(leg, before, outbox)
            if leg.in_lobby and leg.conference.lobby_mode == "reject":
                self._lobby_reject(leg, outbox)
        return OK

    def _lobby_admit(self, leg, outbox):
        conference = leg.conference
        before = set(conference.legs_seeing(leg))
        leg.in_lobby = False
        self._fan_out(leg, f"NOTIFY-LOBBY-ADMIT {leg.sid}", outbox)
        self._meet_newly_seen(leg, before, outbox)

    def _lobby_reject(self, leg, outbox):
        self._fan_out(leg, f"NOTIFY-LOBBY-REJECT {leg.sid}", outbox)
        self.leave(leg.session, "Rejected from the lobby", outbox)

    # Why every leg's session ends when a moderator ends the conference for all (CONF-DROP): the reason the
    # client recognises as its host's doing.
    ENDED_BY_MODERATOR = "Conference dropped by moderator"

    def _end_conference(self, conference, outbox, reason=ENDED_BY_MODERATOR):
        self.drop_proposals(conference)
        for leg in list(conference.legs.values()):
            outbox.add(leg.session, f"NOTIFY-TERMINATION {leg.sid} {rt_text(reason)}")
        for leg in list(conference.legs.values()):
            leg.session.leg = None
            conference.legs.pop(leg.sid)
            leg.ended = True
            leg.end_reason = reason
            conference.ended.append(leg)
            if self.media is not None:
                self.media.remove_leg(leg.session.sid, leg.session.rtp_key)
            if self.video is not None:
                self.video.remove_leg(leg.session.sid, leg.session.rtp_key)
            outbox.then(leg.session, '<stoped reason="conference ended" />')
        if self.chat is not None:
            self.chat.conference_ended(conference.number, conference.id)
        log.info("conference %s ended", conference.key)

    # --- commands -----------------------------------------------------------------------------------

    def command(self, session, tokens, outbox):
        """Handles one RT command line of a leg; False for a command the bridge leaves to the gateway's
        plain answer. The answer (RESPONSE) comes first, the notifications after it."""
        leg = getattr(session, "leg", None)
        handler = _COMMANDS.get(tokens[0])
        if leg is None or handler is None:
            return False
        request = tokens[1]
        code = handler(self, leg, tokens[2:], outbox, dry_run=True)
        # A handler may answer a text beside its code.
        code, text = code if isinstance(code, tuple) else (code, "")
        outbox.add(session, f"RESPONSE {request} {code}" + (f" {rt_text(text)}" if text else ""))
        if code == OK:
            handler(self, leg, tokens[2:], outbox, dry_run=False)
            if leg.conference.legs.get(leg.sid) is leg:
                self._p2p_review(leg.conference, outbox)
        return True

    def _cmd_spc_recording(self, leg, args, outbox, dry_run):
        """SPC-RECORDING True [call id ["number" ["name"]]] | False: the call's recording at this leg's
        request; every leg hears NOTIFY-SPC-RECORDING <sid> True|False. A full storage refuses a start with
        NOTIFY-SPC-RECORDING-QUOTA REJECT to the asking leg, an almost full one warns it after the start."""
        if not args or args[0] not in ("True", "False"):
            return BAD_REQUEST
        if dry_run:
            return OK
        on = args[0] == "True"
        if on and self.spc_quota == "REJECT":
            outbox.add(leg.session, "NOTIFY-SPC-RECORDING-QUOTA REJECT")
            return OK
        leg.spc_recording = on
        if on:
            leg.spc_texts = list(args[1:])
            if self.phone is not None and leg.conference.meeting.phone_call is not None:
                self.phone.mark_recorded(leg.conference.meeting.phone_call)
        for other in leg.conference.legs.values():
            outbox.add(other.session, f"NOTIFY-SPC-RECORDING {leg.sid} {args[0]}")
        if on and self.spc_quota == "WARNING":
            outbox.add(leg.session, "NOTIFY-SPC-RECORDING-QUOTA WARNING")
        return OK

    def _target(self, leg, text):
        sid = _uint32(text)
        return leg.conference.find(sid) if sid else None

    def _cmd_attribute_get(self, leg, args, outbox, dry_run):
        if dry_run:
            return OK
        names = [n for n in (args[0].split(",") if args else []) if n]
        known = [f"{n}={leg.conference.attributes[n]}" for n in names if n in leg.conference.attributes]
        if known:
            outbox.add(leg.session, "NOTIFY-CONFERENCE-ATTRIBUTES " + rt_text(",".join(known)))
        if not leg.welcomed:
            leg.welcomed = True
            outbox.add(leg.session, "NOTIFY-ENDOFWELCOME")
        return OK

    def _cmd_mute(self, leg, args, outbox, dry_run):
        if len(args) < 2 or args[0] not in POLICIES:
            return BAD_REQUEST
        target = self._target(leg, args[1])
        if target is None:
            return BAD_REQUEST
        if leg.role != MODERATOR:
            return NOT_ALLOWED
        if not dry_run:
            self._set_mute(target, outbox, mute_policy=args[0])
        return OK

    def _cmd_mute_self(self, leg, args, outbox, dry_run):
        if len(args) < 2 or args[0] not in POLICIES or _uint32(args[1]) is None:
            return BAD_REQUEST
        if _uint32(args[1]) != leg.sid:
            return NOT_ALLOWED
        # A strict mute by a moderator is lifted only by a moderator; a relaxed one by the leg as well.
        if args[0] == "False" and leg.mute_policy == "Strict":
            return NOT_ALLOWED
        if not dry_run:
            self._set_mute(leg, outbox, self_policy=args[0],
                           mute_policy="False" if args[0] == "False" else None)
        return OK

    def _group(self, leg, word):
        members = [other for other in leg.conference.legs.values() if other is not leg]
        if word == MODERATOR:
            return [m for m in members if m.role == MODERATOR]
        if word == SPEAKER:
            return [m for m in members if m.role != MODERATOR]
        return []

    def _cmd_mute_group(self, leg, args, outbox, dry_run):
        if len(args) < 2 or args[0] not in POLICIES:
            return BAD_REQUEST
        if leg.role != MODERATOR:
            return NOT_ALLOWED
        if not dry_run:
            for member in self._group(leg, args[1]):
                self._set_mute(member, outbox, mute_policy=args[0])
        return OK

    def _cmd_hold(self, leg, args, outbox, dry_run):
        if len(args) < 2 or args[0] not in ("True", "False"):
            return BAD_REQUEST
        target = self._target(leg, args[1])
        if target is None:
            return BAD_REQUEST
        if leg.role != MODERATOR:
            return NOT_ALLOWED
        if not dry_run:
            self._set_hold(target, outbox, by_moderator=args[0] == "True")
        return OK

    def _cmd_hold_self(self, leg, args, outbox, dry_run):
        if len(args) < 2 or args[0] not in ("True", "False") or _uint32(args[1]) is None:
            return BAD_REQUEST
        if _uint32(args[1]) != leg.sid:
            return NOT_ALLOWED
        if not dry_run:
            self._set_hold(leg, outbox, by_self=args[0] == "True")
        return OK

    def _cmd_hold_group(self, leg, args, outbox, dry_run):
        if len(args) < 2 or args[0] not in ("True", "False"):
            return BAD_REQUEST
        if leg.role != MODERATOR:
            return NOT_ALLOWED
        if not dry_run:
            for member in self._group(leg, args[1]):
                self._set_hold(member, outbox, by_group=args[0] == "True")
        return OK

    def _cmd_drop(self, leg, args, outbox, dry_run):
        target = self._target(leg, args[0]) if args else None
        if target is None:
            return BAD_REQUEST
        if target is not leg and leg.role != MODERATOR:
            return NOT_ALLOWED
        if not dry_run:
            if target is leg:
                # Leaving with a grouped connection: the client ends its call once it hears the drop.
                self.leave(leg.session, "Left the conference", outbox, tell_self=True)
            else:
                self.leave(target.session, "Dropped by a moderator", outbox, tell_self=True, end_call=True)
        return OK

    def _cmd_conf_drop(self, leg, args, outbox, dry_run):
        if leg.role != MODERATOR:
            return NOT_ALLOWED
        if not dry_run:
            self._end_conference(leg.conference, outbox)
        return OK

    def _cmd_lobby(self, leg, args, outbox, dry_run, admit):
        target = self._target(leg, args[0]) if args else None
        if target is None or not target.in_lobby:
            return BAD_REQUEST
        if leg.role != MODERATOR:
            return NOT_ALLOWED
        if not dry_run:
            (self._lobby_admit if admit else self._lobby_reject)(target, outbox)
        return OK

    def _cmd_lobby_mode(self, leg, args, outbox, dry_run):
        if not args or args[0] not in LOBBY_MODES:
            return BAD_REQUEST
        if leg.role != MODERATOR:
            return NOT_ALLOWED
        if not dry_run:
            self.set_lobby_mode(leg.conference, args[0], outbox)
        return OK

    def set_lobby_mode(self, conference, mode, outbox):
        conference.lobby_mode = mode
        conference.attributes["conference_lobby"] = mode
        for leg in conference.legs.values():
            outbox.add(leg.session, f"NOTIFY-LOBBY-MODE {mode}")
        if mode == "off":
            for leg in [leg for leg in conference.legs.values() if leg.in_lobby]:
                self._lobby_admit(leg, outbox)

    # --- test controls ------------------------------------------------------------------------------

    def add_admin_routes(self, app):
        prefix = ADMIN_PREFIX + "conference/"
        app.router.add_get(prefix + "state", self._admin_state)
        app.router.add_post(prefix + "mute", self._admin_mute)
        app.router.add_post(prefix + "drop", self._admin_drop)
        app.router.add_post(prefix + "admit", self._admin_admit)
        app.router.add_post(prefix + "reject", self._admin_reject)
        app.router.add_post(prefix + "rt", self._admin_rt)
        app.router.add_post(prefix + "timelimit", self._admin_timelimit)
        app.router.add_post(prefix + "spc_recording", self._admin_spc_recording)
        app.router.add_post(prefix + "broadcast_clock", self._admin_broadcast_clock)
        app.router.add_post(prefix + "legs", self._admin_legs)
        app.router.add_post(prefix + "guest_user", self._admin_guest_user)
        self.add_subconference_routes(app)
        self.add_p2p_routes(app)
        self.add_proposal_routes(app)
        app.router.add_post(prefix + "recording", self._admin_recording)
        app.router.add_post(prefix + "dialout", self._admin_dialout)

    def _conference_of(self, body):
        key = body.get("conference")
        if key is not None:
            if not isinstance(key, str) or key not in self.conferences:
                raise BadRequest('"conference": no such conference')
            return self.conferences[key]
        if len(self.conferences) != 1:
            raise BadRequest('"conference" is needed: there is not exactly one conference')
        return next(iter(self.conferences.values()))

    def _leg_of(self, body):
        """The present leg named by "sid", within "conference" when given (else the only conference holding
        that session id)."""
        sid = body.get("sid")
        if isinstance(sid, bool) or not isinstance(sid, int):
            raise BadRequest('"sid" must be a session id')
        if body.get("conference") is not None:
            found = [self._conference_of(body).find(sid)]
        else:
            found = [c.find(sid) for c in self.conferences.values()]
        found = [leg for leg in found if leg is not None]
        if len(found) != 1:
            raise BadRequest(f'"sid" {sid}: no such leg' if not found else '"conference" is needed: sid is ambiguous')
        return found[0]

    async def _admin_state(self, request):
        return reply({"version": VERSION, "conferences": [c.as_json() for c in self.conferences.values()]})

    async def _admin_mute(self, request):
        """{"sid", "conference"?, "muted": bool | "policy": "Strict"|"Relaxed"|"False"}: as a moderator's MUTE."""
        body = await read_json_body(request)
        leg = self._leg_of(body)
        if "policy" in body:
            policy = body["policy"]
        elif isinstance(body.get("muted"), bool):
            policy = "Strict" if body["muted"] else "False"
        else:
            policy = None
        if policy not in POLICIES:
            raise BadRequest('"muted" (true or false) or "policy" (False, Strict or Relaxed) is needed')
        outbox = Outbox()
        self._set_mute(leg, outbox, mute_policy=policy)
        outbox.flush()
        return reply(leg.as_json())

    async def _admin_drop(self, request):
        body = await read_json_body(request)
        leg = self._leg_of(body)
        outbox = Outbox()
        self.leave(leg.session, "Dropped by a moderator", outbox, tell_self=True, end_call=True)
        outbox.flush()
        return reply(leg.as_json())

    async def _admin_lobby(self, request, admit):
        body = await read_json_body(request)
        leg = self._leg_of(body)
        if not leg.in_lobby:
            raise BadRequest(f"leg {leg.sid} is not in the lobby")
        outbox = Outbox()
        (self._lobby_admit if admit else self._lobby_reject)(leg, outbox)
        outbox.flush()
        return reply(leg.as_json())

    async def _admin_admit(self, request):
        return await self._admin_lobby(request, True)

    async def _admin_reject(self, request):
        return await self._admin_lobby(request, False)

    async def _admin_rt(self, request):
        """{"text", "sid"?, "conference"?}: the RT text to one leg, or to every leg of the conference."""
        body = await read_json_body(request)
        text = body.get("text")
        if not isinstance(text, str) or not text.strip():
            raise BadRequest('"text" must be a non-empty RT text')
        # Both of the client's RT tokenisers must read our lines alike.
        if any(c in text for c in "\t'\\"):
            raise BadRequest("RT text never holds tabs, single quotes or backslashes")
        legs = [self._leg_of(body)] if "sid" in body else list(self._conference_of(body).legs.values())
        outbox = Outbox()
        for leg in legs:
            for line in text.replace("\r", "\n").split("\n"):
                if line.strip():
                    outbox.add(leg.session, line)
        outbox.flush()
        return reply({"legs": [leg.sid for leg in legs]})

    async def _admin_spc_recording(self, request):
        """{"quota": null | "WARNING" | "REJECT"}: how the recording storage answers the next starts."""
        body = await read_json_body(request)
        quota = body.get("quota")
        if quota not in (None, "WARNING", "REJECT"):
            raise BadRequest('"quota" must be null, "WARNING" or "REJECT"')
        self.spc_quota = quota
        return reply({"quota": quota})
    async def _admin_guest_user(self, request):
        """{"name": text, "user_id": int}: a guest that joins under that name from now on is met with that user
        id (0 forgets the name); the legs present stay as they are."""
        body = await read_json_body(request)
        name, user_id = body.get("name"), body.get("user_id")
        if not isinstance(name, str) or not name.strip():
            raise BadRequest('"name" must be a non-empty name')
        if not isinstance(user_id, int) or isinstance(user_id, bool) or not 0 <= user_id < 1 << 63:
            raise BadRequest('"user_id" must be a user id or 0')
        if user_id:
            self.guest_users[name] = user_id
        else:
            self.guest_users.pop(name, None)
        return reply({"guest_users": dict(self.guest_users)})

    async def _admin_legs(self, request):
        """{"names": [...], "lobby"?: bool, "conference"?, "number"?, "user_ids"?: [...]}: legs without media or
        a client join the conference (with "number", that number's, opened when it is not running), in the lobby
        or not, and are met as any joining leg; their session ids count from 1001. "user_ids" gives each leg
        an account (0 for none), which joins the conference's chat."""
        body = await read_json_body(request)
        names = body.get("names")
        if not isinstance(names, list) or not 1 <= len(names) <= MAX_ADMIN_LEGS or \
                not all(isinstance(n, str) and n.strip() for n in names):
            raise BadRequest(f'"names" must list 1 to {MAX_ADMIN_LEGS} non-empty names')
        lobby = body.get("lobby", False)
        if not isinstance(lobby, bool):
            raise BadRequest('"lobby" must be true or false')
        user_ids = body.get("user_ids", [0] * len(names))
        if not isinstance(user_ids, list) or len(user_ids) != len(names) or \
                not all(isinstance(u, int) and not isinstance(u, bool) and 0 <= u < 1 << 63 for u in user_ids):
            raise BadRequest('"user_ids" must give each name a user id or 0')
        number = body.get("number")
        if number is not None:
            if not isinstance(number, str) or not number:
                raise BadRequest('"number" must be a number to call')
            meeting = self.resolve(number)
            conference = self.conferences.get(meeting.key)
            if conference is None:
                conference = Conference(meeting.key, self.next_id, meeting)
                self.next_id += 1
                self.conferences[meeting.key] = conference
        else:
            conference = self._conference_of(body)
        outbox = Outbox()
        added = []
        for name in names:
            conference.next_admin_sid += 1
            session = _SilentSession(conference.next_admin_sid)
            leg = Leg(session, conference, conference.next_admin_sid, {"userName": name}, None, SPEAKER)
            leg.user_id = user_ids[len(added)]
            conference.joins += 1
            leg.join_number = conference.joins
            leg.in_lobby = lobby
            conference.legs[leg.sid] = leg
            session.leg = leg
            if leg.user_id and self.chat is not None:
                self.chat.conference_joined(conference.number, conference.id, leg.user_id)
            for viewer in conference.legs_seeing(leg):
                if viewer is not leg:
                    outbox.add(viewer.session, leg.join_line())
            self._flow(leg)
            added.append(leg.sid)
        outbox.flush()
        log.info("conference %s: %d legs added by the admin route", conference.key, len(added))
        return reply({"legs": added})

    async def _admin_timelimit(self, request):
        """{"first", "second", "conference"?}: NOTIFY-TIMELIMIT to every leg of the conference."""
        body = await read_json_body(request)
        values = []
        for name in ("first", "second"):
            value = body.get(name)
            if isinstance(value, bool) or not isinstance(value, int) or not INT32[0] <= value <= INT32[1]:
                raise BadRequest(f'"{name}" must be a signed 32-bit number')
            values.append(value)
        conference = self._conference_of(body)
        outbox = Outbox()
        for leg in conference.legs.values():
            outbox.add(leg.session, f"NOTIFY-TIMELIMIT {values[0]} {values[1]}")
        outbox.flush()
        return reply({"legs": list(conference.legs)})


_COMMANDS = {
    "ATTRIBUTE-GET": ConferenceBridge._cmd_attribute_get,
    "ATTRIBUTE-SET": ConferenceBridge._cmd_attribute_set,
    "MUTE": ConferenceBridge._cmd_mute,
    "MUTE-SELF": ConferenceBridge._cmd_mute_self,
    "MUTE-GROUP": ConferenceBridge._cmd_mute_group,
    "HOLD": ConferenceBridge._cmd_hold,
    "HOLD-SELF": ConferenceBridge._cmd_hold_self,
    "HOLD-GROUP": ConferenceBridge._cmd_hold_group,
    "DROP": ConferenceBridge._cmd_drop,
    "CONF-DROP": ConferenceBridge._cmd_conf_drop,
    "LOBBY-ADMIT": lambda self, *a, **kw: self._cmd_lobby(*a, **kw, admit=True),
    "LOBBY-REJECT": lambda self, *a, **kw: self._cmd_lobby(*a, **kw, admit=False),
    "LOBBY-MODE": ConferenceBridge._cmd_lobby_mode,
    "PASSWORD": ConferenceBridge._cmd_password,
    "SPC-RECORDING": ConferenceBridge._cmd_spc_recording,
}
_COMMANDS.update(broadcasts.BroadcastCommands.COMMANDS)
_COMMANDS.update(subconf.SubconferenceCommands.COMMANDS)
_COMMANDS.update(p2pbridge.PeerToPeer.COMMANDS)
_COMMANDS.update(callcontrol.CallControl.COMMANDS)
_COMMANDS.update(proposals.BroadcastProposals.COMMANDS)


def meeting_password(account):
    """The password a meeting's joiners owe: its subscription's "resource_password" when its
    "resource_password_scope" holds "meeting"; empty for an open meeting."""
    sub = (account or {}).get("subscription", {})
    return sub.get("resource_password", "") if "meeting" in sub.get("resource_password_scope", []) else ""


def video_of(answer):
    """The answer's video as the NOTIFY lines name it: "video:p" when the caller sends video (the answer
    takes it: recvonly or sendrecv), "video" when it only receives, None without video."""
    return _sending_or_receiving(answer, "video", "video")


def _sending_or_receiving(answer, kind, name):
    """name + ":p" when the answer takes the caller's medium of that kind (its section recvonly or
    sendrecv), name when it only sends it (sendonly or inactive), None when the medium is refused or absent."""
    found = None
    inside = False
    for raw in answer.replace("\r", "\n").split("\n"):
        line = raw.strip()
        if line.startswith("m="):
            parts = line[2:].split()
            inside = len(parts) >= 2 and parts[0] == kind and parts[1] != "0"
            if inside:
                found = name + ":p"
        elif inside and line in ("a=sendonly", "a=inactive"):
            found = name
    return found


def has_video(answer):
    return video_of(answer) is not None


def media_of(answer):
    """The media token of a leg's NOTIFY-JOIN and NOTIFY-SET_MEDIA: "audio" or "none", then the video,
    then the screen sharing."""
    video = video_of(answer)
    audio = "audio" if has_audio(answer) else "none"
    if video is None:
        media = audio
    else:
        media = video if audio == "none" else f"{audio},{video}"
    screen = screen_of(answer)
    if screen is None:
        return media
    return screen if media == "none" else f"{media},{screen}"


def screen_of(answer):
    """The answer's screen sharing as the NOTIFY lines name it: "screensharing:p" when the caller presents
    (its glintor section sendrecv or sendonly: the answer's recvonly or sendrecv), "screensharing" when it
    only watches (the answer's sendonly), None without a glintor section."""
    return _sending_or_receiving(answer, "glintor", "screensharing")


def presents(media):
    return "screensharing:p" in media.split(",")


def has_audio(answer):
    """Whether an SDP answer gives the call audio: an audio section with a port whose codec is not
    no-voice (22)."""
    for raw in answer.replace("\r", "\n").split("\n"):
        parts = raw.strip()[2:].split() if raw.strip().startswith("m=") else []
        if len(parts) >= 4 and parts[0] == "audio" and parts[1] != "0" and parts[3] != "22":
            return True
    return False
