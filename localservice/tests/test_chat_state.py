"""The chat server's chats: private chats, rooms, messages, read marks, notices, history, presence, token
logins, the admin routes and the store across a restart."""

import base64
import json
import signal
import sqlite3
import struct
import time

import pytest

from support.service import Service
from support.chat import (CHAT_MESSAGE, ERROR, MRS, NOTIFY, OK, PCHAT, PRIVATE, ROOM_JOIN, ROOM_KICK, ROOM_LAUNCH,
                          ROOM_LEAVE, ROOM_UPDATE, SECOND_LOGIN, TRANSACTION, Session, admin, body_chat, body_u64,
                          chat_state, e_chatid, e_str, e_u32, e_u64, entries, message_body, pkt, wait_for)

HOST_LOGIN = ("1003", "ws-host-token")
CLIENT_STATUS, CLIENT_OFF, PING_TYPE = 6, 7, 3


@pytest.fixture
def pair(service):
    a, b = Session(service), Session(service, SECOND_LOGIN)
    yield a, b
    a.close()
    b.close()


def test_a_private_chat_has_one_id_for_both_and_a_tag_per_connection(pair):
    a, b = pair
    ra, rb = a.open_private(1002), b.open_private(1001)
    for reply in (ra, rb):
        assert struct.unpack_from("<QQ", reply[3], 16) == PRIVATE
    tag_a, = struct.unpack_from("<I", ra[3], 32)
    assert tag_a >= 1
    ents = dict(entries(ra[3][48:]))
    assert ents[11] == 1
    records = [struct.unpack_from("<QQQ", ents[50], i) for i in range(0, len(ents[50]), 24)]
    assert [r[0] for r in records] == [1001, 1002]


def test_messages_get_rising_stamps_reach_the_peer_and_the_senders_other_connection(service, pair):
    a, b = pair
    a2 = Session(service)
    try:
        a.open_private(1002)
        first = a.say(PRIVATE, "one")
        second = b.say(PRIVATE, "two")
        assert second > first and abs((first >> 32) - time.time()) < 600
        got_b = b.wait(CHAT_MESSAGE)
        got_a2 = [a2.wait(CHAT_MESSAGE), a2.wait(CHAT_MESSAGE)]
        got_a = a.wait(CHAT_MESSAGE)
        assert body_u64(got_b[3], 56) == first and body_u64(got_b[3], 48) == 1001
        assert [body_u64(p[3], 56) for p in got_a2] == [first, second]
        assert body_u64(got_a[3], 48) == 1002 and dict(entries(got_a[3][80:]))[15] == "two"
        ok = a.request(CHAT_MESSAGE, message_body(PRIVATE), e_str(15, "three"))[-1]
        assert [k for k, _ in entries(ok[3])] == [11, 22] and dict(entries(ok[3]))[22] == PRIVATE
    finally:
        a2.close()


def test_a_quotes_text_reaches_the_others_under_their_key_and_the_senders_connections_under_its_own(service, pair):
    a, b = pair
    a2 = Session(service)
    try:
        a.open_private(1002)
        quote = e_str(16, '{"type":"quote","sentTS":"1","fromUID":"1002","fromName":"B"}') + e_str(34, "the quoted")
        ok = a.request(CHAT_MESSAGE, message_body(PRIVATE), e_str(15, "answer") + quote)[-1]
        stamp = dict(entries(ok[3]))[11]
        for session, key, other in ((b, 32, 34), (a2, 34, 32)):
            got = dict(entries(session.wait(CHAT_MESSAGE)[3][80:]))
            assert (got[15], got.get(key), other in got) == ("answer", "the quoted", False), (key, got)
        # The history reads the same way.
        for session, key in ((b, 32), (a, 34)):
            rows = session.history(1, e_chatid(22, PRIVATE) + e_u32(21, 50))
            held = [dict(entries(p[3][80:])) for p in rows if p[0] == CHAT_MESSAGE and body_u64(p[3], 56) == stamp]
            assert [h.get(key) for h in held] == ["the quoted"], (key, held)
    finally:
        a2.close()


