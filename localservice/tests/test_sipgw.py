import base64
import re
import socket
import ssl
import sys
from pathlib import Path

import pytest

from support.service import Service
from support.ws import OFFER, SECRET_KEY_TEXT, USER_TOKEN, WsClient, _offer, make_cert, wait_for

# The answer builder is tested on its own, in this process.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from lsvc.sipgw import answer_sdp  # noqa: E402


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    folder = tmp_path_factory.mktemp("pki")
    return {"ca": make_cert(folder, "good"), "other": make_cert(folder, "other")}


@pytest.fixture(scope="module")
def gw(tmp_path_factory, pki):
    ca, cert, key = pki["ca"]
    svc = Service(tmp_path_factory.mktemp("gwstate"),
                  ["--sipgw-cert", cert, "--sipgw-key", key, "--sipgw-media-port", "41234"])
    svc.ca = ca
    yield svc
    assert svc.stop() == 0


@pytest.fixture(autouse=True)
def _reset_gateway(request):
    yield
    if "gw" in request.fixturenames:
        gw = request.getfixturevalue("gw")
        gw.web.post("/_admin/sipgw/reset", json_body={})
        gw.web.post("/_admin/sipgw/settings", json_body={"sbc_url": None, "gw_url": None,
                                                         "codecs": ["opus", "G722", "PCMU"],
                                                         "session_timeout": 60})


def state(gw):
    r = gw.web.get("/_admin/sipgw/state")
    assert r.status == 200
    return r.json()


def admin(gw, route, **body):
    r = gw.web.post("/_admin/sipgw/" + route, json_body=body)
    assert r.status == 200, r.body


def audio_lines(sdp):
    return [ln for ln in sdp.splitlines() if ln.startswith(("m=", "a=rtpmap", "a=crypto", "c=", "i=", "a=send"))]


# --- the SDP answer -------------------------------------------------------------------------------------


@pytest.mark.parametrize("offer,codecs,expect", [
    (OFFER, ("opus", "G722", "PCMU"), ["m=audio 5000 RTP/SAVP 111 101", "a=rtpmap:111 opus/48000/2"]),
    # The gateway's codec list decides what it can take; the offer's order decides the choice.
    (OFFER, ("PCMU", "G722"), ["m=audio 5000 RTP/SAVP 9 101", "a=rtpmap:9 G722/16000"]),
    (OFFER, ("PCMU",), ["m=audio 5000 RTP/SAVP 0 101", "a=rtpmap:0 PCMU/8000"]),
    (_offer([22], [(22, "NOVOICE/8000")]), ("opus",), ["m=audio 5000 RTP/SAVP 22", "a=rtpmap:22 NOVOICE/8000"]),
    (_offer([18, 101], [(18, "G729/8000")]), ("opus", "PCMU"), ["m=audio 0 RTP/SAVP 18"]),
])
def test_answer_picks_codec(offer, codecs, expect):
    answer = answer_sdp(offer, 7, "10.1.2.3", 5000, codecs)
    assert answer.startswith("c=IN IP4 10.1.2.3\ni=connectionId:7\n")
    lines = audio_lines(answer)
    for want in expect:
        assert want in lines
    if expect[0].startswith("m=audio 0"):
        assert not any(ln.startswith("a=") for ln in lines)


def test_answer_keys_and_other_media():
    first, second = answer_sdp(OFFER, 1), answer_sdp(OFFER, 1)
    crypto = [ln for ln in first.splitlines() if ln.startswith("a=crypto")]
    assert len(crypto) == 1
    tag, suite, key = re.fullmatch(r"a=crypto:(\d+) (\S+) inline:(\S+)", crypto[0]).groups()
    assert (tag, suite) == ("2", "AES_CM_128_HMAC_SHA1_80")  # the first offered suite, its tag
    assert len(base64.b64decode(key)) == 30 and key not in second  # fresh for each answer
    assert "m=video 0 RTP/AVP 19" in first and "a=sendrecv" in first
    # A plain offer gets no key; telephone-event follows the offer's number.
    plain = answer_sdp(_offer([0, 96], [(0, "PCMU/8000"), (96, "telephone-event/8000")], "RTP/AVP", ()), 1)
    assert "a=crypto" not in plain and "m=audio 40000 RTP/AVP 0 96" in plain


