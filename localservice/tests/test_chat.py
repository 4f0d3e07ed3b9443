"""The chat server: upgrade, login, pings, scripted misbehaviour, malformed input and its store."""

import random
import socket
import sqlite3
import struct
import time

import pytest

from support.service import Service
from support.chat import (BYE, CLIENT_STATUS, DEMO_LOGIN, ERROR, HEADER, LOGIN, OK, PING, UPGRADE, Client, admin,
                          chat_state, e_str, e_u32, entries_of, login_packet, ping, pkt, wait_for)


@pytest.fixture(autouse=True)
def _reset_chat(request):
    yield
    if "service" in request.fixturenames:
        admin(request.getfixturevalue("service"), "reset")


def test_login_answers_two_oks_with_the_contact_and_masks_the_password(service):
    c = Client(service)
    c.sock.sendall(login_packet(*DEMO_LOGIN, request_id=7))
    replies = [c.read_packet() for _ in range(4)]
    # The roster after the first Ok, the session's ObjectInfo (2, 5) after the final one.
    assert [(k, f, r) for k, f, r, _ in replies] == [(OK, 0x1, 7), (10, 0, 0), (OK, 0x3, 7), (36, 0, 0)]
    assert struct.unpack_from("<HH", replies[3][3]) == (2, 5)
    roster = entries_of(replies[1][3])
    assert roster[:3] == [(76, 5, 1), (1, 1, "Team"), (0, 0, None)]
    # Every other account, the chat-only roster fixture (9000) too.
    assert [v for k, _, v in roster if k == 4] == [1002, 1003, 1004, 9000]
    replies = [replies[0], replies[2]]
    entries = entries_of(replies[1][3])
    keys = [k for k, _, _ in entries]
    assert keys[:8] == [4, 5, 3, 8, 9, 10, 67, 0]
    assert dict((k, v) for k, _, v in entries[:7]) == {
        4: 1001, 5: 1, 3: "Dana Demo", 8: "Dana", 9: "Demo", 10: "demo@quorvane.test", 67: "{}"}
    assert keys[8:] == [84, 85, 86, 87, 0, 18, 11]
    assert dict((k, v) for k, _, v in entries)[85] == service.urls["storage"]
    # The account's storage token: storage takes it as Bearer, and the state route masks it.
    storage_token = dict((k, v) for k, _, v in entries)[87]
    assert storage_token.startswith("st-")
    assert service.storage.get("/files/none/data", token=storage_token).status == 404
    assert service.storage.get("/files/none/data", token="st-made-up").status == 401
    assert storage_token not in service.web.get("/_admin/chat/state").body.decode()
    server_seconds = dict((k, v) for k, _, v in entries)[11] >> 32
    assert abs(server_seconds - time.time()) < 600
    state = chat_state(service)
    conn = state["connections"][-1]
    assert conn["user_id"] == 1001 and conn["upgrade"]["request_line"] == "GET / HTTP/1.1"
    login = conn["packets"][0]
    assert login["name"] == "Login" and {"key": 7, "type": 1, "value": "***"} in login["entries"]
    assert "ws-demo-token" not in service.web.get("/_admin/chat/state").body.decode()
    c.close()


def test_wrong_password_gets_error_2_with_a_text(service):
    c = Client(service)
    c.sock.sendall(login_packet("1001", "wrong", request_id=3))
    kind, flags, request_id, data = c.read_packet()
    assert (kind, flags, request_id) == (ERROR, 0x3, 3)
    entries = entries_of(data)
    assert entries[0] == (1, 3, 2) and entries[1][0] == 2 and entries[1][2]
    c.close()


def test_the_state_names_each_upgrade_path_and_a_login_without_credentials_is_refused(service):
    clients = [Client(service, path=p) for p in ("/4u", "/4g?x=1")]
    # Mode 0 without a login, a password or a token: the login error.
    entries = e_u32(77, 0) + e_str(96, "WIN_0.99.0")
    clients[1].sock.sendall(pkt(LOGIN, struct.pack("<II", 0x0001000D, 0), entries, request_id=4))
    kind, flags, request_id, data = clients[1].read_packet()
    assert (kind, flags, request_id) == (ERROR, 0x3, 4)
    assert entries_of(data)[0] == (1, 3, 2)
    paths = [c["path"] for c in chat_state(service)["connections"][-2:]]
    assert paths == ["/4u", "/4g"]
    for c in clients:
        c.close()