def test_edits_deletes_and_transactions_change_the_stored_message(pair):
    a, b = pair
    a.open_private(1002)
    stamp = a.say(PRIVATE, "draft")
    assert a.say(PRIVATE, "final", stamp=stamp) == stamp
    edit = b.wait(CHAT_MESSAGE)
    edit = b.wait(CHAT_MESSAGE) if dict(entries(edit[3][80:])).get(15) == "draft" else edit
    assert body_u64(edit[3], 56) == stamp and body_u64(edit[3], 64) > stamp
    # A transaction applies its first record only.
    first = e_str(15, "by transaction") + struct.pack("<I", 0) + e_str(15, "second record")
    reply = a.request(TRANSACTION, message_body(PRIVATE, stamp), first, flags=0x40000)[-1]
    assert reply[0] == OK and dict(entries(reply[3]))[11] == stamp
    rows = a.history(1, e_chatid(22, PRIVATE) + e_u32(21, 50))
    texts = [dict(entries(p[3][80:])).get(15) for p in rows if p[0] == CHAT_MESSAGE]
    assert "by transaction" in texts and "second record" not in texts and "draft" not in texts
    a.request(CHAT_MESSAGE, message_body(PRIVATE, stamp), e_str(15, ""))
    rows = a.history(1, e_chatid(22, PRIVATE) + e_u32(21, 50))
    assert stamp not in [body_u64(p[3], 56) for p in rows if p[0] == CHAT_MESSAGE]


def test_only_the_writer_edits_or_deletes_a_message(pair):
    a, b = pair
    a.open_private(1002)
    stamp = a.say(PRIVATE, "mine")
    b.wait(CHAT_MESSAGE)
    for ents, flags, kind in ((e_str(15, "changed by b"), 0, CHAT_MESSAGE), (e_str(15, ""), 0, CHAT_MESSAGE),
                              (e_str(15, ""), 0x40000, TRANSACTION)):
        reply = b.request(kind, message_body(PRIVATE, stamp), ents, flags=flags)[-1]
        assert reply[0] == ERROR and dict(entries(reply[3])).get(1) == 5, reply
    rows = a.history(1, e_chatid(22, PRIVATE) + e_u32(21, 50))
    held = [dict(entries(p[3][80:])).get(15) for p in rows if p[0] == CHAT_MESSAGE and body_u64(p[3], 56) == stamp]
    assert held == ["mine"]
    # The writer still deletes it; b hears the deletion.
    assert a.request(CHAT_MESSAGE, message_body(PRIVATE, stamp), e_str(15, ""))[-1][0] == OK
    gone = b.wait(CHAT_MESSAGE)
    assert body_u64(gone[3], 56) == stamp and entries(gone[3][80:]) == []


def test_history_kinds(pair):
    a, b = pair
    a.open_private(1002)
    stamps = [a.say(PRIVATE, f"m{i}") for i in range(5)]
    # Kind 1: the newest page before "from", oldest first, with the count and the next stamp.
    replies = a.history(1, e_chatid(22, PRIVATE) + e_u64(19, stamps[4]) + e_u32(21, 2))
    msgs = [p for p in replies if p[0] == CHAT_MESSAGE]
    assert [body_u64(p[3], 56) for p in msgs] == stamps[2:4]
    assert all(p[1] & 0x9 == 0x9 for p in msgs)
    final = dict(entries(replies[-1][3]))
    assert final == {1: 2, 11: stamps[2]} and replies[-1][1] & 0x3 == 0x3
    # Newer than "from".
    replies = a.history(1, e_chatid(22, PRIVATE) + e_u64(19, stamps[2]) + e_u32(21, 10) + struct.pack("<Ii", 4 << 24 | 41, 1))
    assert [body_u64(p[3], 56) for p in replies if p[0] == CHAT_MESSAGE][:2] == stamps[3:5]
    # Kind 6: search.
    replies = a.history(6, e_chatid(22, PRIVATE) + e_str(15, "m3") + e_u32(21, 10))
    assert [dict(entries(p[3][80:]))[15] for p in replies if p[0] == CHAT_MESSAGE] == ["m3"]
    assert dict(entries(replies[-1][3]))[1] == 1
    # Kind 2: the chats with their last activity, then a marker, then the count and the next page.
    replies = a.history(2, e_u32(21, 50))
    items = entries(replies[-1][3])
    assert items[:5] == [(11, items[0][1]), (22, PRIVATE), (25, items[2][1]), (51, 0), (0, None)]
    assert items[0][1] >= stamps[4]
    tail = items[items.index((0, None), 4) + 1:]
    assert tail[0] == (0, None) and dict(tail[1:])[1] >= 1
    # Kind 4: the flush time.
    assert dict(entries(a.history(4, b"")[-1][3]))[11] >= stamps[4]
    # Kind 3: everything after "from" on the channel, as replays.
    replies = a.history(3, e_u64(19, stamps[3]))
    assert stamps[4] in [body_u64(p[3], 56) for p in replies if p[0] == CHAT_MESSAGE]
    # Kind 5: the chat leaves the user's recent list; the answer names it.
    dropped = a.history(5, e_chatid(22, PRIVATE) + e_u64(20, 0))[-1]
    assert dropped[0] == OK and entries(dropped[3]) == [(22, PRIVATE)]
    assert (22, PRIVATE) not in entries(a.history(2, e_u32(21, 50))[-1][3])
    assert b.history(1, e_chatid(22, (5, 6)) + e_u32(21, 1))[-1][0] == ERROR
    # Kind 1 of the caller's private chat with an account neither has opened: made, and an empty page; one
    # with no such account stays unknown.
    fresh = a.history(1, e_chatid(22, (1001, 1003)) + e_u32(21, 10))
    assert [p[0] for p in fresh] == [OK] and dict(entries(fresh[-1][3])) == {1: 0, 11: 0}
    assert a.history(1, e_chatid(22, (1001, 99999)) + e_u32(21, 10))[-1][0] == ERROR


