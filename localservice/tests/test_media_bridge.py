"""The media bridge: pings and their replies, leg matching, SRTP forwarding between the legs of a conference."""

import base64
import re
import struct
import sys
from pathlib import Path

import pytest
from pylibsrtp import Policy, Session

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from lsvc.mediabridge import conference_of, make_policy  # noqa: E402
from support.bridge import Party, key_text, legs, rtp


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
    service.web.post("/_admin/bridge/faults", json_body={"action": "resume"})
    service.web.delete("/_admin/bridge/legs")


def rtcp_sender_report(ssrc=0x11223344):
    return struct.pack(">BBHIIIIII", 0x80, 200, 6, ssrc, 1, 2, 3, 4, 5)


def test_service_names_the_bridge_pair(service):
    bridge = service.urls["media_bridge"]
    assert bridge["address"] == "127.0.0.1"
    assert bridge["rtcp_port"] == bridge["rtp_port"] + 1


@pytest.mark.parametrize("length", [52, 80])
def test_ping_is_answered_on_its_path_with_the_send_time_and_the_legs_counters(service, parties, length):
    a = parties(101, 0xA1, "5551000_1")
    for path in (0, 1):
        a.ping(path, send_time=0xDEADBEEF, length=length, flags=1, stream=9)
        reply = a.recv(path)
        assert len(reply) == length
        zero, sid, key, flags, stream, send_time = struct.unpack_from("<IIIIII", reply, 0)
        assert (zero, sid, key, flags, stream, send_time) == (0, 101, 0xA1, 1, 9, 0xDEADBEEF)
        recv, sent_fail, sent, recv_fail, lost = struct.unpack_from("<IIIII", reply, 24)
        # The ping is the leg's first datagram on this path; the reply counts itself.
        assert (recv, sent_fail, sent, recv_fail, lost) == (1, 0, 1, 0, 0)
        assert reply[44:] == bytes(length - 44)
    leg = legs(service)[101]
    assert leg["rtp"]["replies"] == 1 and leg["rtcp"]["replies"] == 1
    assert leg["last_ping"] == {"path": "rtcp", "length": length, "flags": 1, "stream": 9}


def test_pings_that_name_no_leg_are_dropped_and_silence_stops_replies(service, parties):
    a = parties(201, 0xB1, "5552000_1")
    b = parties(202, 0xB2, "5552000_1")
    # Unknown sid, a known sid with another key, and a zero word of a length no ping has: no reply. The ping
    # sent after them is answered first, so nothing came back for them.
    a.ping(0, sid=999)
    a.ping(0, rtp_key=0xB2)
    a.socks[0].send(bytes(53))
    a.ping(0, send_time=42)
    assert struct.unpack_from("<I", a.recv(0), 20)[0] == 42
    assert service.web.get("/_admin/bridge/legs").json()["unknown"]["rtp"] == 3

    r = service.web.post("/_admin/bridge/faults", json_body={"action": "silence", "sid": 201})
    assert r.status == 200 and r.json()["legs"] == 1
    a.ping(0, send_time=1)
    b.ping(0, send_time=2)
    assert struct.unpack_from("<I", b.recv(0), 20)[0] == 2
    assert service.web.post("/_admin/bridge/faults", json_body={"action": "silence"}).status == 200
    b.ping(1, send_time=3)
    assert service.web.post("/_admin/bridge/faults", json_body={"action": "resume"}).status == 200
    a.ping(0, send_time=4)
    assert struct.unpack_from("<I", a.recv(0), 20)[0] == 4  # the silenced ping got no reply
    counts = legs(service)
    assert counts[201]["rtp"]["pings"] == 3 and counts[201]["rtp"]["replies"] == 2
    assert counts[202]["rtcp"]["pings"] == 1 and counts[202]["rtcp"]["replies"] == 0


def test_srtp_reaches_every_other_leg_of_the_conference_under_its_own_key(service, parties):
    a = parties(301, 1, "5553000_77_123456")
    b = parties(302, 2, "5553000_77")
    c = parties(303, 3, "5553000_78")
    for p in (a, b, c):
        p.join()

    payload = b"voice frame " * 10
    plain = rtp(1, payload)
    a.socks[0].send(a.send_srtp.protect(plain))
    wire = b.recv(0)
    assert wire != a.send_srtp.protect(rtp(2, payload))
    assert b.recv_srtp.unprotect(wire) == plain

    # The other conference got nothing: its next datagram is the reply to its own ping.
    c.ping(0, send_time=77)
    assert struct.unpack_from("<I", c.recv(0), 20)[0] == 77

    # Garbage from a leg's address fails unprotection and goes nowhere.
    a.socks[0].send(rtp(3, b"not protected"))
    b.socks[0].send(b.send_srtp.protect(rtp(1, b"back", pt=0, ssrc=0x55)))
    assert a.recv_srtp.unprotect(a.recv(0)) == rtp(1, b"back", pt=0, ssrc=0x55)

    counts = legs(service)
    assert counts[301]["rtp"]["unprotect_failures"] == 1
    assert counts[301]["payload_types"] == [111] and counts[301]["last_ssrc"] == 0x11223344
    assert counts[302]["payload_types"] == [0] and counts[302]["last_ssrc"] == 0x55
    # Packets are counted per payload type; the unprotectable one is not.
    assert counts[301]["payload_counts"] == {"111": 1} and counts[302]["payload_counts"] == {"0": 1}
    assert counts[301]["conference"] == counts[302]["conference"] == "5553000_77"


