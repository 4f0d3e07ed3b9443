"""The far party of a call to one of the service's own numbers: it joins the call's conference with audio once
the call is established, plays its number's tone in PCMU and reports the frequency it hears."""

import math
import os
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

import pytest  # noqa: E402

from lsvc import opus  # noqa: E402
from lsvc.farparty import strongest_frequency, ulaw_encode, ULAW_DECODE  # noqa: E402
from support.bridge import legs, rtp  # noqa: E402
from support.conference import Caller  # noqa: E402
from support.phone import state  # noqa: E402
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


DEMO_MEETING = "12125550143_4471290"  # the demo account's meeting as its owner hosts it: first toll number, code


def joining_lines(caller):
    """The RT lines of the caller's join, up to NOTIFY-ENDOFJOINING."""
    lines = []
    while not lines or lines[-1][0] != "NOTIFY-ENDOFJOINING":
        lines += caller.rt()
    return lines


@pytest.mark.parametrize("host_first", [True, False], ids=["meeting running", "meeting not running yet"])
def test_a_call_answered_into_the_own_meeting_brings_the_caller_there_as_a_telephone_participant(service, host_first):
    def host_joins():
        host = Caller(service, DEMO_MEETING + "_8812", name="Dana Demo", token="ws-demo-token")
        host.join()
        return host, joining_lines(host)

    host, lines = host_joins() if host_first else (None, None)
    me = registered(service)
    call_id = admin_call(service, action="ring", **{"from": "15550111"})
    calls(me, 1)
    # Named by the meeting's Unidial number: the caller still reaches the conference its owner hosts.
    me.send_frame(f'<accept-call phone="15551234567" id="{call_id}" destination="meeting:442075550100_4471290" />')
    (answered,) = calls(me, 1)
    assert (answered["status"], answered["destination"]) == ("established", "meeting:442075550100_4471290")
    (call,) = state(service)["calls"]
    assert (call["conference"], call["owner"]) == (DEMO_MEETING, None)
    far = wait_for(lambda: far_leg(service, DEMO_MEETING))
    assert (far["media"], far["name"], far["role"], far["far_party"]["tone_hz"]) == ("audio", "15550111",
                                                                                   "Speaker", 500)
    if host_first:
        (join,) = host.rt()
        assert join[0] == "NOTIFY-JOIN" and (join[1], join[2], join[5]) == (str(far["sid"]), "audio", "Speaker")
    else:
        # The caller waits in the meeting; its owner meets the caller on joining.
        host, lines = host_joins()
        assert [(j[1], j[2]) for j in lines if j[0] == "NOTIFY-JOIN"] == [(str(far["sid"]), "audio"),
                                                                         (str(host.leg), "audio")]
    assert not [c for c in service.web.get("/_admin/conference/state").json()["conferences"]
                if c["key"] == f"spc_{call_id}"], "no conference of the call's own"
    # The meeting's call speaks Opus, so the caller's 500 Hz comes in Opus.
    party = host.media()
    packets = tone_packets(party, 30)
    assert {pt for pt, _ in packets} == {111}
    decoder = opus.Decoder()
    samples = [s for _, payload in packets for s in decoder.decode(payload)]
    hz, level = strongest_frequency(samples[-4096:], rate=opus.RATE)
    assert abs(hz - 500) < 10 and level > -20

    # And the caller hears the meeting: the host's 1 kHz in Opus.
    encoder = opus.Encoder()
    step = 2 * math.pi * 1000 / opus.RATE
    sent = [0]

    def speak(n):
        for _ in range(n):
            pcm = struct.pack(f"={opus.FRAME}h", *(int(9000 * math.sin(step * (sent[0] * opus.FRAME + i)))
                                                   for i in range(opus.FRAME)))
            sent[0] += 1
            party.socks[0].send(party.send_srtp.protect(rtp(sent[0], encoder.encode(pcm), pt=111)))

    def heard():
        speak(5)
        hz = far_leg(service, DEMO_MEETING)["far_party"]["hears_hz"]
        return hz if hz is not None and abs(hz - 1000) < 10 else None

    wait_for(heard)

    # The caller hangs up: the far party leaves the meeting, whose host stays.
    admin_call(service, action="finish", id=call_id)
    drop = wait_for(lambda: [line for line in host.rt() if line[0] == "NOTIFY-DROP"])
    assert drop[0][:4] == ["NOTIFY-DROP", str(far["sid"]), "0", "Left the conference"]
    assert far_leg(service, DEMO_MEETING) is None
    party.close()
    host.send_rt(f"DROP 30 {host.leg}")
    wait_for(lambda: [line for line in host.rt() if line[0] == "NOTIFY-DROP"])
    host.close()


@pytest.mark.parametrize("destination", ["meeting:442075550100_1111111", "meeting:15550100_4471290",
                                         "meeting:442075550100", "meeting:_4471290"])
def test_a_call_answered_into_no_accounts_meeting_ends(service, destination):
    me = registered(service)
    call_id = admin_call(service, action="ring", **{"from": "15550111"})
    calls(me, 1)
    me.send_frame(f'<accept-call phone="15551234567" id="{call_id}" destination="{destination}" />')
    assert [(c["status"], c["reason"]) for c in calls(me, 1)] == [("finished", "no-meeting")]
    assert not [leg for c in service.web.get("/_admin/conference/state").json()["conferences"]
                for leg in c["legs"] if leg.get("far_party") is not None]


def test_a_call_under_way_turned_into_the_own_meeting_moves_its_far_party_there(service):
    service.web.post("/_admin/phone/settings", json_body={"answer_delay": 0})
    me = registered(service)
    me.send_frame('<start-call phone="15551234567" to="15550100" intent="call" />')
    new, _, _, established = calls(me, 4)
    key = f"spc_{new['id']}"
    assert wait_for(lambda: far_leg(service, key))["name"] == "15550100"
    # A destination that names no meeting leaves the call where it is.
    me.send_frame(f'<accept-call phone="15551234567" id="{new["id"]}" destination="meeting:442075550100_1111111" />')
    me.send_frame(f'<accept-call phone="15551234567" id="{new["id"]}" destination="meeting:442075550100_4471290" />')
    (moved,) = calls(me, 1)
    assert (moved["status"], moved["destination"]) == ("established", "meeting:442075550100_4471290")
    (call,) = state(service)["calls"]
    assert (call["conference"], call["owner"]) == (DEMO_MEETING, None)
    far = wait_for(lambda: far_leg(service, DEMO_MEETING))
    assert (far["name"], far["role"], far["far_party"]["tone_hz"]) == ("15550100", "Speaker", 700)
    assert far_leg(service, key) is None, "the far party left the call's own conference"
    # The client lets go of the call: its drop does not end it.
    me.send_frame(f'<detach-call phone="15551234567" id="{new["id"]}" />')
    me.send_frame(f'<drop-call phone="15551234567" id="{new["id"]}" />')
    # The owner hosting the meeting meets the far party there.
    host = Caller(service, DEMO_MEETING + "_8812", name="Dana Demo", token="ws-demo-token")
    host.join()
    assert [(j[1], j[2]) for j in joining_lines(host) if j[0] == "NOTIFY-JOIN"][0] == (str(far["sid"]), "audio")
    admin_call(service, action="finish", id=new["id"])
    wait_for(lambda: far_leg(service, DEMO_MEETING) is None)
    host.close()