def test_read_marks_are_stored_and_relayed_notices_only_relayed(service, pair):
    a, b = pair
    b2 = Session(service, SECOND_LOGIN)
    try:
        a.open_private(1002)
        stamp = a.say(PRIVATE, "read me")
        b.sock.sendall(pkt(MRS, struct.pack("<QQIIQQQQ", *PRIVATE, 1, 0, 0, 0, stamp, 0)))
        # Every connection of both hears the mark, the reader's own too: its
        # client holds later marks until the server has this one.
        for who in (a, b, b2):
            mark = who.wait(MRS)
            assert body_chat(mark[3]) == PRIVATE and body_u64(mark[3], 40) == 1002 and body_u64(mark[3], 56) == stamp
            # The second mark (what the receipts are placed by) is the same stamp.
            assert body_u64(mark[3], 64) == stamp
    finally:
        b2.close()
    wait_for(lambda: [1002, stamp, stamp] in next(c["members"] for c in chat_state(service)["chats"]
                                               if c["chat"] == ["3E9", "3EA"]), "mark stored")
    before = next(c["messages"] for c in chat_state(service)["chats"] if c["chat"] == ["3E9", "3EA"])
    a.sock.sendall(pkt(NOTIFY, message_body(PRIVATE, value=7), e_str(15, '{"type":"typing"}'), flags=0x80000))
    notice = b.wait(NOTIFY)
    assert notice[1] & 0x80000 and body_u64(notice[3], 48) == 1001 and body_u64(notice[3], 40) == 7
    assert dict(entries(notice[3][80:]))[15] == '{"type":"typing"}'
    assert next(c["messages"] for c in chat_state(service)["chats"] if c["chat"] == ["3E9", "3EA"]) == before


def member_table(users):
    return struct.pack("<I", 2 << 24 | 75) + struct.pack("<I", 24 * len(users)) + b"".join(
        struct.pack("<QIIQ", u, 0, 0, 0) for u in users)


