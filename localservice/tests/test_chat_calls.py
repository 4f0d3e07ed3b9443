"""The chat server's calls and message user data: a CnfInvite starts a call (its call message, an Ok with the
call id, the invite to every member connection), the first subscription gives it its start value, a withdrawn
invite ends it (the call message finished, a live call record); user data kept per message and user; the admin
routes that start and end calls and let guests into rooms."""

import json
import struct

import pytest

from support.bridge import legs as bridge_legs, rtp
from support.conference import Caller
from support.chat import (CHAT_MESSAGE, ERROR, OK, PRIVATE, SECOND_LOGIN, Session, admin, body_u64, chat_state,
                          e_chatid, e_str, e_u32, entries, message_body, pkt, wait_for)

CNF_INVITE, CNF_SUBSCRIPTION, GUEST_JOINED, MESSAGE_USER_DATA, CALL_MESSAGE = 20, 21, 23, 28, 39
BASE = (0x1000000000000001, 0x77)


@pytest.fixture(autouse=True)
def _reset_calls(service):
    yield
    admin(service, "reset")


def invite_body(chat, call_id=0):
    return struct.pack("<QQIHHQQQQ", chat[0], chat[1], 0xFFFFFFFF, 0, 0, 0, 0, call_id, 0) + bytes(24)


def subscription(session, call_id, on=True, chat=PRIVATE):
    session.sock.sendall(pkt(CNF_SUBSCRIPTION, struct.pack("<QQIIQ", chat[0], chat[1], 0, 1 if on else 0, call_id)))


def invite_fields(p):
    """(flags, call id, start value, entries) of a CnfInvite push."""
    kind, flags, _, data = p
    assert kind == CNF_INVITE
    return flags, body_u64(data, 56), body_u64(data, 64), dict(entries(data[80:]))


@pytest.fixture
def three(service):
    """The demo account on two connections and the second account, their private chat opened."""
    a, a2, b = Session(service), Session(service), Session(service, SECOND_LOGIN)
    a.open_private(1002)
    yield a, a2, b
    for s in (a, a2, b):
        s.close()


def start_call(a, base=None):
    ents = e_str(3, "call-uuid-1") + e_str(2, '{"ciid":"c1"}')
    if base:
        ents += e_chatid(38, base)
    replies = a.request(CNF_INVITE, invite_body(PRIVATE), ents)
    assert replies[-1][0] == OK, replies
    return dict(entries(replies[-1][3]))[1]


def test_an_invite_gives_a_call_message_an_id_and_an_invite_on_every_member_connection(service, three):
    a, a2, b = three
    call_id = start_call(a, base=BASE)
    assert call_id != 0
    for s in (a, a2, b):
        message = s.wait(CHAT_MESSAGE)
        assert json.loads(dict(entries(message[3][80:]))[16]) == {"type": "TCC", "version": 2, "status": "live"}
        flags, got_id, start, ents = invite_fields(s.wait(CNF_INVITE))
        assert (flags & 0x4, got_id, start) == (0, call_id, 0)
        assert ents[44] == body_u64(message[3], 56), "key 44 is the call message's stamp"
        assert ents[38] == BASE and ents[3] == "call-uuid-1" and json.loads(ents[2])["ciid"] == "c1"
    assert [c["call_id"] for c in chat_state(service)["calls"]] == [call_id]


def test_the_first_subscription_sets_the_start_value_and_pushes_the_invite_again(three):
    a, a2, b = three
    call_id = start_call(a)
    for s in (a, a2, b):
        s.wait(CNF_INVITE)
    subscription(b, 12345)  # no such call: nothing
    subscription(b, call_id)
    starts = {invite_fields(s.wait(CNF_INVITE))[2] for s in (a, a2, b)}
    assert len(starts) == 1 and starts != {0}
    subscription(a, call_id)
    subscription(a, call_id, on=False)
    # The next push any of them gets is the end's, not another start.
    a.sock.sendall(pkt(CNF_INVITE, invite_body(PRIVATE, call_id), e_str(45, "UNKNOWN"), flags=0x4))
    flags, got_id, start, _ = invite_fields(b.wait(CNF_INVITE))
    assert flags & 0x4 and got_id == call_id and start in starts


