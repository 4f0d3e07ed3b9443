"""The media bridge: one UDP pair on loopback (RTP on port P, RTCP on P + 1) serving every leg.

A leg is one party of a conference: its session id and RTP key (what its pings carry), its conference, the
key it protects its media with (from its SDP offer) and the key the bridge protects what it sends it with
(from the SDP answer), with the suite the answer chose. Pings teach the bridge a leg's address on each path
and are answered there; SRTP and SRTCP from a leg's address are unprotected with its key and protected again
for every other leg of its conference with that leg's answer key.

A conference room with three or more legs that speak Opus is mixed, as a conference bridge does: their RTP
goes into the mix, and every 20 ms each of them is sent the mix of the others, in a stream of its own
(see mixer.py). Two legs keep forwarding each other's packets as they are.
"""

import asyncio
import base64
import binascii
import collections
import logging
import secrets
import socket
import struct
import time

from . import mixer, opus, srtp
from .faults import ADMIN_PREFIX
from .farparty import FRAME, RATE, ToneLeg
from .jsonreply import BadRequest, read_json_body, reply

log = logging.getLogger("localservice.bridge")

RTP, RTCP = 0, 1
PATH_NAMES = ("rtp", "rtcp")
PING_SIZES = (52, 80)
KEY_SIZE = 30  # 16-byte master key and 14-byte master salt
SUITE_80, SUITE_32 = 1, 2
SUITE_NAMES = {"AES_CM_128_HMAC_SHA1_80": SUITE_80, "AES_CM_128_HMAC_SHA1_32": SUITE_32}
REPLAY_WINDOW = 32767  # the largest window libsrtp 2 accepts
PORT_PAIR_TRIES = 50
MAX_LEGS = 10000
MAX_TIMES = 100000  # forwarding times kept, newest last
MAX_DATAGRAM = 4096  # larger datagrams arrive cut short and fail their SRTP check
READS_PER_WAKEUP = 64
MIX_LEGS = 3  # legs that speak Opus in one conference room from which on the room is mixed

_ZERO_WORD = b"\0\0\0\0"

# The echo number's legs hear themselves: what such a leg sends comes back to it, protected with its answer key.
ECHO_CONFERENCE = "899"


def conference_of(number):
    """The number to call up to its second "_" (the rest is the caller's PIN and options)."""
    return "_".join(number.split("_")[:2])


def decode_key(text):
    """An SDES key text (base64, trailing "=" optional) as 30 bytes, or ValueError."""
    if not isinstance(text, str):
        raise ValueError("key must be a base64 text")
    stripped = text.rstrip("=")
    try:
        key = base64.b64decode(stripped + "=" * (-len(stripped) % 4), validate=True)
    except (binascii.Error, ValueError) as e:
        raise ValueError("key is not base64") from e
    if len(key) != KEY_SIZE:
        raise ValueError(f"key must be {KEY_SIZE} bytes")
    return key


def make_policy(key, suite, ssrc_type):
    """The client's libsrtp setup: suite 2 is the 32-bit tag for RTP and RTCP alike, any other suite 80-bit."""
    Policy = srtp.Policy
    profile = Policy.SRTP_PROFILE_AES128_CM_SHA1_32 if suite == SUITE_32 else Policy.SRTP_PROFILE_AES128_CM_SHA1_80
    policy = Policy(key=key, ssrc_type=ssrc_type, srtp_profile=profile)
    if suite == SUITE_32:
        # The profile setter gives SRTCP an 80-bit tag for this profile; the client uses the RTP setting for
        # both, so RTCP is set from the RTP side of the profile.
        rc = srtp.lib.srtp_crypto_policy_set_from_profile_for_rtp(srtp.ffi.addressof(policy._policy.rtcp), profile)
        if rc != srtp.lib.srtp_err_status_ok:
            raise srtp.Error(f"cannot set the RTCP policy ({rc})")
    policy.window_size = REPLAY_WINDOW
    policy.allow_repeat_tx = True
    return policy


