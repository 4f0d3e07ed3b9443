"""Broadcast resources and the bridge's players.

The web API's storage converts an uploaded "broadcast_resource" the way the real service does, only
faster and predictably: its conversion_progress rises by a settable step on every read of the file until it
reaches 100. What the conversion finds is decided at upload: a PDF gets one converted page per page object
it holds, audio and video a duration (a WAV file its own, other media DEFAULT_MEDIA_SECONDS); a file that is
not what its name says (a ".pdf" that is no PDF, an empty medium) ends with conversion_error.

The conference bridge plays presentations and recordings to every leg of a conference: PP_* and RP_*
commands, answered with NOTIFY-PP_* and NOTIFY-RP_* lines. A recording's position moves one second per
second of the bridge's broadcast clock, which runs in real time unless a test holds it and advances it
through the admin route.
"""

import asyncio
import base64
import binascii
import re
import struct
from urllib.parse import parse_qs, urlsplit

from .jsonreply import BadRequest, read_json_body, reply
from .rtwire import BAD_REQUEST, OK, Outbox, rt_text

DEFAULT_MEDIA_SECONDS = 60
AUDIO = ("mp3", "wav", "m4a")
VIDEO = ("mp4", "mpeg", "mpg", "mov")
_PAGE = re.compile(rb"/Type\s*/Page(?!s)")


def analyse(path, name):
    """What the conversion of the file will give: {"pages": n, "duration": s, "error": bool}."""
    ext = name.rsplit(".", 1)[-1].lower() if "." in name else ""
    try:
        with open(path, "rb") as f:
            head = f.read(64)
            if ext == "pdf":
                f.seek(0)
                data = f.read(32 << 20)
    except OSError:
        return {"pages": 0, "duration": 0, "error": True}
    if ext == "pdf":
        pages = len(_PAGE.findall(data)) if head.startswith(b"%PDF-") else 0
        return {"pages": pages, "duration": pages, "error": pages == 0}
    if ext in AUDIO or ext in VIDEO:
        if not head:
            return {"pages": 0, "duration": 0, "error": True}
        return {"pages": 0, "duration": wav_seconds(head) if ext == "wav" else DEFAULT_MEDIA_SECONDS,
                "error": False}
    return {"pages": 1, "duration": 1, "error": False}


