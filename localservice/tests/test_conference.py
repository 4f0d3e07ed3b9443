"""The conference bridge behind the SIP gateway: what a joining leg hears, the fan-out of attendee changes,
the rights behind each command, the lobby, the end of legs and conferences, and the media that follow."""

import sys
import urllib.parse
from pathlib import Path

import pytest

from support.bridge import legs as bridge_legs, rtp
from support.conference import OPEN, PROTECTED, Caller, admin, meeting_tokens, voip_tokens
from support.ws import OFFER, SECRET_KEY_TEXT, WsClient, _offer, wait_for

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from lsvc.conference import ConferenceBridge, rt_text  # noqa: E402
from lsvc.state import State  # noqa: E402

FIXTURES = Path(__file__).resolve().parent.parent / "fixtures"
LOBBY = ("12125550167", "7714530", "4402")   # lobby "wait"


def conferences(svc):
    return {c["key"]: c for c in svc.web.get("/_admin/conference/state").json()["conferences"]}


def names(lines):
    return [tokens[0] for tokens in lines]


@pytest.fixture(autouse=True)
def _fresh_bridges(service):
    yield
    service.web.post("/_admin/sipgw/reset", json_body={})
    service.web.post("/_admin/sipgw/settings", json_body={"session_timeout": 60})
    service.web.delete("/_admin/bridge/legs")


@pytest.fixture
def pair(service):
    """A (a guest, session id 1) and H (the host of the open meeting, session id 2), both past joining."""
    a = Caller(service, f"{OPEN[0]}_en", name="Dana Demo", token="ws-demo-token", email="demo@quorvane.test")
    a.join()
    a.rt()
    h = Caller(service, f"{OPEN[0]}_{OPEN[1]}_{OPEN[2]}_en", name="Hana Host")
    h.join()
    h.rt()
    assert (a.leg, h.leg) == (1, 2)
    assert names(a.rt()) == ["NOTIFY-JOIN"]
    yield a, h
    a.close()
    h.close()


# --- numbers, texts ---------------------------------------------------------------------------------------


@pytest.mark.parametrize("number,key,moderator,owner", [
    # The dial-in number alone names its meeting; locale and other options do not split the conference.
    (f"{OPEN[0]}_en", f"{OPEN[0]}_{OPEN[1]}", False, "1003"),
    (f"{OPEN[0]}_{OPEN[1]}_{OPEN[2]}_de", f"{OPEN[0]}_{OPEN[1]}", True, "1003"),
    (f"{OPEN[0]}_{OPEN[1]}_{LOBBY[2]}", f"{OPEN[0]}_{OPEN[1]}", False, "1003"),
    # Another meeting's access code on this number: an unknown meeting, nobody's PIN.
    (f"{OPEN[0]}_1111111_{OPEN[2]}", f"{OPEN[0]}_1111111", False, None),
    ("5557000_33_9999", "5557000_33", False, None),
    ("", "", False, None),
])
def test_numbers_name_meetings(number, key, moderator, owner):
    meeting = ConferenceBridge(State(FIXTURES)).resolve(number)
    assert (meeting.key, meeting.moderator) == (key, moderator)
    assert (meeting.account["subscription"]["id"] if meeting.account else None) == owner


@pytest.mark.parametrize("value,token", [
    ("Ann", "Ann"),
    ("Second Tester", '"Second Tester"'),
    ("", '""'),
    # What either reader would split differently is taken out; control characters become blanks.
    ('Eve "the" O\'Neil\\', '"Eve the ONeil"'),
    ("tab\there\r\nnext", '"tab here  next"'),
])
def test_rt_texts_are_one_token(value, token):
    assert rt_text(value) == token
    assert meeting_tokens("X " + token) == voip_tokens("X " + token) == ["X", token.strip('"')]


def test_fixture_meetings_lead_to_the_gateway(service):
    for (number, _, _), lobby, url in ((OPEN, "off", "hana.host"), (LOBBY, "wait", "lou.lobby")):
        path = urllib.parse.quote("meet.quorvane.test/" + url, safe="")
        sub = service.web.get(f"/api/v4/meeting_url/{path}/subscription").json()["subscription"]
        toll = sub["toll_numbers"][0]
        assert toll["dial_in_number"] == number and sub["audio_attrs"]["conference_lobby"] == lobby
        for route in (f"/api/v4/phone_numbers/{toll['id']}/equipment", f"/api/v4/equipment/{number}"):
            assert service.web.get(route).json()["equipment"]["sbc_url"] == service.urls["sip_gateway"]
    # Any other number leads there too, so that every account can host its own meeting.
    assert service.web.get("/api/v4/equipment/").json()["equipment"]["sbc_url"] == service.urls["sip_gateway"]


# Video is open to everyone here: the fixture meetings' subscriptions carry the product "video" (without it the
# client is audio-only) and every leg's NOTIFY-JOIN says video is proposed to it.
def test_fixture_meetings_offer_video_to_every_leg(service):
    for url in ("hana.host", "lou.lobby"):
        path = urllib.parse.quote("meet.quorvane.test/" + url, safe="")
        sub = service.web.get(f"/api/v4/meeting_url/{path}/subscription").json()["subscription"]
        assert "video" in sub["products"], url
    h = Caller(service, f"{OPEN[0]}_{OPEN[1]}_{OPEN[2]}_en", name="Hana Host")
    h.join()
    assert [t[13] for t in h.rt() if t[0] == "NOTIFY-JOIN"] == ["True"]
    g = Caller(service, f"{OPEN[0]}_en", name="Gus Guest")
    g.join()
    assert [t[13] for t in g.rt() if t[0] == "NOTIFY-JOIN"] == ["True", "True"]
    (seen,) = h.rt()
    assert (seen[0], seen[13]) == ("NOTIFY-JOIN", "True")
    g.close()
    h.close()


# --- joining -----------------------------------------------------------------------------------------------


