"""The host's controls of a conference: the lock that turns callers away, questions and answers with their
Q&A mute, roles with their tags, and the names the host sets, as every leg hears them."""

import sys
from pathlib import Path

import pytest

from support.conference import OPEN, Caller, admin

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from lsvc.hostcontrols import custom_name  # noqa: E402

HOST = f"{OPEN[0]}_{OPEN[1]}_{OPEN[2]}_en"


@pytest.fixture(autouse=True)
def _fresh_bridges(service):
    yield
    service.web.post("/_admin/sipgw/reset", json_body={})


@pytest.fixture
def trio(service):
    """H (the host, session id 1) and the guests A (2) and B (3) of hana.host, all past joining."""
    callers = []
    for number, name in ((HOST, "Hana Host"), (f"{OPEN[0]}_en", "Ann Able"), (f"{OPEN[0]}_en", "Ben Best")):
        c = Caller(service, number, name=name)
        c.join()
        callers.append(c)
        for earlier in callers:
            earlier.rt()
    yield callers
    for c in callers:
        c.close()


def names(lines):
    return [t[0] for t in lines]


def legs(service):
    (conference,) = service.web.get("/_admin/conference/state").json()["conferences"]
    return conference, {leg["sid"]: leg for leg in conference["legs"]}


def test_a_locked_conference_turns_callers_away_until_unlocked(service, trio):
    h, a, b = trio
    a.send_rt("SECURE 1 True")
    assert a.rt() == [["RESPONSE", "1", "2"]]
    h.send_rt("SECURE 2 True")
    assert h.rt() == [["RESPONSE", "2", "0"], ["NOTIFY-LOCK", "True", "1"]]
    assert a.rt() == b.rt() == [["NOTIFY-LOCK", "True", "1"]]

    # A guest hears the locked conference and its end; nobody meets it.
    late = Caller(service, f"{OPEN[0]}_en", name="Lee Late")
    late.join()
    lines = late.rt()
    assert names(lines) == ["NOTIFY-VERSION", "NOTIFY-CONFERENCE", "NOTIFY-JOIN", "NOTIFY-ENDOFJOINING",
                            "NOTIFY-TERMINATION"]
    assert lines[1][3] == "True" and lines[4][2] == "Secured conference"
    (stop,) = late.commands(1)
    assert stop.tag == "stoped"
    conference, by_sid = legs(service)
    assert conference["locked"] is True and by_sid[4]["ended"] and by_sid[4]["end_reason"] == "Secured conference"
    for c in trio:
        c.silent()
    late.close()

    # The host PIN still enters; unlocked, guests enter again.
    co = Caller(service, HOST, name="Cole Host")
    co.join()
    assert "NOTIFY-TERMINATION" not in names(co.rt())
    h.rt()
    h.send_rt("SECURE 3 False")
    assert h.rt() == [["RESPONSE", "3", "0"], ["NOTIFY-LOCK", "False", "1"]]
    again = Caller(service, f"{OPEN[0]}_en", name="Lee Late")
    again.join()
    lines = again.rt()
    assert lines[1][3] == "False" and "NOTIFY-TERMINATION" not in names(lines)
    for c in (co, again):
        c.close()


def test_questions_wait_in_order_and_the_floor_unmutes_only_its_holder(service, trio):
    h, a, b = trio
    # No questions outside Q&A mode.
    a.send_rt("QA-REQUEST 1 2 True")
    assert a.rt() == [["RESPONSE", "1", "2"]]
    h.send_rt("QA-MODE 2 True")
    lines = h.rt()
    assert lines[:2] == [["RESPONSE", "2", "0"], ["NOTIFY-QA_MODE", "True", "1"]]
    # Both guests are muted by the Q&A policy, and everyone hears of it.
    assert sorted((t[3], t[5]) for t in lines if t[0] == "NOTIFY-MUTE") == [("Strict", "2"), ("Strict", "3")]
    a.rt()
    b.rt()

    b.send_rt("QA-REQUEST 3 3 True")
    assert b.rt() == [["RESPONSE", "3", "0"], ["NOTIFY-QA_STATUS", "3", "True", "False", "0"]]
    assert a.rt() == [["NOTIFY-QA_STATUS", "3", "True", "False", "0"]]
    a.send_rt("QA-REQUEST 4 2 True")
    assert a.rt() == [["RESPONSE", "4", "0"], ["NOTIFY-QA_STATUS", "2", "True", "False", "0"]]
    # A guest raises no question for another.
    a.send_rt("QA-REQUEST 5 3 False")
    assert a.rt() == [["RESPONSE", "5", "2"]]
    h.rt()
    h.rt()
    b.rt()
    assert legs(service)[0]["qa_queue"] == [3, 2]

    # The next is the first raised: B talks, unmuted; then A, and B's turn ends.
    h.send_rt("QA-TALK-NEXT 6")
    lines = h.rt()
    assert ["NOTIFY-QA_STATUS", "3", "False", "True", "0"] in lines
    assert [t for t in lines if t[0] == "NOTIFY-MUTE"] == [["NOTIFY-MUTE", "False", "False", "False", "False", "3"]]
    a.rt()
    b.rt()
    h.send_rt("QA-TALK-NEXT 7")
    lines = h.rt()
    assert ["NOTIFY-QA_STATUS", "3", "False", "False", "0"] in lines
    assert ["NOTIFY-QA_STATUS", "2", "False", "True", "0"] in lines
    assert sorted((t[3], t[5]) for t in lines if t[0] == "NOTIFY-MUTE") == [("False", "2"), ("Strict", "3")]
    a.rt()
    b.rt()

    # A clear queue withdraws what waits; the floor stays. A late joiner hears the mode and who talks.
    b.send_rt("QA-REQUEST 8 3 True")
    b.rt()
    h.rt()
    a.rt()
    h.send_rt("QA-CLEAR-QUEUE 9")
    assert h.rt() == [["RESPONSE", "9", "0"], ["NOTIFY-QA_STATUS", "3", "False", "False", "0"]]
    a.rt()
    b.rt()
    late = Caller(service, f"{OPEN[0]}_en", name="Lee Late")
    late.join()
    lines = late.rt()
    assert lines[1][5] == "True" and ["NOTIFY-QA_STATUS", "2", "False", "True", "0"] in lines
    _, by_sid = legs(service)
    assert by_sid[4]["muted"] is True and by_sid[2]["muted"] is False
    late.close()

    # The mode's end ends every floor and lifts the Q&A mute.
    for c in trio:
        c.rt()
    h.send_rt("QA-MODE 10 False")
    h.rt()
    _, by_sid = legs(service)
    assert [by_sid[s]["qa"] for s in (2, 3)] == [{"request": False, "talk": False}] * 2
    assert not any(by_sid[s]["muted"] for s in (2, 3))


