"""The far party of a call to one of the service's own numbers: it joins the call's conference with audio once
the call is established, plays its number's tone in PCMU and reports the frequency it hears."""

import math
import os
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

import pytest  # noqa: E402

from lsvc.farparty import strongest_frequency, ulaw_encode, ULAW_DECODE  # noqa: E402
from support.bridge import legs, rtp  # noqa: E402
from support.conference import Caller  # noqa: E402
from test_phone_calls import admin_call, calls, registered  # noqa: E402


def ulaw_to_linear(byte):
    """G.711 mu-law decoding written from the standard's table, apart from the service's."""
    byte = ~byte & 0xFF
    sign, exponent, mantissa = byte & 0x80, (byte >> 4) & 7, byte & 0x0F
    magnitude = ((mantissa << 3) + 0x84 << exponent) - 0x84
    return -magnitude if sign else magnitude


def zero_crossing_hz(samples, rate=8000):
    crossings = sum(1 for a, b in zip(samples, samples[1:]) if (a < 0) != (b < 0))
    return crossings * rate / (2 * len(samples))


def wait_for(condition, timeout=10):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        assert time.monotonic() < deadline, "condition not met in time"
        time.sleep(0.02)


@pytest.mark.parametrize("hz", [300, 700, 1000, 3100])
def test_the_strongest_frequency_of_a_coded_tone(hz):
    samples = [ULAW_DECODE[ulaw_encode(int(9000 * math.sin(2 * math.pi * hz * i / 8000)))] for i in range(2048)]
    found, level = strongest_frequency(samples)
    assert abs(found - hz) < 4 and -15 < level < -8
    assert ULAW_DECODE == [ulaw_to_linear(b) for b in range(256)]


def test_silence_and_hum_below_the_floor_name_no_frequency():
    for samples in ([0] * 2048, [int(20 * math.sin(i / 3)) for i in range(2048)], []):
        assert strongest_frequency(samples)[0] is None


def far_leg(service, key):
    (conf,) = [c for c in service.web.get("/_admin/conference/state").json()["conferences"] if c["key"] == key]
    far = [leg for leg in conf["legs"] if leg.get("far_party") is not None]
    return far[0] if far else None


def tone_packets(party, count):
    """The next count RTP packets the party receives, unprotected: (payload type, payload)."""
    out = []
    while len(out) < count:
        plain = party.recv_srtp.unprotect(party.recv(0))
        out.append((plain[1] & 0x7F, plain[12:]))
    return out


def test_a_call_to_a_fixture_number_meets_a_far_party_that_plays_700_hz_and_hears_the_caller(service):
    service.web.post("/_admin/phone/settings", json_body={"answer_delay": 0})
    me = registered(service)
    me.send_frame('<start-call phone="15551234567" to="15550100" intent="call" />')
    new, _, _, established = calls(me, 4)
    assert established["status"] == "established"
    key = f"spc_{new['id']}"
    far = far_leg(service, key)
    assert (far["media"], far["name"], far["role"], far["far_party"]["tone_hz"]) == ("audio", "15550100",
                                                                                   "Speaker", 700)

    # The call's session: the far party is among the attendees it meets, and the answer is PCMU.
    # The client adds the moderator's PIN, empty here, after "host".
    caller = Caller(service, "12125550143_15550100_host_", name="Dana Demo", token="ws-demo-token")
    answer = caller.join()
    assert "\nm=audio " in answer and " RTP/SAVP 0 101\n" in answer
    joins = [line for line in caller.rt() if line[0] == "NOTIFY-JOIN"]
    assert [(j[1], j[2], j[5]) for j in joins] == [(str(far["sid"]), "audio", "Speaker"),
                                                   (str(caller.leg), "audio", "Moderator")]
    party = caller.media()

    # What the far party plays: PCMU at 700 Hz.
    packets = tone_packets(party, 10)
    assert {pt for pt, _ in packets} == {0}
    samples = [ulaw_to_linear(b) for _, payload in packets for b in payload]
    assert abs(zero_crossing_hz(samples) - 700) < 15

    # What it hears: the caller's 1000 Hz (eight samples a period, so every packet is the same).
    period = bytes(ulaw_encode(int(8000 * math.sin(2 * math.pi * i / 8))) for i in range(8))
    sequence = [0]

    def speak(n):
        for _ in range(n):
            sequence[0] += 1
            party.socks[0].send(party.send_srtp.protect(rtp(sequence[0], period * 20, pt=0)))

    def heard():
        speak(5)
        hz = far_leg(service, key)["far_party"]["hears_hz"]
        return hz if hz is not None and abs(hz - 1000) < 8 else None

    wait_for(heard)

    # Muted: the caller's voice no longer reaches it; held: the caller no longer hears the tone.
    caller.send_rt(f"MUTE-SELF 7 Strict {caller.leg}")
    wait_for(lambda: speak(3) or far_leg(service, key)["far_party"]["hears_hz"] is None)
    caller.send_rt(f"MUTE-SELF 8 False {caller.leg}")
    wait_for(heard)
    caller.send_rt(f"HOLD-SELF 9 True {caller.leg}")
    wait_for(lambda: not legs(service)[caller.sid]["receives"])
    sent = legs(service)[caller.sid]["rtp"]["sent"]
    before = far_leg(service, key)["far_party"]["packets_sent"]
    wait_for(lambda: far_leg(service, key)["far_party"]["packets_sent"] >= before + 10)
    assert legs(service)[caller.sid]["rtp"]["sent"] == sent
    party.socks[0].setblocking(False)
    try:
        while party.recv(0):  # what came before the hold
            pass
    except BlockingIOError:
        pass
    party.socks[0].settimeout(5)
    caller.send_rt(f"HOLD-SELF 10 False {caller.leg}")
    assert {pt for pt, _ in tone_packets(party, 3)} == {0}

    # The call ends: the far party leaves the conference and the bridge stops playing.
    admin_call(service, action="finish", id=new["id"])
    drop = wait_for(lambda: [line for line in caller.rt() if line[0] == "NOTIFY-DROP"])
    assert drop[0][:4] == ["NOTIFY-DROP", str(far["sid"]), "0", "Left the conference"]
    assert not [t for t in service.web.get("/_admin/bridge/legs").json()["far_parties"] if t["conference"] == key]
    party.close()
    caller.close()
