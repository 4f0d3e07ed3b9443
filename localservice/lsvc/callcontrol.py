"""The bridge's recording and dial-out commands: a moderator's RECORDING, and DIALOUT / DIALOUT-DROP with
the telephone numbers' table. A base of ConferenceBridge, which gives it conferences, legs and outboxes."""

import asyncio

from .confstate import Leg
from .jsonreply import BadRequest, read_json_body, reply
from .rtwire import BAD_REQUEST, MODERATOR, NOT_ALLOWED, OK, SPEAKER, Outbox, rt_text

# How a called number answers, by its last four digits; every other number answers.
NUMBER_TABLE = {"1111": "busy", "2222": "noanswer", "3333": "unavailable"}
ANSWERING = ("RINGING", "ANSWER", "CONFIRM")


def _flag(text):
    return {"True": True, "False": False}.get(text)


def _digits(text):
    return text.isdigit() and 4 <= len(text) <= 15


class PhoneSession:
    """The signalling end of a leg the bridge called itself: nothing to send to, no media keys."""

    def __init__(self, sid):
        self.sid = sid
        self.connection_id = sid
        self.rtp_key = None
        self.hello = {}
        self.leg = None

    def send_commands(self, body):
        pass


# Recordings made in meetings are numbered from here on, apart from the fixtures' references.
RECORDING_NUMBER_BASE = 70000