class PathCounters:
    __slots__ = ("received", "sent", "unprotect_failures", "forwarded", "held_back", "mixed", "pings", "replies",
                 "address", "first_forward_ns")

    def __init__(self):
        self.received = 0            # every datagram from the leg on this path, pings included
        self.sent = 0                # every datagram to the leg, ping replies included
        self.unprotect_failures = 0
        self.forwarded = 0           # media from the leg passed on to at least one other leg
        self.held_back = 0           # media from the leg passed on to nobody because its sending is closed
        self.mixed = 0               # media from the leg taken into its conference's mix
        self.pings = 0
        self.replies = 0
        self.address = None
        self.first_forward_ns = None  # the first forward since the times were cleared, on the bridge's clock

    def block(self):
        """The bridge's 28-byte counter block in the client's order: recv, sent fail, sent, recv fail, lost."""
        return struct.pack("<IIIII8x", self.received & 0xFFFFFFFF, 0, self.sent & 0xFFFFFFFF,
                           self.unprotect_failures & 0xFFFFFFFF, 0)

    def as_json(self):
        return {"received": self.received, "sent": self.sent, "unprotect_failures": self.unprotect_failures,
                "forwarded": self.forwarded, "held_back": self.held_back, "mixed": self.mixed, "pings": self.pings,
                "replies": self.replies, "first_forward_ns": self.first_forward_ns,
                "address": f"{self.address[0]}:{self.address[1]}" if self.address else None}


class Leg:
    def __init__(self, sid, rtp_key, conference, client_key, answer_key, suite):
        self.sid = sid
        self.rtp_key = rtp_key
        self.conference = conference
        self.suite = suite
        self.client_key = client_key
        self.answer_key = answer_key
        self.inbound = srtp.Session(make_policy(client_key, suite, srtp.Policy.SSRC_ANY_INBOUND))
        self.outbound = srtp.Session(make_policy(answer_key, suite, srtp.Policy.SSRC_ANY_OUTBOUND))
        self.paths = (PathCounters(), PathCounters())
        self.payload_types = set()
        self.payload_counts = {}      # payload type -> RTP packets the leg sent with it
        self.last_ssrc = None
        # RFC 4733 telephone events: the payload type the call's answer gave them, and the digits the leg
        # sent, each counted once at its end packet.
        self.event_type = None
        self.digits = ""
        self.last_event = None
        self.last_ping = None
        self.silenced = False
        # What the conference allows: a muted leg's RTP goes to nobody; a held leg neither sends nor hears.
        self.sends = True
        self.receives = True
        # The conference's breakout room (0 the main room): a leg hears only the legs of its room.
        self.room = 0
        # The payload type of the call's Opus (from its answer), None for another codec: only Opus is mixed.
        self.opus_type = None
        # While its room is mixed: the room's MixGroup, what the leg brings to the mix and the stream it gets.
        self.mix_group = None
        self.mix_in = mixer.MixInput()
        self.mix_out = None

    def as_json(self):
        return {"sid": self.sid, "rtp_key": self.rtp_key, "conference": self.conference, "suite": self.suite,
                "rtp": self.paths[RTP].as_json(), "rtcp": self.paths[RTCP].as_json(),
                "payload_types": sorted(self.payload_types),
                "payload_counts": {str(pt): n for pt, n in sorted(self.payload_counts.items())},
                "last_ssrc": self.last_ssrc, "digits": self.digits,
                "last_ping": self.last_ping, "silenced": self.silenced,
                "sends": self.sends, "receives": self.receives, "room": self.room,
                "opus_type": self.opus_type, "mixing": self.mix_group is not None,
                "mix": None if self.mix_out is None else {
                    "ssrc": self.mix_out.ssrc, "sent": self.mix_out.sent, "taken": self.mix_in.taken,
                    "sounding": self.mix_in.sounding, "dropped": self.mix_in.dropped,
                    "underruns": self.mix_in.underruns}}


class MixGroup:
    """A conference room that is mixed: its legs, and the encoder of the mix they share (everyone's, or
    silence, for the legs that have not spoken)."""

    def __init__(self, conference, room):
        self.conference = conference
        self.room = room
        self.legs = []
        self.shared = {}     # "all" -> opus.Encoder
        self.ticks = 0
        self.encodes = 0
        self.skipped = 0     # ticks the mix's clock left out, having fallen far behind (a starved process)

    def encode_shared(self, name, pcm_bytes):
        encoder = self.shared.get(name)
        if encoder is None:
            encoder = self.shared[name] = opus.Encoder()
        self.encodes += 1
        return encoder.encode(pcm_bytes)

    def as_json(self):
        return {"conference": self.conference, "room": self.room, "legs": [leg.sid for leg in self.legs],
                "ticks": self.ticks, "encodes": self.encodes, "skipped": self.skipped}