def test_rooms_start_load_and_change_with_rising_versions(service, pair):
    a, b = pair
    reply = a.request(ROOM_LAUNCH, bytes(16) + struct.pack("<IIQQQ", 0xFFFFFFFF, 0, 0, 0, 0),
                      e_str(3, "Plans") + member_table([1002]))[-1]
    assert reply[0] == OK
    room = dict(entries(reply[3]))[22]
    assert room[0] >> 60 != 0
    pushes = [a.wait(ROOM_LAUNCH), b.wait(ROOM_LAUNCH)]
    versions = [body_u64(pushes[0][3], 40)]
    ents = dict(entries(pushes[1][3][48:]))
    assert ents[3] == "Plans" and entries(pushes[1][3][48:])[-1] == (30, 0)
    assert sorted(struct.unpack_from("<Q", ents[50], i)[0] for i in range(0, len(ents[50]), 24)) == [1001, 1002]
    rid = struct.pack("<QQIIQIIQQQIIQ", *room, 1, 0, 1003, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0)
    assert a.request(ROOM_JOIN, rid)[-1][0] == OK
    join = b.wait(ROOM_JOIN)
    versions.append(body_u64(join[3], 72))
    assert body_u64(join[3], 40) == 1003 and body_u64(join[3], 56) == 1001
    assert a.request(ROOM_UPDATE, struct.pack("<QQIIQQQ", *room, 1, 0, 0, 0, 0), e_str(14, "New plans"))[-1][0] == OK
    update = b.wait(ROOM_UPDATE)
    versions.append(body_u64(update[3], 48))
    assert dict(entries(update[3][48:]))[14] == "New plans" and body_u64(update[3], 40) == 1001
    assert a.request(ROOM_KICK, struct.pack("<QQIIQIIQQQ", *room, 1, 0, 1003, 0xFFFFFFFF, 0, 0, 0, 0))[-1][0] == OK
    versions.append(body_u64(b.wait(ROOM_KICK)[3], 72))
    assert b.request(ROOM_LEAVE, struct.pack("<QQIIQQQ", *room, 1, 0, 0, 0, 0))[-1][0] == OK
    leave = a.wait(ROOM_LEAVE)
    versions.append(body_u64(leave[3], 56))
    assert body_u64(leave[3], 40) == 1002
    assert versions == sorted(versions) and len(set(versions)) == len(versions)
    # A load: the room's push, then the final Ok.
    replies = a.request(ROOM_LAUNCH, struct.pack("<QQIIQQQ", *room, 0xFFFFFFFF, 0, 0, 0, 0))
    assert replies[-1][0] == OK
    launch = a.wait(ROOM_LAUNCH)
    assert body_u64(launch[3], 40) == versions[-1]
    # The room's history replays the events for a sync.
    events = [p[0] for p in a.history(3, e_chatid(22, room) + e_u64(19, versions[0]))]
    assert events == [ROOM_JOIN, ROOM_KICK, ROOM_LEAVE, OK]
    assert b.request(ROOM_LAUNCH, struct.pack("<QQIIQQQ", *room, 0xFFFFFFFF, 0, 0, 0, 0))[-1][0] == ERROR


def body_u32(body, offset):
    return struct.unpack_from("<I", body, offset - 16)[0]


def tell_presence(session, text):
    """Sends the session's status; the location the others are told (offset 28) is its connection's number."""
    status = struct.pack("<QIIIII", 0, 0, 0, 50, 3, 0) + bytes(8)
    session.sock.sendall(pkt(CLIENT_STATUS, status, e_str(3, "") + e_str(2, text)))


def test_presence_reaches_the_others_and_a_connection_end_sends_client_off_for_its_location(service, pair):
    a, b = pair
    tell_presence(b, "lunch")
    got = a.wait(CLIENT_STATUS)
    assert body_u64(got[3], 16) == 1002 and dict(entries(got[3][28:]))[2] == "lunch"
    location = body_u32(got[3], 28)
    b_conn = [c for c in chat_state(service)["connections"] if c["user_id"] == 1002 and c["connected"]][-1]
    assert location == b_conn["connection"]
    # A connection logged in later is told the presence already given.
    late = Session(service)
    try:
        told = late.wait(CLIENT_STATUS)
        assert body_u64(told[3], 16) == 1002 and body_u32(told[3], 28) == location
    finally:
        late.close()
    # Each way a session ends tells the others that location went offline: the fixed 16-byte body with the
    # user at 16 and the location at 28, where the status named it.
    ends = [("drop", lambda s, number: admin(service, "drop", connection=number)),
            ("Bye", lambda s, number: s.sock.sendall(pkt(8))),
            ("socket closed", lambda s, number: s.close())]
    for how, end in ends:
        second = Session(service, SECOND_LOGIN)
        tell_presence(second, how)
        status = a.until(lambda p: p[0] == CLIENT_STATUS and dict(entries(p[3][28:])).get(2) == how)[-1]
        end(second, body_u32(status[3], 28))
        off = a.until(lambda p: p[0] == CLIENT_OFF)[-1]
        assert len(off[3]) == 16, how
        assert (body_u64(off[3], 16), body_u32(off[3], 28)) == (1002, body_u32(status[3], 28)), how
        second.close()
    admin(service, "drop", connection=location)
    off = a.until(lambda p: p[0] == CLIENT_OFF)[-1]
    assert (body_u64(off[3], 16), body_u32(off[3], 28)) == (1002, location)