def test_roles_and_names_reach_everyone_who_sees_the_leg(service, trio):
    h, a, b = trio
    a.send_rt("SET-ROLE 1 3 CoHost")
    assert a.rt() == [["RESPONSE", "1", "2"]]
    for bad in ("3 Boss", "9 CoHost", "3"):
        h.send_rt(f"SET-ROLE 2 {bad}")
        assert h.rt() == [["RESPONSE", "2", "1"]], bad
    h.send_rt("SET-ROLE 3 2 CoHost")
    assert h.rt() == [["RESPONSE", "3", "0"], ["NOTIFY-SET_ROLE", "2", "Moderator"], ["NOTIFY-TAGS", "2", "2"]]
    assert a.rt() == b.rt() == [["NOTIFY-SET_ROLE", "2", "Moderator"], ["NOTIFY-TAGS", "2", "2"]]
    # A co-host has the host's rights: it names B anew.
    a.send_rt("SET-CUSTOMNAME 4 3 '\"Benedict B\" <sip: ben@quorvane.test>'")
    expected = ["NOTIFY-SET_CUSTOMNAME", "3", "'Benedict B'"]
    assert a.rt() == [["RESPONSE", "4", "0"], expected]
    assert h.rt() == b.rt() == [expected]
    b.send_rt("SET-CUSTOMNAME 5 2 '\"Nobody\"'")
    assert b.rt() == [["RESPONSE", "5", "2"]]

    # A late joiner meets the tags and the name with the join lines.
    late = Caller(service, f"{OPEN[0]}_en", name="Lee Late")
    late.join()
    lines = late.rt()
    assert ["NOTIFY-TAGS", "2", "2"] in lines and expected in lines
    late.close()
    for c in trio:
        c.rt()

    # Back to a participant; an empty name gives B its own back.
    h.send_rt("SET-ROLE 6 2 Speaker")
    assert h.rt()[1:] == [["NOTIFY-SET_ROLE", "2", "Speaker"], ["NOTIFY-TAGS", "2", "0"]]
    h.send_rt("SET-CUSTOMNAME 7 3 '\"\"'")
    assert h.rt()[1:] == [["NOTIFY-SET_CUSTOMNAME", "3", "Ben Best"]]
    assert a.rt() == [["NOTIFY-SET_ROLE", "2", "Speaker"], ["NOTIFY-TAGS", "2", "0"]]
    a.rt()
    a.send_rt("SET-CUSTOMNAME 8 3 '\"X\"'")
    assert a.rt() == [["RESPONSE", "8", "2"]]


def test_a_muted_group_holds_for_those_who_join_it(service, trio):
    h, a, b = trio
    h.send_rt("MUTE-GROUP 1 Strict Speaker")
    lines = h.rt()
    assert lines[-1] == ["NOTIFY-GROUP", "Speaker", "mute", "Strict", "hold", "False", "-"]
    assert a.rt()[-1] == lines[-1]
    b.rt()
    late = Caller(service, f"{OPEN[0]}_en", name="Lee Late")
    late.join()
    lines = late.rt()
    assert ["NOTIFY-GROUP", "Speaker", "mute", "Strict", "hold", "False", "-"] in lines
    own = [t for t in lines if t[0] == "NOTIFY-JOIN" and t[1] == "4"]
    assert own[0][7] == "Strict" and own[0][9] == "True"
    # A speaker may not lift the group's strict mute itself.
    late.send_rt("MUTE-SELF 2 False 4")
    assert late.rt() == [["RESPONSE", "2", "2"]]
    late.close()


def test_telephone_lines_join_as_such(service, trio):
    h, _, _ = trio
    admin(service, "legs", names=["Tel One"], phone=True)
    admin(service, "legs", names=["App Two"])
    joins = [t for t in h.rt() + h.rt() if t[0] == "NOTIFY-JOIN"]
    assert [(t[1], t[3]) for t in joins] == [("1001", "PSTN"), ("1002", "Private")]
    admin(service, "legs", expect=400, names=["X"], phone="yes")


@pytest.mark.parametrize("text,name", [
    ('"Ann Smith"', "Ann Smith"),
    ('"Ann" <sip: ann@example.test>', "Ann"),
    ("Ann <sip: ann@example.test>", "Ann"),
    ('"Ann\'s \\"x\\""', "Anns"),
    ('"', ""),
])
def test_a_custom_names_text_gives_its_name_without_quotes(text, name):
    assert custom_name(text) == name