# --- the call -------------------------------------------------------------------------------------------


@pytest.mark.parametrize("scheme", ["sip_gateway", "sip_gateway_tls"])
def test_call_over_ws_and_wss(gw, scheme):
    base = gw.urls[scheme]
    c = WsClient(base, "ws2sip.new", cafile=gw.ca)
    welcome = c.hello()
    assert int(welcome.get("sid")) > 0 and int(welcome.get("key")) > 0 and int(welcome.get("rtpKey")) > 0
    assert int(welcome.get("version")) > 65536
    answer = c.invite()
    assert "i=connectionId:1\n" in answer and "m=audio 41234 RTP/SAVP 111 101" in answer
    # A re-offer is answered again with the same connection id.
    assert "i=connectionId:1\n" in c.invite()
    # A second caller of the same conference gets its own id; another conference starts again at 1.
    d = WsClient(base, "ws2sip.new", cafile=gw.ca)
    d.hello()
    assert "i=connectionId:2\n" in d.invite()
    e = WsClient(base, "ws2sip.new", cafile=gw.ca)
    assert int(e.hello(to="999_1", older=True).get("version")) > 65536
    assert "i=connectionId:1\n" in e.invite()
    sessions = state(gw)["sessions"]
    assert [s["connection_id"] for s in sessions] == [1, 2, 1]
    assert sessions[0]["hello"]["userToken"] == "***"
    for x in (c, d, e):
        x.close()


def test_other_ca_refused(gw, pki):
    with pytest.raises(ssl.SSLCertVerificationError):
        WsClient(gw.urls["sip_gateway_tls"], "ws2sip.new", cafile=pki["other"][0])


def test_rt_requests_answered_and_recorded(gw):
    c = WsClient(gw.urls["sip_gateway"], "ws2sip.new")
    c.hello()
    c.send_frame("<message>PONG 1</message>")
    (msg,) = c.commands(1)
    assert (msg.tag, msg.text) == ("message", "RESPONSE 1 0")
    # A scripted code for the next request; a one-word line and a RESPONSE get no answer.
    admin(gw, "script", codes=[6])
    c.send_frame("<message>MUTE-SELF 7 1\r\nHELLO\r\nRESPONSE 3 0\nDTMF 8 5</message>")
    (msg,) = c.commands(1)
    assert msg.text == "RESPONSE 7 6\nRESPONSE 8 0"
    c.send_frame('<vqr>a "quoted" report</vqr><chatmsg fromSID="1" toSID="2"><text>hi &amp; bye</text>'
                 "<meta>m</meta></chatmsg>")
    wait_for(lambda: state(gw)["sessions"][0]["chats"])
    s = state(gw)["sessions"][0]
    assert s["rt_lines"] == ["PONG 1", "MUTE-SELF 7 1", "HELLO", "RESPONSE 3 0", "DTMF 8 5"]
    assert s["vqr"] == ['a "quoted" report']
    assert s["chats"] == [{"fromSID": "1", "toSID": "2", "text": "hi & bye", "meta": "m"}]
    # An admin RT text reaches the client as a message frame; never with what the client's tokenisers split
    # differently.
    admin(gw, "send", kind="rt", text="PING")
    (msg,) = c.commands(1)
    assert msg.text == "PING"
    for bad in ("A\tb", "A 'b c'", "A \\b"):
        assert gw.web.post("/_admin/sipgw/send", json_body={"kind": "rt", "text": bad}).status == 400
    c.close()