class CallControl:
    def reset_call_control(self):
        self.recording_answers = []   # scripted answers to the next RECORDING commands: (code, text)
        self.noanswer_delay = 0.2     # seconds from RINGING to NOANSWER
        self.dialouts = {}            # dial-out sid -> {"conference", "number", "leg", "state"}

    # --- recording ----------------------------------------------------------------------------------

    def _cmd_recording(self, leg, args, outbox, dry_run):
        """RECORDING True|False: a moderator starts or stops the conference's recording; everyone hears
        NOTIFY-RECORDING <on> <n> 0. A scripted answer is given instead, once."""
        on = _flag(args[0]) if args else None
        if on is None:
            return BAD_REQUEST
        if leg.role != MODERATOR:
            return NOT_ALLOWED
        if dry_run:
            if self.recording_answers:
                code, text = self.recording_answers.pop(0)
                leg.conference.recording_scripted = code
                return (code, text)
            leg.conference.recording_scripted = OK
            return OK
        if getattr(leg.conference, "recording_scripted", OK) != OK:
            return OK
        conference = leg.conference
        if on:
            conference.recording_number = self._new_recording(conference)
        conference.recording = on
        number = getattr(conference, "recording_number", 0)
        for other in conference.legs.values():
            outbox.add(other.session, f"NOTIFY-RECORDING {'True' if on else 'False'} {number} 0")
        return OK

    async def _admin_recording(self, request):
        """{"conference"?, "answer": {"code", "text"}?, "warning": text?, "failure": text?}: scripts the next
        RECORDING answer; sends NOTIFY-RECORDING-WARNING or NOTIFY-RECORDING-FAILURE to every leg."""
        body = await read_json_body(request)
        answer = body.get("answer")
        if answer is not None:
            code, text = (answer.get("code"), answer.get("text", "")) if isinstance(answer, dict) else (None, None)
            if isinstance(code, bool) or not isinstance(code, int) or not 0 <= code <= 5 or not isinstance(text, str):
                raise BadRequest('"answer" must be {"code": 0..5, "text": text}')
            self.recording_answers.append((code, text))
        lines = []
        for key, word in (("warning", "NOTIFY-RECORDING-WARNING"), ("failure", "NOTIFY-RECORDING-FAILURE")):
            text = body.get(key)
            if text is not None:
                if not isinstance(text, str):
                    raise BadRequest(f'"{key}" must be a text')
                lines.append(f"{word} {rt_text(text)}")
        legs = []
        if lines:
            conference = self._conference_of(body)
            outbox = Outbox()
            for leg in conference.legs.values():
                for line in lines:
                    outbox.add(leg.session, line)
            outbox.flush()
            legs = list(conference.legs)
        return reply({"scripted": len(self.recording_answers), "legs": legs})

    def _new_recording(self, conference):
        """The number of a recording that starts: the reference number under which the web API then serves it
        to its meeting's owner (GET api/v4/recordings/<number>), unique across the service's conferences."""
        self.recordings_made = getattr(self, "recordings_made", 0) + 1
        number = RECORDING_NUMBER_BASE + self.recordings_made
        state = getattr(self, "state", None)
        owner = (conference.meeting.account or {}).get("subscription", {}) if conference.meeting else {}
        if state is not None:
            state.recordings[str(number)] = {
                "id": str(number), "subscription_id": owner.get("id", ""), "reference_number": str(number),
                "conference_number": str(conference.number), "description": "Meeting recording",
                "resource_password_required": False,
                "recording_url": f"https://recordings.quorvane.test/{number}", "password": "", "duration": 0}
        return number

    # --- dial-out -----------------------------------------------------------------------------------

    def _dialout_allowed(self, leg):
        account = leg.conference.meeting.account or {}
        policy = account.get("subscription", {}).get("audio_attrs", {}).get("conference_dialout_policy", "all")
        return policy == "all" or (policy == "host" and leg.role == MODERATOR)

    def _cmd_dialout(self, leg, args, outbox, dry_run):
        """DIALOUT <number> <from> <access code>[ <pin>]: answers 0 "+<sid>" and calls the number; its course
        is told as NOTIFY-DIALOUT <sid> <word> to every leg that sees the caller."""
        if len(args) not in (3, 4) or not _digits(args[0]):
            return BAD_REQUEST
        if not self._dialout_allowed(leg):
            return NOT_ALLOWED
        pin = args[3] if len(args) == 4 else ""
        target = None
        if pin:
            target = next((other for other in leg.conference.legs.values() if other.pin == pin), None)
            if target is None:
                return BAD_REQUEST
        if dry_run:
            self._next_dialout = self.next_dialout_sid()
            return (OK, f"+{self._next_dialout}")
        sid = self._next_dialout
        call = {"conference": leg.conference, "number": args[0], "caller": leg, "target": target, "state": ""}
        self.dialouts[sid] = call
        kind = NUMBER_TABLE.get(args[0][-4:], "answer")
        if kind == "busy":
            self._dialout_word(sid, "BUSY", outbox)
        elif kind == "unavailable":
            self._dialout_word(sid, "UNAVAILABLE", outbox)
        elif kind == "noanswer":
            self._dialout_word(sid, "RINGING", outbox)
            self._later(self.noanswer_delay, lambda: self._dialout_now(sid, "NOANSWER"))
        else:
            for word in ANSWERING:
                self._dialout_word(sid, word, outbox)
            self._connect_dialout(sid, outbox)
        return OK

    def _cmd_dialout_drop(self, leg, args, outbox, dry_run):
        """DIALOUT-DROP <sid>: a call still ringing or answered ends with CANCEL."""
        sid = int(args[0]) if args and args[0].isdigit() else None
        call = self.dialouts.get(sid)
        if call is None or call["conference"] is not leg.conference:
            return BAD_REQUEST
        if not dry_run:
            self._dialout_word(sid, "CANCEL", outbox)
        return OK

    def next_dialout_sid(self):
        self.dialout_counter = getattr(self, "dialout_counter", 9000) + 1
        return self.dialout_counter

    def _dialout_word(self, sid, word, outbox):
        call = self.dialouts.get(sid)
        if call is None or call["state"] in ("BUSY", "NOANSWER", "UNAVAILABLE", "CANCEL"):
            return
        call["state"] = word
        conference = call["conference"]
        for viewer in conference.legs_seeing(call["caller"]):
            outbox.add(viewer.session, f"NOTIFY-DIALOUT {sid} {word}")
        phone = call.get("leg")
        if word in ("NOANSWER", "CANCEL") and phone is not None and not phone.ended:
            for viewer in conference.legs_seeing(phone):
                if viewer is not phone:
                    outbox.add(viewer.session, f"NOTIFY-DROP {phone.sid} 0 {rt_text('Call ended')}")
            conference.legs.pop(phone.sid, None)
            phone.ended = True
            phone.end_reason = "Call ended"
            conference.ended.append(phone)

    def _dialout_now(self, sid, word):
        outbox = Outbox()
        self._dialout_word(sid, word, outbox)
        outbox.flush()

    def _connect_dialout(self, sid, outbox):
        """An answered call: with a PIN it becomes that participant's audio, else a new telephone leg."""
        call = self.dialouts[sid]
        target = call["target"]
        conference = call["conference"]
        if target is not None:
            if target.media == "none":
                target.media = "audio"
            elif "audio" not in target.media.split(","):
                target.media = "audio," + target.media
            for viewer in conference.legs_seeing(target):
                outbox.add(viewer.session, f"NOTIFY-SET_MEDIA {target.sid} {target.media}")
            return
        session = PhoneSession(sid)
        phone = Leg(session, conference, sid, {"userName": call["number"], "userNumber": call["number"]}, None,
                    SPEAKER)
        phone.media = "audio"
        conference.joins += 1
        phone.join_number = conference.joins
        conference.legs[sid] = phone
        session.leg = phone
        call["leg"] = phone
        for viewer in conference.legs_seeing(phone):
            if viewer is not phone:
                outbox.add(viewer.session, phone.join_line())

    def _later(self, seconds, action):
        try:
            loop = asyncio.get_running_loop()
        except RuntimeError:
            return
        loop.call_later(seconds, action)

    async def _admin_dialout(self, request):
        """{"noanswer_ms": n}: the time from RINGING to NOANSWER; answers the calls made so far."""
        body = await read_json_body(request)
        delay = body.get("noanswer_ms")
        if delay is not None:
            if isinstance(delay, bool) or not isinstance(delay, int) or not 0 <= delay <= 600000:
                raise BadRequest('"noanswer_ms" must be milliseconds from 0 to 600000')
            self.noanswer_delay = delay / 1000
        calls = [{"sid": sid, "number": c["number"], "state": c["state"], "conference": c["conference"].key,
                  "pin": bool(c["target"])} for sid, c in self.dialouts.items()]
        return reply({"noanswer_ms": int(self.noanswer_delay * 1000), "calls": calls})

    COMMANDS = {
        "RECORDING": _cmd_recording,
        "DIALOUT": _cmd_dialout,
        "DIALOUT-DROP": _cmd_dialout_drop,
    }
