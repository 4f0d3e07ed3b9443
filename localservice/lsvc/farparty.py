"""The far party of a softphone call to (or from) a number of the service's own: a leg of the media bridge
without a client that speaks PCMU. It sends its number's tone to the other legs of the call's conference and
listens to what they send it, so tests can ask which frequency it hears.
"""

import cmath
import collections
import math
import secrets
import struct
import time

from . import opus

# The numbers' tones in Hz; a number not listed plays DEFAULT_TONE.
TONES = {"15550100": 700, "15550111": 500}
DEFAULT_TONE = 700

RATE = 8000
FRAME = 160              # 20 ms at 8 kHz
PCMU = 0
AMPLITUDE = 0.3          # of full scale: loud and clear, far from clipping
HEARD_SAMPLES = 2048     # the window analysed: 256 ms
HEARD_FOR = 0.5          # s: samples older than this are no longer heard
SILENCE_DBFS = -50.0     # quieter than this is silence, whatever its strongest frequency


def tone_of(number):
    digits = "".join(c for c in number or "" if c.isdigit())
    return TONES.get(digits, DEFAULT_TONE)


# G.711 mu-law, as written in the standard: a sign bit, three exponent bits, four mantissa bits, inverted.
_BIAS = 0x84
_CLIP = 32635


def ulaw_encode(sample):
    sign = 0x80 if sample < 0 else 0
    magnitude = min(-sample if sample < 0 else sample, _CLIP) + _BIAS
    exponent = 7
    mask = 0x4000
    while exponent > 0 and not magnitude & mask:
        exponent -= 1
        mask >>= 1
    mantissa = (magnitude >> (exponent + 3)) & 0x0F
    return ~(sign | exponent << 4 | mantissa) & 0xFF


def _ulaw_decode(byte):
    byte = ~byte & 0xFF
    magnitude = ((byte & 0x0F) << 3 | _BIAS) << ((byte >> 4) & 0x07)
    return _BIAS - magnitude if byte & 0x80 else magnitude - _BIAS


ULAW_DECODE = [_ulaw_decode(b) for b in range(256)]