def test_xfl_acks_duplicates_and_resume(gw):
    c = WsClient(gw.urls["sip_gateway"], "ws2sip.new")
    welcome = c.hello()
    sid, key = welcome.get("sid"), welcome.get("key")
    # An explicit ack is answered with the gateway's own.
    c.send_text(f'<ack lrfId="{c.in_id}" />')
    ack = c.recv_xml()
    assert (ack.tag, ack.get("lrfId")) == ("ack", "1")
    wait_for(lambda: state(gw)["sessions"][0]["unacked"] == [])
    # A duplicate frame is dropped: no second welcome.
    c.send_frame("<message>PONG 1</message>", frame_id=1)
    c.send_frame("<message>PONG 2</message>")
    (msg,) = c.commands(1)
    assert msg.text == "RESPONSE 2 0"
    assert state(gw)["sessions"][0]["duplicates"] == 1
    # Frame 2 (the RESPONSE) stays unacknowledged; a resumed connection gets it again.
    c.close()
    wait_for(lambda: not state(gw)["sessions"][0]["connected"])
    r = WsClient(gw.urls["sip_gateway"], f"ws2sip.{sid}?key={key}")
    frame = r.recv_xml()
    assert frame.get("id") == "2" and frame[0].text == "RESPONSE 2 0"
    # A rejoin with mode=replace takes over: the old connection hears "replaced" and is closed, and the new
    # client session numbers from 1 again, its hello welcomed with the same sid and key.
    n = WsClient(gw.urls["sip_gateway"], f"ws2sip.{sid}?key={key}&mode=replace")
    assert r.recv_xml().tag == "replaced"
    assert r.closed()
    again = n.hello()
    assert (again.get("id"), again.get("sid"), again.get("key")) == (None, sid, key)
    assert n.in_id == 1
    ups = state(gw)["upgrades"]
    assert [(u["path_kind"], u["replace"], u["key_ok"]) for u in ups] == [
        ("new", False, None), ("resume", False, True), ("resume", True, True)]
    n.close()


@pytest.mark.parametrize("path", ["ws2sip.{sid}?key={bad}", "ws2sip.{other}?key={key}", "ws2sip.{sid}",
                                  "other"])
def test_resume_refused(gw, path):
    c = WsClient(gw.urls["sip_gateway"], "ws2sip.new")
    w = c.hello()
    sid, key = int(w.get("sid")), int(w.get("key"))
    target = path.format(sid=sid, key=key, bad=key ^ 1, other=sid % 2147483647 + 1)
    WsClient(gw.urls["sip_gateway"], target, expect=400 if path == "other" else 403)
    c.close()


def test_session_ends_with_a_goodbye_or_once_its_client_stays_away(gw):
    def session(sid):
        return next(s for s in state(gw)["sessions"] if s["sid"] == sid)

    # A close frame is the client's goodbye: the session is over at once and cannot be resumed; a rejoin (a
    # new client session) may still take it over.
    c = WsClient(gw.urls["sip_gateway"], "ws2sip.new")
    w = c.hello()
    sid, key = int(w.get("sid")), w.get("key")
    c.send_raw(8, b"\x03\xe8")
    assert c.closed()
    wait_for(lambda: session(sid)["ended"] == "Left the conference")
    WsClient(gw.urls["sip_gateway"], f"ws2sip.{sid}?key={key}", expect=403)
    again = WsClient(gw.urls["sip_gateway"], f"ws2sip.{sid}?key={key}&mode=replace")
    assert again.hello().get("sid") == str(sid) and session(sid)["ended"] is None
    again.close()

    # A broken connection leaves the session waiting for its client: resumed, it goes on.
    c = WsClient(gw.urls["sip_gateway"], "ws2sip.new")
    w = c.hello()
    sid, key = int(w.get("sid")), w.get("key")
    c.close()
    wait_for(lambda: not session(sid)["connected"])
    r = WsClient(gw.urls["sip_gateway"], f"ws2sip.{sid}?key={key}")
    r.send_frame("<message>PONG 1</message>", frame_id=2)
    welcome, msg = r.commands(2)  # the welcome was never acknowledged: it comes again
    assert (welcome.tag, msg.text) == ("welcome", "RESPONSE 1 0")
    assert session(sid)["ended"] is None
    # Away for longer than the time-out, the client finds its session gone, for a rejoin too.
    admin(gw, "settings", session_timeout=0.2)
    r.close()
    wait_for(lambda: session(sid)["ended"] == "Connection lost")
    for path in (f"ws2sip.{sid}?key={key}", f"ws2sip.{sid}?key={key}&mode=replace"):
        WsClient(gw.urls["sip_gateway"], path, expect=403)
    # So does one whose connection the gateway dropped.
    d = WsClient(gw.urls["sip_gateway"], "ws2sip.new")
    dropped = int(d.hello().get("sid"))
    admin(gw, "drop")
    assert d.closed()
    wait_for(lambda: session(dropped)["ended"] == "Connection lost")

    for bad in (0, -1, 3601, "5", True, None):
        r = gw.web.post("/_admin/sipgw/settings", json_body={"session_timeout": bad})
        assert r.status == 400, bad