def test_joining_leg_hears_the_conference_and_everyone(service):
    # A signed-in guest that starts without voice, as a client in the lobby screen does.
    a = Caller(service, f"{OPEN[0]}_en", name="Dana Demo", token="ws-demo-token", email="demo@quorvane.test")
    a.join(_offer([22], [(22, "NOVOICE/8000")]))
    lines = a.rt()
    assert names(lines) == ["NOTIFY-VERSION", "NOTIFY-CONFERENCE", "NOTIFY-JOIN", "NOTIFY-PIN",
                            "NOTIFY-GUID", "NOTIFY-ENDOFJOINING"]
    version, conference, join, pin, guid, _ = lines
    assert version == ["NOTIFY-VERSION", "4.0.188"]
    assert conference[1:4] == [OPEN[1], "1", "False"] and len(conference) == 7 and conference[6].isdigit()
    assert len(join) == 22
    assert join[1:3] == ["1", "none"] and join[5] == "Speaker" and join[9] == "False"
    assert (join[14], join[15], join[17], join[20], join[21]) == ("1", "demo@quorvane.test", "Dana Demo", "1001",
                                                                  "False")
    assert pin[1].isdigit()
    # The GUID names this run of the conference, as its state says.
    assert guid[1:] == [service.web.get("/_admin/conference/state").json()["conferences"][0]["guid"]]

    # The host's number carries access code and PIN: same conference, the next session id, a moderator.
    h = Caller(service, f"{OPEN[0]}_{OPEN[1]}_{OPEN[2]}_en", name="Second Tester")
    assert "i=connectionId:2\n" in h.join()
    lines = h.rt()
    assert names(lines) == ["NOTIFY-VERSION", "NOTIFY-CONFERENCE", "NOTIFY-JOIN", "NOTIFY-JOIN", "NOTIFY-PIN",
                            "NOTIFY-GUID", "NOTIFY-ENDOFJOINING"]
    present, itself = lines[2], lines[3]
    assert present[1] == "1" and present[17] == "Dana Demo"
    assert len(itself) == 22 and itself[1:3] == ["2", "audio"] and itself[5] == "Moderator"
    assert (itself[17], itself[20]) == ("Second Tester", "0")
    (newcomer,) = a.rt()
    assert newcomer == itself

    # New media on a re-offer: everyone who sees the leg hears of it, the leg included.
    a.join()
    assert a.rt() == [["NOTIFY-SET_MEDIA", "1", "audio"]]
    assert h.rt() == [["NOTIFY-SET_MEDIA", "1", "audio"]]

    # The attributes the client asks for after joining; the welcome ends with the first answer only.
    a.send_rt("ATTRIBUTE-GET 5 call_announceparticipantcount,conference_show_attendees,conference_lobby,nope")
    response, attributes, welcome = a.rt()
    assert response == ["RESPONSE", "5", "0"] and welcome == ["NOTIFY-ENDOFWELCOME"]
    assert attributes == ["NOTIFY-CONFERENCE-ATTRIBUTES",
                          "call_announceparticipantcount=off,conference_show_attendees=all,conference_lobby=off"]
    a.send_rt("ATTRIBUTE-GET 6 conference_show_attendees")
    assert a.rt() == [["RESPONSE", "6", "0"], ["NOTIFY-CONFERENCE-ATTRIBUTES", "conference_show_attendees=all"]]
    # Audio that comes up later has no welcome either: the leg hears that it has ended, and only then.
    a.join(OFFER.replace("m=audio 65535", "m=audio 0"))
    assert a.rt() == [["NOTIFY-SET_MEDIA", "1", "none"]] and h.rt() == [["NOTIFY-SET_MEDIA", "1", "none"]]
    a.join()
    assert a.rt() == [["NOTIFY-ENDOFWELCOME"], ["NOTIFY-SET_MEDIA", "1", "audio"]]
    assert h.rt() == [["NOTIFY-SET_MEDIA", "1", "audio"]]

    (conf,) = conferences(service).values()
    assert conf["key"] == f"{OPEN[0]}_{OPEN[1]}"
    assert [(leg["sid"], leg["name"], leg["role"], leg["media"]) for leg in conf["legs"]] == [
        (1, "Dana Demo", "Speaker", "audio"), (2, "Second Tester", "Moderator", "audio")]
    a.close()
    h.close()


def test_a_guest_joining_under_a_named_name_is_met_as_that_user(service):
    for bad in ({"name": "", "user_id": 5}, {"name": "X", "user_id": -1}, {"name": "X", "user_id": True},
                {"user_id": 5}, {"name": "X", "user_id": "2001"}):
        admin(service, "guest_user", 400, **bad)
    assert admin(service, "guest_user", name="Sam Guest", user_id=2001) == {"guest_users": {"Sam Guest": 2001}}
    admin(service, "guest_user", name="Gone Guest", user_id=2002)
    assert admin(service, "guest_user", name="Gone Guest", user_id=0) == {"guest_users": {"Sam Guest": 2001}}
    # Named or not, forgotten, or signed in (the account's own id stands).
    callers = [Caller(service, f"{OPEN[0]}_en", name=name, token=token)
               for name, token in (("Sam Guest", None), ("Other Guest", None), ("Gone Guest", None),
                                   ("Sam Guest", "ws-demo-token"))]
    for c in callers:
        c.join()
    (conf,) = conferences(service).values()
    assert [(leg["name"], leg["user_id"]) for leg in conf["legs"]] == [
        ("Sam Guest", 2001), ("Other Guest", 0), ("Gone Guest", 0), ("Sam Guest", 1001)]
    for c in callers:
        c.close()
    service.web.post("/_admin/sipgw/reset", json_body={})
    assert admin(service, "guest_user", name="Next", user_id=0) == {"guest_users": {}}


# --- screen sharing ------------------------------------------------------------------------------------


def _screen_offer(direction):
    return OFFER + f"m=glintor 5 RTP/AVP 125\na=rtpmap:125 GLINTOR/8000\na={direction}\n"