def _fft(values):
    """Radix-2 FFT of a list whose length is a power of two."""
    n = len(values)
    if n == 1:
        return list(values)
    even, odd = _fft(values[0::2]), _fft(values[1::2])
    out = [0j] * n
    for k in range(n // 2):
        t = cmath.exp(-2j * math.pi * k / n) * odd[k]
        out[k], out[k + n // 2] = even[k] + t, even[k] - t
    return out


def strongest_frequency(samples, rate=RATE):
    """(frequency in Hz of the strongest component above 50 Hz, level in dBFS) of 16-bit samples; the
    frequency is None for silence. The window is Hann, the peak refined between its neighbouring bins."""
    if not samples:
        return None, None
    n = 1 << (len(samples).bit_length() - 1)
    samples = samples[-n:]
    rms = math.sqrt(sum(s * s for s in samples) / n)
    level = 20 * math.log10(rms / 32768) if rms > 0 else -120.0
    if level < SILENCE_DBFS or n < 64:
        return None, round(level, 1)
    mean = sum(samples) / n
    window = [(s - mean) * (0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1))) for i, s in enumerate(samples)]
    spectrum = [abs(v) for v in _fft(window)[: n // 2]]
    low = max(1, int(50 * n / rate))
    peak = max(range(low, n // 2 - 1), key=spectrum.__getitem__)
    a, b, c = spectrum[peak - 1], spectrum[peak], spectrum[peak + 1]
    shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c else 0.0
    return round((peak + shift) * rate / n, 1), round(level, 1)


class ToneLeg:
    """The bridge's side of a far party: what it sends (its tone, 20 ms PCMU packets) and what it hears."""

    def __init__(self, sid, rtp_key, conference, frequency):
        self.sid = sid
        self.rtp_key = rtp_key
        self.conference = conference
        self.frequency = frequency
        self.room = 0
        self.sends = True
        self.receives = True
        self.ssrc = secrets.randbits(32)
        self.sequence = secrets.randbits(16)
        self.timestamp = secrets.randbits(32)
        self.phase = 0
        self.packets_sent = 0
        self.packets_heard = 0
        self.heard = collections.deque(maxlen=HEARD_SAMPLES)
        self.last_heard = None   # time.monotonic() of the last packet heard
        # The same tone for legs whose calls speak Opus (a meeting's participants): its own stream at 48 kHz.
        self.opus_ssrc = secrets.randbits(32)
        self.opus_sequence = secrets.randbits(16)
        self.opus_timestamp = secrets.randbits(32)
        self.opus_phase = 0
        self.opus_frame = None   # (packets_sent when made, payload) of the 20 ms last encoded
        self.encoder = None
        self.decoder = None

    def next_packet(self):
        """The next 20 ms of the tone as an RTP packet (the first one marked)."""
        step = 2 * math.pi * self.frequency / RATE
        payload = bytes(ulaw_encode(int(AMPLITUDE * 32767 * math.sin(self.phase + step * i))) for i in range(FRAME))
        self.phase = (self.phase + step * FRAME) % (2 * math.pi)
        marker = 0x80 if self.packets_sent == 0 else 0
        packet = struct.pack(">BBHII", 0x80, marker | PCMU, self.sequence, self.timestamp, self.ssrc) + payload
        self.sequence = (self.sequence + 1) & 0xFFFF
        self.timestamp = (self.timestamp + FRAME) & 0xFFFFFFFF
        self.packets_sent += 1
        return packet

    def opus_packet(self, payload_type):
        """The 20 ms next_packet made last, as Opus at 48 kHz in an RTP packet of that payload type (the same
        tone for a leg whose call speaks Opus); None when libopus cannot encode it."""
        if self.opus_frame is None or self.opus_frame[0] != self.packets_sent:
            try:
                if self.encoder is None:
                    self.encoder = opus.Encoder()
                step = 2 * math.pi * self.frequency / opus.RATE
                pcm = struct.pack(f"={opus.FRAME}h", *(int(AMPLITUDE * 32767 * math.sin(self.opus_phase + step * i))
                                                       for i in range(opus.FRAME)))
                payload = self.encoder.encode(pcm)
            except (OSError, opus.Error):
                return None
            self.opus_phase = (self.opus_phase + step * opus.FRAME) % (2 * math.pi)
            marker = 0x80 if self.opus_frame is None else 0
            self.opus_frame = (self.packets_sent, marker, payload)
            self.opus_sequence = (self.opus_sequence + 1) & 0xFFFF
            self.opus_timestamp = (self.opus_timestamp + opus.FRAME) & 0xFFFFFFFF
        _, marker, payload = self.opus_frame
        return struct.pack(">BBHII", 0x80, marker | payload_type, self.opus_sequence, self.opus_timestamp,
                           self.opus_ssrc) + payload

    def hear(self, plain, opus_type=None):
        """An RTP packet another leg sent: its PCMU samples (or, of opus_type, its Opus, taken down to 8 kHz) join
        what the far party hears."""
        if len(plain) < 12 or plain[1] & 0x7F not in (PCMU, opus_type):
            return
        offset = 12 + 4 * (plain[0] & 0x0F)
        if plain[0] & 0x10 and len(plain) >= offset + 4:
            offset += 4 + 4 * struct.unpack_from(">H", plain, offset + 2)[0]
        end = len(plain) - (plain[-1] if plain[0] & 0x20 and len(plain) > offset else 0)
        if offset >= end:
            return
        if plain[1] & 0x7F == PCMU:
            samples = [ULAW_DECODE[b] for b in plain[offset:end]]
        else:
            try:
                if self.decoder is None:
                    self.decoder = opus.Decoder()
                wide = self.decoder.decode(bytes(plain[offset:end]))
            except (OSError, opus.Error, ValueError):
                return
            samples = [sum(wide[i:i + 6]) // 6 for i in range(0, len(wide) - 5, 6)]
        now = time.monotonic()
        if self.last_heard is not None and now - self.last_heard > HEARD_FOR:
            self.heard.clear()  # a gap: what came before is no longer heard
        self.heard.extend(samples)
        self.last_heard = now
        self.packets_heard += 1

    def hears(self):
        """(strongest frequency, level) of the last HEARD_SAMPLES samples; (None, None) after a pause."""
        if self.last_heard is None or time.monotonic() - self.last_heard > HEARD_FOR:
            return None, None
        return strongest_frequency(list(self.heard))

    def as_json(self):
        frequency, level = self.hears()
        return {"tone_hz": self.frequency, "hears_hz": frequency, "level_dbfs": level,
                "packets_sent": self.packets_sent, "packets_heard": self.packets_heard,
                "sends": self.sends, "receives": self.receives}