def test_ping_pong_close_and_malformed(gw):
    c = WsClient(gw.urls["sip_gateway"], "ws2sip.new")
    c.send_raw(9, b"abc")
    assert c.recv_raw() == (10, b"abc")
    c.send_raw(8, b"\x03\xe8")
    assert c.recv_raw()[0] == 8
    assert c.closed()
    for bad in (b"<frame id='1'><hello/></frame>", b"<frame id=", b"<frame id='1' ack='0'><invite/></frame>"):
        m = WsClient(gw.urls["sip_gateway"], "ws2sip.new")
        m.send_text(bad.decode())
        assert m.closed()


# --- scripted behaviour ---------------------------------------------------------------------------------


def test_upgrade_redirects(gw):
    admin(gw, "script", upgrade={"status": 302, "location": "ws://127.0.0.1:1/next/"})
    c = WsClient(gw.urls["sip_gateway"], "ws2sip.new", expect=302)
    assert c.headers["location"] == "ws://127.0.0.1:1/next/"
    admin(gw, "script", upgrade={"status": 302, "location": None})
    c = WsClient(gw.urls["sip_gateway"], "ws2sip.new", expect=302)
    assert "location" not in c.headers
    # Used up: the next upgrade succeeds.
    WsClient(gw.urls["sip_gateway"], "ws2sip.new").hello()


def test_invite_refused_then_answered(gw):
    c = WsClient(gw.urls["sip_gateway"], "ws2sip.new")
    c.hello()
    admin(gw, "script", reject_invites=1)
    c.send_frame(f"<invite>{OFFER}</invite>")
    (r,) = c.commands(1)
    assert r.get("status") == "491"
    assert "i=connectionId:1" in c.invite()


def test_held_invites_are_answered_in_order_once_released(gw):
    c = WsClient(gw.urls["sip_gateway"], "ws2sip.new")
    c.hello()
    admin(gw, "script", hold_invites=True)
    c.send_frame(f"<invite>{OFFER}</invite>")
    wait_for(lambda: len(state(gw)["sessions"][0]["invites"]) == 1)
    # Held: recorded, nothing answered, and the connection still serves the session.
    c.sock.settimeout(0.5)
    with pytest.raises(socket.timeout):
        c.commands(1)
    c.sock.settimeout(10)
    assert state(gw)["sessions"][0]["answers"] == []
    admin(gw, "script", hold_invites=False)
    ringing, ok = c.commands(2, keep_messages=True)
    assert [(r.tag, r.get("status")) for r in (ringing, ok)] == [("response", "180"), ("response", "200")]
    assert "i=connectionId:1" in ok.text
    # Released: the next offer is answered at once.
    c.send_frame(f"<invite>{OFFER}</invite>")
    (again,) = c.commands(1, keep_messages=True)
    assert (again.get("status"), "i=connectionId:1" in again.text) == ("200", True)


def test_gateway_notices_and_welcome_urls(gw):
    admin(gw, "settings", sbc_url="wss://127.0.0.1:9/sbc/", gw_url="ws://gw/")
    c = WsClient(gw.urls["sip_gateway"], "ws2sip.new")
    w = c.hello()
    assert (w.get("sbcURL"), w.get("gwURL")) == ("wss://127.0.0.1:9/sbc/", "ws://gw/")
    admin(gw, "send", kind="redirect", url="ws://127.0.0.1:2/")
    r = c.recv_xml()
    assert (r.tag, r.get("url")) == ("redirect", "ws://127.0.0.1:2/")
    admin(gw, "send", kind="stoped", reason="conference ended")
    (s,) = c.commands(1)
    assert (s.tag, s.get("reason")) == ("stoped", "conference ended")
    c.send_frame('<stoped reason="bye" />')
    wait_for(lambda: state(gw)["sessions"][0]["stop_reason"] == "bye")


