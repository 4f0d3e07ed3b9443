"""Breakout rooms of the conference bridge: sub-conferences 1 to 9 beside the main room 0, and the
conference timers that close them.

A moderator opens rooms with SUBCONFERENCE-ROOMS ("+N" rooms 1 to N, digits the open set, "-" none); every
leg hears the open set. A leg enters a room with SUBCONFERENCE <sid> Attach <room> (a moderator moves anyone;
a leg moves itself while the policy lets attendees switch) and leaves with Detach; a closing room sends its
legs back. The media bridge lets a leg hear only the legs of its room.

Timers (SET-TIMER "<seconds> SUBCONF-ROOM-CLOSE <room>" or "... SUBCONF-STOP <room>") count down on the
bridge's timer clock, which runs in real time unless a test holds it and advances it through the admin
route; at expiry the room closes, then every leg hears NOTIFY-EXEC-TIMER.
"""

import asyncio
import logging
import time

from .faults import ADMIN_PREFIX
from .jsonreply import BadRequest, read_json_body, reply
from .rtwire import BAD_REQUEST, MODERATOR, NOT_ALLOWED, OK, Outbox

log = logging.getLogger("localservice.conference")

MAX_ROOMS = 9
TIMER_ACTIONS = ("SUBCONF-ROOM-CLOSE", "SUBCONF-STOP")
MAX_TIMER_SECONDS = 24 * 3600
# The subscription's policy word -> the conference attribute's first value.
POLICY_ATTRIBUTE = {"all": "hpl", "host": "h"}


def policy_attribute(settings, default):
    """The first "conference_subconf_policy" value of a conference from its meeting's settings."""
    word = str(settings.get("conference_subconf_policy", "")).lower()
    return POLICY_ATTRIBUTE.get(word, default)


def attendees_may_switch(value):
    """The client reads the attribute's letters h, p, l, t as 1, 2, 4, 8: above 1 lets attendees switch."""
    return any(c in value for c in "plt")


def room_list(rooms):
    return "".join(str(r) for r in sorted(rooms)) or "-"


class Timer:
    def __init__(self, tid, seconds, action, room, due):
        self.id = tid
        self.seconds = seconds
        self.action = action
        self.room = room
        self.due = due

    def as_json(self, now):
        return {"id": self.id, "seconds": self.seconds, "action": self.action, "room": self.room,
                "remaining": max(0.0, self.due - now)}