@pytest.mark.parametrize("reason", ["", "REJECTED"])
def test_a_withdrawn_invite_finishes_the_call_message_and_sends_one_call_record(three, reason):
    a, a2, b = three
    call_id = start_call(a)
    stamps = {body_u64(s.wait(CHAT_MESSAGE)[3], 56) for s in (a, a2, b)}
    assert len(stamps) == 1
    stamp = stamps.pop()
    for s in (a, a2, b):
        s.wait(CNF_INVITE)
    a.sock.sendall(pkt(CNF_INVITE, invite_body(PRIVATE, call_id), e_str(45, reason) if reason else b"", flags=0x4))
    for s in (a, a2, b):
        flags, got_id, _, ents = invite_fields(s.wait(CNF_INVITE))
        assert flags & 0x4 and got_id == call_id and ents[44] == stamp
        edit = s.wait(CHAT_MESSAGE)
        end = body_u64(edit[3], 64)
        assert body_u64(edit[3], 56) == stamp and end > stamp
        meta = json.loads(dict(entries(edit[3][80:]))[16])
        assert meta["status"] == "finished" and meta.get("end_reason", "") == reason
        record = s.wait(CALL_MESSAGE)
        command, _, _, _, count, peer, ts = struct.unpack_from("<HHBBHQQ", record[3])
        assert (command, count, peer, ts) == (5, 1, 1001, end)
        assert len(record[3]) > 48
        keys = [k for k, _ in entries(record[3][48:])]
        assert keys.count(0x76) == 1 and keys[0] == 0x76 and 0x77 in keys and keys[-2:] == [0, 0]
    # The call is gone: a second withdrawal with a request is refused.
    again = a.request(CNF_INVITE, invite_body(PRIVATE, call_id), b"", flags=0x4)
    assert again[-1][0] == ERROR and dict(entries(again[-1][3]))[1] == 4


def test_user_data_is_kept_per_message_and_user_and_comes_back_with_the_message(three):
    a, a2, b = three
    stamp = a.say(PRIVATE, "call me")
    data = '{"type":"call_state","state":"JOINED"}'
    ok = a.request(MESSAGE_USER_DATA, message_body(PRIVATE, stamp), e_str(17, data))[-1]
    assert ok[0] == OK and dict(entries(ok[3]))[11] == stamp
    missing = a.request(MESSAGE_USER_DATA, message_body(PRIVATE, stamp + 1), e_str(17, data))[-1]
    assert missing[0] == ERROR and dict(entries(missing[3]))[1] == 4

    def history_user_data(s):
        rows = s.history(1, e_chatid(22, PRIVATE) + e_u32(21, 50))
        return {body_u64(p[3], 56): dict(entries(p[3][80:])).get(17) for p in rows if p[0] == CHAT_MESSAGE}

    assert history_user_data(a2)[stamp] == data, "the same user on another connection"
    assert history_user_data(b)[stamp] is None, "another user's data stays theirs"
    # An edit relayed live carries it too, to that user only.
    b.sock.sendall(pkt(CHAT_MESSAGE, message_body(PRIVATE), e_str(15, "ok")))
    a.say(PRIVATE, "call me now", stamp=stamp)
    edits = [a2.wait(CHAT_MESSAGE) for _ in range(3)]
    mine = [p for p in edits if body_u64(p[3], 56) == stamp and body_u64(p[3], 64)]
    assert dict(entries(mine[0][3][80:]))[17] == data
    edit_b = [b.wait(CHAT_MESSAGE) for _ in range(1)][0]
    assert 17 not in dict(entries(edit_b[3][80:]))