def test_a_presenter_is_announced_replaced_and_its_policy_set_by_moderators(service, pair):
    a, h = pair
    dp = service.urls["dp_server"]
    # A presents: its glintor section is answered with the data-protocol server.
    answer = a.join(_screen_offer("sendonly"))
    assert f"m=glintor {dp['relay_port']} RTP/AVP 125" in answer and f"a=intaddr:127.0.0.1:{dp['port']}" in answer
    for caller in (a, h):
        assert caller.rt() == [["NOTIFY-SET_MEDIA", "1", "audio,screensharing:p"],
                               ["NOTIFY-BROADCAST-START", "1", "screensharing"]]
    # H watches; then H presents and replaces A.
    h.join(_screen_offer("recvonly"))
    for caller in (a, h):
        assert caller.rt() == [["NOTIFY-SET_MEDIA", "2", "audio,screensharing"]]
    h.join(_screen_offer("sendrecv"))
    for caller in (a, h):
        assert caller.rt() == [["NOTIFY-SET_MEDIA", "2", "audio,screensharing:p"],
                               ["NOTIFY-BROADCAST-START", "2", "screensharing"]]
    (conf,) = conferences(service).values()
    assert conf["presenter"] == 2
    # H stops: its media lose the screen, and nobody presents.
    h.join()
    for caller in (a, h):
        assert caller.rt() == [["NOTIFY-SET_MEDIA", "2", "audio"]]
    (conf,) = conferences(service).values()
    assert conf["presenter"] is None

    # Everyone may share until a moderator says otherwise; everyone hears the new policy.
    a.send_rt("ATTRIBUTE-GET 7 conference_ss_policy")
    assert a.rt()[1] == ["NOTIFY-CONFERENCE-ATTRIBUTES", "conference_ss_policy=hp"]
    a.send_rt("ATTRIBUTE-SET 8 conference_ss_policy h")
    assert a.rt() == [["RESPONSE", "8", "2"]]
    h.send_rt("ATTRIBUTE-SET 9 conference_ss_policy h")
    assert h.rt() == [["RESPONSE", "9", "0"], ["NOTIFY-CONFERENCE-ATTRIBUTES", "conference_ss_policy=h"]]
    assert a.rt() == [["NOTIFY-CONFERENCE-ATTRIBUTES", "conference_ss_policy=h"]]
    h.send_rt("ATTRIBUTE-SET 10 no_such_attribute x")
    assert h.rt() == [["RESPONSE", "10", "1"]]
    a.silent()


def test_legs_that_come_in_during_a_broadcast_hear_of_it_once_they_see_the_presenter(service, pair):
    a, h = pair
    a.join(_screen_offer("sendonly"))
    for caller in (a, h):
        assert names(caller.rt()) == ["NOTIFY-SET_MEDIA", "NOTIFY-BROADCAST-START"]
    # A late joiner hears the broadcast after the conference and everyone in it, the others hear only its join.
    g = Caller(service, f"{OPEN[0]}_en", name="Gus Guest")
    g.join(_screen_offer("recvonly"))
    lines = g.rt()
    assert names(lines)[-4:] == ["NOTIFY-PIN", "NOTIFY-GUID", "NOTIFY-ENDOFJOINING", "NOTIFY-BROADCAST-START"]
    assert lines[-1] == ["NOTIFY-BROADCAST-START", "1", "screensharing"]
    for caller in (a, h):
        assert names(caller.rt()) == ["NOTIFY-JOIN"]
    # One that presents as it joins replaces the presenter and hears only its own start.
    p = Caller(service, f"{OPEN[0]}_en", name="Pia Presenter")
    p.join(_screen_offer("sendonly"))
    assert [t for t in p.rt() if t[0] == "NOTIFY-BROADCAST-START"] == [["NOTIFY-BROADCAST-START", "4", "screensharing"]]
    p.join()
    # Nobody presents: the next joiner hears no broadcast.
    for caller in (a, h, g):
        caller.rt()
    k = Caller(service, f"{OPEN[0]}_en", name="Kim Late")
    k.join()
    assert "NOTIFY-BROADCAST-START" not in names(k.rt())
    for c in (g, p, k):
        c.close()


def test_a_guest_admitted_from_the_lobby_hears_of_a_running_broadcast(service):
    h = Caller(service, f"{LOBBY[0]}_{LOBBY[1]}_{LOBBY[2]}_en", name="Lou Lobby")
    h.join(_screen_offer("sendonly"))
    assert "NOTIFY-BROADCAST-START" in names(h.rt())
    g = Caller(service, f"{LOBBY[0]}_en", name="Gus Guest")
    g.join(_screen_offer("recvonly"))
    # Waiting, the guest sees nobody and no broadcast.
    assert "NOTIFY-BROADCAST-START" not in names(g.rt())
    h.rt()
    admin(service, "admit", sid=g.leg)
    # Admitted, it meets the host and then hears of the host's broadcast.
    lines = g.rt()
    assert [t[:2] for t in lines] == [["NOTIFY-LOBBY-ADMIT", str(g.leg)], ["NOTIFY-JOIN", str(h.leg)],
                                      ["NOTIFY-BROADCAST-START", str(h.leg)]]
    g.close()
    h.close()


# --- commands and their rights ----------------------------------------------------------------------------


# (who sends, the line, the answer code, what each of A and H hears after the answer)
@pytest.mark.parametrize("sender,line,code,heard", [
    ("a", "MUTE 3 Strict 2", 2, ()),
    ("a", "MUTE 3 Strict 9", 1, ()),
    ("a", "MUTE-SELF 3 Strict 2", 2, ()),
    ("a", "MUTE-SELF 3 Loud 1", 1, ()),
    ("a", "HOLD 3 True 2", 2, ()),
    ("a", "DROP 3 2", 2, ()),
    ("a", "CONF-DROP 3", 2, ()),
    ("a", "LOBBY-MODE 3 wait", 2, ()),
    ("h", "LOBBY-ADMIT 3 1", 1, ()),
    ("h", "LOBBY-MODE 3 closed", 1, ()),
    ("a", "MUTE-SELF 3 Relaxed 1 novoice", 0, ["NOTIFY-MUTE Relaxed False False True 1"]),
    ("h", "MUTE 3 Strict 1", 0, ["NOTIFY-MUTE False Strict False True 1"]),
    ("h", "MUTE-GROUP 3 Relaxed Speaker", 0, ["NOTIFY-MUTE False Relaxed False True 1",
                                              "NOTIFY-GROUP Speaker mute Relaxed hold False -"]),
    ("h", "HOLD 3 True 1", 0, ["NOTIFY-HOLD False True False 1"]),
    ("a", "HOLD-SELF 3 True 1", 0, ["NOTIFY-HOLD True False False 1"]),
    ("h", "HOLD-GROUP 3 True Speaker", 0, ["NOTIFY-HOLD False False True 1",
                                           "NOTIFY-GROUP Speaker mute False hold True -"]),
    ("h", "LOBBY-MODE 3 wait", 0, ["NOTIFY-LOBBY-MODE wait"]),
    # A reaction is the leg's own, from the table (0 takes it back); everyone who sees it hears it.
    ("a", "SET-TELEMOJI 3 1 1", 0, ["NOTIFY-TELEMOJI 1:1"]),
    ("a", "SET-TELEMOJI 3 1 0", 0, ["NOTIFY-TELEMOJI 1:0"]),
    ("a", "SET-TELEMOJI 3 2 1", 2, ()),
    ("a", "SET-TELEMOJI 3 1 7", 1, ()),
    ("a", "SET-TELEMOJI 3 1", 1, ()),
    ("a", "SECURE 3 True", 2, ()),
    # Commands the conference leaves alone keep the gateway's plain answer.
    ("a", "BUNDLE-SAVE 3", 0, ()),
])
def test_commands_follow_the_senders_rights(pair, sender, line, code, heard):
    a, h = pair
    sending = {"a": a, "h": h}[sender]
    sending.send_rt(line)
    answer, *after = sending.rt()
    assert answer == ["RESPONSE", "3", str(code)]
    assert after == [ln.split() for ln in heard]
    other = h if sending is a else a
    if heard:
        assert other.rt() == [ln.split() for ln in heard]
    other.silent()
    sending.silent()


