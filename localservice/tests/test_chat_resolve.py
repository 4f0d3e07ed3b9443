"""The chat server's resolve request: one final Ok with a record per asked id it knows, checked against hex,
and the admin route that generates users and rooms."""

import struct

from support.chat import MRS, OK, PRIVATE, SECOND_LOGIN, Session, admin, chat_state, e_u32, e_u64, entries, pkt
from support.service import Service

RESOLVE = 26
ROOM = (0x1000000000000000, 1)


def u64e(key, value):
    return struct.pack("<IQ", 5 << 24 | key, value)


def chate(key, chat):
    return struct.pack("<IQQ", 6 << 24 | key, *chat)


def text(key, value):
    raw = value.encode()
    return struct.pack("<IB", 1 << 24 | key, len(raw)) + raw


END = b"\0\0\0\0"


def test_resolve_answers_known_users_and_member_chats_and_leaves_out_the_rest(fresh_service):
    generated = admin(fresh_service, "generate", users=3, chats=2, members=3, owner=1001)
    assert generated == {"users": 3, "chats": 2}
    s = Session(fresh_service)
    asked = (u64e(0x41, 500001) + END + u64e(0x41, 999) + END + chate(0x16, ROOM) + END
             + chate(0x16, (0x1000000000000000, 99)) + END)
    replies = s.request(RESOLVE, bytes(32), asked)
    assert len(replies) == 1
    kind, flags, _, data = replies[0]
    assert kind == OK and flags & 0x3 == 0x3

    user = (u64e(0x41, 500001) + text(3, "First1 Last1") + text(8, "First1") + text(9, "Last1")
            + text(10, "gen1@example.test") + text(0x43, "{}") + END)
    members = b"".join(struct.pack("<QQQ", uid, 0, 0) for uid in (1001, 500000, 500001))
    room = chate(0x16, ROOM) + u64e(0x0D, 1)
    assert data.startswith(user), data.hex()
    rest = data[len(user):]
    assert rest.startswith(room), rest.hex()
    after_la = rest[len(room) + 12:]  # the last activity (key 0x0B) is the room's creation stamp
    assert rest[len(room):len(room) + 4] == struct.pack("<I", 5 << 24 | 0x0B)
    tail = text(0x0E, "Room 1") + struct.pack("<IB", 1 << 24 | 0x32, len(members)) + members
    tail += u64e(0x18, 0) + u64e(0x33, 0)  # the asking user's read state: nothing read yet
    tail += struct.pack("<II", 3 << 24 | 0x4F, 0)  # the asking user's flags of the chat
    tail += struct.pack("<I", 0x1E) + END + END  # the empty guest list, then the record's end
    assert after_la.hex() == tail.hex()
    s.close()


def test_a_private_chat_with_another_account_resolves_before_either_opened_it(fresh_service):
    admin(fresh_service, "generate", users=2, chats=0, members=0, owner=1001)
    s = Session(fresh_service)
    cases = [
        ((1001, 500001), True),   # with a roster account
        ((1001, 1002), True),     # with another login account
        ((1001, 999), False),     # nobody of that id
        ((1002, 500001), False),  # two others' chat
        ((1001, 1001), False),    # with oneself
    ]
    for chat, known in cases:
        replies = s.request(RESOLVE, bytes(32), chate(0x16, chat) + END)
        kind, _, _, data = replies[-1]
        assert kind == OK
        assert data.startswith(chate(0x16, chat)) == known, (chat, data.hex())
    # Made once, with both as members.
    held = [c for c in chat_state(fresh_service)["chats"] if c["chat"] == ["3E9", "7A121"]]
    assert len(held) == 1 and sorted(m[0] for m in held[0]["members"]) == [1001, 500001]
    s.close()


def test_a_chat_record_carries_the_askers_read_mark_across_a_restart(tmp_path):
    state = tmp_path / "state"
    svc = Service(state)
    try:
        a, b = Session(svc), Session(svc, SECOND_LOGIN)
        a.open_private(1002)
        stamp = b.say(PRIVATE, "read me")
        a.sock.sendall(pkt(MRS, struct.pack("<QQIIQQQQ", *PRIVATE, 1, 0, 0, 0, stamp, 0)))
        b.wait(MRS)
        a.close()
        b.close()
    finally:
        assert svc.stop() == 0
    svc = Service(state)
    try:
        a = Session(svc)
        kind, _, _, data = a.request(RESOLVE, bytes(32), chate(0x16, PRIVATE) + END)[-1]
        assert kind == OK and u64e(0x18, stamp) + u64e(0x33, stamp) in data, data.hex()
        a.close()
    finally:
        assert svc.stop() == 0


def test_generate_refuses_bad_counts_and_unknown_owners(fresh_service):
    for body in ({"users": -1, "owner": 1001}, {"users": 1, "chats": 1, "members": 3, "owner": 1001},
                 {"users": 1, "owner": 4242}, {"users": True, "owner": 1001}):
        r = fresh_service.web.post("/_admin/chat/generate", json_body=body)
        assert r.status == 400, (body, r.body)


def test_generated_rooms_are_paged_through_the_recent_chats_newest_first(fresh_service):
    # Pages of 30 by last activity: rooms made in one step each have an activity of their own, so
    # that every page starts where the one before ended and none is skipped or given twice.
    admin(fresh_service, "generate", users=3, chats=75, members=2, owner=1001)
    s = Session(fresh_service)
    seen, start = [], 0
    for _ in range(4):
        ents = e_u32(21, 30) + (e_u64(19, start) if start else b"")
        items = entries(s.history(2, ents)[-1][3])
        marker = next(i for i in range(len(items) - 1) if items[i] == (0, None) and items[i + 1] == (0, None))
        seen += [v for k, v in items[:marker] if k == 22]
        start = dict(items[marker + 2:])[11]
        if not start:
            break
    rooms = [low for high, low in seen if high == 0x1000000000000000]
    assert rooms == list(range(75, 0, -1)), rooms
    s.close()
