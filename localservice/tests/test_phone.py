import random
import time
import urllib.parse
import xml.etree.ElementTree as ET

import pytest

from support.phone import TOKEN, connect, hello_frame, mutated, state, welcomed
from support.ws import WsClient


def resume_query(welcome):
    return "?" + urllib.parse.urlencode({"sid": welcome.get("sid"), "key": welcome.get("key")})


def test_lookups_answer_by_the_fixture_table_and_one_number_never(service):
    c, _ = welcomed(service)
    c.send_frame('<register phone="15551234567" />')
    c.commands(2)
    c.send_frame('<number-lookup id="a" request="+1 555 0166" /><number-lookup id="b" request="15550155" />'
                 '<number-lookup id="c" request="+1 (555) 0177" /><number-lookup id="d" request="15550111" />')
    answers = c.commands(3)
    assert [(a.get("id"), a.get("status")) for a in answers] == [
        ("a", "deny:blocked"), ("c", "deny:international"), ("d", "allow")]


def test_hello_welcome_register_lookup_and_masked_state(service):
    started = int(time.time() * 1000)
    c, welcome = welcomed(service)
    assert welcome.get("version") == "65539"
    assert (welcome.get("ioTimeout"), welcome.get("sessionWaitTime"), welcome.get("myURL")) == ("16", "40", "")
    assert welcome.get("sbc") == service.urls["sip_gateway"]
    assert welcome.get("confDID") == "12125550143"
    c.send_frame('<register phone="15551234567" /><number-lookup id="u1" request="+1 555 987" />')
    registered, ready, lookup = c.commands(3)
    assert (registered.tag, registered.get("phone"), ready.tag) == ("registered", "15551234567", "ready")
    assert (lookup.get("id"), lookup.get("status"), lookup.get("response")) == ("u1", "allow", "1555987")
    assert "call_price" in lookup.get("price")
    s = state(service)["sessions"][-1]
    assert s["hello"]["subscriptionToken"] == "***" and s["key"] == "***"
    assert TOKEN not in str(state(service)) and welcome.get("key") not in str(state(service))
    assert [cmd["tag"] for cmd in s["commands"]] == ["hello", "register", "number-lookup"]
    # Each command with the time its frame was read, in order.
    times = [cmd["at"] for cmd in s["commands"]]
    assert started <= times[0] <= times[1] == times[2] <= int(time.time() * 1000), times
    assert service.log and TOKEN not in (service.state_dir / "service.log").read_text()


@pytest.mark.parametrize("sub,token", [("1001", "wrong"), ("9999", TOKEN), ("", "")])
def test_hello_without_a_fixture_subscription_and_its_token_gets_bye(service, sub, token):
    c = connect(service)
    c.send_frame(hello_frame(sub, token))
    (bye,) = c.commands(1)
    assert (bye.tag, bye.get("reason")) == ("bye", "unauthorized")
    assert c.closed()
    assert state(service)["sessions"][-1]["ended"] == "unauthorized"


def test_resume_gets_unacknowledged_frames_and_drops_duplicates(service):
    c, welcome = welcomed(service)
    c.close()  # broken: no close frame
    r = service.web.post("/_admin/phone/send", json_body={"kind": "refer", "url": "wss://x.test/spm/"})
    assert r.status == 200
    again = connect(service, resume_query(welcome))
    # Nothing was acknowledged: the welcome and the refer come again, numbered as before.
    frames = [again.recv_xml() for _ in range(2)]
    assert [(f.get("id"), f[0].tag) for f in frames] == [("1", "welcome"), ("2", "refer")]
    again.out_id = 1  # our hello was frame 1: a resend of it is dropped
    again.send_frame(hello_frame(), frame_id=1)
    again.send_frame('<register phone="1" />')
    assert [cmd.tag for cmd in again.commands(2)] == ["registered", "ready"]
    s = state(service)["sessions"][-1]
    assert (s["duplicates"], s["resumes"], s["last_in"]) == (1, 1, 2)


