"""The bridge's part for handing presenting on: proposals of a presenter and their ends.

BROADCAST-PROPOSAL <target> screensharing[ mode=director,from=<sid>] asks the target to present (in the
director mode, the proposer also takes control of the target's screen); everyone hears
NOTIFY-BROADCAST-PROPOSAL with the same words. BROADCAST-REJECT <target> screensharing <reason> ends a
proposal or a presentation (Normal, Cancelled, Denied; Revoke from moderators only); everyone hears
NOTIFY-BROADCAST-REJECT. A proposal ends without a word once its target presents, with "Timeout" when it is
not answered in time and with "Hangup" when its target leaves.

Mixed into lsvc.conference.ConferenceBridge, whose conferences carry `proposals` (target sid -> Proposal).
"""

import asyncio
import logging

from .faults import ADMIN_PREFIX
from .jsonreply import BadRequest, read_json_body, reply
from .rtwire import BAD_REQUEST, MODERATOR, NOT_ALLOWED, Outbox

log = logging.getLogger("localservice.conference")

MEDIA = "screensharing"
CLIENT_REASONS = ("Normal", "Cancelled", "Denied", "Revoke")
DEFAULT_PROPOSAL_TIMEOUT = 30.0  # seconds


class Proposal:
    def __init__(self, target, proposer, params):
        self.target = target
        self.proposer = proposer
        self.params = params  # the words after "screensharing", or ""
        self.handle = None    # the time-out's callback

    def cancel(self):
        if self.handle is not None:
            self.handle.cancel()
            self.handle = None

    def as_json(self):
        return {"target": self.target, "from": self.proposer, "params": self.params}


def _proposal_params(text, sender):
    """The parameters of a proposal as the bridge passes them on, or an answer code: "mode=director" and
    "from=" naming the proposer itself, in any order, each once."""
    fields = {}
    for item in text.split(","):
        key, sep, value = item.partition("=")
        if not sep or key not in ("mode", "from") or key in fields:
            return BAD_REQUEST
        fields[key] = value
    if fields.get("mode") != "director" or not fields.get("from", "").isdigit():
        return BAD_REQUEST
    # A proposal speaks for its sender only.
    if int(fields["from"]) != sender:
        return NOT_ALLOWED
    return text


class BroadcastProposals:
    def reset_proposals(self):
        for conference in getattr(self, "conferences", {}).values():
            self.drop_proposals(conference)
        self.proposal_timeout = DEFAULT_PROPOSAL_TIMEOUT

    def drop_proposals(self, conference):
        for proposal in conference.proposals.values():
            proposal.cancel()
        conference.proposals.clear()

    def _tell_all(self, conference, line, outbox):
        for leg in conference.legs.values():
            outbox.add(leg.session, line)

    def _end_proposal(self, conference, target):
        proposal = conference.proposals.pop(target, None)
        if proposal is not None:
            proposal.cancel()
        return proposal

    def _cmd_broadcast_proposal(self, leg, args, outbox, dry_run):
        if len(args) not in (2, 3) or args[1] != MEDIA:
            return BAD_REQUEST
        target = self._target(leg, args[0])
        if target is None:
            return BAD_REQUEST
        params = _proposal_params(args[2], leg.sid) if len(args) == 3 else ""
        if isinstance(params, int):
            return params
        if dry_run:
            return 0
        conference = leg.conference
        self._end_proposal(conference, target.sid)
        proposal = Proposal(target.sid, leg.sid, params)
        conference.proposals[target.sid] = proposal
        self._arm_proposal_timeout(conference, proposal)
        log.info("conference %s: leg %d proposes leg %d as presenter%s", conference.key, leg.sid, target.sid,
                 f" ({params})" if params else "")
        self._tell_all(conference, f"NOTIFY-BROADCAST-PROPOSAL {target.sid} {MEDIA}" + (f" {params}" if params else ""),
                       outbox)
        return 0

    def _cmd_broadcast_reject(self, leg, args, outbox, dry_run):
        if len(args) != 3 or args[1] != MEDIA or args[2] not in CLIENT_REASONS:
            return BAD_REQUEST
        target = self._target(leg, args[0])
        if target is None:
            return BAD_REQUEST
        if args[2] == "Revoke" and leg.role != MODERATOR:
            return NOT_ALLOWED
        if dry_run:
            return 0
        self._end_proposal(leg.conference, target.sid)
        log.info("conference %s: leg %d ends the proposal or presentation of leg %d (%s)", leg.conference.key,
                 leg.sid, target.sid, args[2])
        self._tell_all(leg.conference, f"NOTIFY-BROADCAST-REJECT {target.sid} {MEDIA} {args[2]}", outbox)
        return 0

    def _arm_proposal_timeout(self, conference, proposal):
        try:
            loop = asyncio.get_running_loop()
        except RuntimeError:
            return
        proposal.handle = loop.call_later(self.proposal_timeout, self._proposal_timed_out, conference, proposal)

    def _proposal_timed_out(self, conference, proposal):
        proposal.handle = None
        if conference.proposals.get(proposal.target) is not proposal:
            return
        del conference.proposals[proposal.target]
        log.info("conference %s: the proposal of leg %d was not answered", conference.key, proposal.target)
        outbox = Outbox()
        self._tell_all(conference, f"NOTIFY-BROADCAST-REJECT {proposal.target} {MEDIA} Timeout", outbox)
        outbox.flush()

    def proposal_answered(self, conference, sid):
        """The target presents: its proposal is over."""
        self._end_proposal(conference, sid)

    def proposal_target_left(self, conference, sid, outbox):
        if self._end_proposal(conference, sid) is not None:
            self._tell_all(conference, f"NOTIFY-BROADCAST-REJECT {sid} {MEDIA} Hangup", outbox)

    # --- admin ----------------------------------------------------------------------------------------

    def add_proposal_routes(self, app):
        app.router.add_post(ADMIN_PREFIX + "conference/proposal_timeout", self._admin_proposal_timeout)

    async def _admin_proposal_timeout(self, request):
        """{"seconds": number}: how long later proposals wait for their answer."""
        body = await read_json_body(request)
        seconds = body.get("seconds")
        if isinstance(seconds, bool) or not isinstance(seconds, (int, float)) or not 0 < seconds <= 3600:
            raise BadRequest('"seconds" must be a number above 0 and at most 3600')
        self.proposal_timeout = float(seconds)
        return reply({"seconds": self.proposal_timeout})

    COMMANDS = {
        "BROADCAST-PROPOSAL": _cmd_broadcast_proposal,
        "BROADCAST-REJECT": _cmd_broadcast_reject,
    }