def test_pings_asking_for_an_answer_come_back_with_state_2(service):
    c = Client(service)
    c.sock.sendall(ping(0, b"\1" * 20) + ping(1, b"\2" * 20) + ping(3, b"\3" * 20))
    answers = [c.read_packet(), c.read_packet()]
    for (kind, _, _, body), tail in zip(answers, (b"\2" * 20, b"\3" * 20)):
        assert kind == PING
        seconds, state = struct.unpack_from("<QI", body)
        assert state == 2 and body[12:] == tail and abs((seconds >> 32) - time.time()) < 600
    c.close()


@pytest.mark.parametrize("script,login,expect", [
    ({"final_ok_only": True}, True, [(OK, 0x3)]),
    ({"connection_timeout": 4, "storage_lifetime": 60}, True, [(OK, 0x1), (10, 0), (OK, 0x3)]),
    ({"ping_with_101": True}, False, [(PING, 0)]),
])
def test_scripted_login_replies(service, script, login, expect):
    admin(service, "script", **script)
    c = Client(service)
    if login:
        c.sock.sendall(login_packet(*DEMO_LOGIN))
    got = [c.read_packet() for _ in expect]
    assert [(k, f) for k, f, _, _ in got] == expect
    if "connection_timeout" in script:
        values = dict((k, v) for k, _, v in entries_of(got[-1][3]))
        assert values[29] == 4 and values[88] == 60
    if script.get("ping_with_101"):
        assert struct.unpack_from("<I", got[0][3], 8)[0] == 1
    c.close()


def test_scripted_upgrades(service):
    admin(service, "script", upgrade_status=200)
    c = Client(service, upgrade=False)
    c.sock.sendall(UPGRADE)
    assert c.read_head().startswith(b"HTTP/1.1 200 ")
    c.close()

    admin(service, "script", endless_header=True)
    c = Client(service, upgrade=False)
    c.sock.sendall(UPGRADE)
    got = b""
    while len(got) < 5000:
        got += c.sock.recv(65536)
    assert got.startswith(b"HTTP/1.1 101 ") and b"\r\n\r\n" not in got
    c.close()

    admin(service, "script", split_header=True)
    c = Client(service)  # reads the 101 across both writes
    c.close()


def test_upgrade_request_over_8_kib_gets_400(service):
    c = Client(service, upgrade=False)
    c.sock.sendall(b"GET / HTTP/1.1\r\nX: " + b"y" * 9000)
    assert c.read_head().startswith(b"HTTP/1.1 400 ")
    assert c.closed()


def test_admin_send_silent_and_close(service):
    c = Client(service)
    c.sock.sendall(login_packet(*DEMO_LOGIN))
    [c.read_packet() for _ in range(4)]
    admin(service, "send", hex=pkt(7, bytes(16)).hex())
    assert c.read_packet()[0] == 7
    admin(service, "silent", silent=True)
    c.sock.sendall(ping(1))
    wait_for(lambda: chat_state(service)["connections"][-1]["packets"][-1]["name"] == "Ping", "ping read")
    admin(service, "silent", silent=False)
    c.sock.sendall(ping(1, b"\5" * 20))
    assert c.read_packet()[3][12:] == b"\5" * 20  # the silenced ping got no answer
    admin(service, "close")
    assert c.closed()


def test_bye_closes_and_is_recorded(service):
    c = Client(service)
    c.sock.sendall(pkt(BYE))
    assert c.closed()
    wait_for(lambda: chat_state(service)["closed"] and chat_state(service)["closed"][-1]["reason"] == "Bye", "Bye")


def valid_stream():
    status = struct.pack("<QIIIII", 0, 0, 0, 50, 1, 0) + bytes(8)
    return (login_packet(*DEMO_LOGIN) + ping(1) + pkt(CLIENT_STATUS, status, e_str(3, "") + e_str(2, "")))