def test_a_newcomer_meets_the_reactions_shown(service, pair):
    a, h = pair
    a.send_rt("SET-TELEMOJI 3 1 1")
    assert a.rt() == [["RESPONSE", "3", "0"], ["NOTIFY-TELEMOJI", "1:1"]]
    assert h.rt() == [["NOTIFY-TELEMOJI", "1:1"]]
    h.send_rt("SET-TELEMOJI 3 2 4")
    assert h.rt() == [["RESPONSE", "3", "0"], ["NOTIFY-TELEMOJI", "2:4"]]
    assert a.rt() == [["NOTIFY-TELEMOJI", "2:4"]]
    g = Caller(service, f"{OPEN[0]}_en", name="Gus Guest")
    g.join()
    heard = g.rt()
    assert ["NOTIFY-TELEMOJI", "1:1", "2:4"] in heard
    # Taken back, the hand is down for everyone, the newcomer too.
    a.send_rt("SET-TELEMOJI 3 1 0")
    assert ["NOTIFY-TELEMOJI", "1:0"] in g.rt()
    g.close()


def test_mute_stops_the_muted_voice_and_unmute_restores_it(service, pair):
    a, h = pair
    a_media, h_media = a.media(), h.media()
    try:
        h_media.socks[0].send(h_media.send_srtp.protect(rtp(1, b"one", ssrc=2)))
        assert a_media.recv_srtp.unprotect(a_media.recv(0)) == rtp(1, b"one", ssrc=2)
        times = service.web.get("/_admin/bridge/times").json()
        assert times["count"] >= 1 and 0 < times["median_us"] <= times["max_us"]

        # Muted through the admin route, strictly: the voice stops at the bridge and H cannot lift it.
        leg = admin(service, "mute", sid=2, muted=True)
        assert (leg["muted"], leg["mute_policy"]) == (True, "Strict")
        assert a.rt() == h.rt() == [["NOTIFY-MUTE", "False", "Strict", "False", "True", "2"]]
        h_media.socks[0].send(h_media.send_srtp.protect(rtp(2, b"two", ssrc=2)))
        wait_for(lambda: bridge_legs(service)[h.sid]["rtp"]["held_back"] == 1)
        assert not bridge_legs(service)[h.sid]["sends"]
        h.send_rt("MUTE-SELF 8 False 2")
        assert h.rt() == [["RESPONSE", "8", "2"]]
        # A's voice still reaches the muted leg.
        a_media.socks[0].send(a_media.send_srtp.protect(rtp(1, b"to h", ssrc=1)))
        assert h_media.recv_srtp.unprotect(h_media.recv(0)) == rtp(1, b"to h", ssrc=1)

        admin(service, "mute", sid=2, muted=False)
        assert a.rt() == h.rt() == [["NOTIFY-MUTE", "False", "False", "False", "False", "2"]]
        h_media.socks[0].send(h_media.send_srtp.protect(rtp(3, b"three", ssrc=2)))
        assert a_media.recv_srtp.unprotect(a_media.recv(0)) == rtp(3, b"three", ssrc=2)

        # Held: neither sends nor hears.
        h.send_rt("HOLD-SELF 9 True 2")
        assert h.rt() == [["RESPONSE", "9", "0"], ["NOTIFY-HOLD", "True", "False", "False", "2"]]
        assert a.rt() == [["NOTIFY-HOLD", "True", "False", "False", "2"]]
        flow = bridge_legs(service)[h.sid]
        assert (flow["sends"], flow["receives"]) == (False, False)
    finally:
        a_media.close()
        h_media.close()


# --- the lobby ------------------------------------------------------------------------------------------


def test_lobby_waits_until_admitted_or_rejected(service):
    g = Caller(service, f"{LOBBY[0]}_en", name="Gus Guest")
    g.join()
    lines = g.rt()
    assert names(lines) == ["NOTIFY-VERSION", "NOTIFY-CONFERENCE", "NOTIFY-JOIN", "NOTIFY-PIN",
                            "NOTIFY-GUID", "NOTIFY-ENDOFJOINING"]
    assert lines[2][21] == "True"
    assert (bridge_legs(service)[g.sid]["sends"], bridge_legs(service)[g.sid]["receives"]) == (False, False)

    # The host sees the lobby; the guest in it sees nobody.
    h = Caller(service, f"{LOBBY[0]}_{LOBBY[1]}_{LOBBY[2]}_en", name="Lou Lobby")
    h.join()
    joins = [t for t in h.rt() if t[0] == "NOTIFY-JOIN"]
    assert [(t[1], t[5], t[21]) for t in joins] == [("1", "Speaker", "True"), ("2", "Moderator", "False")]
    g.silent()

    leg = admin(service, "admit", sid=1)
    assert leg["in_lobby"] is False
    assert h.rt() == [["NOTIFY-LOBBY-ADMIT", "1"]]
    admitted, host = g.rt()
    assert admitted == ["NOTIFY-LOBBY-ADMIT", "1"] and (host[0], host[1]) == ("NOTIFY-JOIN", "2")
    assert bridge_legs(service)[g.sid]["sends"] is True
    admin(service, "admit", expect=400, sid=1)

    # A second guest, rejected by the host: the admitted guest never hears of it.
    r = Caller(service, f"{LOBBY[0]}_en", name="Rita Rejected")
    r.join()
    r.rt()
    assert [t[:2] for t in h.rt()] == [["NOTIFY-JOIN", "3"]]
    h.send_rt("LOBBY-REJECT 4 3")
    assert h.rt() == [["RESPONSE", "4", "0"], ["NOTIFY-LOBBY-REJECT", "3"], ["NOTIFY-DROP", "3", "0",
                                                                              "Rejected from the lobby"]]
    assert r.rt() == [["NOTIFY-LOBBY-REJECT", "3"]]
    g.silent()

    # The lobby switched off lets the next guest straight in.
    h.send_rt("LOBBY-MODE 5 off")
    assert h.rt() == [["RESPONSE", "5", "0"], ["NOTIFY-LOBBY-MODE", "off"]]
    assert g.rt() == [["NOTIFY-LOBBY-MODE", "off"]]
    late = Caller(service, f"{LOBBY[0]}_en", name="Lee Late")
    late.join()
    assert [t[21] for t in late.rt() if t[0] == "NOTIFY-JOIN"] == ["False", "False", "False"]
    for c in (g, h, r, late):
        c.close()


