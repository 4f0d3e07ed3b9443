"""The bridge's recording and dial-out: a moderator's RECORDING heard by every leg, scripted answers and the
recording warnings; DIALOUT's course by the numbers' table, the PIN that makes a call a participant's audio,
the policy that forbids it, and DIALOUT-DROP."""

import pytest

from support.conference import OPEN, Caller, admin


@pytest.fixture
def pair(service):
    a = Caller(service, f"{OPEN[0]}_en", name="Dana Demo")
    a.join()
    a.rt()
    h = Caller(service, f"{OPEN[0]}_{OPEN[1]}_{OPEN[2]}_en", name="Hana Host")
    h.join()
    h.rt()
    a.rt()
    yield a, h
    a.close()
    h.close()
    service.web.post("/_admin/sipgw/reset", json_body={})
    service.web.delete("/_admin/bridge/legs")


def test_a_moderator_records_and_everyone_hears_it(service, pair):
    a, h = pair
    a.send_rt("RECORDING 3 True")
    assert a.rt() == [["RESPONSE", "3", "2"]]  # not a moderator
    a.send_rt("RECORDING 4 Maybe")
    assert a.rt() == [["RESPONSE", "4", "1"]]
    numbers = []
    for request, on, again in ((5, "True", False), (6, "False", True), (7, "True", False)):
        h.send_rt(f"RECORDING {request} {on}")
        answer, notice = h.rt()
        assert answer == ["RESPONSE", str(request), "0"]
        assert notice[:2] == ["NOTIFY-RECORDING", on] and notice[3] == "0"
        assert a.rt() == [notice]
        # A stop names the recording it ends; each start makes a new one.
        assert (notice[2] == numbers[-1]) if again else (notice[2] not in numbers)
        numbers.append(notice[2])
    # Each recording is the meeting owner's, served under its number by the web API, and nobody else's.
    host = service.token(("host@quorvane.test", "host-password"))
    for number in {numbers[0], numbers[2]}:
        r = service.web.get(f"/api/v4/recordings/{number}", token=host)
        assert r.status == 200
        assert r.json()["recording"]["reference_number"] == number and r.json()["recording"]["recording_url"]
        assert service.web.get(f"/api/v4/recordings/{number}", token=service.token()).status == 404

    # A scripted answer comes once, with its text, and changes nothing.
    admin(service, "recording", answer={"code": 1, "text": "Recording is disabled"})
    h.send_rt("RECORDING 8 False")
    assert h.rt() == [["RESPONSE", "8", "1", "Recording is disabled"]]
    a.silent()
    admin(service, "recording", warning="Warning, available storage space size is too low",
          failure="Disk space quota is exhausted")
    for c in (a, h):
        assert c.rt() == [["NOTIFY-RECORDING-WARNING", "Warning, available storage space size is too low"],
                          ["NOTIFY-RECORDING-FAILURE", "Disk space quota is exhausted"]]
    admin(service, "recording", expect=400, answer={"code": "1"})


def heard(caller, sid, count, lines=()):
    """The caller's lines until count NOTIFY-DIALOUT words of the call sid have come; and those words."""
    lines = list(lines)
    words = lambda: [line[2] for line in lines if line[:2] == ["NOTIFY-DIALOUT", sid]]  # noqa: E731
    while len(words()) < count:
        lines += caller.rt()
    return lines, words()


def test_each_number_takes_its_course(service, pair):
    a, h = pair
    admin(service, "dialout", noanswer_ms=50)
    cases = [("12125550100", ["RINGING", "ANSWER", "CONFIRM"]), ("12125551111", ["BUSY"]),
             ("12125552222", ["RINGING", "NOANSWER"]), ("12125553333", ["UNAVAILABLE"])]
    request = 10
    for number, words in cases:
        h.send_rt(f"DIALOUT {request} {number} +12125550166 {OPEN[1]}")
        answer, *rest = h.rt()
        assert answer[:3] == ["RESPONSE", str(request), "0"] and answer[3].startswith("+"), number
        sid = answer[3][1:]
        assert heard(h, sid, len(words), rest)[1] == words, number
        lines, said = heard(a, sid, len(words))
        assert said == words, number
        if number.endswith("0100"):
            # A call without a PIN brings a new participant: the number.
            joins = [line for line in lines if line[:2] == ["NOTIFY-JOIN", sid]]
            assert joins and joins[0][17] == number
        request += 1
    calls = admin(service, "dialout")["calls"]
    assert [c["state"] for c in calls] == ["CONFIRM", "BUSY", "NOANSWER", "UNAVAILABLE"]

    # The dropped call is cancelled; another number format is refused.
    sid = str(calls[0]["sid"])
    h.send_rt(f"DIALOUT-DROP {request} {sid}")
    lines = h.rt()
    assert lines[0] == ["RESPONSE", str(request), "0"] and ["NOTIFY-DIALOUT", sid, "CANCEL"] in lines
    h.send_rt(f"DIALOUT {request + 1} 12-34 +12125550166 {OPEN[1]}")
    assert h.rt() == [["RESPONSE", str(request + 1), "1"]]


def test_a_pin_makes_the_call_the_participants_audio_and_the_policy_can_forbid(service, pair):
    a, h = pair
    legs = service.web.get("/_admin/conference/state").json()["conferences"][0]["legs"]
    pin = next(leg["pin"] for leg in legs if leg["sid"] == a.leg)
    a.send_rt(f"DIALOUT 20 12125550177 +12125550166 {OPEN[1]} {pin}")
    answer, *rest = a.rt()
    sid = answer[3][1:]
    lines, words = heard(a, sid, 3, rest)
    assert words == ["RINGING", "ANSWER", "CONFIRM"]
    assert ["NOTIFY-SET_MEDIA", str(a.leg), "audio"] in lines
    assert not [line for line in lines if line[0] == "NOTIFY-JOIN"]
    assert ["NOTIFY-SET_MEDIA", str(a.leg), "audio"] in heard(h, sid, 3)[0]

    # The meeting's owner forbids dial-outs ("host": moderators only).
    token = service.token(("host@quorvane.test", "host-password"))
    try:
        for policy, participant, moderator in (("host", "2", "0"), ("none", "2", "2")):
            r = service.web.patch("/api/v4/subscription", json_body={"audio_attrs": {
                "conference_dialout_policy": policy}}, token=token)
            assert r.status == 200, r.body
            a.send_rt("DIALOUT 30 12125551111 +12125550166 " + OPEN[1])
            assert a.rt()[0] == ["RESPONSE", "30", participant], policy
            h.send_rt("DIALOUT 31 12125551111 +12125550166 " + OPEN[1])
            assert h.rt()[0][:3] == ["RESPONSE", "31", moderator], policy
            if moderator == "0":
                a.rt()
    finally:
        service.web.patch("/api/v4/subscription", json_body={"audio_attrs": {"conference_dialout_policy": "all"}},
                          token=token)
