"""What the conference bridge keeps: the meeting a number names, the legs (a caller's, one the admin route
adds, a softphone call's far party) and the conferences with their settings."""

import secrets
import time
import uuid

from . import subconf
from .rtwire import MODERATOR, SPEAKER, flag, rt_text

LOBBY_MODES = ("off", "wait", "reject", "team")
# The join line's word of a telephone line (the client takes any word but "Private" and "Private-ASD" so).
PHONE_LINE = "PSTN"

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
        # The line's kind in the join line: "Private" a client's, PHONE_LINE a telephone's.
        self.connection = "Private"
        self.media = "none"
        self.self_policy = self.mute_policy = self.qa_policy = "False"
        self.held_self = self.held_moderator = self.held_group = False
        self.in_lobby = False
        # Q&A: a question waits, the leg has the floor; the role's tags (2 co-host, 4 panelist); the name the
        # host set, empty for the leg's own.
        self.qa_request = self.qa_talk = False
        self.tags = 0
        self.custom_name = ""
        # A protected meeting's leg without the host PIN waits for its password ("PASSWORD <code>").
        self.awaiting_password = False
        self.room = 0  # the breakout room, 0 the main room
        self.reaction = 0  # the leg's reaction (raised hand, like, ...), 0 none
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
        tokens = ["NOTIFY-JOIN", self.sid, self.media, self.connection, 0, self.role, self.self_policy, self.mute_policy,
                  self.qa_policy, flag(self.muted), flag(self.held_self), flag(self.held_moderator),
                  flag(self.held_group), "True", self.join_number, rt_text(self.email),
                  rt_text(self.email or self.number), rt_text(self.name), 0, 0, self.user_id, flag(self.in_lobby)]
        # What the join line cannot say follows it in the same message: the role's tags, the name the host
        # set and a question waiting or the floor.
        lines = [" ".join(map(str, tokens))]
        if self.tags:
            lines.append(f"NOTIFY-TAGS {self.sid} {self.tags}")
        if self.custom_name:
            lines.append(f"NOTIFY-SET_CUSTOMNAME {self.sid} \"'{self.custom_name}'\"")
        if self.qa_request or self.qa_talk:
            lines.append(f"NOTIFY-QA_STATUS {self.sid} {flag(self.qa_request)} {flag(self.qa_talk)} 0")
        return "\n".join(lines)

    def reaction_line(self):
        return f"NOTIFY-TELEMOJI {self.sid}:{self.reaction}"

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
                "join_number": self.join_number, "pin": self.pin, "tags": self.tags,
                "custom_name": self.custom_name, "qa": {"request": self.qa_request, "talk": self.qa_talk},
                "spc_recording": self.spc_recording, "spc_texts": self.spc_texts,
                "ended": self.ended, "end_reason": self.end_reason, "rt_sent": self.sent}


ADMIN_SID_BASE = 1000  # session ids of the admin route's legs count from here (callers count from 1)
MAX_ADMIN_LEGS = 1000


class SilentSession:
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


class FarSession(SilentSession):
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
        self.call_id = None  # the phone service's call it is the far party of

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
        self.locked = False   # SECURE True: callers without the host PIN are turned away
        self.qa_mode = False
        self.qa_queue = []    # the sids of the questions waiting, in the order raised
        self.groups = {}      # role word -> {"mute": policy, "hold": flag}, from MUTE-GROUP and HOLD-GROUP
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
                "locked": self.locked, "qa_mode": self.qa_mode, "qa_queue": list(self.qa_queue),
                "groups": {w: dict(g) for w, g in self.groups.items()},
                "proposals": [p.as_json() for p in self.proposals.values()],
                "rooms": sorted(self.rooms),
                "attributes": dict(self.attributes),
                "p2p": {m: path.as_json() for m, path in getattr(self, "p2p", {}).items()},
                "legs": [leg.as_json() for leg in list(self.legs.values()) + self.ended]}


def meeting_password(account):
    """The password a meeting's joiners owe: its subscription's "resource_password" when its
    "resource_password_scope" holds "meeting"; empty for an open meeting."""
    sub = (account or {}).get("subscription", {})
    return sub.get("resource_password", "") if "meeting" in sub.get("resource_password_scope", []) else ""
