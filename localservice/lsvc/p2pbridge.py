"""The conference bridge's part in peer-to-peer media: a base of ConferenceBridge.

Written from the RT lines alone. When a conference has exactly two legs in it (past the lobby and the
password) and peer-to-peer is switched on (admin `p2p`, off by default so that the other tests keep their
media on the bridge), both legs get "P2P-PROBE audio", and "P2P-PROBE video" once both send video (also later). A leg's
"P2P-INFO n m text" and "P2P-ICE n m text" reach the other leg as "NOTIFY-P2P-INFO <sender's sid> m text"
and "NOTIFY-P2P-ICE <sender's sid> m text". Once both legs report "P2P-STATUS n m ESTABLISHED" (or ACTIVE)
both get "P2P-START m" at once; a status that falls back (PROBE, FAIL, OFF) while started sends "P2P-STOP m"
to both, so the media return to the bridge. A third leg, a leaving leg, or switching peer-to-peer off sends
"P2P-CLOSE m" to the legs still there. The admin route can also stop (and hold stopped) or start again.
"""

import logging
import time

from .faults import ADMIN_PREFIX
from .jsonreply import BadRequest, read_json_body, reply
from .rtwire import BAD_REQUEST, OK, Outbox

log = logging.getLogger("localservice.p2p")

MEDIA = ("audio", "video")
UP = ("ESTABLISHED", "ACTIVE")
STATES = ("OFF", "PROBE", "ESTABLISHED", "ACTIVE", "FAIL", "UNKNOWN")


class MediaPath:
    """One media's peer-to-peer path between the two legs."""

    def __init__(self, legs):
        self.legs = list(legs)
        self.status = {leg.sid: "OFF" for leg in self.legs}
        self.started = False
        self.held = False  # stopped by the admin route: no START until it starts again
        self.starts = 0
        self.stops = 0

    def as_json(self):
        return {"legs": [leg.sid for leg in self.legs], "status": {str(k): v for k, v in self.status.items()},
                "started": self.started, "held": self.held, "starts": self.starts, "stops": self.stops}


class PeerToPeer:
    p2p_enabled = False

    @staticmethod
    def _paths(conference):
        if not hasattr(conference, "p2p"):
            conference.p2p = {}
        return conference.p2p

    @staticmethod
    def _sends_video(leg):
        # "video:p" sends; a leg whose token is "video" only watches.
        return "video:p" in leg.media.split(",")

    def _p2p_review(self, conference, outbox):
        """Opens the paths when the conference holds exactly two legs, closes them when it does not."""
        paths = self._paths(conference)
        legs = [leg for leg in conference.legs.values() if not leg.in_lobby and not leg.awaiting_password]
        pair = self.p2p_enabled and len(legs) == 2
        if paths and (not pair or any(leg not in legs for leg in next(iter(paths.values())).legs)):
            self._p2p_close(conference, outbox)
        if pair:
            # The video path opens as soon as both send video, also when one
            # starts its camera after the pair was formed.
            both_video = all(self._sends_video(leg) for leg in legs)
            media = [m for m in MEDIA if m not in paths and (m == "audio" or both_video)]
            for m in media:
                paths[m] = MediaPath(legs)
                for leg in legs:
                    outbox.add(leg.session, f"P2P-PROBE {m}")
            if media:
                log.info("conference %s: peer-to-peer probe for %s", conference.key, ", ".join(media))

    def _p2p_close(self, conference, outbox):
        paths = self._paths(conference)
        for m, path in paths.items():
            for leg in path.legs:
                if conference.legs.get(leg.sid) is leg:
                    outbox.add(leg.session, f"P2P-CLOSE {m}")
        paths.clear()

    def _p2p_path(self, leg, args):
        if len(args) < 2 or args[0] not in MEDIA:
            return None
        path = self._paths(leg.conference).get(args[0])
        return path if path is not None and leg in path.legs else None

    def _p2p_relay(self, leg, args, outbox, dry_run, notice):
        path = self._p2p_path(leg, args)
        if path is None:
            return BAD_REQUEST
        if not dry_run:
            for other in path.legs:
                if other is not leg:
                    outbox.add(other.session, f"{notice} {leg.session.sid} {args[0]} {args[1]}")
        return OK

    def _cmd_p2p_info(self, leg, args, outbox, dry_run):
        return self._p2p_relay(leg, args, outbox, dry_run, "NOTIFY-P2P-INFO")

    def _cmd_p2p_ice(self, leg, args, outbox, dry_run):
        return self._p2p_relay(leg, args, outbox, dry_run, "NOTIFY-P2P-ICE")

    def _cmd_p2p_status(self, leg, args, outbox, dry_run):
        path = self._p2p_path(leg, args)
        if path is None or args[1] not in STATES:
            return BAD_REQUEST
        if dry_run:
            return OK
        path.status[leg.sid] = args[1]
        both_up = all(state in UP for state in path.status.values())
        if both_up and not path.started and not path.held:
            self._p2p_send(path, args[0], "P2P-START", outbox)
        elif not both_up and path.started:
            self._p2p_send(path, args[0], "P2P-STOP", outbox)
        return OK

    @staticmethod
    def _p2p_send(path, m, word, outbox):
        path.started = word == "P2P-START"
        if path.started:
            path.starts += 1
        else:
            path.stops += 1
        for leg in path.legs:
            outbox.add(leg.session, f"{word} {m}")

    COMMANDS = {"P2P-INFO": _cmd_p2p_info, "P2P-ICE": _cmd_p2p_ice, "P2P-STATUS": _cmd_p2p_status}

    # --- admin --------------------------------------------------------------------------------------

    def add_p2p_routes(self, app):
        app.router.add_post(ADMIN_PREFIX + "conference/p2p", self._admin_p2p)

    async def _admin_p2p(self, request):
        """{"enabled"?: bool, "action"?: "stop" | "start" | "close", "media"?: "audio" | "video",
        "conference"?}: switches the offer of peer-to-peer on or off for every conference (closing open
        paths when off), or stops, starts again or closes one conference's paths (every media unless one is
        named). Answers the paths and the moment the lines went out (`at_ns`, the clock of the media bridge's
        `first_forward_ns`)."""
        body = await read_json_body(request)
        outbox = Outbox()
        if "enabled" in body:
            if not isinstance(body["enabled"], bool):
                raise BadRequest('"enabled" must be true or false')
            self.p2p_enabled = body["enabled"]
            for conference in self.conferences.values():
                self._p2p_review(conference, outbox)
        action = body.get("action")
        result = {}
        if action is not None or "conference" in body:
            conference = self._conference_of(body)
            paths = self._paths(conference)
            media = body.get("media")
            if media is not None and media not in MEDIA:
                raise BadRequest('"media" must be "audio" or "video"')
            chosen = {m: p for m, p in paths.items() if media in (None, m)}
            if action == "close":
                self._p2p_close(conference, outbox)
            elif action in ("stop", "start"):
                for m, path in chosen.items():
                    path.held = action == "stop"
                    up = all(state in UP for state in path.status.values())
                    if action == "stop" and path.started:
                        self._p2p_send(path, m, "P2P-STOP", outbox)
                    elif action == "start" and not path.started and up:
                        self._p2p_send(path, m, "P2P-START", outbox)
            elif action is not None:
                raise BadRequest('"action" must be "stop", "start" or "close"')
            result = {m: p.as_json() for m, p in paths.items()}
        at_ns = time.perf_counter_ns()  # on the media bridge's clock: the bench's switch gap starts here
        outbox.flush()
        return reply({"enabled": self.p2p_enabled, "paths": result, "at_ns": at_ns})