def test_a_connection_silent_past_its_timeout_is_closed_and_its_presence_ends(tmp_path):
    # The timeout the service was given is told at login (key 29); a session that pings stays.
    svc = Service(tmp_path / "state", ["--chat-connection-timeout", "2"])
    try:
        a, b = Session(svc), Session(svc, SECOND_LOGIN)
        assert dict(entries(b.login[-2][3]))[29] == 2
        silent_since = time.monotonic()  # at most: b's last packet follows
        tell_presence(b, "here")
        location = body_u32(a.wait(CLIENT_STATUS)[3], 28)
        while True:
            assert time.monotonic() - silent_since < 30, "the silent connection stays"
            a.sock.sendall(pkt(PING_TYPE, struct.pack("<QI", 0, 1) + bytes(20)))
            got = a.until(lambda p: p[0] in (PING_TYPE, CLIENT_OFF))[-1]
            if got[0] == CLIENT_OFF:
                break
            time.sleep(0.2)
        assert time.monotonic() - silent_since >= 2
        assert (body_u64(got[3], 16), body_u32(got[3], 28)) == (1002, location)
        assert b.closed()
        closed = chat_state(svc)["closed"]
        assert [c["reason"] for c in closed if c["connection"] == location] == [
            "silent for longer than its connection timeout"]
        assert not [c for c in closed if c["user_id"] == 1001], "the pinging session stays"
        a.close()
    finally:
        assert svc.stop() == 0


def test_token_logins(service):
    token = service.token()
    s = Session(service, token=token)
    assert [p[0] for p in s.login] == [OK, 10, OK, 36]
    s.close()
    for action, code in (("expire", 6), ("revoke", 10)):
        token = service.token()
        assert service.web.post("/_admin/tokens", json_body={"action": action, "access_token": token}).status == 200
        s = Session(service, token=token)
        assert s.login[-1][0] == ERROR and dict(entries(s.login[-1][3]))[1] == code
        s.close()


def test_admin_says_as_an_account_and_a_malformed_packet_writes_nothing(service, pair):
    a, b = pair
    said = admin(service, "say", **{"from": 1002, "to": 1001, "text": "from admin"})
    got = a.wait(CHAT_MESSAGE)
    assert body_u64(got[3], 56) == said["stamp"] and body_u64(got[3], 48) == 1002
    assert b.wait(CHAT_MESSAGE)[3][40:48] == got[3][40:48]
    # A meta text goes with the message as its key-16 entry.
    meta = '{"type":"attachment","atype":"file","sid":"s1","name":"a.zip"}'
    admin(service, "say", **{"from": 1002, "to": 1001, "text": "a.zip", "meta": meta})
    assert meta.encode() in a.wait(CHAT_MESSAGE)[3]
    b.wait(CHAT_MESSAGE)
    assert service.web.post("/_admin/chat/say", json_body={"from": 1002, "to": 1001, "text": "x",
                                                           "meta": 5}).status == 400
    before = chat_state(service)["chats"]
    # A message whose entry runs past its end closes the connection and is not stored.
    a.sock.sendall(pkt(CHAT_MESSAGE, message_body(PRIVATE), b"\1\0\0\x0f\x09ab"))
    assert a.closed()
    assert chat_state(service)["chats"] == before


def test_every_acknowledged_message_survives_a_kill(tmp_path):
    state = tmp_path / "state"
    svc = Service(state)
    stamps = []
    try:
        a = Session(svc)
        a.open_private(1002)
        stamps = [a.say(PRIVATE, f"kept {i}") for i in range(20)]
        svc.proc.send_signal(signal.SIGKILL)
        svc.proc.wait(timeout=30)
    finally:
        svc.stop()
    db = sqlite3.connect(state / "chat.sqlite")
    assert [r[0] for r in db.execute("SELECT stamp FROM messages ORDER BY stamp")] == stamps
    db.close()
    svc = Service(state)
    try:
        a = Session(svc)
        replies = a.history(1, e_chatid(22, PRIVATE) + e_u32(21, 100))
        assert [body_u64(p[3], 56) for p in replies if p[0] == CHAT_MESSAGE] == stamps
        assert a.say(PRIVATE, "after") > stamps[-1]
        a.close()
    finally:
        assert svc.stop() == 0