def test_srtcp_with_the_32_bit_suite_passes_both_ways(service, parties):
    a = parties(401, 1, "5554000_1", suite=2)
    b = parties(402, 2, "5554000_1", suite=2)
    a.join()
    b.join()
    report = rtcp_sender_report()
    protected = a.send_srtp.protect_rtcp(report)
    assert len(protected) == len(report) + 4 + 4  # SRTCP index and a 32-bit tag
    a.socks[1].send(protected)
    wire = b.recv(1)
    assert len(wire) == len(report) + 8
    assert b.recv_srtp.unprotect_rtcp(wire) == report
    b.socks[1].send(b.send_srtp.protect_rtcp(rtcp_sender_report(0x99)))
    assert a.recv_srtp.unprotect_rtcp(a.recv(1)) == rtcp_sender_report(0x99)

    media = rtp(1, b"x" * 20)
    a.socks[0].send(a.send_srtp.protect(media))
    wire = b.recv(0)
    assert len(wire) == len(media) + 4
    assert b.recv_srtp.unprotect(wire) == media


def test_dropped_media_go_nowhere_until_resumed(service, parties):
    a = parties(501, 1, "5555000_1")
    b = parties(502, 2, "5555000_1")
    a.join()
    b.join()
    assert service.web.post("/_admin/bridge/faults", json_body={"action": "drop_media"}).status == 200
    a.socks[0].send(a.send_srtp.protect(rtp(1, b"lost")))
    b.ping(0, send_time=5)
    assert struct.unpack_from("<I", b.recv(0), 20)[0] == 5  # pings still answered, the media dropped
    assert service.web.post("/_admin/bridge/faults", json_body={"action": "resume"}).status == 200
    a.socks[0].send(a.send_srtp.protect(rtp(2, b"kept")))
    assert b.recv_srtp.unprotect(b.recv(0)) == rtp(2, b"kept")


@pytest.mark.parametrize("suite,rtp_tag,rtcp_tag", [(1, 10, 10), (2, 4, 4)])
def test_bridge_policy_tags_match_the_client(suite, rtp_tag, rtcp_tag):
    # The package's profile alone gives SRTCP an 80-bit tag for suite 2; the bridge must not.
    session = Session(make_policy(bytes(range(30)), suite, Policy.SSRC_ANY_OUTBOUND))
    assert len(session.protect(rtp(1, b"abc"))) == len(rtp(1, b"abc")) + rtp_tag
    assert len(session.protect_rtcp(rtcp_sender_report())) == len(rtcp_sender_report()) + 4 + rtcp_tag


@pytest.mark.parametrize("body,problem", [
    ({"rtp_key": 1, "conference": "c"}, "sid"),
    ({"sid": 1, "rtp_key": -1, "conference": "c"}, "rtp_key"),
    ({"sid": 1, "rtp_key": 1}, "conference"),
    ({"sid": 1, "rtp_key": 1, "conference": "c", "suite": 3}, "suite"),
    ({"sid": 1, "rtp_key": 1, "conference": "c", "client_key": "short"}, "client_key"),
    ({"sid": 1, "rtp_key": 1, "conference": "c", "client_key": "!" * 40}, "client_key"),
])
def test_admin_refuses_malformed_legs(service, body, problem):
    full = {"client_key": key_text(bytes(30)), "answer_key": key_text(bytes(30))}
    full.update(body)
    r = service.web.post("/_admin/bridge/legs", json_body=full)
    assert r.status == 400
    assert problem in r.json()["error_description"]


def test_conference_is_the_number_up_to_its_second_underscore():
    assert conference_of("5553000_77_123456") == "5553000_77"
    assert conference_of("5553000_77") == "5553000_77"
    assert conference_of("5553000") == "5553000"


