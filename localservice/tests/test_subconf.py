"""Breakout rooms of the conference bridge: opening and closing rooms, who may move whom, the rooms' own
media, the timers that close rooms on the bridge's timer clock, the policy's first value; the admin route
that adds legs without media, and an ad-hoc meeting reaching its owner's conference."""

import sys
from pathlib import Path

import pytest

from support.bridge import legs as bridge_legs, rtp
from support.conference import OPEN, Caller, admin
from support.ws import wait_for

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from lsvc.conference import ConferenceBridge, Conference, Meeting  # noqa: E402
from lsvc.state import State  # noqa: E402

FIXTURES = Path(__file__).resolve().parent.parent / "fixtures"
LOBBY = ("12125550167", "7714530", "4402")


@pytest.fixture(autouse=True)
def _fresh_bridges(service):
    yield
    service.web.post("/_admin/conference/timer_clock", json_body={"hold": False})
    service.web.post("/_admin/sipgw/reset", json_body={})
    service.web.delete("/_admin/bridge/legs")


@pytest.fixture
def pair(service):
    """A (a guest, session id 1) and H (the host, session id 2) of hana.host, both past joining."""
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


def both(a, h):
    lines = a.rt()
    assert h.rt() == lines
    return lines


@pytest.mark.parametrize("settings,first", [
    ({"conference_subconf_policy": "all"}, "hpl"),
    ({"conference_subconf_policy": "HOST"}, "h"),
    # Anything else keeps the bridge's own default.
    ({"conference_subconf_policy": "on"}, "h"),
    ({}, "h"),
])
def test_the_policy_attribute_starts_from_the_meetings_setting(settings, first):
    account = {"subscription": {"audio_attrs": settings}}
    assert Conference("k", 1, Meeting("k", account, False, "")).attributes["conference_subconf_policy"] == first


def test_fixture_meetings_let_everyone_or_the_host_use_rooms():
    state = State(FIXTURES)
    policies = {url: state.by_meeting_url["meet.quorvane.test/" + url]["subscription"]["audio_attrs"]
                ["conference_subconf_policy"] for url in ("hana.host", "lou.lobby")}
    assert policies == {"hana.host": "all", "lou.lobby": "host"}


def test_rooms_open_fill_and_close(pair):
    a, h = pair
    # Only a moderator opens rooms; a malformed count is refused.
    a.send_rt("SUBCONFERENCE-ROOMS 3 +2")
    assert a.rt() == [["RESPONSE", "3", "2"]]
    for bad in ("+0", "+10", "x", "+"):
        h.send_rt(f"SUBCONFERENCE-ROOMS 4 {bad}")
        assert h.rt() == [["RESPONSE", "4", "1"]], bad
    h.send_rt("SUBCONFERENCE-ROOMS 5 +2")
    assert h.rt()[0] == ["RESPONSE", "5", "0"]
    assert a.rt() == [["NOTIFY-SUBCONFERENCE-ROOMS", "12"]]

    # The host moves A: everyone hears the room at tokens 2 and 3; a room that is not open is refused.
    h.send_rt("SUBCONFERENCE 6 1 Attach 3")
    assert h.rt() == [["RESPONSE", "6", "1"]]
    h.send_rt("SUBCONFERENCE 7 1 Attach 2")
    assert h.rt()[0] == ["RESPONSE", "7", "0"]
    assert a.rt() == [["NOTIFY-SUBCONFERENCE-ENTER", "1", "2", "2"]]
    # From one room to another: the leave, then the entry.
    h.send_rt("SUBCONFERENCE 8 1 Attach 1")
    assert h.rt()[1:] == a.rt() == [["NOTIFY-SUBCONFERENCE-LEAVE", "1"], ["NOTIFY-SUBCONFERENCE-ENTER", "1", "1", "1"]]

    # Digits set the open rooms: room 1 closes and its legs are back in the main room.
    h.send_rt("SUBCONFERENCE-ROOMS 9 23")
    assert h.rt()[1:] == a.rt() == [["NOTIFY-SUBCONFERENCE-LEAVE", "1"], ["NOTIFY-SUBCONFERENCE-ROOMS", "23"]]
    h.send_rt("SUBCONFERENCE 10 2 Attach 3")
    h.rt()
    assert a.rt() == [["NOTIFY-SUBCONFERENCE-ENTER", "2", "3", "3"]]
    h.send_rt("SUBCONFERENCE-ROOMS 11 -")
    assert h.rt()[1:] == a.rt() == [["NOTIFY-SUBCONFERENCE-LEAVE", "2"], ["NOTIFY-SUBCONFERENCE-ROOMS", "-"]]
    (conference,) = admin_state(a.svc)
    assert conference["rooms"] == [] and [leg["room"] for leg in conference["legs"]] == [0, 0]