def test_the_owners_lobby_setting_holds_from_the_next_run_of_the_conference(service):
    """A conference whose legs have all left starts anew with its owner's settings as they are then."""
    key = f"{OPEN[0]}_{OPEN[1]}"
    host_number = f"{OPEN[0]}_{OPEN[1]}_{OPEN[2]}_en"
    token = service.token(("host@quorvane.test", "host-password"))

    def set_lobby(mode):
        r = service.web.patch("/api/v4/subscription", token=token,
                              json_body={"audio_attrs": {"conference_lobby": mode}})
        assert r.status == 200

    def present():
        return [leg for leg in conferences(service)[key]["legs"] if not leg["ended"]]

    try:
        h = Caller(service, host_number, name="Hana Host")
        h.join()
        h.rt()
        set_lobby("wait")
        # Running, the conference keeps the lobby it started with: only LOBBY-MODE changes it.
        early = Caller(service, f"{OPEN[0]}_en", name="Early Guest")
        early.join()
        assert [t[21] for t in early.rt() if t[0] == "NOTIFY-JOIN"] == ["False", "False"]
        for c in (early, h):
            admin(service, "drop", sid=c.leg, conference=key)
            c.close()
        assert not present()

        h = Caller(service, host_number, name="Hana Host")
        h.join()
        h.rt()
        assert conferences(service)[key]["lobby_mode"] == "wait"
        assert conferences(service)[key]["attributes"]["conference_lobby"] == "wait"
        g = Caller(service, f"{OPEN[0]}_en", name="Gus Guest")
        g.join()
        joined = [t for t in g.rt() if t[0] == "NOTIFY-JOIN"]
        # In the lobby the guest sees nobody but itself.
        assert [t[21] for t in joined] == ["True"]
        assert [t[21] for t in h.rt() if t[0] == "NOTIFY-JOIN"] == ["True"]
        admin(service, "admit", sid=int(joined[0][1]), conference=key)
        assert g.rt()[0] == ["NOTIFY-LOBBY-ADMIT", joined[0][1]]
        for c in (g, h):
            admin(service, "drop", sid=c.leg, conference=key)
            c.close()
    finally:
        set_lobby("off")


# --- the password of a protected meeting -------------------------------------------------------------


def test_protected_meeting_hides_a_leg_until_it_gives_the_password(service):
    h = Caller(service, f"{PROTECTED[0]}_{PROTECTED[1]}_{PROTECTED[2]}_en", name="Sam Second")
    h.join()
    # The host PIN owes no password.
    assert "PASSWORD-REQUIRED" not in names(h.rt())

    g = Caller(service, f"{PROTECTED[0]}_en", name="Gus Guest")
    g.join()
    lines = g.rt()
    assert names(lines) == ["NOTIFY-VERSION", "NOTIFY-CONFERENCE", "NOTIFY-JOIN", "NOTIFY-PIN",
                            "NOTIFY-GUID", "NOTIFY-ENDOFJOINING", "PASSWORD-REQUIRED"]
    assert lines[2][1] == str(g.leg)
    assert (bridge_legs(service)[g.sid]["sends"], bridge_legs(service)[g.sid]["receives"]) == (False, False)
    h.silent()

    # Another code, an empty one or a password owed by nobody: refused, and still nobody in sight.
    for request, line in ((4, "PASSWORD 4 room-secreT"), (5, "PASSWORD 5"), (6, 'PASSWORD 6 "room secret"')):
        g.send_rt(line)
        assert g.rt() == [["RESPONSE", str(request), "2"]]
    h.send_rt("PASSWORD 3 room-secret")
    assert h.rt() == [["RESPONSE", "3", "2"]]
    h.silent()

    g.send_rt("PASSWORD 7 room-secret")
    response, host = g.rt()
    assert response == ["RESPONSE", "7", "0"] and (host[0], host[1]) == ("NOTIFY-JOIN", str(h.leg))
    assert [t[:2] for t in h.rt()] == [["NOTIFY-JOIN", str(g.leg)]]
    assert bridge_legs(service)[g.sid]["sends"] is True
    leg = next(l for l in conferences(service)[f"{PROTECTED[0]}_{PROTECTED[1]}"]["legs"] if l["sid"] == g.leg)
    assert leg["awaiting_password"] is False
    g.send_rt("PASSWORD 8 room-secret")
    assert g.rt() == [["RESPONSE", "8", "2"]]
    for c in (g, h):
        c.close()


# --- the end of legs and conferences -------------------------------------------------------------------


