"""The host's controls of a conference: the lock, questions and answers, roles and the names the host sets.

SECURE True|False locks or unlocks the conference (moderators); every leg hears NOTIFY-LOCK. While it is
locked, a caller without the host PIN is turned away at its join with NOTIFY-TERMINATION "Secured
conference" (the client tells its user the meeting is locked).

Q&A: QA-MODE True|False (moderators) turns the mode on or off; while it is on, every leg that is no
moderator is muted by the Q&A policy ("Strict") unless it has the floor. A leg raises or withdraws its own
question with QA-REQUEST <sid> True|False (a moderator may withdraw anyone's); the questions wait in the
order raised. QA-TALK <sid> True|False gives or takes the floor, QA-TALK-NEXT gives it to the first in the
queue (taking it from whoever had it), QA-CLEAR-QUEUE withdraws every waiting question (moderators). Each
change of a leg is NOTIFY-QA_STATUS <sid> <request> <talk> 0, with NOTIFY-MUTE when its Q&A mute changes.

Roles: SET-ROLE <sid> Moderator|Speaker|CoHost|Panelist (moderators). A co-host and a panelist are
moderators tagged so (tags 2 and 4); those who see the leg hear NOTIFY-SET_ROLE <sid> <role> and NOTIFY-TAGS
<sid> <tags>. SET-CUSTOMNAME <sid> '"<name>"[ <sip: address>]' (moderators) names the leg anew for
everyone: NOTIFY-SET_CUSTOMNAME <sid> "'<name>'" (the single quotes mark a name the host set); an empty name
gives the leg its own name back.
"""

import logging

from .rtwire import BAD_REQUEST, MODERATOR, NOT_ALLOWED, OK, SPEAKER, flag, rt_text, uint32

log = logging.getLogger("localservice.conference")

LOCKED_REASON = "Secured conference"
ROLE_TAGS = {"Moderator": (MODERATOR, 0), "Speaker": (SPEAKER, 0), "CoHost": (MODERATOR, 2),
             "Panelist": (MODERATOR, 4)}
FLAGS = ("True", "False")


def custom_name(text):
    """The name of a SET-CUSTOMNAME text: the part within its first pair of double quotes, else the text up
    to an address; quotes and control characters taken out."""
    if text.startswith('"'):
        end = text.find('"', 1)
        text = text[1:end] if end > 0 else text[1:]
    else:
        text = text.split("<sip:", 1)[0]
    return "".join(c for c in text if ord(c) >= 32 and c not in "\"'\\\x7f").strip()


