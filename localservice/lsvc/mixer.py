"""The media bridge's audio mix for conferences of three and more: what one leg brings to it (a short jitter
queue of its Opus packets, decoded 20 ms at a time) and what it sends one leg (its own RTP stream of the
mix of the others).

Samples are 48 kHz mono 16-bit, held as lists of ints while they are summed."""

import array
import operator
import secrets
import struct

from . import opus

FRAME = opus.FRAME
TICK = FRAME / opus.RATE      # s: the mix's clock
START_PACKETS = 2             # a leg is mixed once this many packets wait (20 ms against the sender's jitter)
MAX_PACKETS = 6               # more waiting than this: the oldest go (the leg's delay stays below 120 ms)
FAR_BEHIND = 1000             # sequence numbers this far behind the next one expected mean a new stream
SOUNDING = 1000               # a frame whose peak reaches this (-30 dBFS) carries sound, not a trace of it
SILENCE = [0] * FRAME
SILENT_BYTES = bytes(2 * FRAME)
LOW, HIGH = -32768, 32767


def rtp_payload(plain):
    """The payload of a plain RTP packet (after CSRCs and a header extension, padding left out); None when the
    header does not fit."""
    if len(plain) < 12:
        return None
    offset = 12 + 4 * (plain[0] & 0x0F)
    if plain[0] & 0x10:
        if len(plain) < offset + 4:
            return None
        offset += 4 + 4 * struct.unpack_from(">H", plain, offset + 2)[0]
    end = len(plain)
    if plain[0] & 0x20 and end > offset:
        end -= plain[-1]
    if end <= offset:
        return None
    return plain[offset:end]


class MixInput:
    """One leg's Opus packets waiting for the mix, in sequence order; take() gives the leg's next 20 ms."""

    def __init__(self):
        self.decoder = None
        self.ssrc = None
        self.packets = {}         # sequence number -> payload
        self.next_seq = None      # the sequence number the mix takes next
        self.anchor = None        # before the first take: the number the first packet came with
        self.pcm = []             # decoded samples not mixed yet
        self.playing = False
        self.last_seq = None      # the sequence number of the packet decoded last
        self.taken = 0            # packets that went into the mix
        self.sounding = 0         # 20 ms frames taken that carried sound (see SOUNDING)
        self.dropped = 0          # late, repeated, undecodable or too many waiting
        self.underruns = 0

    def reset(self):
        self.decoder = None
        self.packets.clear()
        self.next_seq = None
        self.anchor = None
        self.pcm = []
        self.playing = False

    def _behind(self, seq, base):
        return (seq - base) & 0xFFFF

    def push(self, ssrc, seq, payload):
        if ssrc != self.ssrc:
            self.reset()
            self.ssrc = ssrc
        if self.next_seq is not None:
            behind = (self.next_seq - seq) & 0xFFFF
            if 0 < behind <= FAR_BEHIND:
                self.dropped += 1   # too late: its turn has passed
                return
            if behind > FAR_BEHIND and (seq - self.next_seq) & 0xFFFF > FAR_BEHIND:
                self.reset()        # neither just behind nor just ahead: the sender started afresh
                self.ssrc = ssrc
        if self.anchor is None:
            self.anchor = seq
        if seq in self.packets:
            self.dropped += 1
            return
        self.packets[seq] = payload
        if len(self.packets) > MAX_PACKETS:
            self._pop()
            self.dropped += 1

    def _pop(self):
        # Numbers count from the next one expected; before the first take, from well before the first packet's.
        base = self.next_seq if self.next_seq is not None else (self.anchor - 0x4000) & 0xFFFF
        seq = min(self.packets, key=lambda s: self._behind(s, base))
        self.next_seq = (seq + 1) & 0xFFFF
        self.last_seq = seq
        return self.packets.pop(seq)

    def take(self):
        """The leg's next FRAME samples, or None while it has nothing to say (not started, or run dry)."""
        if not self.playing:
            if len(self.packets) < START_PACKETS:
                return None
            self.playing = True
        while len(self.pcm) < FRAME:
            if not self.packets:
                self.playing = False
                self.pcm = []
                self.underruns += 1
                return None
            payload = self._pop()
            if self.decoder is None:
                self.decoder = opus.Decoder()
            try:
                self.pcm.extend(self.decoder.decode(payload))
                self.taken += 1
            except opus.Error:
                self.dropped += 1
        frame = self.pcm[:FRAME]
        del self.pcm[:FRAME]
        if max(frame) >= SOUNDING or min(frame) <= -SOUNDING:
            self.sounding += 1
        return frame


def clipped(samples):
    """Samples as 16-bit native-order bytes, each held to the 16-bit range."""
    return array.array("h", [HIGH if v > HIGH else (LOW if v < LOW else v) for v in samples]).tobytes()


def total_of(frames):
    """The sample-wise sum of frames (not clipped)."""
    total = frames[0]
    for frame in frames[1:]:
        total = list(map(operator.add, total, frame))
    return total


def without(total, own):
    """The total with one leg's frame taken out again."""
    return list(map(operator.sub, total, own))


class MixOutput:
    """The mix's RTP stream to one leg: an SSRC of its own, numbers that go on by one per packet and
    timestamps that follow the mix's clock (so a pause in the mix is a pause in time)."""

    def __init__(self, taken_ssrcs=()):
        ssrc = secrets.randbits(32)
        while ssrc in taken_ssrcs or ssrc == 0:
            ssrc = secrets.randbits(32)
        self.ssrc = ssrc
        self.seq = secrets.randbits(16)
        self.base = secrets.randbits(32)
        self.encoder = None       # this leg's own mix, from the first tick it spoke on
        self.last_tick = None
        self.sent = 0

    def packet(self, payload_type, tick, payload):
        marker = 0x80 if self.last_tick is None or tick != self.last_tick + 1 else 0
        self.last_tick = tick
        timestamp = (self.base + FRAME * tick) & 0xFFFFFFFF
        header = struct.pack(">BBHII", 0x80, marker | payload_type, self.seq, timestamp, self.ssrc)
        self.seq = (self.seq + 1) & 0xFFFF
        self.sent += 1
        return header + payload

    def encode(self, pcm_bytes):
        if self.encoder is None:
            self.encoder = opus.Encoder()
        return self.encoder.encode(pcm_bytes)