def test_upgrades_that_are_refused(service):
    _, welcome = welcomed(service)
    for query in ("?" + urllib.parse.urlencode({"sid": welcome.get("sid"), "key": "wrong"}),
                  "?sid=nope&key=x"):
        WsClient(service.urls["phone"], query, expect=404)
    WsClient(service.urls["phone"].replace("/spm/", "/other/"), "", expect=404)
    # Under another path (a myURL) a resume is fine; the admin can refuse the next one.
    base = service.urls["phone"].replace("/spm/", "/elsewhere/")
    WsClient(base, resume_query(welcome)).close()
    assert service.web.post("/_admin/phone/refuse_resume", json_body={}).status == 200
    WsClient(base, resume_query(welcome), expect=404)
    WsClient(base, resume_query(welcome)).close()


def test_a_frame_that_does_not_read_whole_changes_nothing_and_twice_ends_the_session(service):
    c, welcome = welcomed(service)
    c.send_frame('<register phone="1" /><number-lookup id="x" />')  # request missing
    assert c.closed()
    s = state(service)["sessions"][-1]
    assert (s["last_in"], [cmd["tag"] for cmd in s["commands"]], s["ended"]) == (1, ["hello"], None)
    fixed = connect(service, resume_query(welcome))
    fixed.recv_xml()  # the welcome again
    fixed.in_id, fixed.out_id = 1, 1
    fixed.send_frame('<register phone="1" /><number-lookup id="x" request="2" />')
    assert [cmd.tag for cmd in fixed.commands(3)] == ["registered", "ready", "number-lookup"]
    fixed.send_frame('<!DOCTYPE x><register phone="1" />')
    assert fixed.closed()
    again = connect(service, resume_query(welcome))
    again.in_id, again.out_id = 4, 2
    again.send_frame('<!DOCTYPE x><register phone="1" />')
    assert again.closed()
    assert state(service)["sessions"][-1]["ended"] == "bad frame"
    WsClient(service.urls["phone"], resume_query(welcome), expect=404)


def test_admin_send_drop_and_settings(service):
    r = service.web.post("/_admin/phone/settings", json_body={"io_timeout": 0, "my_url": "ws://127.0.0.1:1/x/"})
    assert r.status == 200
    c, welcome = welcomed(service)
    assert (welcome.get("ioTimeout"), welcome.get("myURL")) == ("0", "ws://127.0.0.1:1/x/")
    for body in ({"kind": "bye", "reason": "blocked"}, {"kind": "device"}, {"kind": "subscription-changed"},
                 {"kind": "raw", "commands": ["<ready phone=\"1\" />", "<refer url=\"u\" />"]}):
        assert service.web.post("/_admin/phone/send", json_body=body).status == 200
    tags = [f.tag for f in c.commands(5)]
    assert tags == ["bye", "device", "subscription-changed", "ready", "refer"]
    assert service.web.post("/_admin/phone/send", json_body={"kind": "bytes", "text": "<frame"}).status == 200
    assert c.recv_raw() == (1, b"<frame")
    assert service.web.post("/_admin/phone/send", json_body={"kind": "nope"}).status == 400
    assert service.web.post("/_admin/phone/settings", json_body={"io_timeout": "x"}).status == 400
    assert service.web.post("/_admin/phone/drop", json_body={}).status == 200
    assert c.closed()
    assert not state(service)["sessions"][-1]["connected"]


def test_pings_of_at_most_125_bytes_are_answered_and_a_longer_one_closes_with_1002(service):
    c, _ = welcomed(service)
    c.send_raw(9, b"p" * 125)
    assert c.recv_raw() == (10, b"p" * 125)
    # RFC 6455 5.5: a control frame carries at most 125 bytes; a longer one breaks the protocol.
    c.send_raw(9, b"p" * 200)
    assert c.recv_raw() == (8, (1002).to_bytes(2, "big"))
    assert c.closed()
    c, _ = welcomed(service)
    c.send_raw(9, b"p", fin=False)
    assert c.recv_raw() == (8, (1002).to_bytes(2, "big")), "nor is one fragmented"


def frame_bytes(opcode, payload, fin=True, masked=True, first_byte_bits=0):
    """One client frame as sent, lengths up to 64 KiB; first_byte_bits sets reserved bits."""
    n = len(payload)
    head = bytes([(0x80 if fin else 0) | first_byte_bits | opcode])
    size = bytes([n]) if n < 126 else bytes([126]) + n.to_bytes(2, "big")
    if not masked:
        return head + size + payload
    key = b"\x12\x34\x56\x78"
    return head + bytes([0x80 | size[0]]) + size[1:] + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