def wav_seconds(head):
    """Seconds of a canonical WAV file from its first bytes; DEFAULT_MEDIA_SECONDS for anything else."""
    if len(head) < 44 or head[:4] != b"RIFF" or head[8:12] != b"WAVE":
        return DEFAULT_MEDIA_SECONDS
    byte_rate = struct.unpack_from("<I", head, 28)[0]
    data_size = struct.unpack_from("<I", head, 40)[0]
    return max(1, data_size // byte_rate) if byte_rate else DEFAULT_MEDIA_SECONDS


def pages_of(url, count):
    """The converted pages of a document published at url."""
    return [{"idx": i + 1, "name": f"Page {i + 1}", "image_url": f"{url}/pages/{i + 1}.png",
             "thumbnail_url": f"{url}/pages/{i + 1}-thumb.png",
             "image_url_internal": f"{url}/pages/{i + 1}.png?internal=1"} for i in range(count)]


def split_url(url):
    """(address without the query, {key: value}) of a player URL."""
    parts = urlsplit(url)
    query = {k: v[0] for k, v in parse_qs(parts.query, keep_blank_values=True).items()}
    return url.split("?", 1)[0], query


def decode_password(text):
    try:
        return base64.b64decode(text, validate=True).decode("utf-8")
    except (binascii.Error, UnicodeDecodeError, ValueError):
        return None


class Player:
    """One conference's broadcast: a presentation or a recording, owned by the leg that opened it."""

    def __init__(self, kind, owner, url, duration=0):
        self.kind = kind          # "pp" or "rp"
        self.owner = owner
        self.url = url
        self.duration = duration  # seconds, recordings only
        self.position = 0
        self.playing = False

    def as_json(self):
        return {"kind": self.kind, "owner": self.owner, "url": self.url, "duration": self.duration,
                "position": self.position, "playing": self.playing}


class BroadcastCommands:
    """The bridge's broadcast commands; a base of ConferenceBridge, which gives it legs, store and state."""

    def _to_all(self, leg, line, outbox):
        for other in leg.conference.legs.values():
            outbox.add(other.session, line)

    def _player(self, leg):
        return getattr(leg.conference, "broadcast", None)

    def _document(self, url):
        """The converted document a presentation URL names (its "id" and its published address)."""
        base, query = split_url(url)
        meta = self.store.get(query.get("id", "")) if self.store is not None else None
        if meta is None or meta.get("resource_type") != "broadcast_resource":
            return None
        if not base.endswith("/p/" + meta.get("publish_id", "")) or meta.get("conversion_error"):
            return None
        return meta if meta.get("conversion", {}).get("pages") else None

    def _cmd_pp_open(self, leg, args, outbox, dry_run):
        if dry_run:
            return OK
        url = args[0] if args else ""
        if self._document(url) is None:
            self._to_all(leg, "NOTIFY-PP_FAILED PP_OPEN", outbox)
            return OK
        leg.conference.broadcast = Player("pp", leg.sid, url)
        self._to_all(leg, f"NOTIFY-PP_OWNER {leg.sid}", outbox)
        self._to_all(leg, "NOTIFY-PP_CREATED " + rt_text(url), outbox)
        self._to_all(leg, "NOTIFY-PP_READY", outbox)
        return OK

    def _cmd_pp_show(self, leg, args, outbox, dry_run):
        player = self._player(leg)
        if player is None or player.kind != "pp" or not args:
            return BAD_REQUEST
        if not dry_run:
            self._to_all(leg, "NOTIFY-PP_SHOW " + rt_text(args[0]), outbox)
        return OK

    def _cmd_pp_stop(self, leg, args, outbox, dry_run):
        if not dry_run:
            if getattr(leg.conference, "broadcast", None) is not None and leg.conference.broadcast.kind == "pp":
                leg.conference.broadcast = None
            self._to_all(leg, "NOTIFY-PP_STOPPED", outbox)
        return OK

    def _recording(self, url):
        """(duration in seconds, None) of the recording or stored medium an audio URL names, or (None, why)."""
        base, query = split_url(url)
        rid = query.get("id", "")
        given = decode_password(query["pswd"]) if "pswd" in query else ""
        for rec in (self.state.recordings.values() if self.state is not None else ()):
            if rec.get("id") == rid:
                if rec.get("password", "") and given != rec["password"]:
                    return None, "password"
                return rec.get("duration", DEFAULT_MEDIA_SECONDS), None
        meta = self.store.get(rid) if self.store is not None and rid else None
        if meta is not None and meta.get("resource_type") == "broadcast_resource" and not meta.get("conversion_error"):
            conversion = meta.get("conversion", {})
            if conversion.get("duration") and not conversion.get("pages"):
                return conversion["duration"], None
        return None, "unknown"

    def _cmd_rp_open(self, leg, args, outbox, dry_run):
        if dry_run:
            return OK
        audio = args[0] if args else ""
        screen = args[1] if len(args) > 1 else ""
        duration, why = self._recording(audio)
        if duration is None:
            self._to_all(leg, "NOTIFY-RP_FAILED", outbox)
            return OK
        leg.conference.broadcast = Player("rp", leg.sid, audio, duration)
        self._to_all(leg, f"NOTIFY-RP_OWNER {leg.sid}", outbox)
        self._to_all(leg, "NOTIFY-RP_CREATED " + rt_text(audio) + " " + rt_text(screen or "-"), outbox)
        self._to_all(leg, f"NOTIFY-RP_READY 0 {duration}", outbox)
        return OK

    def _recording_player(self, leg):
        player = self._player(leg)
        return player if player is not None and player.kind == "rp" else None

    def _cmd_rp_play(self, leg, args, outbox, dry_run):
        player = self._recording_player(leg)
        if player is None:
            return BAD_REQUEST
        if not dry_run:
            player.playing = player.position < player.duration
            self._run_clock()
        return OK

    def _cmd_rp_pause(self, leg, args, outbox, dry_run):
        player = self._recording_player(leg)
        if player is None:
            return BAD_REQUEST
        if not dry_run:
            player.playing = False
        return OK

    def _cmd_rp_seek(self, leg, args, outbox, dry_run):
        player = self._recording_player(leg)
        if player is None or not args or not args[0].isdigit() or len(args[0]) > 10:
            return BAD_REQUEST
        if not dry_run:
            player.position = min(int(args[0]), player.duration)
            self._to_all(leg, f"NOTIFY-RP_PROGRESS {player.position}", outbox)
        return OK

    def _cmd_rp_stop(self, leg, args, outbox, dry_run):
        if not dry_run:
            if self._recording_player(leg) is not None:
                leg.conference.broadcast = None
            self._to_all(leg, "NOTIFY-RP_STOPPED", outbox)
        return OK

    COMMANDS = {
        "PP_OPEN": _cmd_pp_open, "PP_SHOW": _cmd_pp_show, "PP_STOP": _cmd_pp_stop,
        "RP_OPEN": _cmd_rp_open, "RP_PLAY": _cmd_rp_play, "RP_PAUSE": _cmd_rp_pause,
        "RP_SEEK": _cmd_rp_seek, "RP_STOP": _cmd_rp_stop,
    }

    # --- the players' clock ----------------------------------------------------------------------

    def advance_broadcasts(self, seconds):
        """Moves every playing recording on by whole seconds: one progress line per second, the end once."""
        outbox = Outbox()
        for conference in self.conferences.values():
            player = getattr(conference, "broadcast", None)
            if player is None or player.kind != "rp":
                continue
            for _ in range(seconds):
                if not player.playing:
                    break
                player.position += 1
                for leg in conference.legs.values():
                    outbox.add(leg.session, f"NOTIFY-RP_PROGRESS {player.position}")
                if player.position >= player.duration:
                    player.playing = False
                    for leg in conference.legs.values():
                        outbox.add(leg.session, "NOTIFY-RP_FINISHED")
        outbox.flush()

    def _any_playing(self):
        return any(getattr(c, "broadcast", None) is not None and c.broadcast.playing
                   for c in self.conferences.values())

    def _run_clock(self):
        if self.broadcast_clock_held or getattr(self, "_clock_handle", None) is not None:
            return
        try:
            loop = asyncio.get_running_loop()
        except RuntimeError:
            return

        def tick():
            self._clock_handle = None
            if self.broadcast_clock_held:
                return
            self.advance_broadcasts(1)
            if self._any_playing():
                self._clock_handle = loop.call_later(1.0, tick)

        self._clock_handle = loop.call_later(1.0, tick)

    async def _admin_broadcast_clock(self, request):
        """{"hold": bool}? {"advance": seconds}?: holds (or frees) the players' clock; advances it."""
        body = await read_json_body(request)
        hold = body.get("hold")
        if hold is not None:
            if not isinstance(hold, bool):
                raise BadRequest('"hold" must be true or false')
            self.broadcast_clock_held = hold
            handle = getattr(self, "_clock_handle", None)
            if hold and handle is not None:
                handle.cancel()
                self._clock_handle = None
            if not hold and self._any_playing():
                self._run_clock()
        advance = body.get("advance", 0)
        if isinstance(advance, bool) or not isinstance(advance, int) or not 0 <= advance <= 86400:
            raise BadRequest('"advance" must be a number of seconds from 0 to 86400')
        self.advance_broadcasts(advance)
        players = [dict(c.broadcast.as_json(), conference=c.key) for c in self.conferences.values()
                   if getattr(c, "broadcast", None) is not None]
        return reply({"held": self.broadcast_clock_held, "players": players})