def admin_state(service):
    return service.web.get("/_admin/conference/state").json()["conferences"]


def test_attendees_move_themselves_only_while_the_policy_lets_them(pair):
    a, h = pair
    h.send_rt("SUBCONFERENCE-ROOMS 1 +2")
    h.rt()
    a.rt()
    # hana.host lets everyone switch ("hpl"): A enters a room itself and leaves it, but moves nobody else.
    a.send_rt("SUBCONFERENCE 2 1 Attach 2")
    assert a.rt() == [["RESPONSE", "2", "0"], ["NOTIFY-SUBCONFERENCE-ENTER", "1", "2", "2"]]
    h.rt()
    a.send_rt("SUBCONFERENCE 3 2 Attach 2")
    assert a.rt() == [["RESPONSE", "3", "2"]]
    a.send_rt("SUBCONFERENCE 4 1 Detach")
    assert a.rt() == [["RESPONSE", "4", "0"], ["NOTIFY-SUBCONFERENCE-LEAVE", "1"]]
    h.rt()
    # The host only: A may no longer move.
    h.send_rt("ATTRIBUTE-SET 5 conference_subconf_policy h")
    h.rt()
    assert a.rt() == [["NOTIFY-CONFERENCE-ATTRIBUTES", "conference_subconf_policy=h"]]
    a.send_rt("SUBCONFERENCE 6 1 Attach 1")
    assert a.rt() == [["RESPONSE", "6", "2"]]


def test_a_leg_hears_only_the_legs_of_its_room(service, pair):
    a, h = pair
    a_media, h_media = a.media(), h.media()
    try:
        h.send_rt("SUBCONFERENCE-ROOMS 1 +1")
        h.rt()
        a.rt()
        h.send_rt("SUBCONFERENCE 2 1 Attach 1")
        h.rt()
        a.rt()
        assert {sid: leg["room"] for sid, leg in bridge_legs(service).items()} == {a.sid: 1, h.sid: 0}
        # Apart: H's voice reaches the bridge and goes to nobody.
        before = bridge_legs(service)
        h_media.socks[0].send(h_media.send_srtp.protect(rtp(1, b"main", ssrc=2)))
        wait_for(lambda: bridge_legs(service)[h.sid]["rtp"]["received"] == before[h.sid]["rtp"]["received"] + 1)
        after = bridge_legs(service)
        assert after[h.sid]["rtp"]["forwarded"] == before[h.sid]["rtp"]["forwarded"]
        assert after[a.sid]["rtp"]["sent"] == before[a.sid]["rtp"]["sent"]
        # H joins room 1: both hear each other.
        h.send_rt("SUBCONFERENCE 3 2 Attach 1")
        h.rt()
        a.rt()
        h_media.socks[0].send(h_media.send_srtp.protect(rtp(2, b"room", ssrc=2)))
        assert a_media.recv_srtp.unprotect(a_media.recv(0)) == rtp(2, b"room", ssrc=2)
        a_media.socks[0].send(a_media.send_srtp.protect(rtp(3, b"back", ssrc=1)))
        assert h_media.recv_srtp.unprotect(h_media.recv(0)) == rtp(3, b"back", ssrc=1)
    finally:
        a_media.close()
        h_media.close()


