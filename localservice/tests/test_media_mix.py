"""The media bridge's mix: three and more legs that speak Opus each hear the others' sum in a stream of their
own; the jitter queue each leg's packets wait in."""

import array
import math
import struct
import sys
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from lsvc import mixer, opus  # noqa: E402
from lsvc.mediabridge import MediaBridge  # noqa: E402
from support.bridge import Party, legs  # noqa: E402

OPUS = 111
RATE = 48000
TONES = {401: 700, 402: 1000, 403: 1300}
FRAMES = 60  # 1.2 s of each leg's tone


def tone_frames(hz, count, amplitude=0.3):
    out = []
    for n in range(count):
        start = n * mixer.FRAME
        out.append(array.array("h", [int(amplitude * 32767 * math.sin(2 * math.pi * hz * (start + i) / RATE))
                                     for i in range(mixer.FRAME)]).tobytes())
    return out


def goertzel(samples, hz):
    coefficient = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coefficient * s1 - s2, s1
    return math.sqrt(max(s1 * s1 + s2 * s2 - coefficient * s1 * s2, 0.0)) / len(samples)


@pytest.fixture
def parties(service):
    made = []

    def make(*args, **kw):
        p = Party(service, *args, **kw)
        made.append(p)
        return p

    yield make
    for p in made:
        p.close()
    service.web.delete("/_admin/bridge/legs")


def drain(party):
    """Every RTP packet waiting for the party, unprotected, in arrival order."""
    got = []
    sock = party.socks[0]
    sock.settimeout(0)
    try:
        while True:
            data = sock.recv(2048)
            if data[:4] != b"\0\0\0\0":
                got.append(party.recv_srtp.unprotect(data))
    except BlockingIOError:
        pass
    finally:
        sock.settimeout(10)
    return got


def speak(speakers, frames, pace=0.02):
    """Each speaker sends its tone's frames as 20 ms Opus packets, paced as a client does; what each party got."""
    encoders = {p.sid: opus.Encoder() for p in speakers}
    pcm = {p.sid: tone_frames(TONES[p.sid], frames) for p in speakers}
    start = time.monotonic()
    for n in range(frames):
        for p in speakers:
            packet = struct.pack(">BBHII", 0x80, OPUS, (5000 + n) & 0xFFFF, 7000 + n * 960, 0xC0DE0000 + p.sid)
            p.socks[0].send(p.send_srtp.protect(packet + encoders[p.sid].encode(pcm[p.sid][n])))
        time.sleep(max(0.0, start + (n + 1) * pace - time.monotonic()))


