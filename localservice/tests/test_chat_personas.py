"""The chat server's personas acting for an account (channels 1-255 by SubChannel, their session-ready push and
their traffic on that channel, SYNC included), the admin's login refusal, SYNC refusal and flush time, and the
fixture account with a 10,000-user roster."""

import struct

from support.chat import DEMO_LOGIN, ERROR, OK, Client, admin, chat_state, e_u64, entries_of, login_packet, pkt

SECOND_LOGIN = ("1002", "ws-second-token")
ROSTER_LOGIN = ("9000", "roster-fixture-password")
ROSTER_ITEMS, HISTORY, OBJECT_INFO, SUB_CHANNEL = 10, 24, 36, 37


def logged_in(service, login=DEMO_LOGIN):
    """A connection past the login's final Ok and its session-ready push on channel 0."""
    c = Client(service)
    c.sock.sendall(login_packet(*login))
    while True:
        kind, flags, _, body = c.read_packet()
        if kind == OBJECT_INFO and flags >> 24 == 0 and struct.unpack_from("<HH", body, 0) == (2, 5):
            return c


def sub_channel(c):
    """(channel, command, user id, token) of the next packet, which must be a SubChannel."""
    kind, flags, _, body = c.read_packet()
    assert kind == SUB_CHANNEL, kind
    channel, command, _, uid = struct.unpack_from("<BBHQ", body, 0)
    token = [v for k, _, v in entries_of(body[28:]) if k == 106]
    return channel, command, uid, token[0] if token else None


def session_ready_on(c):
    kind, flags, _, body = c.read_packet()
    assert kind == OBJECT_INFO and struct.unpack_from("<HH", body, 0) == (2, 5), (kind, body[:4].hex())
    return flags >> 24


def history(kind, channel, request_id, start=0):
    return pkt(HISTORY, bytes([kind]) + bytes(15), e_u64(19, start), flags=channel << 24, request_id=request_id)


def reply_of(c, request_id):
    """Packets up to and including the final reply to the request."""
    out = []
    while True:
        kind, flags, rid, body = c.read_packet()
        out.append((kind, flags, rid, body))
        if rid == request_id and flags & 0x2:
            return out


def with_personas(service, owner, personas):
    for p in personas:
        admin(service, "persona", owner=owner, persona=p)


def without_personas(service, owner, personas):
    for p in personas:
        admin(service, "persona", owner=owner, persona=p, assign=False)


def test_personas_get_channels_after_the_main_session_each_time_with_a_fresh_token(service):
    with_personas(service, 1001, [1002, 1003])
    try:
        tokens = []
        for _ in range(2):
            c = logged_in(service)
            seen = []
            for _ in range(2):
                channel, command, uid, token = sub_channel(c)
                assert command == 1 and token
                assert session_ready_on(c) == channel
                seen.append((channel, uid))
                tokens.append(token)
            assert seen == [(1, 1002), (2, 1003)]
            c.close()
        assert len(set(tokens)) == 4, "a fresh token each time"
    finally:
        without_personas(service, 1001, [1002, 1003])


def test_a_personas_traffic_and_sync_use_its_channel(service):
    with_personas(service, 1001, [1002])
    try:
        c = logged_in(service)
        channel, _, uid, _ = sub_channel(c)
        assert session_ready_on(c) == channel and uid == 1002
        admin(service, "flush", stamp=(4000 << 32) | 7)
        c.sock.sendall(history(3, channel, 41, start=(3000 << 32)))
        packets = reply_of(c, 41)
        assert all(flags >> 24 == channel for _, flags, _, _ in packets)
        kind, _, _, body = packets[-1]
        assert kind == OK
        assert (11, 5, (4000 << 32) | 7) in entries_of(body), "the SYNC answers the flush time"
        sync = chat_state(service)["syncs"][-1]
        assert (sync["channel"], sync["user_id"], sync["from"]) == (channel, 1002, 3000 << 32)
        # The persona's roster is its own account's.
        c.sock.sendall(pkt(OBJECT_INFO, struct.pack("<HH", 6, 1) + bytes(28), flags=channel << 24,
                           request_id=42))
        roster = [p for p in reply_of(c, 42) if p[0] == ROSTER_ITEMS]
        users = [v for k, _, v in entries_of(roster[0][3]) if k == 4]
        assert 1001 in users and 1002 not in users and roster[0][1] >> 24 == channel
        # A channel the connection was not given acts for the login's own account.
        c.sock.sendall(history(3, 9, 43, start=1))
        assert reply_of(c, 43)[-1][1] >> 24 == 9
        assert chat_state(service)["syncs"][-1]["user_id"] == 1001
        c.close()
    finally:
        without_personas(service, 1001, [1002])


def test_assigning_and_withdrawing_reach_an_open_connection_at_once(service):
    c = logged_in(service)
    try:
        admin(service, "persona", owner=1001, persona=1003)
        channel, command, uid, token = sub_channel(c)
        assert (command, uid) == (1, 1003) and token and channel == 1
        assert session_ready_on(c) == channel
        admin(service, "persona", owner=1001, persona=1003, assign=False)
        assert sub_channel(c) == (channel, 2, 1003, None)
        assert all(channels == {} for channels in chat_state(service)["channels"].values())
    finally:
        without_personas(service, 1001, [1003])
        c.close()


def test_the_admin_refuses_a_login_or_a_sync_and_sets_the_flush_time(service):
    admin(service, "script", login_error=6)
    c = Client(service)
    c.sock.sendall(login_packet(*DEMO_LOGIN))
    kind, flags, _, body = c.read_packet()
    assert kind == ERROR and (1, 3, 6) in entries_of(body)
    c.close()

    c = logged_in(service)
    admin(service, "flush", stamp=(5000 << 32) | 1)
    c.sock.sendall(history(4, 0, 51))
    kind, _, _, body = reply_of(c, 51)[-1]
    assert kind == OK and (11, 5, (5000 << 32) | 1) in entries_of(body)
    admin(service, "fault", fault="sync_error")
    c.sock.sendall(history(3, 0, 52, start=1))
    kind, _, _, body = reply_of(c, 52)[-1]
    assert kind == ERROR and (2, 1, "Sync refused") in entries_of(body)
    c.sock.sendall(history(3, 0, 53, start=1))
    assert reply_of(c, 53)[-1][0] == OK, "the fault is used once"
    admin(service, "flush", stamp=0)
    c.close()


def test_the_roster_fixture_sends_10000_users_before_the_final_login_ok(service):
    c = Client(service)
    c.sock.sendall(login_packet(*ROSTER_LOGIN, request_id=3))
    users, final = 0, False
    kind, flags, _, _ = c.read_packet()
    assert kind == OK and not flags & 0x2
    while not final:
        kind, flags, rid, body = c.read_packet()
        if kind == ROSTER_ITEMS:
            users += sum(1 for k, _, _ in entries_of(body) if k == 4)
        else:
            assert (kind, rid) == (OK, 3)
            final = bool(flags & 0x2)
    assert users == 10000
    c.close()