def test_answered_calls_make_legs_and_re_offers_keep_their_keys():
    from lsvc.mediabridge import MediaBridge

    bridge = MediaBridge()
    offered = key_text(bytes(range(30)))
    answer = bridge.answer_key_for_call(9, 0xAB, "5556000_12_4321", "AES_CM_128_HMAC_SHA1_32", offered)
    assert len(answer) == 30
    leg = bridge.legs[(9, 0xAB)]
    assert (leg.conference, leg.suite, leg.client_key, leg.answer_key) == ("5556000_12", 2, bytes(range(30)), answer)

    # The same key offered again: the same answer key, the same leg.
    assert bridge.answer_key_for_call(9, 0xAB, "5556000_12_4321", "AES_CM_128_HMAC_SHA1_32", offered) == answer
    assert bridge.legs[(9, 0xAB)] is leg

    # New media, new keys: a new leg that keeps the addresses the old one had learnt and what the
    # conference allows it (here: muted).
    leg.paths[0].address = ("127.0.0.1", 40000)
    bridge.by_address[0][("127.0.0.1", 40000)] = leg
    bridge.set_flow(9, 0xAB, send=False, receive=True)
    other = bridge.answer_key_for_call(9, 0xAB, "5556000_12_4321", "AES_CM_128_HMAC_SHA1_80",
                                       key_text(bytes(30)))
    assert other != answer
    renewed = bridge.legs[(9, 0xAB)]
    assert renewed is not leg and renewed.suite == 1
    assert (renewed.sends, renewed.receives) == (False, True)
    assert bridge.by_address[0][("127.0.0.1", 40000)] is renewed

    # Nothing the bridge can serve: no key, no leg.
    assert bridge.answer_key_for_call(10, 1, "1_2", "SSL_CRT_SHA1", offered) is None
    assert bridge.answer_key_for_call(10, 1, "1_2", "AES_CM_128_HMAC_SHA1_80", offered + "|2^31") is None
    assert (10, 1) not in bridge.legs


def test_answered_call_points_audio_at_the_bridge_and_is_a_leg(service, parties):
    from test_sipgw import SECRET_KEY_TEXT, WsClient

    ws = WsClient(service.urls["sip_gateway"], "ws2sip.new")
    try:
        welcome = ws.hello(to="5557000_33_9999")
        answer = ws.invite()
        bridge = service.urls["media_bridge"]
        assert "c=IN IP4 127.0.0.1" in answer.splitlines()
        assert re.search(rf"^m=audio {bridge['rtp_port']} RTP/SAVP ", answer, re.M), answer
        answer_key = re.search(r"^a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:(\S+)$", answer, re.M).group(1)
        sid, rtp_key = int(welcome.get("sid")), int(welcome.get("rtpKey"))
        leg = legs(service)[sid]
        assert (leg["rtp_key"], leg["conference"], leg["suite"]) == (rtp_key, "5557000_33", 1)
        # A re-offer with the same keys is answered with the same key: the client keeps its encryption.
        assert f"inline:{answer_key}" in ws.invite()
    finally:
        ws.sock.close()

    call = parties(sid, rtp_key, "5557000_33",
                   keys=(base64.b64decode(SECRET_KEY_TEXT), base64.b64decode(answer_key + "=" * (-len(answer_key) % 4))))
    other = parties(1 if sid != 1 else 2, 5, "5557000_33")
    call.join()
    other.join()
    call.socks[0].send(call.send_srtp.protect(rtp(1, b"hello")))
    assert other.recv_srtp.unprotect(other.recv(0)) == rtp(1, b"hello")
    other.socks[0].send(other.send_srtp.protect(rtp(1, b"hi", ssrc=7)))
    assert call.recv_srtp.unprotect(call.recv(0)) == rtp(1, b"hi", ssrc=7)


def test_telephone_events_become_the_legs_digits_once_each():
    from lsvc.mediabridge import MediaBridge, _telephone_event

    bridge = MediaBridge()
    bridge.answer_key_for_call(9, 0xAB, "5556000_12", "AES_CM_128_HMAC_SHA1_80", key_text(bytes(30)))
    leg = bridge.legs[(9, 0xAB)]
    bridge.set_event_type(9, 0xAB, 101)
    assert leg.event_type == 101

    def event(digit, end, timestamp, csrc=0, extension=b""):
        first = 0x80 | csrc | (0x10 if extension else 0)
        header = struct.pack(">BBHII", first, 101, 1, timestamp, 0x1234) + b"\0\0\0\1" * csrc
        if extension:
            header += struct.pack(">HH", 0xBEDE, len(extension) // 4) + extension
        return header + struct.pack(">BBH", digit, (0x80 if end else 0) | 10, 800)

    packets = [event(1, False, 100), event(1, True, 100), event(1, True, 100), event(1, True, 100),
               event(2, False, 900, csrc=2), event(2, True, 900, csrc=2),
               event(11, True, 1700, extension=b"\x10\xff\0\0"), event(16, True, 2500),
               event(3, True, 3300)[:14]]
    for p in packets:
        _telephone_event(leg, p)
    assert leg.digits == "12#"
    assert leg.as_json()["digits"] == "12#"


def test_the_echo_number_sends_each_leg_its_own_media_back(service, parties):
    a = parties(801, 1, "899")
    b = parties(802, 2, "899")
    for p in (a, b):
        p.join()
    payload = bytes(range(160))
    for seq in (1, 2):
        plain = rtp(seq, payload, pt=0)
        a.socks[0].send(a.send_srtp.protect(plain))
        # Back to the sender, under its answer key, payload unchanged.
        assert a.recv_srtp.unprotect(a.recv(0)) == plain
    # The other caller of the echo number heard none of it.
    b.ping(0, send_time=99)
    assert struct.unpack_from("<I", b.recv(0), 20)[0] == 99
    assert legs(service)[801]["rtp"]["sent"] >= 2
