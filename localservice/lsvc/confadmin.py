"""The conference bridge's test controls under /_admin/conference/: the state, legs added without a client,
mute, drop, lobby, RT text, time limits and the recording storage's answer."""

import logging

from .confstate import MAX_ADMIN_LEGS, PHONE_LINE, Leg, SilentSession
from .faults import ADMIN_PREFIX
from .jsonreply import BadRequest, read_json_body, reply
from .rtwire import POLICIES, SPEAKER, VERSION, Outbox

log = logging.getLogger("localservice.conference")

INT32 = (-2**31, 2**31 - 1)


class ConferenceAdmin:
    """The admin routes of the bridge (a mixin of ConferenceBridge)."""

    def add_admin_routes(self, app):
        prefix = ADMIN_PREFIX + "conference/"
        app.router.add_get(prefix + "state", self._admin_state)
        app.router.add_post(prefix + "mute", self._admin_mute)
        app.router.add_post(prefix + "drop", self._admin_drop)
        app.router.add_post(prefix + "end", self._admin_end)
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

    async def _admin_end(self, request):
        """{"conference"?}: ends the conference for all, as its moderator's CONF-DROP does."""
        body = await read_json_body(request)
        conference = self._conference_of(body)
        legs = [leg.sid for leg in conference.legs.values()]
        outbox = Outbox()
        self._end_conference(conference, outbox)
        outbox.flush()
        return reply({"legs": legs})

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
        an account (0 for none), which joins the conference's chat; "phone": true makes them telephone lines."""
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
        phone = body.get("phone", False)
        if not isinstance(phone, bool):
            raise BadRequest('"phone" must be true or false')
        number = body.get("number")
        if number is not None:
            if not isinstance(number, str) or not number:
                raise BadRequest('"number" must be a number to call')
            meeting = self.resolve(number)
            conference = self.conferences.get(meeting.key)
            if conference is None:
                conference = self.open_conference(meeting)
        else:
            conference = self._conference_of(body)
        outbox = Outbox()
        added = []
        for name in names:
            conference.next_admin_sid += 1
            session = SilentSession(conference.next_admin_sid)
            leg = Leg(session, conference, conference.next_admin_sid, {"userName": name}, None, SPEAKER)
            leg.user_id = user_ids[len(added)]
            conference.joins += 1
            leg.join_number = conference.joins
            leg.in_lobby = lobby
            if phone:
                leg.connection = PHONE_LINE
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