def test_three_legs_each_hear_the_other_two_in_one_stream_of_their_own(service, parties):
    a, b, c = (parties(sid, sid, "5554000_1", opus_type=OPUS) for sid in TONES)
    for p in (a, b, c):
        p.join()
    mixes = service.web.get("/_admin/bridge/legs").json()["mixes"]
    assert [(m["conference"], sorted(m["legs"])) for m in mixes] == [("5554000_1", [401, 402, 403])]

    speak([a, b, c], FRAMES)
    time.sleep(0.2)
    got = {p.sid: drain(p) for p in (a, b, c)}
    ssrcs = set()
    for p in (a, b, c):
        packets = got[p.sid]
        assert len(packets) >= FRAMES - 5, f"leg {p.sid} got {len(packets)} packets"
        header = [struct.unpack_from(">BBHII", x) for x in packets]
        # One stream: one SSRC, neither the leg's own nor a speaker's; numbers and timestamps go on by one frame.
        assert {h[4] for h in header} == {header[0][4]}
        assert header[0][4] not in {0xC0DE0000 + sid for sid in TONES}
        ssrcs.add(header[0][4])
        assert all(h[1] & 0x7F == OPUS for h in header)
        assert [(h2[2] - h1[2]) & 0xFFFF for h1, h2 in zip(header, header[1:])] == [1] * (len(header) - 1)
        assert [(h2[3] - h1[3]) & 0xFFFFFFFF for h1, h2 in zip(header, header[1:])] == [960] * (len(header) - 1)
        decoder = opus.Decoder()
        samples = []
        for x in packets:
            samples.extend(decoder.decode(mixer.rtp_payload(x)))
        heard = samples[-RATE // 2:]  # the last half second, when every tone is on
        others = [hz for sid, hz in TONES.items() if sid != p.sid]
        own = TONES[p.sid]
        for hz in others:
            assert goertzel(heard, hz) > 20 * goertzel(heard, own), (p.sid, hz, own)
    assert len(ssrcs) == 3

    counts = legs(service)
    for sid in TONES:
        assert counts[sid]["mixing"] and counts[sid]["rtp"]["mixed"] == FRAMES
        assert counts[sid]["rtp"]["forwarded"] == 0
        assert counts[sid]["mix"]["taken"] >= FRAMES - 3 and counts[sid]["mix"]["dropped"] == 0
        assert counts[sid]["mix"]["sounding"] == counts[sid]["mix"]["taken"]


def test_a_room_of_two_forwards_and_a_third_leg_or_codec_decides_the_mix(service, parties):
    a = parties(411, 1, "5554100_1", opus_type=OPUS)
    b = parties(412, 2, "5554100_1", opus_type=OPUS)
    other = parties(413, 3, "5554100_1")  # no Opus: forwarded as before, never mixed
    for p in (a, b, other):
        p.join()
    assert service.web.get("/_admin/bridge/legs").json()["mixes"] == []
    plain = struct.pack(">BBHII", 0x80, OPUS, 1, 960, 0x1234) + b"opus bytes"
    a.socks[0].send(a.send_srtp.protect(plain))
    assert b.recv_srtp.unprotect(b.recv(0)) == plain
    assert other.recv_srtp.unprotect(other.recv(0)) == plain

    c = parties(414, 4, "5554100_1", opus_type=OPUS)
    c.join()
    mixes = service.web.get("/_admin/bridge/legs").json()["mixes"]
    assert [sorted(m["legs"]) for m in mixes] == [[411, 412, 414]]
    bridge_legs = {leg["sid"]: leg for leg in service.web.get("/_admin/bridge/legs").json()["legs"]}
    assert all(bridge_legs[s]["mixing"] for s in (411, 412, 414)) and not bridge_legs[413]["mixing"]

    # Garbage in a mixed leg's packets: dropped, the mix goes on.
    for n in range(8):
        a.socks[0].send(a.send_srtp.protect(struct.pack(">BBHII", 0x80, OPUS, 100 + n, 960 * n, 0x1234)
                                            + b"\xff\xfe\xfd not opus"))
        time.sleep(0.02)
    time.sleep(0.1)
    assert drain(b), "the mix stopped"
    # The leg without Opus got none of the mixed legs' voice.
    assert drain(other) == []
    assert legs(service)[411]["mix"]["dropped"] >= 1


@pytest.mark.parametrize("pushes,taken,left", [
    # (ssrc, seq) pushed ("take": one taken meanwhile), then the packet each later take decodes (None: silence).
    pytest.param([(1, 10)], [None], 1, id="one packet waits for a second"),
    pytest.param([(1, 11), (1, 10), (1, 12)], [10, 11, 12, None], 0, id="reordered packets come out in order"),
    pytest.param([(1, 10), (1, 10), (1, 11)], [10, 11, None], 0, id="a repeat is dropped"),
    pytest.param([(1, 10), (1, 11), "take", (1, 10), (1, 12)], [11, 12], 0, id="a late packet is dropped"),
    pytest.param([(1, n) for n in range(10)], [4, 5, 6, 7, 8, 9, None], 0, id="too many waiting: the oldest go"),
    pytest.param([(1, 65535), (1, 0), (1, 1)], [65535, 0, 1], 0, id="numbers wrap"),
    pytest.param([(1, 10), (1, 11), "take", (2, 500), (2, 501)], [500, 501], 0, id="a new SSRC starts afresh"),
    pytest.param([(1, 10), (1, 11), "take", (1, 30000), (1, 30001)], [30000, 30001], 0, id="a jump starts afresh"),
    pytest.param([(1, 10), (1, 11), "take", "take", "take", (1, 12)], [None], 1, id="run dry: waits for two again"),
])
def test_the_jitter_queue(pushes, taken, left):
    queue = mixer.MixInput()
    payload = opus.Encoder().encode(bytes(2 * mixer.FRAME))
    for push in pushes:
        if push == "take":
            queue.take()
        else:
            queue.push(*push, payload)
    got = []
    for _ in taken:
        frame = queue.take()
        got.append(None if frame is None else queue.last_seq)
        assert frame is None or len(frame) == mixer.FRAME
    assert got == taken
    assert len(queue.packets) == left


def test_the_frames_that_carry_sound_are_counted():
    # A beep at a tenth of full scale, its trace 40 dB below that (what an echo canceller leaves of a voice it
    # holds back), then silence, 10 frames each; the codec's delay may carry the beep's end into one frame more.
    queue = mixer.MixInput()
    encoder = opus.Encoder()
    pcm = tone_frames(1000, 10, 0.1) + tone_frames(1000, 10, 0.001) + [bytes(2 * mixer.FRAME)] * 10
    for n, frame in enumerate(pcm):
        queue.push(1, 100 + n, encoder.encode(frame))
        if n:
            assert queue.take() is not None
    assert queue.taken == 29
    assert queue.sounding in (10, 11)


class ClockLoop:
    """The event loop as the mix's clock sees it: a time that stands where the test puts it, and the calls
    scheduled."""

    class Handle:
        def cancel(self):
            pass

    def __init__(self, now):
        self.now = now
        self.scheduled = []

    def time(self):
        return self.now

    def call_at(self, when, *args):
        self.scheduled.append(when)
        return self.Handle()


class NoSocket:
    def sendto(self, data, addr):
        pass


@pytest.mark.parametrize("late,skipped,next_due", [
    pytest.param(0.0, 0, 0.02, id="on time"),
    pytest.param(0.15, 0, 0.02, id="a late tick's next one comes at once"),
    pytest.param(1.0, 49, 1.0, id="far behind: it starts afresh and counts the ticks left out"),
])
def test_the_mix_clock(late, skipped, next_due):
    bridge = MediaBridge()
    for sid in (1, 2, 3):
        bridge.add_leg(sid, sid, "c", bytes(30), bytes(30), 1)
        bridge.set_opus_type(sid, sid, OPUS)
    # Set only now: the test runs the clock's tick itself.
    bridge.transports = [NoSocket(), NoSocket()]
    bridge.mix_epoch = 0.0
    loop = ClockLoop(late)
    bridge._mix_tick(loop, 0.0)
    (group,) = bridge.mixes.values()
    assert (group.ticks, group.skipped) == (1, skipped)
    assert group.as_json()["skipped"] == skipped
    assert loop.scheduled == [pytest.approx(next_due)]


@pytest.mark.parametrize("legs_,mixed", [
    # (sid, conference, room, opus type, sends, receives) of each leg; the sids of the mixed rooms.
    pytest.param([(1, "c", 0, OPUS, True, True), (2, "c", 0, OPUS, True, True)], [], id="two forward"),
    pytest.param([(n, "c", 0, OPUS, True, True) for n in (1, 2, 3)], [[1, 2, 3]], id="three mix"),
    pytest.param([(1, "c", 0, OPUS, True, True), (2, "c", 0, OPUS, False, True), (3, "c", 0, OPUS, True, False)],
                 [[1, 2, 3]], id="muted or deafened legs still count"),
    pytest.param([(1, "c", 0, OPUS, True, True), (2, "c", 0, OPUS, True, True), (3, "c", 0, OPUS, False, False)],
                 [], id="a held leg does not"),
    pytest.param([(1, "c", 0, OPUS, True, True), (2, "c", 0, OPUS, True, True), (3, "c", 0, None, True, True)],
                 [], id="nor does one without Opus"),
    pytest.param([(1, "c", 0, OPUS, True, True), (2, "c", 0, OPUS, True, True), (3, "c", 1, OPUS, True, True),
                  (4, "d", 0, OPUS, True, True)], [], id="rooms and conferences apart"),
    pytest.param([(n, "899", 0, OPUS, True, True) for n in (1, 2, 3)], [], id="the echo number never mixes"),
])
def test_which_rooms_are_mixed(legs_, mixed):
    bridge = MediaBridge()
    for sid, conference, room, opus_type, sends, receives in legs_:
        bridge.add_leg(sid, sid, conference, bytes(30), bytes(30), 1)
        bridge.set_opus_type(sid, sid, opus_type)
        bridge.set_room(sid, sid, room)
        bridge.set_flow(sid, sid, sends, receives)
    assert sorted(sorted(leg.sid for leg in g.legs) for g in bridge.mixes.values()) == mixed
    in_mix = {sid for group in mixed for sid in group}
    assert {leg.sid for leg in bridge.legs.values() if leg.mix_group is not None} == in_mix
    # Leaving undoes it: the mix's legs fall to two.
    if mixed:
        bridge.remove_leg(mixed[0][0], mixed[0][0])
        assert bridge.mixes == {} and all(leg.mix_group is None for leg in bridge.legs.values())


def test_mixed_frames_are_clipped_and_a_leg_does_not_hear_itself():
    loud = [30000] * mixer.FRAME
    quiet = [-1000] * mixer.FRAME
    total = mixer.total_of([loud, loud, quiet])
    assert total[0] == 59000
    assert array.array("h", mixer.clipped(total))[0] == 32767
    assert array.array("h", mixer.clipped(mixer.without(total, loud)))[0] == 29000
    assert array.array("h", mixer.clipped([-70000] * mixer.FRAME))[0] == -32768


def test_bad_payloads_and_headers_never_reach_the_decoder_as_such():
    assert mixer.rtp_payload(b"\x80\x6f") is None
    header = struct.pack(">BBHII", 0x80, OPUS, 1, 2, 3)
    assert mixer.rtp_payload(header) is None
    assert mixer.rtp_payload(header + b"ab") == b"ab"
    # Two CSRCs, an extension of one word, two bytes of padding.
    packet = struct.pack(">BBHII", 0xB2, OPUS, 1, 2, 3) + bytes(8) + b"\xbe\xde\x00\x01" + bytes(4) + b"xy\x00\x02"
    assert mixer.rtp_payload(packet) == b"xy"
    assert mixer.rtp_payload(struct.pack(">BBHII", 0x90, OPUS, 1, 2, 3) + b"\xbe\xde\x00\x09") is None
    with pytest.raises(opus.Error):
        opus.Decoder().decode(b"\xff\xff\xff")


class Plain:
    """A leg's outbound protection that leaves the packet as it is, so the test reads what the leg hears."""

    def protect(self, packet):
        return packet


class Captured:
    def __init__(self):
        self.sent = {}

    def sendto(self, data, addr):
        self.sent.setdefault(addr, []).append(data)


def test_a_leg_never_hears_its_own_voice_when_it_falls_silent():
    # A and B talk while C is silent, then all three, then A falls silent: at each step some leg goes over
    # from a mix it heard to another, and A's tone must reach A in none of them.
    bridge = MediaBridge()
    capture = Captured()
    for sid in TONES:
        bridge.add_leg(sid, sid, "c", bytes(30), bytes(30), 1)
        bridge.set_opus_type(sid, sid, OPUS)
        leg = bridge.legs[(sid, sid)]
        leg.paths[0].address = ("127.0.0.1", sid)
        leg.outbound = Plain()
    bridge.transports = [capture, NoSocket()]
    (group,) = bridge.mixes.values()
    a, b, c = 401, 402, 403
    steps = [({a, b}, 10), ({a, b, c}, 10), ({b, c}, 10)]
    encoders = {sid: opus.Encoder() for sid in TONES}
    tones = {sid: tone_frames(hz, 30) for sid, hz in TONES.items()}
    silence = bytes(2 * mixer.FRAME)
    tick = 0
    for talking, ticks in steps:
        for _ in range(ticks):
            for sid in TONES:
                pcm = tones[sid][tick] if sid in talking else silence
                bridge.legs[(sid, sid)].mix_in.push(0xC0DE0000 + sid, tick, encoders[sid].encode(pcm))
            if tick >= 1:  # two waiting before the first take
                bridge._mix(group, tick)
            tick += 1
    decoder = opus.Decoder()
    heard = [array.array("h", decoder.decode(mixer.rtp_payload(p))) for p in capture.sent[("127.0.0.1", a)]]
    own = goertzel(array.array("h", tones[a][0]), TONES[a])
    for n, frame in enumerate(heard):
        assert goertzel(frame, TONES[a]) < own / 30, f"A heard its own tone in the mix's frame {n}"
    # What A should hear is there: B's tone throughout, C's once it talks.
    assert all(goertzel(frame, TONES[b]) > own / 4 for frame in heard[2:])
