"""The chat server's user data: the favourites list (key 1) pushed after a login whose table holds another
version, versioned saves with "version expired" for stale ones, the push to the account's other connections,
and the admin routes that set a list and list the saves."""

import struct

from support.chat import ERROR, OK, Session, admin, entries

USER_DATA = 27
ROOM_A = (0x1000000000000001, 0xA)
ROOM_B = (0x1000000000000001, 0xB)


def ids(*chats):
    return b"".join(struct.pack("<QQ", *c) for c in chats)


def save(session, version, payload, key=1):
    return session.request(USER_DATA, struct.pack("<IIQQ", 0, key, version, 0), payload)


def pushed(packet):
    """(key, version, payload) of a UserData push."""
    kind, _, _, data = packet
    assert kind == USER_DATA
    _, key, version, _ = struct.unpack_from("<IIQQ", data)
    return key, version, data[24:]


def test_a_login_with_another_version_gets_the_stored_list(fresh_service):
    admin(fresh_service, "userdata", user=1001, version=4, ids=[["1000000000000001", "B"], ["1000000000000001", "A"]])
    stale = Session(fresh_service, user_data=[(1, 0)])
    assert pushed(stale.wait(USER_DATA)) == (1, 4, ids(ROOM_A, ROOM_B)), "sorted by high, then low"
    current = Session(fresh_service, user_data=[(1, 4)])
    replies = save(current, 4, ids(ROOM_A))
    assert replies[-1][0] == OK
    assert not [p for p in current.pending if p[0] == USER_DATA], "the same version: nothing pushed"


def test_saves_rise_by_one_and_reach_the_other_connections(fresh_service):
    first = Session(fresh_service, user_data=[(1, 0)])
    second = Session(fresh_service, user_data=[(1, 0)])
    replies = save(first, 0, ids(ROOM_A))
    assert replies[-1][0] == OK and dict(entries(replies[-1][3]))[11] == 1
    assert pushed(second.wait(USER_DATA)) == (1, 1, ids(ROOM_A))
    replies = save(first, 1, b"")
    assert dict(entries(replies[-1][3]))[11] == 2, "an empty list is a list"
    assert pushed(second.wait(USER_DATA)) == (1, 2, b"")
    saves = admin_saves(fresh_service)
    assert [(s["version"], s["ids"], s["answer"]) for s in saves] == [(0, ["1000000000000001:A"], 1), (1, [], 2)]


def test_a_stale_save_gets_version_expired_then_the_current_list(fresh_service):
    admin(fresh_service, "userdata", user=1001, version=7, ids=[["1000000000000001", "B"]])
    s = Session(fresh_service, user_data=[(1, 7)])
    replies = save(s, 3, ids(ROOM_A))
    assert replies[-1][0] == ERROR
    assert dict(entries(replies[-1][3])) == {1: 11, 2: "version expired"}
    assert pushed(s.wait(USER_DATA)) == (1, 7, ids(ROOM_B))
    assert save(s, 7, ids(ROOM_A, ROOM_B))[-1][0] == OK
    assert [x["answer"] for x in admin_saves(fresh_service)] == ["version expired", 8]


def test_a_favourites_list_of_partial_ids_is_refused_and_changes_nothing(fresh_service):
    s = Session(fresh_service, user_data=[(1, 0)])
    replies = save(s, 0, ids(ROOM_A) + b"\x01\x02")
    assert replies[-1][0] == ERROR and dict(entries(replies[-1][3]))[1] == 3
    assert save(s, 0, b"")[-1][0] == OK, "the version did not move"


def admin_saves(service):
    r = service.web.get("/_admin/chat/saves")
    assert r.status == 200, r.body
    return r.json()["saves"]