def test_a_notice_to_the_own_user_reaches_only_the_senders_other_connections(service, pair):
    a, b = pair
    a2 = Session(service)
    try:
        a.open_private(1002)
        a.sock.sendall(pkt(NOTIFY, message_body(PRIVATE, value=1001), e_str(15, '{"type":"transfer_call"}'),
                           flags=0x80000))
        notice = a2.wait(NOTIFY)
        assert notice[1] & 0x80000 and body_u64(notice[3], 48) == 1001 and body_u64(notice[3], 40) == 1001
        # The peer gets the next notice to the whole chat but never the one to the own user.
        a.sock.sendall(pkt(NOTIFY, message_body(PRIVATE, value=0), e_str(15, '{"type":"typing"}')))
        assert dict(entries(b.wait(NOTIFY)[3][80:]))[15] == '{"type":"typing"}'
        assert not any(p[0] == NOTIFY for p in b.pending)
    finally:
        a2.close()


def test_a_blocked_private_chat_refuses_the_open_until_unblocked(service, pair):
    a, b = pair
    admin(service, "block", user=1002, peer=1001)
    reply = a.request(PCHAT, struct.pack("<QQQQQQ", 1002, 0, 0, 0, 0, 0))[-1]
    assert reply[0] == ERROR and dict(entries(reply[3]))[1] == 8
    assert dict(entries(reply[3]))[2] == "Private chat blocked"
    b.open_private(1001)  # the blocker still opens it
    admin(service, "unblock", user=1002, peer=1001)
    a.open_private(1002)


def test_the_admin_account_quotes_previews_edits_deletes_reads_and_types(service, pair):
    a, b = pair
    said = admin(service, "say", **{"from": 1002, "to": 1001, "text": "first"})
    first = said["stamp"]
    assert body_u64(a.wait(CHAT_MESSAGE)[3], 56) == first
    b.wait(CHAT_MESSAGE)

    # A quote carries the quoted message's stamp, author and text; app meta rides on key 64.
    preview = '{"urls":[{"url":"http://127.0.0.1/og/site-image","title":"Site"}]}'
    re = admin(service, "say", **{"from": 1002, "to": 1001, "text": "re", "quote": first, "app_meta": preview})
    items = dict(entries(a.wait(CHAT_MESSAGE)[3][80:]))
    assert '"type":"quote"' in items[16] and f'"sentTS":"{first}"' in items[16] and '"fromUID":"1002"' in items[16]
    assert items[32] == "first" and items[15] == "re" and items[64] == preview
    b.wait(CHAT_MESSAGE)

    # An edit keeps the stamp and gives an edit time; a delete relays no entries and removes it.
    admin(service, "say", **{"from": 1002, "to": 1001, "text": "changed", "edit": first})
    edited = a.wait(CHAT_MESSAGE)[3]
    assert body_u64(edited, 56) == first and body_u64(edited, 64) != 0
    assert dict(entries(edited[80:]))[15] == "changed"
    held = next(c for c in chat_state(service)["chats"] if c["chat"] == ["3E9", "3EA"])
    assert held["newest"] == {"stamp": str(re["stamp"]), "sender": 1002, "text": "re", "edited": False}
    count = held["messages"]
    admin(service, "say", **{"from": 1002, "to": 1001, "delete": first})
    assert a.wait(CHAT_MESSAGE)[3][80:] == b""
    assert next(c["messages"] for c in chat_state(service)["chats"] if c["chat"] == ["3E9", "3EA"]) == count - 1

    # Its read mark reaches the others; its typing only the others.
    own = a.say(PRIVATE, "read me")
    admin(service, "say", **{"from": 1002, "to": 1001, "read": own})
    mark = a.wait(MRS)
    assert body_u64(mark[3], 40) == 1002 and body_u64(mark[3], 56) == own
    admin(service, "say", **{"from": 1002, "to": 1001, "typing": 5})
    assert dict(entries(a.wait(NOTIFY)[3][80:]))[15] == '{"type":"typing","timeout":5}'

    # Only its own messages, only stamps of the chat.
    for bad in ({"edit": own}, {"delete": own}, {"quote": 12345}, {"typing": -1}, {"read": "x"}):
        assert service.web.post("/_admin/chat/say", json_body={"from": 1002, "to": 1001, "text": "x",
                                                               **bad}).status == 400, bad