def test_admin_calls_and_guests(service, three):
    a, a2, b = three
    started = admin(service, "call/start", **{"from": 1002, "to": 1001, "uuid": "u-2"})
    assert started["call_id"] and started["chat"] == [f"{PRIVATE[0]:X}", f"{PRIVATE[1]:X}"]
    for s in (a, a2, b):
        flags, got_id, _, ents = invite_fields(s.wait(CNF_INVITE))
        assert (got_id, ents[44], ents[3]) == (started["call_id"], started["stamp"], "u-2")
    assert [c["call_id"] for c in chat_state(service)["calls"]] == [started["call_id"]]
    ended = admin(service, "call/end", call_id=started["call_id"], reason="UNANSWERED")
    for s in (a, a2, b):
        assert invite_fields(s.wait(CNF_INVITE))[0] & 0x4
        assert struct.unpack_from("<H", s.wait(CALL_MESSAGE)[3])[0] == 5
    assert ended["end"] > started["stamp"] and chat_state(service)["calls"] == []
    assert service.web.post("/_admin/chat/call/end", json_body={"call_id": started["call_id"]}).status == 400

    r = service.web.post("/_admin/chat/say", json_body={"from": 1001, "to": 1002, "text": "x"})
    assert r.status == 200
    assert service.web.post("/_admin/chat/guest", json_body={"chat": r.json()["chat"], "guest": 5}).status == 400, \
        "a private chat takes no guests"


def test_admin_guests_join_and_leave_a_room(service):
    a = Session(service)
    try:
        replies = a.request(13, bytes(48), e_str(3, "With guests"))
        chat = dict(entries(replies[-1][3]))[22]
        hexed = [f"{chat[0]:X}", f"{chat[1]:X}"]
        admin(service, "guest", chat=hexed, guest=77, name="Visitor")
        joined = a.wait(GUEST_JOINED)
        assert joined[1] & 0x4 == 0 and body_u64(joined[3], 40) == 77
        assert (dict(entries(joined[3][48:]))[26], dict(entries(joined[3][48:]))[3]) == ("77", "Visitor")
        admin(service, "guest", chat=hexed, guest=77, remove=True)
        left = a.wait(GUEST_JOINED)
        assert left[1] & 0x4 and body_u64(left[3], 40) == 77
        bad = service.web.post("/_admin/chat/guest", json_body={"chat": hexed, "guest": 77, "remove": True})
        assert bad.status == 400
    finally:
        a.close()


PHONE_CALL = 40


def phone_call(session, kind, call_id, flags=0, value=0, ents=b"", channel=0):
    session.sock.sendall(pkt(PHONE_CALL, struct.pack("<HHIQQQ", kind, flags, 0, call_id, value, 0), ents,
                             flags=channel << 24))


def test_phone_call_accepts_and_closes_are_recorded_in_order_and_other_kinds_ignored(service, three):
    a, _, b = three
    text = "not a secret here"
    phone_call(a, 3, 0x1122334455667788, flags=1, value=9,
               ents=struct.pack("<IQ", (5 << 24) | 0x53, 1001) + e_chatid(0x16, PRIVATE) + e_str(0x83, text))
    phone_call(a, 4, 7)
    phone_call(b, 5, 0x99)
    wait_for(lambda: len(service.web.get("/_admin/chat/phonecalls").json()["phone_calls"]) == 2,
             "the accept and the close")
    accept, close = service.web.get("/_admin/chat/phonecalls").json()["phone_calls"]
    assert (accept["user"], accept["kind"], accept["flags"], accept["call_id"], accept["value"]) == \
        (1001, 3, 1, 0x1122334455667788, 9)
    assert [(e["key"], e["value"]) for e in accept["entries"]] == \
        [(0x53, 1001), (0x16, struct.pack("<QQ", *PRIVATE).hex()), (0x83, text)]
    assert (close["user"], close["kind"], close["call_id"], close["entries"]) == (1002, 5, 0x99, [])
    admin(service, "reset")
    assert service.web.get("/_admin/chat/phonecalls").json()["phone_calls"] == []


def call_description(session):
    return json.loads(invite_fields(session.wait(CNF_INVITE))[3][2])