class _Path:
    """One bound UDP socket of the bridge, read straight from the event loop.

    asyncio's own datagram transports read every datagram into a 256 KiB buffer, which costs far more than
    the SRTP work per packet; here each read takes at most MAX_DATAGRAM bytes and drains what is waiting."""

    def __init__(self, bridge, path, sock, loop):
        self.bridge = bridge
        self.path = path
        self.sock = sock
        self.loop = loop
        loop.add_reader(sock.fileno(), self._readable)

    def get_extra_info(self, name):
        return self.sock.getsockname() if name == "sockname" else None

    def _readable(self):
        for _ in range(READS_PER_WAKEUP):
            try:
                data, addr = self.sock.recvfrom(MAX_DATAGRAM)
            except (BlockingIOError, InterruptedError):
                return
            except OSError as e:
                # ICMP reports for earlier sends (a leg that went away): nothing to do.
                log.debug("bridge: %s path: %s", PATH_NAMES[self.path], e)
                continue
            try:
                self.bridge.datagram(data, addr, self.path, time.perf_counter_ns())
            except Exception:  # one bad datagram never stops the bridge
                log.exception("bridge: datagram on the %s path from %s dropped", PATH_NAMES[self.path], addr)

    def sendto(self, data, addr):
        try:
            self.sock.sendto(data, addr)
        except OSError as e:  # a full socket buffer or a vanished peer: the datagram is lost, as UDP may
            self.bridge.send_failures[self.path] += 1
            log.debug("bridge: %s path: send to %s failed: %s", PATH_NAMES[self.path], addr, e)

    def close(self):
        self.loop.remove_reader(self.sock.fileno())
        self.sock.close()