def test_legs_end_by_hanging_up_or_being_dropped(service, pair):
    a, h = pair
    g = Caller(service, f"{OPEN[0]}_en", name="Gus Guest")
    g.join()
    g.rt()
    a.rt()
    h.rt()

    # A hangs up: the others hear the drop, the conference keeps one ended leg, its media leg is gone.
    a.send_frame('<stoped reason="bye" />')
    assert h.rt() == g.rt() == [["NOTIFY-DROP", "1", "0", "Left the conference"]]
    (conf,) = conferences(service).values()
    assert [(leg["sid"], leg["ended"], leg["end_reason"]) for leg in conf["legs"]] == [
        (2, False, None), (3, False, None), (1, True, "Left the conference")]
    assert a.sid not in bridge_legs(service)

    # G is dropped through the admin route: it hears its own drop, then its call ends.
    admin(service, "drop", sid=3)
    assert h.rt() == [["NOTIFY-DROP", "3", "0", "Dropped by a moderator"]]
    assert g.rt() == [["NOTIFY-DROP", "3", "0", "Dropped by a moderator"]]
    (stop,) = g.commands(1)
    assert (stop.tag, stop.get("reason")) == ("stoped", "Dropped by a moderator")
    admin(service, "drop", expect=400, sid=3)
    g.close()


# A client that is gone leaves no leg behind, in the conference or waiting in its lobby: one that said
# goodbye with a close frame (but no hang-up) leaves at once, one whose connection broke once it has not
# come back within the gateway's session time-out.
@pytest.mark.parametrize("meeting", [OPEN, LOBBY], ids=["conference", "lobby"])
@pytest.mark.parametrize("goodbye", ["close frame", "broken connection"])
def test_leg_of_a_client_that_is_gone_ends(service, meeting, goodbye):
    h = Caller(service, f"{meeting[0]}_{meeting[1]}_{meeting[2]}_en", name="Hana Host")
    h.join()
    h.rt()
    g = Caller(service, f"{meeting[0]}_en", name="Gus Guest")
    g.join()
    g.rt()
    (seen,) = h.rt()
    assert (seen[0], seen[1], seen[21]) == ("NOTIFY-JOIN", "2", "True" if meeting is LOBBY else "False")

    def legs():
        (conf,) = conferences(service).values()
        return [(leg["sid"], leg["ended"], leg["end_reason"]) for leg in conf["legs"]]

    if goodbye == "close frame":
        g.send_raw(8, b"\x03\xe8")
        assert g.closed()
        reason = "Left the conference"
    else:
        # Broken, then resumed in time: the leg stays and nobody hears of it.
        g.close()
        wait_for(lambda: not service.web.get("/_admin/sipgw/state").json()["sessions"][1]["connected"])
        h.silent()
        back = WsClient(service.urls["sip_gateway"], f"ws2sip.{g.sid}?key={g.key}")
        assert legs() == [(1, False, None), (2, False, None)]
        service.web.post("/_admin/sipgw/settings", json_body={"session_timeout": 0.2})
        back.close()
        reason = "Connection lost"
    assert h.rt() == [["NOTIFY-DROP", "2", "0", reason]]
    assert legs() == [(1, False, None), (2, True, reason)]
    assert g.sid not in bridge_legs(service) and h.sid in bridge_legs(service)
    h.close()


# The moderator's CONF-DROP, and the test control that ends the conference the same way.
@pytest.mark.parametrize("by", ["moderator", "admin"])
def test_conference_drop_ends_every_leg(service, pair, by):
    a, h = pair
    if by == "moderator":
        h.send_rt("CONF-DROP 7")
        assert h.rt() == [["RESPONSE", "7", "0"], ["NOTIFY-TERMINATION", "2", "Conference dropped by moderator"]]
    else:
        assert admin(service, "end") == {"legs": [1, 2]}
        assert h.rt() == [["NOTIFY-TERMINATION", "2", "Conference dropped by moderator"]]
    assert a.rt() == [["NOTIFY-TERMINATION", "1", "Conference dropped by moderator"]]
    for caller in (a, h):
        (stop,) = caller.commands(1)
        assert (stop.tag, stop.get("reason")) == ("stoped", "conference ended")
    (conf,) = conferences(service).values()
    assert [leg["ended"] for leg in conf["legs"]] == [True, True]
    assert not bridge_legs(service)


# --- test controls ------------------------------------------------------------------------------------------


def test_admin_lines_reach_one_leg_or_the_whole_conference(service, pair):
    a, h = pair
    admin(service, "timelimit", first=600, second=-1)
    assert a.rt() == h.rt() == [["NOTIFY-TIMELIMIT", "600", "-1"]]
    admin(service, "rt", text='NOTIFY-APPDATA "x y"')
    assert a.rt() == h.rt() == [["NOTIFY-APPDATA", "x y"]]
    admin(service, "rt", sid=2, conference=f"{OPEN[0]}_{OPEN[1]}", text="NOTIFY-LOCK True 0")
    assert h.rt() == [["NOTIFY-LOCK", "True", "0"]]
    a.silent()


def test_call_recording_is_heard_by_every_leg_and_the_storage_can_warn_or_refuse(service, pair):
    a, h = pair
    a.send_rt('SPC-RECORDING 4 True 5551 "15550100" "Ann \\"A\\" Lee"')
    assert a.rt() == [["RESPONSE", "4", "0"], ["NOTIFY-SPC-RECORDING", "1", "True"]]
    assert h.rt() == [["NOTIFY-SPC-RECORDING", "1", "True"]]
    (conf,) = conferences(service).values()
    (leg_a,) = [leg for leg in conf["legs"] if leg["sid"] == 1]
    assert leg_a["spc_recording"] is True
    assert leg_a["spc_texts"][:2] == ["5551", "15550100"]
    a.send_rt("SPC-RECORDING 5 False")
    assert a.rt() == [["RESPONSE", "5", "0"], ["NOTIFY-SPC-RECORDING", "1", "False"]]
    assert h.rt() == [["NOTIFY-SPC-RECORDING", "1", "False"]]
    a.send_rt("SPC-RECORDING 6 Maybe")
    assert a.rt() == [["RESPONSE", "6", "1"]]

    admin(service, "spc_recording", quota="WARNING")
    h.send_rt("SPC-RECORDING 7 True 5552")
    assert h.rt() == [["RESPONSE", "7", "0"], ["NOTIFY-SPC-RECORDING", "2", "True"],
                      ["NOTIFY-SPC-RECORDING-QUOTA", "WARNING"]]
    assert a.rt() == [["NOTIFY-SPC-RECORDING", "2", "True"]]
    admin(service, "spc_recording", quota="REJECT")
    a.send_rt("SPC-RECORDING 8 True 5553")
    assert a.rt() == [["RESPONSE", "8", "0"], ["NOTIFY-SPC-RECORDING-QUOTA", "REJECT"]]
    h.silent()
    r = service.web.post("/_admin/conference/spc_recording", json_body={"quota": "FULL"})
    assert r.status == 400
    admin(service, "spc_recording", quota=None)