class HostControls:
    """The bridge's part for the host's controls; mixed into lsvc.conference.ConferenceBridge."""

    # --- the lock ---------------------------------------------------------------------------------

    def turned_away(self, conference, leg):
        """A caller without the host PIN cannot enter a locked conference."""
        return getattr(conference, "locked", False) and leg.role != MODERATOR

    def turn_away(self, leg, outbox):
        """Ends the call of a caller a locked conference does not take: it hears the conference, itself and
        why it ends; nobody else meets it."""
        conference, session = leg.conference, leg.session
        outbox.add(session, f"NOTIFY-TERMINATION {leg.sid} {rt_text(LOCKED_REASON)}")
        session.leg = None
        leg.ended = True
        leg.end_reason = LOCKED_REASON
        conference.ended.append(leg)
        if self.media is not None:
            self.media.remove_leg(session.sid, session.rtp_key)
        if self.video is not None:
            self.video.remove_leg(session.sid, session.rtp_key)
        outbox.then(session, '<stoped reason="conference locked" />')
        log.info("conference %s: leg %d turned away, the conference is locked", conference.key, leg.sid)

    def _cmd_secure(self, leg, args, outbox, dry_run):
        if not args or args[0] not in FLAGS:
            return BAD_REQUEST
        if leg.role != MODERATOR:
            return NOT_ALLOWED
        if not dry_run:
            leg.conference.locked = args[0] == "True"
            for other in leg.conference.legs.values():
                outbox.add(other.session, f"NOTIFY-LOCK {args[0]} {leg.sid}")
        return OK

    # --- the groups' state ------------------------------------------------------------------------

    @staticmethod
    def group_state(conference, word):
        return conference.groups.setdefault(word, {"mute": "False", "hold": False})

    @staticmethod
    def _group_line(word, state):
        return f"NOTIFY-GROUP {word} mute {state['mute']} hold {flag(state['hold'])} -"

    def group_changed(self, conference, word, outbox, mute=None, hold=None):
        """A group command's mute or hold is the group's state: every leg hears NOTIFY-GROUP <role> mute
        <policy> hold <flag> -."""
        state = self.group_state(conference, word)
        if mute is not None:
            state["mute"] = mute
        if hold is not None:
            state["hold"] = hold
        line = self._group_line(word, state)
        for other in conference.legs.values():
            outbox.add(other.session, line)

    def group_lines(self, conference):
        """The groups' state as a joining leg hears it: the groups muted or held."""
        return [self._group_line(word, state) for word, state in conference.groups.items()
                if state["mute"] != "False" or state["hold"]]

    # --- questions and answers --------------------------------------------------------------------

    def _qa_status(self, leg, outbox):
        line = f"NOTIFY-QA_STATUS {leg.sid} {flag(leg.qa_request)} {flag(leg.qa_talk)} 0"
        for viewer in leg.conference.legs_seeing(leg):
            outbox.add(viewer.session, line)

    def _qa_mute(self, leg, outbox):
        """The Q&A mute of a leg follows the mode and its floor: a speaker without the floor is muted."""
        wanted = "Strict" if leg.conference.qa_mode and leg.role != MODERATOR and not leg.qa_talk else "False"
        if leg.qa_policy != wanted:
            leg.qa_policy = wanted
            self._fan_out(leg, leg.mute_line(), outbox)
            self._flow(leg)

    def _set_qa(self, leg, outbox, request=None, talk=None):
        before = (leg.qa_request, leg.qa_talk)
        if request is not None:
            leg.qa_request = request
        if talk is not None:
            leg.qa_talk = talk
            if talk:
                leg.qa_request = False
        queue = leg.conference.qa_queue
        if leg.qa_request and leg.sid not in queue:
            queue.append(leg.sid)
        elif not leg.qa_request and leg.sid in queue:
            queue.remove(leg.sid)
        if (leg.qa_request, leg.qa_talk) != before:
            self._qa_status(leg, outbox)
        self._qa_mute(leg, outbox)

    def _cmd_qa_mode(self, leg, args, outbox, dry_run):
        if not args or args[0] not in FLAGS:
            return BAD_REQUEST
        if leg.role != MODERATOR:
            return NOT_ALLOWED
        if not dry_run:
            conference = leg.conference
            conference.qa_mode = args[0] == "True"
            for other in conference.legs.values():
                outbox.add(other.session, f"NOTIFY-QA_MODE {args[0]} {leg.sid}")
            for other in list(conference.legs.values()):
                if conference.qa_mode:
                    self._qa_mute(other, outbox)
                else:
                    # The mode's end ends every question and every floor.
                    self._set_qa(other, outbox, request=False, talk=False)
        return OK

    def _qa_target(self, leg, args):
        if len(args) < 2 or args[1] not in FLAGS:
            return None, BAD_REQUEST
        target = leg.conference.find(uint32(args[0]) or 0)
        return (target, OK) if target is not None else (None, BAD_REQUEST)

    def _cmd_qa_request(self, leg, args, outbox, dry_run):
        target, code = self._qa_target(leg, args)
        if code != OK:
            return code
        raising = args[1] == "True"
        # Each raises its own question; a moderator may withdraw anyone's. Questions wait only in Q&A mode.
        if target is not leg and (raising or leg.role != MODERATOR):
            return NOT_ALLOWED
        if raising and not leg.conference.qa_mode:
            return NOT_ALLOWED
        if not dry_run:
            self._set_qa(target, outbox, request=raising)
        return OK

    def _cmd_qa_talk(self, leg, args, outbox, dry_run):
        target, code = self._qa_target(leg, args)
        if code != OK:
            return code
        if leg.role != MODERATOR or (args[1] == "True" and not leg.conference.qa_mode):
            return NOT_ALLOWED
        if not dry_run:
            self._set_qa(target, outbox, talk=args[1] == "True")
        return OK

    def _cmd_qa_talk_next(self, leg, args, outbox, dry_run):
        if leg.role != MODERATOR or not leg.conference.qa_mode:
            return NOT_ALLOWED
        if not dry_run:
            conference = leg.conference
            nxt = conference.find(conference.qa_queue[0]) if conference.qa_queue else None
            for other in list(conference.legs.values()):
                if other.qa_talk and other is not nxt:
                    self._set_qa(other, outbox, talk=False)
            if nxt is not None:
                self._set_qa(nxt, outbox, talk=True)
        return OK

    def _cmd_qa_clear_queue(self, leg, args, outbox, dry_run):
        if leg.role != MODERATOR:
            return NOT_ALLOWED
        if not dry_run:
            conference = leg.conference
            for sid in list(conference.qa_queue):
                waiting = conference.find(sid)
                if waiting is not None:
                    self._set_qa(waiting, outbox, request=False)
            conference.qa_queue.clear()
        return OK

    def qa_leaves(self, leg):
        """A leaving leg's question leaves the queue with it."""
        if leg.sid in leg.conference.qa_queue:
            leg.conference.qa_queue.remove(leg.sid)

    # --- roles and names --------------------------------------------------------------------------

    def _cmd_set_role(self, leg, args, outbox, dry_run):
        if len(args) < 2 or args[1] not in ROLE_TAGS:
            return BAD_REQUEST
        target = leg.conference.find(uint32(args[0]) or 0)
        if target is None:
            return BAD_REQUEST
        if leg.role != MODERATOR or target.in_lobby:
            return NOT_ALLOWED
        if not dry_run:
            conference = leg.conference
            seen_before = {other for other in conference.legs.values() if target.sees(other)}
            target.role, target.tags = ROLE_TAGS[args[1]]
            for viewer in conference.legs_seeing(target):
                outbox.add(viewer.session, f"NOTIFY-SET_ROLE {target.sid} {target.role}")
                outbox.add(viewer.session, f"NOTIFY-TAGS {target.sid} {target.tags}")
            # A moderator sees the lobby: those waiting meet a new one, and it meets them.
            for other in conference.legs.values():
                if other is not target and target.sees(other) and other not in seen_before:
                    outbox.add(target.session, other.join_line())
            self._qa_mute(target, outbox)
            log.info("conference %s: leg %d is now %s", conference.key, target.sid, args[1])
        return OK

    def _cmd_set_custom_name(self, leg, args, outbox, dry_run):
        if len(args) < 2:
            return BAD_REQUEST
        target = leg.conference.find(uint32(args[0]) or 0)
        if target is None:
            return BAD_REQUEST
        if leg.role != MODERATOR:
            return NOT_ALLOWED
        if not dry_run:
            name = custom_name(" ".join(args[1:]))
            target.custom_name = name
            shown = f"\"'{name}'\"" if name else rt_text(target.name)
            for viewer in leg.conference.legs_seeing(target):
                outbox.add(viewer.session, f"NOTIFY-SET_CUSTOMNAME {target.sid} {shown}")
        return OK

    COMMANDS = {
        "SECURE": _cmd_secure,
        "QA-MODE": _cmd_qa_mode,
        "QA-REQUEST": _cmd_qa_request,
        "QA-TALK": _cmd_qa_talk,
        "QA-TALK-NEXT": _cmd_qa_talk_next,
        "QA-CLEAR-QUEUE": _cmd_qa_clear_queue,
        "SET-ROLE": _cmd_set_role,
        "SET-CUSTOMNAME": _cmd_set_custom_name,
    }
