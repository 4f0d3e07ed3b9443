"""The data-protocol server against a raw client of our own, written from the wire tables."""

import struct
import time

import pytest

from support.service import Service
from support.dp import (BYE, CNF_DECLINED, CNF_JOIN, CNF_JOINED, CNF_KICKED, CNF_LEAVE, HEADER, HELLO, HELLO_DECLINED,
                        KEEPALIVE, PING, PONG, READY, WELCOME, DPClient, hello_body, port_of, script, state, wait_for)


def parse_kv(data):
    out = {}
    at = 0
    while at < len(data):
        tag, = struct.unpack_from("<I", data, at)
        at += 4
        assert tag >> 24 == 1, "only texts are expected here"
        end = data.index(b"\0", at)
        out[tag & 0xFFFFFF] = data[at:end].decode()
        at = end + 1
    return out


def admin_send(service, **kw):
    r = service.web.post("/_admin/dp/send", json_body=kw)
    assert r.status == 200, r.body


def closed_with(service, text, before):
    """True once a link closed after the first `before` closes did so for a reason holding text."""
    return any(text in (entry["reason"] or "") for entry in state(service)["closed"][before:])


def test_ready_hello_welcome_and_conferences_by_name(service):
    script(service, next_did=7)
    a, b = DPClient(port_of(service)), DPClient(port_of(service))
    try:
        did_a, key_a, net_a = a.welcome(b"alpha:1", text=b"meta")
        did_b, key_b, net_b = b.welcome(b"beta")
        assert (did_a, did_b) == (7, 8)
        assert key_a and key_b and net_a == net_b == state(service)["my_net"]

        a.send(CNF_JOIN, b"room\0")
        assert a.expect(CNF_JOINED) == struct.pack("<II", 1, 0) + b"room\0"
        b.send(CNF_JOIN, b"other\0")
        assert b.expect(CNF_JOINED)[:4] == struct.pack("<I", 2)
        b.send(CNF_JOIN, b"room\0")
        assert b.expect(CNF_JOINED)[:8] == struct.pack("<II", 1, 0)

        s = state(service)
        nodes = {n["did"]: n for n in s["nodes"]}
        assert nodes[7]["name"] == "alpha:1" and nodes[7]["text"] == "meta" and nodes[7]["local_ip"] == "10.1.2.3"
        assert {c["name"]: c["members"] for c in s["conferences"]} == {"room": [7, 8], "other": [8]}

        # A node leaves for itself only; another node's id is ignored.
        a.send(CNF_LEAVE, struct.pack("<II", 1, 8))
        b.send(CNF_LEAVE, struct.pack("<II", 1, 8))
        a.send(PING, struct.pack("<I", 1))
        b.send(PING, struct.pack("<I", 1))
        a.expect(PONG), b.expect(PONG)
        assert {c["name"]: c["members"] for c in state(service)["conferences"]} == {"room": [7], "other": [8]}
    finally:
        a.close(), b.close()
    # A node's memberships end with its link.
    wait_for(lambda: not state(service)["conferences"], "the members to go")


def test_ping_and_pong_both_ways(service):
    c = DPClient(port_of(service))
    try:
        c.expect(READY)
        c.send(PING, struct.pack("<I", 1234))  # also before the Hello
        assert c.expect(PONG) == struct.pack("<I", 1234)
        c.send(HELLO, hello_body())
        did, = struct.unpack_from("<I", c.expect(WELCOME))
        admin_send(service, did=did, kind="ping", value=99)
        assert c.expect(PING) == struct.pack("<I", 99)
        c.send(PONG, struct.pack("<I", 99))
        wait_for(lambda: state(service)["nodes"][-1]["last_pong"] == 99, "the Pong")
        assert state(service)["nodes"][-1]["packets"] == {"Ping": 1, "Hello": 1, "Pong": 1}
    finally:
        c.close()


def test_scripted_declines(service):
    script(service, decline_hello="closed for tests")
    c = DPClient(port_of(service))
    c.expect(READY)
    c.send(HELLO, hello_body())
    assert parse_kv(c.expect(HELLO_DECLINED)) == {13: "closed for tests"}
    assert c.at_eof()
    c.close()

    c = DPClient(port_of(service))
    try:
        c.welcome()
        script(service, decline_join="full")
        c.send(CNF_JOIN, b"room\0")
        assert parse_kv(c.expect(CNF_DECLINED)) == {1: "room", 13: "full"}
        # Used up: the next join is answered.
        c.send(CNF_JOIN, b"room\0")
        c.expect(CNF_JOINED)
    finally:
        c.close()


FRAMING = [
    ("length under 8", HEADER.pack(7, PING), "bad length 7"),
    ("length over 524288", HEADER.pack(524289, PING), "bad length 524289"),
    ("unknown type", HEADER.pack(8, 0x7777), "unknown type 0x7777"),
    ("server-side type", HEADER.pack(8, READY), "unknown type 0x0009"),
    ("wrong fixed size", HEADER.pack(11, PING) + b"abc", "Ping of 3 body bytes (must be 4)"),
    ("Hello too short", HEADER.pack(8 + 23, HELLO) + bytes(23), "Hello of 23 body bytes (must be 24 or more)"),
    ("KV entry cut short", HEADER.pack(8 + 27, HELLO) + bytes(24) + b"\x01\x00\x00", "cut short"),
    ("KV text without zero", None, "without its terminating zero"),
    ("unknown KV kind", None, "unknown key/value kind 9"),
    ("Hello without a name", None, "Hello without a node name"),
    ("old version", None, "unsupported version 0x00010001"),
    ("join before Hello", HEADER.pack(13, CNF_JOIN) + b"room\0", "CnfJoin before Hello"),
]