def test_a_seeded_private_chat_holds_its_messages_over_the_days_asked(service, pair):
    a, _ = pair

    def stored():
        return next((c["messages"] for c in chat_state(service)["chats"] if c["chat"] == ["3E9", "3EB"]), 0)

    before = stored()
    seeded = admin(service, "seed", **{"from": 1001, "to": 1003})
    assert seeded["count"] == 10000 and stored() == before + 10000
    now = int(time.time())
    assert now - 5 * 86400 - 5 <= seeded["first"] >> 32 < seeded["last"] >> 32 <= now
    # The page before the newest seeded message's successor: oldest first, the accounts in turn.
    chat = (0x3E9, 0x3EB)
    a.open_private(1003)
    replies = a.history(1, e_chatid(22, chat) + e_u64(19, seeded["last"] + 1) + e_u32(21, 4))
    msgs = [p for p in replies if p[0] == CHAT_MESSAGE]
    assert [dict(entries(p[3][80:]))[15] for p in msgs] == [f"Message {i}" for i in range(9997, 10001)]
    assert [body_u64(p[3], 48) for p in msgs] == [1001, 1003, 1001, 1003]
    for bad in ({"count": 0}, {"days": 0}, {"count": True}, {"to": 1001}):
        assert service.web.post("/_admin/chat/seed", json_body={"from": 1001, "to": 1003, **bad}).status == 400, bad


def test_search_pages_by_from_filters_by_scope_and_spans_the_callers_chats(service, pair):
    a, b = pair
    a.open_private(1002)
    attachment = '{"type":"attachment","atype":"file","sid":"s1","name":"Report.pdf"}'
    said = [("plan one", None), ("see https://example.test/plan", None), ("the plan", attachment),
            ("plan two", None), ("unrelated", None), ("plan three", None)]
    stamps = [admin(service, "say", **{"from": 1002, "to": 1001, "text": t, **({"meta": m} if m else {})})["stamp"]
              for t, m in said]
    other = admin(service, "say", **{"from": 1003, "to": 1001, "text": "plan elsewhere"})["stamp"]

    def search(chat, text, scope="", start=0, count=10):
        ents = e_chatid(22, chat) + e_str(15, text) + (e_str(16, scope) if scope else b"")
        replies = a.history(6, ents + (e_u64(19, start) if start else b"") + e_u32(21, count))
        return [body_u64(p[3], 56) for p in replies if p[0] == CHAT_MESSAGE], dict(entries(replies[-1][3]))

    cases = [
        # chat, text, scope, from, count: the stamps sent (oldest first) and the Ok's next "from"
        (PRIVATE, "PLAN", "", 0, 2, stamps[3:6:2], stamps[3]),
        (PRIVATE, "plan", "", stamps[3], 10, stamps[0:3], stamps[0]),
        (PRIVATE, "plan", "message", 0, 10, [stamps[0], stamps[1], stamps[3], stamps[5]], stamps[0]),
        (PRIVATE, "report", "file", 0, 10, [stamps[2]], stamps[2]),
        (PRIVATE, "plan", "url", 0, 10, [stamps[1]], stamps[1]),
        (PRIVATE, "nowhere", "", 0, 10, [], 0),
        ((0, 0), "plan", "", 0, 3, [stamps[3], stamps[5], other], stamps[3]),
    ]
    for chat, text, scope, start, count, sent, following in cases:
        got, ok = search(chat, text, scope, start, count)
        assert got == sent, (text, scope, start)
        assert ok == {1: len(sent), 11: following}, (text, scope, start)
    # Another account's chats are not searched.
    replies = b.history(6, e_chatid(22, (0, 0)) + e_str(15, "elsewhere") + e_u32(21, 10))
    assert [p for p in replies if p[0] == CHAT_MESSAGE] == [] and dict(entries(replies[-1][3]))[1] == 0