def test_room_timers_close_their_rooms_on_the_bridge_clock(service, pair):
    a, h = pair
    admin_clock = lambda **body: service.web.post("/_admin/conference/timer_clock", json_body=body).json()
    admin_clock(hold=True)
    h.send_rt("SUBCONFERENCE-ROOMS 1 +2")
    h.rt()
    a.rt()
    h.send_rt("SUBCONFERENCE 2 1 Attach 2")
    h.rt()
    a.rt()
    # Only a moderator, only for an open room, with a number of seconds.
    a.send_rt("SET-TIMER 3 60 SUBCONF-ROOM-CLOSE 2")
    assert a.rt() == [["RESPONSE", "3", "2"]]
    for bad in ("60 SUBCONF-ROOM-CLOSE 5", "0 SUBCONF-ROOM-CLOSE 2", "60 DROP 2", "x SUBCONF-STOP 1"):
        h.send_rt(f"SET-TIMER 4 {bad}")
        assert h.rt() == [["RESPONSE", "4", "1"]], bad
    h.send_rt("SET-TIMER 5 60 SUBCONF-ROOM-CLOSE 2")
    assert h.rt() == [["RESPONSE", "5", "0", "1"], ["NOTIFY-SET-TIMER", "1", "60", "SUBCONF-ROOM-CLOSE", "2"]]
    assert a.rt() == [["NOTIFY-SET-TIMER", "1", "60", "SUBCONF-ROOM-CLOSE", "2"]]
    h.send_rt("SET-TIMER 6 30 SUBCONF-STOP 1")
    assert h.rt()[0] == ["RESPONSE", "6", "0", "2"]
    a.rt()
    h.send_rt("DELETE-TIMER 7 2")
    assert h.rt()[1:] == a.rt() == [["NOTIFY-DELETE-TIMER", "2"]]
    h.send_rt("DELETE-TIMER 8 2")
    assert h.rt() == [["RESPONSE", "8", "1"]]

    # Held, the clock does not move; advanced past the end, the room closes, then the timer's execution.
    assert [t["remaining"] for t in admin_clock(advance=59)["timers"]] == [1]
    a.silent()
    admin_clock(advance=1)
    assert both(a, h) == [["NOTIFY-SUBCONFERENCE-LEAVE", "1"], ["NOTIFY-SUBCONFERENCE-ROOMS", "1"],
                          ["NOTIFY-EXEC-TIMER", "1"]]
    assert admin_clock()["timers"] == []


def test_admin_route_adds_named_legs_without_media(service, pair):
    a, h = pair
    added = admin(service, "legs", names=["Lee One", "Lee Two"])["legs"]
    assert added == [1001, 1002]
    seen = [(t[1], t[17], t[21]) for t in both(a, h)]
    assert seen == [("1001", "Lee One", "False"), ("1002", "Lee Two", "False")]
    # Waiting in the lobby: only the moderator sees them.
    admin(service, "legs", names=["Wendy Wait"], lobby=True)
    assert [(t[1], t[21]) for t in h.rt()] == [("1003", "True")]
    a.silent()
    admin(service, "admit", sid=1003)
    assert h.rt() == [["NOTIFY-LOBBY-ADMIT", "1003"]]
    assert [t[:2] for t in a.rt()] == [["NOTIFY-LOBBY-ADMIT", "1003"], ["NOTIFY-JOIN", "1003"]]
    for body in ({"names": []}, {"names": [""]}, {"names": ["x"], "lobby": "yes"}, {"names": "x"}):
        admin(service, "legs", expect=400, **body)


def test_an_adhoc_meeting_reaches_its_owners_number():
    state = State(FIXTURES)
    state.adhoc_access_codes["1903"] = "8800123"
    bridge = ConferenceBridge(state)
    meeting = bridge.resolve(f"{OPEN[0]}_8800123_{OPEN[2]}_en")
    assert (meeting.key, meeting.moderator, meeting.account["email"]) == (f"{OPEN[0]}_8800123", True,
                                                                          "host@quorvane.test")
    # Not on another owner's number.
    assert bridge.resolve(f"{LOBBY[0]}_8800123_{OPEN[2]}").account is None



def test_an_adhoc_meeting_keeps_its_code_and_its_host_reaches_it(service):
    token = service.token(("host@quorvane.test", "host-password"))
    ref = service.web.get("/api/v4/subscription/ad_hoc_references", token=token).json()["ad_hoc_references"][0]
    read = lambda: service.web.get("/api/v4/subscriptions/" + ref["subscription_id"], token=token).json()["subscription"]
    first, again = read(), read()
    assert first["access_code"] == again["access_code"] and first["access_code"] != OPEN[1]
    h = Caller(service, f"{OPEN[0]}_{first['access_code']}_{OPEN[2]}_en", name="Hana Host")
    h.join()
    joined = h.rt()
    assert [t for t in joined if t[0] == "NOTIFY-JOIN"][-1][5] == "Moderator"
    (conference,) = admin_state(service)
    assert conference["key"] == f"{OPEN[0]}_{first['access_code']}"
    h.close()