class SubconferenceCommands:
    """The bridge's part for breakout rooms; mixed into lsvc.conference.ConferenceBridge, whose conferences
    carry `rooms` (the open set), `timers` and `next_timer`, and whose legs carry `room`."""

    # --- the timer clock ----------------------------------------------------------------------------

    def timer_now(self):
        held = getattr(self, "_timer_held_at", None)
        return (held if held is not None else time.monotonic()) + getattr(self, "_timer_offset", 0.0)

    def _schedule_timers(self):
        """Arms one real-time callback for the earliest timer while the clock runs."""
        handle = getattr(self, "_timer_handle", None)
        if handle is not None:
            handle.cancel()
            self._timer_handle = None
        if getattr(self, "_timer_held_at", None) is not None:
            return
        dues = [t.due for c in self.conferences.values() for t in getattr(c, "timers", {}).values()]
        if not dues:
            return
        try:
            loop = asyncio.get_running_loop()
        except RuntimeError:
            return
        self._timer_handle = loop.call_later(max(0.0, min(dues) - self.timer_now()), self._fire_due_timers)

    def _fire_due_timers(self):
        self._timer_handle = None
        outbox = Outbox()
        now = self.timer_now()
        for conference in list(self.conferences.values()):
            for timer in sorted(conference.timers.values(), key=lambda t: (t.due, t.id)):
                if timer.due <= now and timer.id in conference.timers:
                    del conference.timers[timer.id]
                    log.info("conference %s: timer %d fires (%s %d)", conference.key, timer.id, timer.action,
                             timer.room)
                    if timer.room in conference.rooms:
                        self._set_rooms(conference, conference.rooms - {timer.room}, outbox)
                    for leg in conference.legs.values():
                        outbox.add(leg.session, f"NOTIFY-EXEC-TIMER {timer.id}")
        outbox.flush()
        self._schedule_timers()

    # --- rooms --------------------------------------------------------------------------------------

    def _place(self, leg, room, outbox):
        """Moves the leg to the room (0 the main room); those who see it hear of it."""
        old = getattr(leg, "room", 0)
        if old == room:
            return
        if old:
            self._fan_out(leg, f"NOTIFY-SUBCONFERENCE-LEAVE {leg.sid}", outbox)
        leg.room = room
        if room:
            # The room at token 2 for the meeting layer and again at token 3, where the voice layer reads it.
            self._fan_out(leg, f"NOTIFY-SUBCONFERENCE-ENTER {leg.sid} {room} {room}", outbox)
        if self.media is not None:
            self.media.set_room(leg.session.sid, leg.session.rtp_key, room)
        log.info("conference %s: leg %d in room %d", leg.conference.key, leg.sid, room)

    def _set_rooms(self, conference, rooms, outbox):
        """The open set becomes rooms: legs of a closed room go back to the main room, its timers go, and
        every leg hears the new set."""
        closed = conference.rooms - rooms
        conference.rooms = set(rooms)
        for leg in list(conference.legs.values()):
            if getattr(leg, "room", 0) in closed:
                self._place(leg, 0, outbox)
        for timer in [t for t in conference.timers.values() if t.room in closed]:
            del conference.timers[timer.id]
            for leg in conference.legs.values():
                outbox.add(leg.session, f"NOTIFY-DELETE-TIMER {timer.id}")
        line = f"NOTIFY-SUBCONFERENCE-ROOMS {room_list(conference.rooms)}"
        for leg in conference.legs.values():
            outbox.add(leg.session, line)

    def _cmd_subconference_rooms(self, leg, args, outbox, dry_run):
        # "+N" opens rooms 1 to N, "-" closes every room, digits name the open rooms.
        if not args:
            return BAD_REQUEST
        text = args[0]
        if text == "-":
            rooms = set()
        elif text.startswith("+") and text[1:].isdigit() and 1 <= int(text[1:]) <= MAX_ROOMS:
            rooms = set(range(1, int(text[1:]) + 1))
        elif text.isdigit() and len(text) <= 10:
            rooms = {int(c) for c in text} - {0}
        else:
            return BAD_REQUEST
        if leg.role != MODERATOR:
            return NOT_ALLOWED
        if not dry_run:
            self._set_rooms(leg.conference, rooms, outbox)
        return OK

    def _cmd_subconference(self, leg, args, outbox, dry_run):
        # SUBCONFERENCE <sid> Attach <room> | SUBCONFERENCE <sid> Detach
        if len(args) < 2:
            return BAD_REQUEST
        target = self._target(leg, args[0])
        if target is None:
            return BAD_REQUEST
        if args[1] == "Attach":
            if len(args) < 3 or not args[2].isdigit() or int(args[2]) not in leg.conference.rooms:
                return BAD_REQUEST
            room = int(args[2])
        elif args[1] == "Detach":
            room = 0
        else:
            return BAD_REQUEST
        if leg.role != MODERATOR:
            policy = leg.conference.attributes.get("conference_subconf_policy", "")
            if target is not leg or not attendees_may_switch(policy):
                return NOT_ALLOWED
        if not dry_run:
            self._place(target, room, outbox)
        return OK

    def _cmd_set_timer(self, leg, args, outbox, dry_run):
        # SET-TIMER <seconds> SUBCONF-ROOM-CLOSE <room>: answered with the timer's id.
        if len(args) < 3 or not args[0].isdigit() or args[1] not in TIMER_ACTIONS or not args[2].isdigit():
            return BAD_REQUEST
        seconds, room = int(args[0]), int(args[2])
        if not 1 <= seconds <= MAX_TIMER_SECONDS or room not in leg.conference.rooms:
            return BAD_REQUEST
        if leg.role != MODERATOR:
            return NOT_ALLOWED
        conference = leg.conference
        tid = conference.next_timer
        if dry_run:
            return OK, str(tid)
        conference.next_timer += 1
        # A new timer for a room replaces its earlier one.
        for old in [t for t in conference.timers.values() if t.room == room]:
            del conference.timers[old.id]
            for other in conference.legs.values():
                outbox.add(other.session, f"NOTIFY-DELETE-TIMER {old.id}")
        conference.timers[tid] = Timer(tid, seconds, args[1], room, self.timer_now() + seconds)
        line = f"NOTIFY-SET-TIMER {tid} {seconds} {args[1]} {room}"
        for other in conference.legs.values():
            outbox.add(other.session, line)
        self._schedule_timers()
        return OK, str(tid)

    def _cmd_delete_timer(self, leg, args, outbox, dry_run):
        if not args or not args[0].isdigit() or int(args[0]) not in leg.conference.timers:
            return BAD_REQUEST
        if leg.role != MODERATOR:
            return NOT_ALLOWED
        if not dry_run:
            tid = int(args[0])
            del leg.conference.timers[tid]
            for other in leg.conference.legs.values():
                outbox.add(other.session, f"NOTIFY-DELETE-TIMER {tid}")
            self._schedule_timers()
        return OK

    COMMANDS = {
        "SUBCONFERENCE-ROOMS": _cmd_subconference_rooms,
        "SUBCONFERENCE": _cmd_subconference,
        "SET-TIMER": _cmd_set_timer,
        "DELETE-TIMER": _cmd_delete_timer,
    }

    # --- test control -------------------------------------------------------------------------------

    async def _admin_timer_clock(self, request):
        """{"hold": bool}? {"advance": seconds}?: holds (or frees) the timer clock, moves it on; due timers
        fire. The answer lists every conference's timers."""
        body = await read_json_body(request)
        hold, advance = body.get("hold"), body.get("advance", 0)
        if hold is not None and not isinstance(hold, bool):
            raise BadRequest('"hold" must be true or false')
        if isinstance(advance, bool) or not isinstance(advance, (int, float)) or not 0 <= advance <= 86400:
            raise BadRequest('"advance" must be 0 to 86400 seconds')
        if hold is True and getattr(self, "_timer_held_at", None) is None:
            self._timer_held_at = time.monotonic()
        elif hold is False and getattr(self, "_timer_held_at", None) is not None:
            # Freed, the clock goes on from where it was held.
            self._timer_offset = getattr(self, "_timer_offset", 0.0) + self._timer_held_at - time.monotonic()
            self._timer_held_at = None
        self._timer_offset = getattr(self, "_timer_offset", 0.0) + advance
        self._fire_due_timers()
        now = self.timer_now()
        return reply({"held": getattr(self, "_timer_held_at", None) is not None,
                      "timers": [dict(t.as_json(now), conference=c.key)
                                 for c in self.conferences.values() for t in c.timers.values()]})

    def add_subconference_routes(self, app):
        app.router.add_post(ADMIN_PREFIX + "conference/timer_clock", self._admin_timer_clock)