def test_drop_and_withhold(gw):
    c = WsClient(gw.urls["sip_gateway"], "ws2sip.new")
    c.hello()
    admin(gw, "drop")
    assert c.closed()
    d = WsClient(gw.urls["sip_gateway"], "ws2sip.new")
    d.hello()
    admin(gw, "withhold", seconds=60)
    d.send_raw(9, b"")
    d.send_frame("<message>PONG 1</message>")
    wait_for(lambda: "PONG 1" in state(gw)["sessions"][1]["rt_lines"])
    d.sock.settimeout(0.3)
    with pytest.raises(socket.timeout):
        d.recv_raw()
    # Once the time is over, answers flow again (the withheld RESPONSE stays queued for a resume).
    admin(gw, "withhold", seconds=0)
    d.sock.settimeout(10)
    d.send_frame("<message>PONG 2</message>")
    (msg,) = d.commands(1)
    assert msg.text == "RESPONSE 2 0"
    assert state(gw)["sessions"][1]["unacked"] == [2, 3]


def test_log_masks_secrets(tmp_path, pki):
    ca, cert, key = pki["ca"]
    svc = Service(tmp_path / "state", ["--verbose", "--sipgw-cert", cert, "--sipgw-key", key])
    try:
        c = WsClient(svc.urls["sip_gateway"], "ws2sip.new")
        w = c.hello()
        c.invite()
        keys = re.findall(r"inline:([^\s\\]+)", svc.web.get("/_admin/sipgw/state").body.decode())
        assert keys and set(keys) == {"***"}
        r = WsClient(svc.urls["sip_gateway"], f"ws2sip.{w.get('sid')}?key={w.get('key')}")
        r.close()
        c.close()
    finally:
        assert svc.stop() == 0
    text = (tmp_path / "state" / "service.log").read_text()
    assert "ws2sip.new" in text and "welcome" in text  # the frames were logged
    for secret in (w.get("key"), w.get("rtpKey"), USER_TOKEN, SECRET_KEY_TEXT):
        assert secret not in text
    assert "inline:***" in text


GLINTOR_SERVER = {"address": "127.0.0.1", "port": 7001, "internal_port": 7000, "fingerprint": "", "cname": ""}


@pytest.mark.parametrize("direction,mirrored,server,crypto", [
    ("sendonly", "recvonly", GLINTOR_SERVER, []),
    ("recvonly", "sendonly", GLINTOR_SERVER, []),
    (None, "sendrecv", dict(GLINTOR_SERVER, fingerprint="0a1b2c", cname="localhost"),
     ["a=crypto:1 SSL_CRT_SHA1 inline:0a1b2c", "a=crypto:2 SSL_CRT_CNAME inline:localhost"]),
])
def test_answer_glintor_with_the_data_protocol_server(direction, mirrored, server, crypto):
    offer = OFFER + "m=glintor 5 RTP/AVP 125\na=rtpmap:125 GLINTOR/8000\n" + (f"a={direction}\n" if direction else "")
    answer = answer_sdp(offer, 1, glintor=server)
    section = answer[answer.index("m=glintor"):].strip().split("\n")
    assert section == ["m=glintor 7001 RTP/AVP 125", "c=IN IP4 127.0.0.1", "a=rtpmap:125 GLINTOR/8000",
                       "a=intaddr:127.0.0.1:7000", *crypto, "a=" + mirrored]
    # Without a server, and for a refused section, the glintor section is refused.
    assert "m=glintor 0 RTP/AVP 125" in answer_sdp(offer, 1)
    assert "m=glintor 0 RTP/AVP 125" in answer_sdp(offer.replace("m=glintor 5", "m=glintor 0"), 1, glintor=server)


def test_an_unmasked_client_frame_closes_with_1002(gw):
    # The framing the gateway shares with the phone service: a client must mask (RFC 6455 5.1).
    c = WsClient(gw.urls["sip_gateway"], "ws2sip.new")
    c.hello()
    text = b'<frame id="2" ack="1"><message>PONG 2</message></frame>'
    c.sock.sendall(bytes([0x81, len(text)]) + text)
    assert c.recv_raw() == (8, (1002).to_bytes(2, "big"))
    assert c.closed()
    assert state(gw)["sessions"][0]["last_in"] == 1