def test_a_call_runs_in_a_meeting_of_its_own_the_token_its_host_pin(service, three):
    a, a2, b = three
    start_call(a)
    descriptions = [call_description(s) for s in (a, a2, b)]
    assert descriptions[0] == descriptions[1] == descriptions[2]
    d = descriptions[0]
    assert d["ciid"] == "c1", "the caller's own keys stay"
    assert d["token"].isdigit() and d["pin"].isdigit() and d["conf_did"] == "12125550143"
    assert d["access_code"] and "conf_sbc" in d
    # A second call gets another meeting.
    a.request(CNF_INVITE, invite_body(PRIVATE), e_str(3, "call-uuid-2"))
    other = call_description(b)
    assert (other["access_code"], other["pin"], other["token"]) != (d["access_code"], d["pin"], d["token"])

    r = service.web.get(f"/api/v4/meeting_url/{d['access_code']}/subscription")
    sub = r.json()["subscription"]
    assert sub["default_number"] == d["conf_did"]
    assert [n["dial_in_number"] for n in sub["toll_numbers"] + sub["toll_free_numbers"]] == [d["conf_did"]]
    assert not {"access_code", "subscriber_pin", "ws_token"} & sub.keys()

    number = f"{d['conf_did']}_{d['pin']}"
    callers = []
    try:
        for options, role in ((f"_{d['token']}_en", "Moderator"), ("_en", None), (f"_{other['token']}_en", None)):
            c = Caller(service, number + options, name="Dana Demo")
            callers.append(c)
            c.join()
            joins = [t for t in c.rt() if t[0] == "NOTIFY-JOIN"]
            if role:
                assert joins[-1][5] == role, (options, joins)
            else:
                assert all(t[5] != "Moderator" for t in joins[-1:]), (options, joins)
        conferences = service.web.get("/_admin/conference/state").json()["conferences"]
        assert [c["key"] for c in conferences] == [number]
        # The host and the second caller hear each other through the bridge.
        host, peer = callers[0], callers[1]
        host_media, peer_media = host.media(), peer.media()
        before = bridge_legs(service)
        host_media.socks[0].send(host_media.send_srtp.protect(rtp(1, b"hello", ssrc=2)))
        try:
            # The host's voice reaches the peer's leg.
            wait_for(lambda: bridge_legs(service)[peer.sid]["rtp"]["sent"] > before[peer.sid]["rtp"]["sent"],
                     "the host's RTP reached the peer's leg")
        finally:
            host_media.close()
            peer_media.close()
    finally:
        for c in callers:
            c.close()


def test_call_state_user_data_reaches_the_users_other_connections_only(three):
    a, a2, b = three
    start_call(a)
    stamp = body_u64(b.wait(CHAT_MESSAGE)[3], 56)
    for s in (a, a2, b):
        s.wait(CNF_INVITE)
    data = '{"type":"call_state","state":"DECLINED"}'
    ok = b.request(MESSAGE_USER_DATA, message_body(PRIVATE, stamp), e_str(17, data))[-1]
    assert ok[0] == OK
    ok = a.request(MESSAGE_USER_DATA, message_body(PRIVATE, stamp), e_str(17, '{"type":"call_state","state":"JOINED"}'))[-1]
    assert ok[0] == OK
    pushed = a2.wait(MESSAGE_USER_DATA)
    assert body_u64(pushed[3], 56) == stamp
    assert dict(entries(pushed[3][80:]))[17] == '{"type":"call_state","state":"JOINED"}'
    # B's own data is B's: the next thing A's other connection sees is a relayed message, not B's data.
    # B's data is B's: it reaches neither A's connections nor B's own one that sent it.
    b.say(PRIVATE, "after")
    seen = a2.until(lambda p: p[0] == CHAT_MESSAGE and dict(entries(p[3][80:])).get(15) == "after")
    assert [p for p in seen + a2.pending + b.pending if p[0] == MESSAGE_USER_DATA] == []