@pytest.mark.parametrize("route,body,problem", [
    ("mute", {"muted": True}, '"sid"'),
    ("mute", {"sid": 9, "muted": True}, "no such leg"),
    ("mute", {"sid": 1, "policy": "Loud"}, '"policy"'),
    ("mute", {"sid": 1, "conference": "nowhere", "muted": True}, "no such conference"),
    ("admit", {"sid": 1}, "not in the lobby"),
    ("rt", {"text": "NOTIFY-X\tY"}, "tabs"),
    ("rt", {"text": "NOTIFY-X 'y'"}, "single quotes"),
    ("rt", {"text": " "}, '"text"'),
    ("timelimit", {"first": "600", "second": 0}, '"first"'),
    ("timelimit", {"first": 1, "second": 2 ** 31}, '"second"'),
])
def test_admin_refuses_bad_requests(service, pair, route, body, problem):
    r = service.web.post("/_admin/conference/" + route, json_body=body)
    assert r.status == 400 and problem in r.json()["error_description"], r.body


# --- peer-to-peer media ---------------------------------------------------------------------------------------


def test_two_legs_are_offered_peer_to_peer_and_the_bridge_relays_starts_and_closes(service):
    admin(service, "p2p", enabled=True)
    a = Caller(service, f"{OPEN[0]}_en", name="Dana Demo", token="ws-demo-token", email="demo@quorvane.test")
    a.join()
    assert ["P2P-PROBE", "audio"] not in a.rt(), "alone in the conference"
    h = Caller(service, f"{OPEN[0]}_{OPEN[1]}_{OPEN[2]}_en", name="Hana Host")
    h.join()
    assert ["P2P-PROBE", "audio"] in h.rt()
    assert ["P2P-PROBE", "audio"] in a.rt()

    # Info and candidates go to the other leg under the sender's session id; bad media are refused.
    a.send_rt("P2P-INFO 5 audio id:1,key:2,strm:1,sec:S")
    assert a.rt() == [["RESPONSE", "5", "0"]]
    assert h.rt() == [["NOTIFY-P2P-INFO", str(a.sid), "audio", "id:1,key:2,strm:1,sec:S"]]
    h.send_rt("P2P-ICE 7 audio type:1,id:3,priority:80000,ip4:7F000001,port:5000")
    assert h.rt() == [["RESPONSE", "7", "0"]]
    assert a.rt() == [["NOTIFY-P2P-ICE", str(h.sid), "audio", "type:1,id:3,priority:80000,ip4:7F000001,port:5000"]]
    a.send_rt("P2P-INFO 8 screen id:1")
    assert a.rt() == [["RESPONSE", "8", "1"]]

    # Both up: both start at once; a status that falls back stops both.
    a.send_rt("P2P-STATUS 9 audio ESTABLISHED")
    assert a.rt() == [["RESPONSE", "9", "0"]]
    h.send_rt("P2P-STATUS 10 audio ACTIVE")
    assert h.rt() == [["RESPONSE", "10", "0"], ["P2P-START", "audio"]]
    assert a.rt() == [["P2P-START", "audio"]]
    h.send_rt("P2P-STATUS 11 audio PROBE")
    assert h.rt() == [["RESPONSE", "11", "0"], ["P2P-STOP", "audio"]]
    assert a.rt() == [["P2P-STOP", "audio"]]
    h.send_rt("P2P-STATUS 12 audio ESTABLISHED")
    assert h.rt() == [["RESPONSE", "12", "0"], ["P2P-START", "audio"]]
    assert a.rt() == [["P2P-START", "audio"]]

    # The admin route stops both and holds them stopped until it starts them again.
    paths = admin(service, "p2p", action="stop")["paths"]
    assert (paths["audio"]["started"], paths["audio"]["held"], paths["audio"]["stops"]) == (False, True, 2)
    assert a.rt() == h.rt() == [["P2P-STOP", "audio"]]
    a.send_rt("P2P-STATUS 13 audio ESTABLISHED")
    assert a.rt() == [["RESPONSE", "13", "0"]]
    admin(service, "p2p", action="start")
    assert a.rt() == h.rt() == [["P2P-START", "audio"]]

    # A third leg closes the path; once it leaves the two are offered it again; a leaving leg's peer hears
    # the close.
    g = Caller(service, f"{OPEN[0]}_en", name="Gus Guest")
    g.join()
    g.rt()
    assert ["P2P-CLOSE", "audio"] in a.rt()
    assert ["P2P-CLOSE", "audio"] in h.rt()
    g.send_frame('<stoped reason="bye" />')
    assert a.rt() == h.rt() == [["NOTIFY-DROP", str(g.leg), "0", "Left the conference"], ["P2P-PROBE", "audio"]]
    a.send_frame('<stoped reason="bye" />')
    assert h.rt() == [["NOTIFY-DROP", str(a.leg), "0", "Left the conference"], ["P2P-CLOSE", "audio"]]
    g.close()
    a.close()
    h.close()


# An offer with audio and an encrypted video section of the given direction.
VIDEO_AUDIO = OFFER.replace("m=video 0 RTP/AVP 19\n", "")
VIDEO = ("m=video 65534 RTP/SAVP 120\na=rtpmap:120 VP8/90000\n"
         f"a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:{SECRET_KEY_TEXT}\na={{direction}}\n")


def test_the_video_path_opens_once_both_legs_send_video(service, pair):
    a, h = pair
    admin(service, "p2p", enabled=True)
    assert a.rt() == h.rt() == [["P2P-PROBE", "audio"]]
    # (who re-offers, with which video, whether the pair now sends video both ways)
    steps = [(a, "sendrecv", False), (h, "recvonly", False), (h, "sendrecv", True)]
    for caller, direction, opens in steps:
        caller.join(VIDEO_AUDIO + VIDEO.format(direction=direction))
        for leg in (a, h):
            probes = [t for t in leg.rt() if t[0] == "P2P-PROBE"]
            assert probes == ([["P2P-PROBE", "video"]] if opens else []), (direction, leg.leg)
    (conf,) = conferences(service).values()
    assert set(conf["p2p"]) == {"audio", "video"}