def test_the_admin_account_sends_a_stored_file(service, pair):
    a, b = pair
    said = admin(service, "say", **{"from": 1002, "to": 1001, "text": "", "file": {"name": "big.bin", "size": 70000}})
    items = dict(entries(a.wait(CHAT_MESSAGE)[3][80:]))
    meta = json.loads(items[16])
    assert meta == {"type": "attachment", "atype": "file", "name": "big.bin", "size": 70000, "sid": said["file"],
                    "status": "ready"}
    b.wait(CHAT_MESSAGE)
    # The file is in the storage under that id, its bytes a repeating pattern.
    stored = service.storage.get(f"/files/{said['file']}/data", headers={"Authorization": "Basic " + base64.b64encode(
        b"storage-local:storage-local-secret").decode()})
    assert stored.status == 200 and len(stored.body) == 70000 and stored.body[:3] == b"\0\1\2" \
        and stored.body[256:259] == b"\0\1\2"
    for bad in ({"name": "a/b", "size": 10}, {"name": "", "size": 10}, {"name": "x", "size": 0},
                {"name": "x", "size": (64 << 20) + 1}, {"name": "x", "size": True}, "x"):
        assert service.web.post("/_admin/chat/say", json_body={"from": 1002, "to": 1001, "file": bad}).status == 400, bad


def reaction(stamp, code):
    return e_str(15, '{"type":"msg_emoji", "msg_ts": %d, "code":%d}' % (stamp, code))


def test_reactions_are_kept_with_their_message_and_heard_after_its_history_even_after_a_restart(tmp_path):
    state = tmp_path / "state"
    svc = Service(state)
    try:
        a, b = Session(svc), Session(svc, SECOND_LOGIN)
        a.open_private(1002)
        kept, changed, deleted, plain = (a.say(PRIVATE, t) for t in ("kept", "changed", "deleted", "plain"))
        notices = [
            # sender, text
            (b, reaction(kept, 0x1F44D)),
            (a, reaction(kept, 0x2764)),
            (b, reaction(changed, 0x1F44D)),
            (b, reaction(changed, 0x1F602)),   # a second reaction replaces the first
            (a, reaction(changed, 0x2764)),
            (a, reaction(changed, 0)),         # code 0 takes it back
            (b, reaction(deleted, 0x1F44D)),
            (b, reaction(0x7777 << 32, 0x1F44D)),  # no such message
            (b, e_str(15, '{"type":"msg_emoji", "msg_ts": "x"')),  # not JSON: relayed, not kept
            (b, e_str(15, '{"type":"typing", "msg_ts": %d, "code":1}' % plain)),
        ]
        for who, text in notices:
            who.sock.sendall(pkt(NOTIFY, message_body(PRIVATE), text, flags=0x80000))
            peer = b if who is a else a
            assert dict(entries(peer.wait(NOTIFY)[3][80:]))[15] == dict(entries(text))[15]
        # A notice to the own user's other connections is no reaction to the chat.
        a.sock.sendall(pkt(NOTIFY, message_body(PRIVATE, value=1001), reaction(plain, 0x2764), flags=0x80000))
        a.request(CHAT_MESSAGE, message_body(PRIVATE, deleted), b"")
        a.close()
        b.close()
    finally:
        assert svc.stop() == 0
    svc = Service(state)
    try:
        for login in (None, SECOND_LOGIN):
            c = Session(svc, login) if login else Session(svc)
            replies = c.history(1, e_chatid(22, PRIVATE) + e_u32(21, 100))
            assert [body_u64(p[3], 56) for p in replies if p[0] == CHAT_MESSAGE] == [kept, changed, plain]
            # After the history's answer, each kept reaction as the live notice its member sent.
            heard = []
            while len(heard) < 3:
                p = c.wait(NOTIFY)
                assert p[1] & 0x80000 and not p[1] & 0xB and p[2] == 0 and body_chat(p[3]) == PRIVATE
                heard.append((body_u64(p[3], 48), json.loads(dict(entries(p[3][80:]))[15])))
            assert heard == [(1002, {"type": "msg_emoji", "msg_ts": kept, "code": 0x1F44D}),
                             (1001, {"type": "msg_emoji", "msg_ts": kept, "code": 0x2764}),
                             (1002, {"type": "msg_emoji", "msg_ts": changed, "code": 0x1F602})]
            c.history(4, b"")
            assert not any(p[0] == NOTIFY for p in c.pending)
            c.close()
    finally:
        assert svc.stop() == 0