def _framing_bytes(label):
    hello = {
        "KV text without zero": hello_body(name=None) + struct.pack("<I", 1 << 24 | 1) + b"abc",
        "unknown KV kind": hello_body(name=None) + struct.pack("<I", 9 << 24 | 1) + b"abcd",
        "Hello without a name": hello_body(name=None) + struct.pack("<II", 2 << 24 | 2, 5),
        "old version": hello_body(version=0x00010001),
    }[label]
    return HEADER.pack(8 + len(hello), HELLO) + hello


@pytest.mark.parametrize("label,data,text", FRAMING, ids=[f[0] for f in FRAMING])
def test_framing_errors_close_only_that_link(service, label, data, text):
    before = len(state(service)["closed"])
    bystander = DPClient(port_of(service))
    c = DPClient(port_of(service))
    try:
        bystander.welcome()
        c.expect(READY)
        c.send_raw(data if data is not None else _framing_bytes(label))
        assert c.at_eof()
        wait_for(lambda: closed_with(service, text, before), text)
        bystander.send(PING, struct.pack("<I", 5))
        assert bystander.expect(PONG) == struct.pack("<I", 5)
    finally:
        c.close(), bystander.close()


@pytest.mark.parametrize("label,body,text", [
    ("second Hello", None, "second Hello"),
    ("CnfJoin without zero", b"room", "CnfJoin name without its terminating zero"),
    ("empty conference name", b"\0", "bad conference name"),
    ("zero inside the name", b"ro\0om\0", "bad conference name"),
])
def test_bad_requests_after_the_welcome_close_the_link(service, label, body, text):
    before = len(state(service)["closed"])
    c = DPClient(port_of(service))
    try:
        c.welcome()
        if body is None:
            c.send(HELLO, hello_body())
        else:
            c.send(CNF_JOIN, body)
        assert c.at_eof()
        wait_for(lambda: closed_with(service, text, before), text)
    finally:
        c.close()


def test_admin_sends_kicks_raw_bytes_drops_and_silence(service):
    c = DPClient(port_of(service))
    try:
        did, _, _ = c.welcome()
        c.send(CNF_JOIN, b"kick\0")
        cid, = struct.unpack_from("<I", c.expect(CNF_JOINED))
        admin_send(service, did=did, kind="cnf_kicked", cid=cid)
        assert c.expect(CNF_KICKED) == struct.pack("<I", cid)
        assert all(c2["name"] != "kick" for c2 in state(service)["conferences"])
        admin_send(service, did=did, kind="raw", hex="0c000000" "0b000000", zeros=4)
        assert c.expect(PING) == bytes(4)

        # Nothing is written while silenced: the first Pong is lost for good.
        script(service, stop_writing=True)
        c.send(PING, struct.pack("<I", 5))
        wait_for(lambda: state(service)["nodes"][-1]["packets"].get("Ping") == 1, "the first Ping")
        script(service, stop_writing=False)
        c.send(PING, struct.pack("<I", 6))
        assert c.expect(PONG) == struct.pack("<I", 6)

        admin_send(service, did=did, kind="bye")
        c.expect(BYE)
        r = service.web.post("/_admin/dp/drop", json_body={"did": did})
        assert r.status == 200
        assert c.at_eof()
    finally:
        c.close()
    r = service.web.post("/_admin/dp/send", json_body={"did": 123456, "kind": "bye"})
    assert r.status == 400


def test_keepalive_when_idle_and_a_silent_link_is_closed(tmp_path):
    svc = Service(tmp_path / "state", ["--dp-keepalive", "0.2", "--dp-idle-timeout", "1.5"])
    try:
        c = DPClient(svc.urls["dp_server"]["port"])
        c.welcome()
        assert c.expect(KEEPALIVE) == b""
        # Our KeepAlives keep the link up past the idle time-out.
        until = time.monotonic() + 2
        while time.monotonic() < until:
            c.send(KEEPALIVE)
            c.expect(KEEPALIVE)
        c.send(PING, struct.pack("<I", 3))
        assert c.expect(PONG) == struct.pack("<I", 3)
        # Then silence: the server closes the link.
        assert c.at_eof()
        wait_for(lambda: closed_with(svc, "silent", 0), "the idle close")
        c.close()
    finally:
        assert svc.stop() == 0


def test_conference_ids_survive_a_restart_and_keys_stay_out_of_the_log(tmp_path):
    names = {}
    keys = []
    for round in range(2):
        svc = Service(tmp_path / "state")
        try:
            c = DPClient(svc.urls["dp_server"]["port"])
            keys.append(c.welcome()[1])
            for name in ([b"first", b"second"] if round == 0 else [b"second", b"third"]):
                c.send(CNF_JOIN, name + b"\0")
                names.setdefault(name, []).append(struct.unpack_from("<I", c.expect(CNF_JOINED))[0])
            c.close()
        finally:
            assert svc.stop() == 0
        log = (tmp_path / "state" / "service.log").read_text()
        assert "KEY 0x********" in log
        for key in keys[-1:]:
            assert str(key) not in log and f"{key:08X}" not in log.upper()
    assert names == {b"first": [1], b"second": [2, 2], b"third": [3]}


def test_bad_admin_requests(service):
    for body in ({"next_did": 0}, {"next_did": "7"}, {"decline_hello": 5}):
        assert service.web.post("/_admin/dp/script", json_body=body).status == 400
    c = DPClient(port_of(service))
    try:
        c.welcome()
        for body in ({"kind": "raw", "hex": "xyz"}, {"kind": "raw", "zeros": -1}, {"kind": "what"}):
            assert service.web.post("/_admin/dp/send", json_body=body).status == 400, body
    finally:
        c.close()