def test_mutated_streams_close_only_their_connection_and_change_no_row(service):
    before = chat_state(service)["accounts"]
    rng = random.Random(8101)
    base = valid_stream()
    for _ in range(60):
        data = bytearray(base)
        for _ in range(rng.randint(1, 4)):
            op = rng.randrange(3)
            pos = rng.randrange(len(data))
            if op == 0:
                data[pos] = rng.randrange(256)
            elif op == 1:
                del data[pos:pos + rng.randint(1, 8)]
            else:
                data[pos:pos] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
        c = Client(service)
        # A mutated size may leave the server waiting for more: the end of our side ends that too.
        c.sock.sendall(bytes(data) + pkt(BYE))
        c.sock.shutdown(socket.SHUT_WR)
        assert c.closed()
        c.close()
    # A good connection still works and the store is unchanged.
    c = Client(service)
    c.sock.sendall(login_packet(*DEMO_LOGIN))
    assert c.read_packet()[0] == OK
    c.close()
    assert chat_state(service)["accounts"] == before


@pytest.mark.parametrize("data,reason", [
    (pkt(4), "unknown type 4"),
    (HEADER.pack(8, 0, PING, 0), "bad size 8"),
    (HEADER.pack(0x800001, 0, PING, 0), "bad size 8388609"),
    (pkt(LOGIN, bytes(4)), "Login of 20 bytes (at least 24)"),
    (pkt(LOGIN, bytes(8), b"\1\0\0\1\x09"), "string entry 0x01000001 runs past the end"),
    (pkt(LOGIN, bytes(8), b"\0\0"), "2 stray bytes after the last entry"),
])
def test_malformed_packets_close_with_their_reason(service, data, reason):
    c = Client(service)
    c.sock.sendall(data)
    assert c.closed()
    wait_for(lambda: any(x["reason"] == reason for x in chat_state(service)["closed"]), reason)


def test_a_connection_that_stops_halfway_is_closed_after_its_read_timeout(service):
    # Half an upgrade request, a packet's header without the rest, and part of a header: none is waited for
    # longer, counted from the first byte of what was begun.
    for what, send, upgrade in (("its upgrade request", UPGRADE[:40], False),
                                ("its packet", login_packet(*DEMO_LOGIN)[:16], True),
                                ("its packet", login_packet(*DEMO_LOGIN)[:9], True),
                                ("its packet", login_packet(*DEMO_LOGIN)[:1], True)):
        def count():
            return sum(x["reason"] == f"{what} not finished in time" for x in chat_state(service)["closed"])

        before = count()
        admin(service, "script", read_timeout=0.3)
        c = Client(service, upgrade=upgrade)
        c.sock.sendall(send)
        assert c.closed(), (what, len(send))
        wait_for(lambda: count() > before, what)


def test_accounts_survive_a_restart(tmp_path):
    state = tmp_path / "state"
    svc = Service(state)
    try:
        assert [r[1] for r in chat_state(svc)["accounts"]][:2] == ["1001", "1002"]
    finally:
        assert svc.stop() == 0
    db = sqlite3.connect(state / "chat.sqlite")
    with db:
        db.execute("UPDATE accounts SET first_name = 'Renamed' WHERE user_id = 1001")
    db.close()
    svc = Service(state)
    try:
        rows = chat_state(svc)["accounts"]
        assert rows[0][:3] == [1001, "1001", "Renamed"]
        c = Client(svc)
        c.sock.sendall(login_packet(*DEMO_LOGIN))
        assert dict((k, v) for k, _, v in entries_of(c.read_packet()[3]))[8] == "Renamed"
        c.close()
    finally:
        assert svc.stop() == 0


def test_a_storage_token_of_the_login_stays_valid_after_a_restart(tmp_path):
    state = tmp_path / "state"

    def login_storage_token(svc):
        c = Client(svc)
        c.sock.sendall(login_packet(*DEMO_LOGIN))
        c.read_packet()
        c.read_packet()
        token = dict((k, v) for k, _, v in entries_of(c.read_packet()[3]))[87]
        c.close()
        return token

    svc = Service(state)
    try:
        before = login_storage_token(svc)
        assert login_storage_token(svc) == before
    finally:
        assert svc.stop() == 0
    svc = Service(state)
    try:
        assert svc.storage.get("/files/none/data", token=before).status == 404
        assert svc.storage.get("/files/none/data", token="st-made-up").status == 401
        assert login_storage_token(svc) != before
        assert svc.storage.get("/files/none/data", token=before).status == 404
    finally:
        assert svc.stop() == 0