def test_recent_calls_and_a_peers_calls_are_paged_from_the_accounts_finished_calls(service, three):
    a, a2, b = three
    start = 1 << 63  # newer than the stamps of the calls that other tests finished
    admin(service, "call/records", user=1001, count=4, peers=[1002, 1003], start=start)
    admin(service, "call/records", user=1001, count=2, peers=[1003], group_kind=2, start=start - 10)
    admin(service, "call/records", user=1002, count=1, peers=[1001], start=start + 5)

    def ask(command, stamp, count, peer=0, group_kind=0):
        replies = a.request(CALL_MESSAGE, struct.pack("<HHBBHQQ", command, 0 if count else 1, group_kind, 0, count,
                                                      peer, stamp) + bytes(24))
        assert replies[-1][0] == OK and len(replies) == 2, replies
        kind, flags, _, data = replies[0]
        assert kind == CALL_MESSAGE and flags & 0x3 == 0x1, "an answer, then the final Ok"
        fields = struct.unpack_from("<HHBBHQQ", data)
        records = [dict(ents) for ents in _records(data[48:])]
        return fields, [(r[0x77], r[0x80][0x41]) for r in records]

    cases = [
        # command, stamp, count, peer, group kind: the answer's command, flags, group, count, oldest; the records
        (1, 0, 3, 0, 0, (3, 0, 0, 3, start - 2), [(start, 1002), (start - 1, 1003), (start - 2, 1002)]),
        (1, start - 2, 3, 0, 0, (3, 0, 0, 3, start - 11),
         [(start - 3, 1003), (start - 10, 1003), (start - 11, 1003)]),
        (1, start - 2, 0, 0, 0, (3, 1, 0, 2, start - 1), [(start, 1002), (start - 1, 1003)]),
        (2, 0, 2, 1003, 1, (4, 0, 1, 2, start - 3), [(start - 1, 1003), (start - 3, 1003)]),
        (2, 0, 20, 1003, 2, (4, 0, 2, 2, start - 11), [(start - 10, 1003), (start - 11, 1003)]),
        (2, start - 1, 0, 1003, 1, (4, 1, 1, 0, start - 1), []),
    ]
    for command, stamp, count, peer, group_kind, head, records in cases:
        fields, got = ask(command, stamp, count, peer, group_kind)
        kind, flags, g_kind, _, n, g_id, oldest = fields
        assert (kind, flags, g_kind, n, oldest) == head, (command, stamp, count, peer)
        assert g_id == (peer if command == 2 else 0)
        assert got == records, (command, stamp, count, peer)
    # A finished call becomes a record of each member.
    call_id = start_call(a)
    end = admin(service, "call/end", call_id=call_id)["end"]
    assert ask(2, 0, 1, 1001, 1)[1] == [(end, 1001)]
    with pytest.raises(Exception):
        admin(service, "call/records", user=1001, count=0, peers=[1002])


def _records(data):
    """Each 0x76 record of an answer's entries as (key, value) pairs, its 0x80 peer group as a dict."""
    out, current, peer = [], None, None
    for key, value in entries(data):
        if key == 0x76 and current is None:
            current = []
        elif key == 0x80 and current is not None and peer is None:
            peer = []
        elif key == 0:
            if peer is not None:
                current.append((0x80, dict(peer)))
                peer = None
            elif current is not None:
                out.append(current)
                current = None
        elif peer is not None:
            peer.append((key, value))
        elif current is not None:
            current.append((key, value))
    return out


def test_admin_personal_invitations_reach_every_connection_of_the_invited_account(service, three):
    a, a2, b = three
    PERSONAL_NOTIFICATION = 29
    sent = admin(service, "invite", **{"from": 1002, "to": 1001, "uuid": "inv-1", "text": '{"meeting_url":"u"}',
                                      "lifetime": 30})
    assert sent == {"uuid": "inv-1", "connections": 2}
    for s in (a, a2):
        _, _, _, data = s.wait(PERSONAL_NOTIFICATION)
        assert (body_u64(data, 16), body_u64(data, 32), struct.unpack_from("<I", data, 44 - 16)[0]) == (1001, 1002, 1)
        assert dict(entries(data[40:])) == {40: "inv-1", 48: '{"meeting_url":"u"}', 47: 30, 49: 1}
    withdrawn = admin(service, "invite", **{"from": 1002, "to": 1001, "uuid": "inv-1", "status": 4})
    assert withdrawn["connections"] == 2
    assert dict(entries(a.wait(PERSONAL_NOTIFICATION)[3][40:]))[49] == 4
    for wrong in ({"from": 1002, "to": 1002}, {"from": 1002, "to": 99}, {"from": True, "to": 1001},
                  {"from": 1002, "to": 1001, "uuid": ""}, {"from": 1002, "to": 1001, "lifetime": -1},
                  {"from": 1002, "to": 1001, "text": 5}):
        assert service.web.post("/_admin/chat/invite", json_body=wrong).status == 400, wrong