def test_peer_to_peer_is_off_unless_switched_on(service, pair):
    a, h = pair
    a.silent()
    h.silent()
    admin(service, "p2p", enabled=True)
    assert a.rt() == h.rt() == [["P2P-PROBE", "audio"]]
    admin(service, "p2p", enabled=False)
    assert a.rt() == h.rt() == [["P2P-CLOSE", "audio"]]
    r = service.web.post("/_admin/conference/p2p", json_body={"action": "pause"})
    assert r.status == 400 and b'action' in r.body


# --- handing presenting on ----------------------------------------------------------------------------------


def _proposals(service):
    (conf,) = conferences(service).values()
    return conf["proposals"]


# (who sends, the line, the answer code): what the bridge refuses, and nobody hears of.
@pytest.mark.parametrize("sender,line,code", [
    ("a", "BROADCAST-PROPOSAL 3 2 video", 1),
    ("a", "BROADCAST-PROPOSAL 3 9 screensharing", 1),
    ("a", "BROADCAST-PROPOSAL 3 2 screensharing mode=viewer,from=1", 1),
    ("a", "BROADCAST-PROPOSAL 3 2 screensharing mode=director", 1),
    ("a", "BROADCAST-PROPOSAL 3 2 screensharing mode=director,from=1,from=1", 1),
    # A proposal speaks only for its sender.
    ("a", "BROADCAST-PROPOSAL 3 2 screensharing mode=director,from=2", 2),
    ("a", "BROADCAST-REJECT 3 2 screensharing Revoke", 2),
    # Time-outs and hang-ups are the bridge's own words.
    ("h", "BROADCAST-REJECT 3 1 screensharing Timeout", 1),
    ("h", "BROADCAST-REJECT 3 1 screensharing Hangup", 1),
    ("h", "BROADCAST-REJECT 3 9 screensharing Normal", 1),
    ("h", "BROADCAST-REJECT 3 1 screensharing", 1),
])
def test_proposals_and_rejects_the_bridge_refuses(service, pair, sender, line, code):
    a, h = pair
    sending = {"a": a, "h": h}[sender]
    sending.send_rt(line)
    assert sending.rt() == [["RESPONSE", "3", str(code)]]
    assert _proposals(service) == []
    a.silent()
    h.silent()


def test_a_proposal_is_heard_by_all_and_ends_by_presenting_a_reject_a_timeout_or_a_hangup(service, pair):
    a, h = pair
    both = (a, h)
    # A proposes H in the director mode; H's presenting answers it without a word.
    a.send_rt("BROADCAST-PROPOSAL 4 2 screensharing mode=director,from=1")
    assert a.rt() == [["RESPONSE", "4", "0"], ["NOTIFY-BROADCAST-PROPOSAL", "2", "screensharing", "mode=director,from=1"]]
    assert h.rt() == [["NOTIFY-BROADCAST-PROPOSAL", "2", "screensharing", "mode=director,from=1"]]
    assert _proposals(service) == [{"target": 2, "from": 1, "params": "mode=director,from=1"}]
    h.join(_screen_offer("sendonly"))
    for caller in both:
        assert caller.rt() == [["NOTIFY-SET_MEDIA", "2", "audio,screensharing:p"],
                               ["NOTIFY-BROADCAST-START", "2", "screensharing"]]
    assert _proposals(service) == []

    # A plain proposal, cancelled by its proposer.
    h.send_rt("BROADCAST-PROPOSAL 5 1 screensharing")
    assert h.rt() == [["RESPONSE", "5", "0"], ["NOTIFY-BROADCAST-PROPOSAL", "1", "screensharing"]]
    assert a.rt() == [["NOTIFY-BROADCAST-PROPOSAL", "1", "screensharing"]]
    h.send_rt("BROADCAST-REJECT 6 1 screensharing Cancelled")
    assert h.rt() == [["RESPONSE", "6", "0"], ["NOTIFY-BROADCAST-REJECT", "1", "screensharing", "Cancelled"]]
    assert a.rt() == [["NOTIFY-BROADCAST-REJECT", "1", "screensharing", "Cancelled"]]
    assert _proposals(service) == []
    # The moderator revokes the presenter.
    h.send_rt("BROADCAST-REJECT 7 2 screensharing Revoke")
    assert h.rt() == [["RESPONSE", "7", "0"], ["NOTIFY-BROADCAST-REJECT", "2", "screensharing", "Revoke"]]
    assert a.rt() == [["NOTIFY-BROADCAST-REJECT", "2", "screensharing", "Revoke"]]

    # Unanswered, a proposal times out.
    assert service.web.post("/_admin/conference/proposal_timeout", json_body={"seconds": 0.2}).status == 200
    try:
        h.send_rt("BROADCAST-PROPOSAL 8 1 screensharing")
        assert h.rt()[0] == ["RESPONSE", "8", "0"]
        assert a.rt() == [["NOTIFY-BROADCAST-PROPOSAL", "1", "screensharing"]]
        for caller in both:
            assert caller.rt() == [["NOTIFY-BROADCAST-REJECT", "1", "screensharing", "Timeout"]]
        assert _proposals(service) == []
    finally:
        service.web.post("/_admin/conference/proposal_timeout", json_body={"seconds": 30})

    # A target that hangs up ends its proposal; the others hear it after its drop.
    g = Caller(service, f"{OPEN[0]}_en", name="Gus Guest")
    g.join()
    g.rt()
    a.rt()
    h.rt()
    a.send_rt("BROADCAST-PROPOSAL 9 3 screensharing mode=director,from=1")
    assert a.rt()[0] == ["RESPONSE", "9", "0"]
    h.rt()
    g.rt()
    g.send_frame('<stoped reason="bye" />')
    for caller in both:
        assert caller.rt() == [["NOTIFY-DROP", "3", "0", "Left the conference"],
                               ["NOTIFY-BROADCAST-REJECT", "3", "screensharing", "Hangup"]]
    assert _proposals(service) == []
    g.close()
    a.silent()
    h.silent()


def test_the_proposal_time_out_takes_only_a_positive_number(service):
    for seconds in (0, -1, True, "5", 4000):
        assert service.web.post("/_admin/conference/proposal_timeout", json_body={"seconds": seconds}).status == 400