def _bound_socket(host, port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        sock.setblocking(False)
        sock.bind((host, port))
    except OSError:
        sock.close()
        raise
    return sock


class MediaBridge:
    def __init__(self):
        self.legs = {}                # (sid, rtp_key) -> Leg
        self.by_address = ({}, {})    # per path: address -> Leg
        self.transports = [None, None]
        self.port = None
        self.silence_all = False
        self.drop_media = False
        self.unknown = [0, 0]         # datagrams that named no leg, per path
        self.send_failures = [0, 0]   # datagrams the socket refused, per path
        self.flows = {}               # (sid, rtp_key) -> (sends, receives), kept for legs made later
        self.rooms = {}               # (sid, rtp_key) -> breakout room, kept for legs made later
        # Nanoseconds from a media datagram's arrival in the bridge to its last forwarded copy being handed
        # to the socket: the bridge's own share of the media path.
        self.times = collections.deque(maxlen=MAX_TIMES)
        self.first_forward_ns = None  # perf_counter_ns of the first forward since the times were cleared
        self.tones = {}               # (sid, rtp_key) -> ToneLeg: far parties played by the bridge itself
        self.ticker = None            # the timer that sends the far parties' next packets
        self.mixes = {}               # (conference, room) -> MixGroup, the rooms that are mixed
        self.mix_ticker = None        # the timer of the mix's 20 ms clock
        self.mix_epoch = None         # the event loop's time of the mix's tick 0

    # Start and stop.

    async def start(self, host, port=0):
        loop = asyncio.get_running_loop()
        tries = 1 if port else PORT_PAIR_TRIES
        last_error = None
        for _ in range(tries):
            rtp = _bound_socket(host, port)
            bound = rtp.getsockname()[1]
            try:
                rtcp = _bound_socket(host, bound + 1)
            except OSError as e:
                rtp.close()
                last_error = e
                continue
            self.transports = [_Path(self, RTP, rtp, loop), _Path(self, RTCP, rtcp, loop)]
            self.port = bound
            return bound
        raise OSError(f"no free UDP port pair for the media bridge: {last_error}")

    def close(self):
        self._stop_ticker()
        self._stop_mix_ticker()
        for t in self.transports:
            if t is not None:
                t.close()
        self.transports = [None, None]

    # Legs.

    def make_leg(self, sid, rtp_key, conference, client_key, answer_key, suite, **details):
        return Leg(sid, rtp_key, conference, client_key, answer_key, suite)

    def add_leg(self, sid, rtp_key, conference, client_key, answer_key, suite, **details):
        """Registers (or replaces) the leg of (sid, rtp_key); keys are 30 raw bytes."""
        if len(self.legs) >= MAX_LEGS and (sid, rtp_key) not in self.legs:
            raise ValueError("too many legs")
        old = self.legs.get((sid, rtp_key))
        # What the conference allowed the call stays with its new keys.
        flow = self.flows.get((sid, rtp_key), (True, True))
        room = self.rooms.get((sid, rtp_key), 0)
        self.remove_leg(sid, rtp_key)
        leg = self.make_leg(sid, rtp_key, conference, client_key, answer_key, suite, **details)
        leg.sends, leg.receives = flow
        leg.room = room
        self.rooms[(sid, rtp_key)] = room
        self.flows[(sid, rtp_key)] = flow
        self.legs[(sid, rtp_key)] = leg
        if old is not None:
            # New keys for the same call: the addresses its pings taught stay valid, and so do its codec and
            # the numbering of the mix it is sent.
            for path in (RTP, RTCP):
                address = old.paths[path].address
                if address is not None:
                    leg.paths[path].address = address
                    self.by_address[path][address] = leg
            leg.opus_type = old.opus_type
            leg.mix_out = old.mix_out
        log.info("bridge: leg sid %u joins conference %s (suite %d)", sid, conference, suite)
        self._regroup()
        return leg

    def answer_key_for_call(self, sid, rtp_key, number, suite_name, offered_key_text):
        """The key an SDP answer gives a call's audio, the call's leg registered with it; None for a suite
        the bridge does not serve or a key it cannot read (the answer then carries a key of its own).

        A re-offer that repeats the leg's key and suite gets the leg's answer key again: the client keeps
        the encryption of media it already has, so the keys must not change under it."""
        suite = SUITE_NAMES.get(suite_name)
        if suite is None:
            return None
        try:
            client_key = decode_key(offered_key_text)
        except ValueError as e:
            log.info("bridge: no leg for sid %u: offered key unusable (%s)", sid, e)
            return None
        leg = self.legs.get((sid, rtp_key))
        if leg is not None and leg.suite == suite and leg.client_key == client_key:
            return leg.answer_key
        answer_key = secrets.token_bytes(KEY_SIZE)
        try:
            self.add_leg(sid, rtp_key, conference_of(number), client_key, answer_key, suite)
        except ValueError as e:
            log.info("bridge: no leg for sid %u: %s", sid, e)
            return None
        return answer_key

    def add_tone(self, sid, rtp_key, conference, frequency):
        """A far party in the conference: the bridge sends its tone to the conference's other legs every 20 ms
        and notes what they send it."""
        tone = ToneLeg(sid, rtp_key, conference, frequency)
        tone.sends, tone.receives = self.flows.get((sid, rtp_key), (True, True))
        self.flows[(sid, rtp_key)] = (tone.sends, tone.receives)
        self.tones[(sid, rtp_key)] = tone
        if self.ticker is None and self.transports[RTP] is not None:
            loop = asyncio.get_running_loop()
            self._tick(loop, loop.time())
        log.info("bridge: far party %s plays %d Hz in conference %s", sid, frequency, conference)
        return tone

    def _tick(self, loop, due):
        """Sends each far party's next packet, then waits for the next 20 ms (late ticks catch up at once, so
        the rate holds on a busy machine)."""
        self.ticker = None
        if not self.tones or self.transports[RTP] is None:
            return
        for tone in list(self.tones.values()):
            packet = tone.next_packet()
            if tone.sends:
                self._send_tone(tone, packet)
        due += FRAME / RATE
        now = loop.time()
        if due < now - 0.2:
            due = now  # far behind (a stopped loop): start afresh rather than burst
        self.ticker = loop.call_at(due, self._tick, loop, due)

    def _send_tone(self, tone, packet):
        for other in self.legs.values():
            if other.conference != tone.conference or other.room != tone.room or not other.receives:
                continue
            target = other.paths[RTP].address
            if target is None:
                continue
            # A leg whose call speaks Opus (a meeting's participant) hears the tone in Opus.
            sent = packet if other.opus_type is None else tone.opus_packet(other.opus_type)
            if sent is None:
                continue
            try:
                out = other.outbound.protect(sent)
            except (srtp.Error, ValueError):
                continue
            self.transports[RTP].sendto(out, target)
            other.paths[RTP].sent += 1

    def _stop_ticker(self):
        if self.ticker is not None:
            self.ticker.cancel()
            self.ticker = None

    # The mix.

    def _regroup(self):
        """Which conference rooms are mixed: those with MIX_LEGS or more legs that speak Opus and may send or
        hear. Their legs join the room's MixGroup (kept while the room stays mixed); legs that leave one
        start their next mix afresh. The mix's clock runs while any room is mixed."""
        rooms = {}
        for leg in self.legs.values():
            if leg.conference != ECHO_CONFERENCE and leg.opus_type is not None and (leg.sends or leg.receives):
                rooms.setdefault((leg.conference, leg.room), []).append(leg)
        mixes = {}
        for key, legs in rooms.items():
            if len(legs) < MIX_LEGS:
                continue
            group = self.mixes.get(key) or MixGroup(*key)
            group.legs = legs
            mixes[key] = group
            if key not in self.mixes:
                log.info("bridge: conference %s room %d is mixed (%d legs)", key[0], key[1], len(legs))
        for key in self.mixes.keys() - mixes.keys():
            log.info("bridge: conference %s room %d is no longer mixed", key[0], key[1])
        self.mixes = mixes
        taken = {leg.sid for leg in self.legs.values()} | {leg.last_ssrc for leg in self.legs.values()}
        for leg in self.legs.values():
            group = mixes.get((leg.conference, leg.room)) if leg in rooms.get((leg.conference, leg.room), ()) else None
            if group is None and leg.mix_group is not None:
                leg.mix_in.reset()
            elif group is not None and leg.mix_out is None:
                leg.mix_out = mixer.MixOutput(taken)
            leg.mix_group = group
        if mixes and self.mix_ticker is None and self.transports[RTP] is not None:
            loop = asyncio.get_running_loop()
            if self.mix_epoch is None:
                self.mix_epoch = loop.time()
            self._mix_tick(loop, loop.time())
        elif not mixes:
            self._stop_mix_ticker()

    def _mix_tick(self, loop, due):
        """Mixes every mixed room once, then waits for the next 20 ms (late ticks catch up at once)."""
        self.mix_ticker = None
        if not self.mixes or self.transports[RTP] is None:
            return
        self.mix_all(round((due - self.mix_epoch) / mixer.TICK))
        due += mixer.TICK
        now = loop.time()
        if due < now - 0.2:
            # Far behind (a stopped loop, or a process that gets less of the processor than the mix needs):
            # start afresh rather than burst. The ticks left out are counted: what the legs sent meanwhile
            # was not mixed, and their jitter queues dropped it.
            for group in self.mixes.values():
                group.skipped += round((now - due) / mixer.TICK)
            due = now
        self.mix_ticker = loop.call_at(due, self._mix_tick, loop, due)

    def _stop_mix_ticker(self):
        if self.mix_ticker is not None:
            self.mix_ticker.cancel()
            self.mix_ticker = None

    def mix_all(self, tick):
        """One tick of the mix (number tick of its clock) for every mixed room."""
        for group in list(self.mixes.values()):
            try:
                self._mix(group, tick)
            except Exception:  # one room's trouble never stops the others' mix
                log.exception("bridge: the mix of conference %s room %d failed", group.conference, group.room)

    def _mix(self, group, tick):
        """Each leg of the room that may hear gets the sum of the others' next 20 ms, clipped and encoded:
        once for all that have not spoken since the room was mixed, once more for each that has (its own voice
        taken out), by an encoder of its own that takes every tick from then on. An encoder's packet carries
        the end of the frame it was given before (its look-ahead): a leg that went from its own encoder to one
        it shares heard, at the switch, the end of what that one had encoded last, its own voice among it."""
        group.ticks += 1
        spoken = {}
        for leg in group.legs:
            if leg.sends:
                frame = leg.mix_in.take()
                if frame is not None and any(frame):
                    spoken[leg] = frame
            elif leg.mix_in.packets or leg.mix_in.pcm:
                leg.mix_in.reset()  # muted: what waited from before is not played when it speaks again
        total = mixer.total_of(list(spoken.values())) if spoken else None
        everyone = None
        for leg in group.legs:
            target = leg.paths[RTP].address
            if not leg.receives or target is None:
                continue
            own = spoken.get(leg)
            if own is None and leg.mix_out.encoder is None:
                if everyone is None:
                    everyone = group.encode_shared("all", mixer.SILENT_BYTES if total is None else mixer.clipped(total))
                payload = everyone
            else:
                if total is None or (own is not None and len(spoken) == 1):
                    pcm = mixer.SILENT_BYTES
                else:
                    pcm = mixer.clipped(total if own is None else mixer.without(total, own))
                payload = leg.mix_out.encode(pcm)
                group.encodes += 1
            packet = leg.mix_out.packet(leg.opus_type, tick, payload)
            try:
                out = leg.outbound.protect(packet)
            except (srtp.Error, ValueError):
                continue
            self.transports[RTP].sendto(out, target)
            leg.paths[RTP].sent += 1

    def set_event_type(self, sid, rtp_key, payload_type):
        """The payload type of the call's RFC 4733 telephone events, as its answer gave it."""
        leg = self.legs.get((sid, rtp_key))
        if leg is not None:
            leg.event_type = payload_type

    def set_opus_type(self, sid, rtp_key, payload_type):
        """The payload type of the call's Opus, as its answer gave it; None when the answer chose another codec."""
        leg = self.legs.get((sid, rtp_key))
        if leg is not None and leg.opus_type != payload_type:
            leg.opus_type = payload_type
            self._regroup()

    def set_flow(self, sid, rtp_key, send=True, receive=True):
        """Whether the call's media reach the others (send) and theirs reach it (receive)."""
        self.flows[(sid, rtp_key)] = (send, receive)
        leg = self.legs.get((sid, rtp_key)) or self.tones.get((sid, rtp_key))
        if leg is not None:
            leg.sends, leg.receives = send, receive
            self._regroup()

    def set_room(self, sid, rtp_key, room):
        """The breakout room the call is in (0 the main room): it hears, and is heard in, that room only."""
        self.rooms[(sid, rtp_key)] = room
        leg = self.legs.get((sid, rtp_key))
        if leg is not None:
            leg.room = room
            self._regroup()

    def remove_leg(self, sid, rtp_key):
        self.flows.pop((sid, rtp_key), None)
        self.rooms.pop((sid, rtp_key), None)
        if self.tones.pop((sid, rtp_key), None) is not None:
            if not self.tones:
                self._stop_ticker()
            return True
        leg = self.legs.pop((sid, rtp_key), None)
        if leg is None:
            return False
        for path in (RTP, RTCP):
            address = leg.paths[path].address
            if address is not None and self.by_address[path].get(address) is leg:
                del self.by_address[path][address]
        self._regroup()
        return True

    def clear(self):
        self.legs.clear()
        self.by_address = ({}, {})
        self.unknown = [0, 0]
        self.send_failures = [0, 0]
        self.flows.clear()
        self.rooms.clear()
        self.tones.clear()
        self._stop_ticker()
        self._regroup()
        self.mix_epoch = None
        self.times.clear()
        self.first_forward_ns = None
        self.resume()

    def time_summary(self):
        """Forwarding times in microseconds: count, mean and percentiles of the kept ones."""
        times = sorted(self.times)
        if not times:
            return {"count": 0}
        first = {"first_forward_ns": self.first_forward_ns} if self.first_forward_ns is not None else {}

        def at(q):
            return round(times[min(len(times) - 1, int(q * len(times)))] / 1000, 1)

        return {"count": len(times), "mean_us": round(sum(times) / len(times) / 1000, 1), "min_us": at(0),
                "median_us": at(0.5), "p90_us": at(0.9), "p99_us": at(0.99), "max_us": round(times[-1] / 1000, 1),
                **first}

    # Faults.

    def silence(self, sid=None):
        if sid is None:
            self.silence_all = True
            return 0
        count = 0
        for leg in self.legs.values():
            if leg.sid == sid:
                leg.silenced = True
                count += 1
        return count

    def resume(self):
        self.silence_all = False
        self.drop_media = False
        for leg in self.legs.values():
            leg.silenced = False

    # Datagrams.

    def datagram(self, data, addr, path, arrival=None):
        if data[:4] == _ZERO_WORD:
            if len(data) in PING_SIZES:
                self._ping(data, addr, path)
            else:
                self.unknown[path] += 1
            return
        leg = self.by_address[path].get(addr)
        if leg is None:
            self.unknown[path] += 1
            return
        self._media(leg, data, path, arrival)

    def _ping(self, data, addr, path):
        sid, rtp_key, flags, stream = struct.unpack_from("<IIII", data, 4)
        leg = self.legs.get((sid, rtp_key))
        if leg is None:
            self.unknown[path] += 1
            return
        counters = leg.paths[path]
        counters.received += 1
        counters.pings += 1
        leg.last_ping = {"path": PATH_NAMES[path], "length": len(data), "flags": flags, "stream": stream}
        if counters.address != addr:
            old = counters.address
            if old is not None and self.by_address[path].get(old) is leg:
                del self.by_address[path][old]
            counters.address = addr
            self.by_address[path][addr] = leg
        if self.silence_all or leg.silenced:
            return
        # The reply counts itself among the packets sent, as the client's pings do.
        counters.sent += 1
        counters.replies += 1
        out = bytearray(len(data))
        out[0:24] = data[0:24]
        out[24:52] = counters.block()
        self.transports[path].sendto(bytes(out), addr)

    def _media(self, leg, data, path, arrival=None):
        counters = leg.paths[path]
        counters.received += 1
        if self.drop_media:
            return
        try:
            plain = leg.inbound.unprotect_rtcp(data) if path == RTCP else leg.inbound.unprotect(data)
        except (srtp.Error, ValueError):
            counters.unprotect_failures += 1
            return
        if path == RTP and len(plain) >= 12:
            leg.payload_types.add(plain[1] & 0x7F)
            leg.payload_counts[plain[1] & 0x7F] = leg.payload_counts.get(plain[1] & 0x7F, 0) + 1
            leg.last_ssrc = struct.unpack_from(">I", plain, 8)[0]
            if leg.event_type is not None and plain[1] & 0x7F == leg.event_type:
                _telephone_event(leg, plain)
        # A muted leg's voice stops here; its RTCP still flows while it is not held.
        if not leg.sends and (path == RTP or not leg.receives):
            counters.held_back += 1
            return
        forwarded = False
        if path == RTP and self.tones:
            for tone in self.tones.values():
                if tone.conference == leg.conference and tone.room == leg.room and tone.receives:
                    tone.hear(plain, leg.opus_type)
                    forwarded = True
        if path == RTP and leg.mix_group is not None:
            # A mixed room: the leg's voice goes into the mix, and only there.
            if len(plain) >= 12 and plain[1] & 0x7F == leg.opus_type:
                payload = mixer.rtp_payload(plain)
                if payload is not None:
                    seq, _, ssrc = struct.unpack_from(">HII", plain, 2)
                    leg.mix_in.push(ssrc, seq, payload)
                    counters.mixed += 1
            return
        if leg.conference == ECHO_CONFERENCE:
            target = leg.paths[path].address
            if target is not None:
                try:
                    out = leg.outbound.protect_rtcp(plain) if path == RTCP else leg.outbound.protect(plain)
                    self.transports[path].sendto(out, target)
                    leg.paths[path].sent += 1
                    forwarded = True
                except (srtp.Error, ValueError):
                    pass
        for other in self.legs.values() if leg.conference != ECHO_CONFERENCE else ():
            if other is leg or other.conference != leg.conference or other.room != leg.room or not other.receives:
                continue
            if path == RTP and other.mix_group is not None:
                continue  # a leg in a mixed room hears the mix alone
            target = other.paths[path].address
            if target is None:
                continue
            try:
                out = other.outbound.protect_rtcp(plain) if path == RTCP else other.outbound.protect(plain)
            except (srtp.Error, ValueError):
                continue
            self.transports[path].sendto(out, target)
            other.paths[path].sent += 1
            forwarded = True
        if forwarded:
            counters.forwarded += 1
            if counters.first_forward_ns is None:
                counters.first_forward_ns = time.perf_counter_ns()
            if arrival is not None:
                now = time.perf_counter_ns()
                self.times.append(now - arrival)
                if self.first_forward_ns is None:
                    self.first_forward_ns = now


EVENT_DIGITS = "0123456789*#ABCD"


def _telephone_event(leg, plain):
    """Notes the digit of an RFC 4733 event packet once: at the first packet with the end bit of its event
    (the sender repeats the end packet; they share the event's timestamp)."""
    csrc = plain[0] & 0x0F
    offset = 12 + 4 * csrc
    if plain[0] & 0x10 and len(plain) >= offset + 4:
        offset += 4 + 4 * struct.unpack_from(">H", plain, offset + 2)[0]
    if len(plain) < offset + 4:
        return
    event, flags = plain[offset], plain[offset + 1]
    timestamp = struct.unpack_from(">I", plain, 4)[0]
    if not flags & 0x80 or event >= len(EVENT_DIGITS) or leg.last_event == timestamp:
        return
    leg.last_event = timestamp
    leg.digits += EVENT_DIGITS[event]


def _int32(body, name):
    value = body.get(name)
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 0xFFFFFFFF:
        raise BadRequest(f'"{name}" must be an unsigned 32-bit number')
    return value


def read_leg_body(body):
    """The fields every admin leg request carries: (sid, rtp_key, conference, suite, client_key, answer_key);
    BadRequest names the first that is wrong."""
    sid = _int32(body, "sid")
    rtp_key = _int32(body, "rtp_key")
    conference = body.get("conference")
    if conference is None and isinstance(body.get("number"), str):
        conference = conference_of(body["number"])
    if not isinstance(conference, str) or not conference:
        raise BadRequest('"conference" (or "number") must be a non-empty string')
    suite = body.get("suite", SUITE_80)
    if suite not in (SUITE_80, SUITE_32) or isinstance(suite, bool):
        raise BadRequest('"suite" must be 1 or 2')
    try:
        client_key = decode_key(body.get("client_key"))
        answer_key = decode_key(body.get("answer_key"))
    except ValueError as e:
        raise BadRequest(f'"client_key" and "answer_key": {e}') from e
    return sid, rtp_key, conference, suite, client_key, answer_key


def add_leg_routes(app, bridge, prefix, add_leg, listing=None):
    """The leg and timing routes both UDP pairs share below prefix: POST/GET/DELETE legs (add_leg answers a
    POST; listing adds fields to the GET), GET/DELETE times."""

    async def list_legs(request):
        answer = {"port": bridge.port, "legs": [leg.as_json() for leg in bridge.legs.values()],
                  "far_parties": [{"sid": t.sid, "conference": t.conference, **t.as_json()}
                                  for t in bridge.tones.values()],
                  "unknown": {"rtp": bridge.unknown[RTP], "rtcp": bridge.unknown[RTCP]},
                  "send_failures": {"rtp": bridge.send_failures[RTP], "rtcp": bridge.send_failures[RTCP]}}
        if listing is not None:
            answer.update(listing())
        return reply(answer)

    async def clear_legs(request):
        bridge.clear()
        return reply({"legs": []})

    async def times(request):
        return reply(bridge.time_summary())

    async def clear_times(request):
        bridge.times.clear()
        bridge.first_forward_ns = None
        for leg in bridge.legs.values():
            for counters in leg.paths:
                counters.first_forward_ns = None
        return reply({"count": 0})

    app.router.add_post(prefix + "legs", add_leg)
    app.router.add_get(prefix + "legs", list_legs)
    app.router.add_delete(prefix + "legs", clear_legs)
    app.router.add_get(prefix + "times", times)
    app.router.add_delete(prefix + "times", clear_times)


def add_admin_routes(app, bridge):
    """Test controls of the bridge on the web API's server, below /_admin/bridge/."""

    async def add_leg(request):
        body = await read_json_body(request)
        sid, rtp_key, conference, suite, client_key, answer_key = read_leg_body(body)
        opus_type = body.get("opus_type")
        if opus_type is not None and (isinstance(opus_type, bool) or not isinstance(opus_type, int)
                                      or not 0 <= opus_type <= 127):
            raise BadRequest('"opus_type" must be a payload type (0 to 127)')
        try:
            leg = bridge.add_leg(sid, rtp_key, conference, client_key, answer_key, suite)
        except ValueError as e:
            raise BadRequest(str(e)) from e
        bridge.set_opus_type(sid, rtp_key, opus_type)
        return reply(leg.as_json())

    async def fault(request):
        body = await read_json_body(request)
        action = body.get("action")
        if action == "silence":
            sid = None if body.get("sid") is None else _int32(body, "sid")
            return reply({"action": action, "legs": bridge.silence(sid)})
        if action == "drop_media":
            bridge.drop_media = True
        elif action == "resume":
            bridge.resume()
        else:
            raise BadRequest('"action" must be "silence" (with an optional "sid"), "drop_media" or "resume"')
        return reply({"action": action})

    add_leg_routes(app, bridge, ADMIN_PREFIX + "bridge/", add_leg,
                   listing=lambda: {"silence_all": bridge.silence_all, "drop_media": bridge.drop_media,
                                    "mixes": [group.as_json() for group in bridge.mixes.values()]})
    app.router.add_post(ADMIN_PREFIX + "bridge/faults", fault)
