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
from xml.sax.saxutils import quoteattr

from . import broadcasts, callcontrol, farparty, hostcontrols, p2pbridge, proposals, subconf
from .confadmin import ConferenceAdmin
from .confstate import LOBBY_MODES, Conference, FarLeg, FarSession, Leg, Meeting, meeting_password
from .rtwire import BAD_REQUEST, MODERATOR, NOT_ALLOWED, OK, POLICIES, SPEAKER, VERSION, Outbox, flag, rt_text, uint32
from .sdpmedia import media_of, presents

log = logging.getLogger("localservice.conference")


class ConferenceBridge(broadcasts.BroadcastCommands, subconf.SubconferenceCommands, p2pbridge.PeerToPeer,
                       callcontrol.CallControl, proposals.BroadcastProposals, hostcontrols.HostControls,
                       ConferenceAdmin):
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

    def open_conference(self, meeting):
        """A new conference of the meeting, numbered after the last one."""
        conference = Conference(meeting.key, self.next_id, meeting)
        self.next_id += 1
        self.conferences[meeting.key] = conference
        return conference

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
            conference = self.open_conference(meeting)
        return self._join_far_party(conference, call_id, number)

    def own_meeting_account(self, number, code):
        """The account whose meeting a "meeting:" destination names: one of its numbers (toll, toll-free or
        Unidial, digits compared) and its access code. None when no account has both."""
        digits = "".join(c for c in number or "" if c.isdigit())
        if not digits or not code or self.state is None:
            return None
        for account in self.state.accounts.values():
            sub = account["subscription"]
            numbers = {"".join(c for c in n.get("dial_in_number", "") if c.isdigit())
                       for kind in ("toll_numbers", "toll_free_numbers", "unidials") for n in sub.get(kind, [])}
            if digits in numbers and secrets.compare_digest(code.encode(), sub.get("access_code", "").encode()):
                return account
        return None

    def add_far_party_to_meeting(self, call_id, number, account):
        """A call answered into the account's own meeting: its far party joins that meeting's conference as a
        telephone participant (a Speaker with audio, named by the caller's number), the running one whoever
        dialled it by which of the meeting's numbers, else one opened under the number its owner hosts it with
        (the first toll number), where the caller waits. Returns the conference's key."""
        sub = account["subscription"]
        code = sub.get("access_code", "")
        ours = [c for c in self.conferences.values()
                if c.meeting.account is account and c.meeting.code == code and c.meeting.phone_call is None]
        conference = next((c for c in ours if c.legs), ours[0] if ours else None)
        if conference is None:
            tolls = [n.get("dial_in_number") for n in sub.get("toll_numbers", [])]
            conference = self.open_conference(self.resolve(f"{tolls[0] if tolls else number}_{code}"))
        elif not conference.legs:
            conference.apply_settings()
        self._join_far_party(conference, call_id, number)
        return conference.key

    def _join_far_party(self, conference, call_id, number):
        present = [leg for leg in conference.legs.values() if isinstance(leg, FarLeg) and leg.call_id == call_id]
        if present:
            return present[0]
        key = conference.key
        conference.next_admin_sid += 1
        sid = conference.next_admin_sid
        session = FarSession(key, sid)
        leg = FarLeg(session, conference, sid, number, self.media)
        leg.call_id = call_id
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

    def remove_far_party(self, conference_key, call_id):
        """The call ended: its far party hangs up (from the call's conference, or the meeting it was answered
        into)."""
        conference = self.conferences.get(conference_key)
        if conference is None:
            return
        outbox = Outbox()
        for leg in [leg for leg in conference.legs.values() if isinstance(leg, FarLeg) and leg.call_id == call_id]:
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
                if leg.welcomed and leg.media.split(",")[0] != "audio" and media.split(",")[0] == "audio":
                    # Its computer audio came up after the join: no welcome is played on it either.
                    outbox.add(leg.session, "NOTIFY-ENDOFWELCOME")
                leg.media = media
                for viewer in leg.conference.legs_seeing(leg):
                    outbox.add(viewer.session, f"NOTIFY-SET_MEDIA {leg.sid} {media}")
                self._follow_presenter(leg, outbox)
                self._p2p_review(leg.conference, outbox)
            return
        conference = self.conferences.get(meeting.key)
        if conference is None:
            conference = self.open_conference(meeting)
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
        # A speaker joining a muted group is muted as its members are.
        if leg.role == SPEAKER:
            leg.mute_policy = self.group_state(conference, SPEAKER)["mute"]
        session.leg = leg
        outbox.add(session, f"NOTIFY-VERSION {VERSION}")
        outbox.add(session, f"NOTIFY-CONFERENCE {conference.number} {conference.id} {flag(conference.locked)} 0 "
                            f"{flag(conference.qa_mode)} {conference.created}")
        if self.turned_away(conference, leg):
            outbox.add(session, leg.join_line())
            outbox.add(session, "NOTIFY-ENDOFJOINING")
            self.turn_away(leg, outbox)
            return
        conference.legs[leg.sid] = leg
        if leg.user_id and self.chat is not None:
            self.chat.conference_joined(conference.number, conference.id, leg.user_id)
        log.info("conference %s: leg %d joins%s", conference.key, leg.sid, " the lobby" if leg.in_lobby else "")
        for other in conference.legs.values():
            if other is not leg and leg.sees(other):
                outbox.add(session, other.join_line())
        outbox.add(session, leg.join_line())
        shown = [other.reaction_line() for other in conference.legs.values()
                 if other is not leg and other.reaction and leg.sees(other)]
        if shown:
            # The reactions shown so far, as those present heard them.
            outbox.add(session, "NOTIFY-TELEMOJI " + " ".join(line.split(" ", 1)[1] for line in shown))
        for line in self.group_lines(conference):
            outbox.add(session, line)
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
        self._qa_mute(leg, outbox)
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
        self.qa_leaves(leg)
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
                if other.reaction:
                    outbox.add(leg.session, other.reaction_line())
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
        sid = uint32(text)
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

    def _moderator_target(self, leg, args, words):
        """The leg a moderator's "<word> <sid>" command names and OK, or None and the code that refuses it."""
        if len(args) < 2 or args[0] not in words:
            return None, BAD_REQUEST
        target = self._target(leg, args[1])
        if target is None:
            return None, BAD_REQUEST
        if leg.role != MODERATOR:
            return None, NOT_ALLOWED
        return target, OK

    def _cmd_mute(self, leg, args, outbox, dry_run):
        target, code = self._moderator_target(leg, args, POLICIES)
        if code == OK and not dry_run:
            self._set_mute(target, outbox, mute_policy=args[0])
        return code

    def _cmd_mute_self(self, leg, args, outbox, dry_run):
        if len(args) < 2 or args[0] not in POLICIES or uint32(args[1]) is None:
            return BAD_REQUEST
        if uint32(args[1]) != leg.sid:
            return NOT_ALLOWED
        # A strict mute by a moderator is lifted only by a moderator; a relaxed one by the leg as well.
        if args[0] == "False" and leg.mute_policy == "Strict":
            return NOT_ALLOWED
        if not dry_run:
            self._set_mute(leg, outbox, self_policy=args[0],
                           mute_policy="False" if args[0] == "False" else None)
        return OK

    # The reactions a leg may show: 0 none, then raised hand, like, dislike, laugh, encourage, agree.
    REACTIONS = range(0, 7)

    def _cmd_set_telemoji(self, leg, args, outbox, dry_run):
        """SET-TELEMOJI <sid> <reaction>: a leg shows its own reaction (0 takes it back); everyone who sees the
        leg, the leg too, hears NOTIFY-TELEMOJI <sid>:<reaction>."""
        if len(args) < 2 or uint32(args[0]) is None or uint32(args[1]) is None:
            return BAD_REQUEST
        if uint32(args[0]) != leg.sid:
            return NOT_ALLOWED
        if uint32(args[1]) not in self.REACTIONS:
            return BAD_REQUEST
        if not dry_run:
            leg.reaction = uint32(args[1])
            self._fan_out(leg, leg.reaction_line(), outbox)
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
            self.group_changed(leg.conference, args[1], outbox, mute=args[0])
        return OK

    def _cmd_hold(self, leg, args, outbox, dry_run):
        target, code = self._moderator_target(leg, args, ("True", "False"))
        if code == OK and not dry_run:
            self._set_hold(target, outbox, by_moderator=args[0] == "True")
        return code

    def _cmd_hold_self(self, leg, args, outbox, dry_run):
        if len(args) < 2 or args[0] not in ("True", "False") or uint32(args[1]) is None:
            return BAD_REQUEST
        if uint32(args[1]) != leg.sid:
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
            self.group_changed(leg.conference, args[1], outbox, hold=args[0] == "True")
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


_COMMANDS = {
    "ATTRIBUTE-GET": ConferenceBridge._cmd_attribute_get,
    "ATTRIBUTE-SET": ConferenceBridge._cmd_attribute_set,
    "MUTE": ConferenceBridge._cmd_mute,
    "MUTE-SELF": ConferenceBridge._cmd_mute_self,
    "MUTE-GROUP": ConferenceBridge._cmd_mute_group,
    "SET-TELEMOJI": ConferenceBridge._cmd_set_telemoji,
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
_COMMANDS.update(hostcontrols.HostControls.COMMANDS)