def close_status(c):
    """The status of the close frame that ends the connection; None when it ends without one."""
    c.sock.settimeout(10)
    try:
        while True:
            opcode, payload = c.recv_raw()
            if opcode == 8:
                break
    except (EOFError, ConnectionError):
        return None
    assert c.closed(), "the connection ends after the close frame"
    return int.from_bytes(payload[:2], "big") if len(payload) >= 2 else 0


FRAME = '<frame id="2" ack="1"><register phone="1" /></frame>'
# What the phone port refuses, each closed with a close frame whose status says why (RFC 6455 7.4.1).
REFUSALS = [
    ("unmasked", frame_bytes(1, FRAME.encode(), masked=False), 1002),
    ("reserved bit", frame_bytes(1, FRAME.encode(), first_byte_bits=0x40), 1002),
    ("continuation of nothing", frame_bytes(0, FRAME.encode()), 1002),
    ("reserved opcode", frame_bytes(3, b"x"), 1002),
    ("binary", frame_bytes(2, FRAME.encode()), 1003),
    ("not UTF-8", frame_bytes(1, b'<frame id="2" ack="1"><register phone="\xff" /></frame>'), 1007),
    ("split over frames", frame_bytes(1, FRAME.encode(), fin=False), 1008),
    ("bad XML", frame_bytes(1, b'<frame id="2" ack="1"><register'), 1008),
    ("document type", frame_bytes(1, b'<!DOCTYPE x>' + FRAME.encode()), 1008),
    ("attribute missing", frame_bytes(1, b'<frame id="2" ack="1"><number-lookup id="x" /></frame>'), 1008),
    ("over 64 KiB", bytes([0x81, 0x80 | 127]) + (65537).to_bytes(8, "big") + bytes(4), 1009),
]


@pytest.mark.parametrize("data,status", [r[1:] for r in REFUSALS], ids=[r[0] for r in REFUSALS])
def test_a_refused_frame_closes_with_the_status_that_says_why(service, data, status):
    c, _ = welcomed(service)
    c.sock.sendall(data)
    assert close_status(c) == status
    s = state(service)["sessions"][-1]
    assert ([cmd["tag"] for cmd in s["commands"]], s["last_in"]) == (["hello"], 1)


def test_session_ends_close_with_their_status(service):
    # A numbered frame before the hello and a refused hello break our rules; the client's goodbye is normal,
    # and its own close frame gets its status back, unless no endpoint may send that one.
    c = connect(service)
    c.send_frame('<register phone="1" />')
    assert close_status(c) == 1008
    c = connect(service)
    c.send_frame(hello_frame("1001", "wrong"))
    assert close_status(c) == 1008
    c, _ = welcomed(service)
    c.send_frame("<bye />")
    assert close_status(c) == 1000
    for sent, answer in ((1001, 1001), (4000, 4000), (1005, 1002), (999, 1002)):
        c, _ = welcomed(service)
        c.send_raw(8, sent.to_bytes(2, "big"))
        assert close_status(c) == answer, sent


def test_our_frames_stay_under_the_limit(service):
    c, _ = welcomed(service)
    body = "".join(f'<number-lookup id="n{i}" request="{"5" * 200}" />' for i in range(200))
    c.send_frame(body)
    seen = 0
    while seen < 200:
        opcode, payload = c.recv_raw()
        assert opcode == 1 and len(payload) <= 24576
        seen += len(ET.fromstring(payload.decode()))


def test_seeded_mutations_never_break_the_service(service):
    rng = random.Random(91)
    good = '<frame id="2" ack="1"><register phone="123" /><number-lookup id="a" request="5" /></frame>'
    for _ in range(40):
        c, _ = welcomed(service)
        c.send_raw(1, mutated(good, rng, b'<>/"= &x1', [b"<!DOCTYPE a>", b"\xff", b'"', b"<bye/>"]))
        c.close()
    # Still answering, and every session is in a state it can explain.
    c, _ = welcomed(service)
    for s in state(service)["sessions"]:
        assert s["ended"] in (None, "bye")
        assert s["last_in"] in (1, 2)
