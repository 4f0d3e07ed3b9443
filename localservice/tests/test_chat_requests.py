"""The chat server's roster, group-information, contacts and look-up answers, its PhoneCall push and the faults
a test arms for resolve and roster requests, checked against hex."""

import struct

from support.chat import ERROR, OK, Session, admin, chat_state, pkt

OBJECT_INFO, CONTACT_CMD, LOOKUP, RESOLVE, ROSTER_ITEMS, PHONE_CALL = 36, 38, 35, 26, 10, 40
ME = 1001


def u64e(key, value):
    return struct.pack("<IQ", 5 << 24 | key, value)


def u32e(key, value):
    return struct.pack("<II", 3 << 24 | key, value)


def text(key, value):
    raw = value.encode()
    return struct.pack("<IB", 1 << 24 | key, len(raw)) + raw


def group(key):
    return struct.pack("<I", key)


END = b"\0\0\0\0"


def object_info(kind, command, object_id=0):
    return struct.pack("<HHIQQQ", kind, command, 0, object_id, 0, 0)


def others(service):
    """The accounts other than ours, as (user id, first, last, e-mail), by user id."""
    return [(r[0], r[2], r[3], r[4]) for r in chat_state(service)["accounts"] if r[0] != ME]


def card(uid, first, last, email):
    return group(0x5D) + u64e(0x41, uid) + text(8, first) + text(9, last) + text(10, email) + END


def test_roster_is_answered_by_roster_items_then_a_final_ok(fresh_service):
    s = Session(fresh_service)
    replies = s.request(OBJECT_INFO, object_info(6, 1), flags=2 << 24)
    assert [(k, f) for k, f, _, _ in replies] == [(ROSTER_ITEMS, 2 << 24 | 0x1), (OK, 2 << 24 | 0x3)]
    items = replies[0][3]
    assert items.startswith(u64e(76, 1) + text(1, "Team") + END), items.hex()
    assert replies[1][3] == b""
    s.close()


def test_group_information_of_a_known_group_else_an_error(fresh_service):
    s = Session(fresh_service)
    (kind, flags, _, data), = s.request(OBJECT_INFO, object_info(5, 1, 1))
    assert (kind, flags & 0x3) == (OK, 0x3)
    assert data.hex() == (group(0x5D) + text(8, "Team") + END + u64e(0x53, ME)).hex()
    (kind, _, _, data), = s.request(OBJECT_INFO, object_info(5, 1, 77))
    assert kind == ERROR and data.startswith(u32e(1, 4)), data.hex()
    s.close()


def test_a_users_profile_subscription_is_answered_with_its_record_on_the_channel(fresh_service):
    s = Session(fresh_service)
    uid, first, last, email = others(fresh_service)[0]
    # An unknown user and a release get no answer: the next packet is the group's reply.
    s.sock.sendall(pkt(OBJECT_INFO, object_info(1, 2, 999999), flags=2 << 24))
    s.sock.sendall(pkt(OBJECT_INFO, object_info(1, 4, uid), flags=2 << 24))
    s.sock.sendall(pkt(OBJECT_INFO, object_info(1, 2, uid), flags=2 << 24))
    kind, flags, _, data = s.read_packet()
    assert (kind, flags) == (OBJECT_INFO, 2 << 24)
    assert data[:32] == object_info(1, 3, uid)
    display = " ".join(n for n in (first, last) if n)
    assert data[32:].hex() == (u64e(0x41, uid) + text(3, display) + text(8, first) + text(9, last)
                               + text(10, email) + text(0x43, "{}") + END).hex()
    s.close()


def test_contacts_come_as_ok_packets_the_last_final_and_pushed_to_the_other_connections(fresh_service):
    admin(fresh_service, "contacts", user=ME, version=9, removed=[41, 42])
    s = Session(fresh_service)
    other = Session(fresh_service)
    replies = s.request(CONTACT_CMD, struct.pack("<HHIQ", 1, 0, 0, 0) + bytes(16))
    assert all(k == OK for k, _, _, _ in replies)
    assert [f & 0x3 for _, f, _, _ in replies] == [0x1] * (len(replies) - 1) + [0x3]
    data = b"".join(r[3] for r in replies)
    expected = u32e(0x67, 1) + b"".join(card(*a) for a in others(fresh_service))
    expected += u64e(0x68, 41) + u64e(0x68, 42) + u64e(0x0D, 9)
    assert data.hex() == expected.hex()
    kind, flags, _, pushed = other.wait(CONTACT_CMD)
    assert flags & 0x2 and pushed[:16] == struct.pack("<HHIQ", 4, 0, 0, 9)
    assert pushed[32:] == replies[-1][3]

    # The version the client holds: only the version back.
    (kind, flags, _, data), = s.request(CONTACT_CMD, struct.pack("<HHIQ", 1, 0, 0, 9) + bytes(16))
    assert (kind, flags & 0x3, data) == (OK, 0x3, u64e(0x0D, 9))
    s.close()
    other.close()


def test_number_lookups_in_both_forms(fresh_service):
    user, first, last, _ = others(fresh_service)[0]
    admin(fresh_service, "numbers", number="+1 212-555-0100", user=user)
    s = Session(fresh_service)
    (kind, _, _, data), = s.request(OBJECT_INFO, object_info(3, 6), text(0x47, "+12125550100"))
    assert kind == OK and data.hex() == (text(0x47, "+12125550100") + u64e(0x41, user)).hex()
    (kind, _, _, data), = s.request(OBJECT_INFO, object_info(3, 6), text(0x47, "+999"))
    assert kind == OK and data.hex() == text(0x47, "+999").hex(), "0x41 only for a known number"

    s.sock.sendall(pkt(LOOKUP, struct.pack("<H", 1) + bytes(14), text(71, "12125550100"), request_id=5))
    kind, flags, rid, data = s.wait(LOOKUP)
    assert flags & 0x3 == 0, "a push, not a reply"
    assert data.hex() == (struct.pack("<H", 1) + bytes(14) + u64e(65, user) + text(71, "12125550100")
                          + text(72, f"{first} {last}") + text(73, first) + text(74, last)).hex()
    s.close()


def test_a_phone_call_push(fresh_service):
    s = Session(fresh_service)
    entries = text(0x28, "12")
    admin(fresh_service, "phonecall", command=7, call_id=9, value=0x77, first=1, second=2, channel=3,
          hex=entries.hex())
    kind, flags, _, data = s.wait(PHONE_CALL)
    assert flags == 3 << 24
    assert data.hex() == (struct.pack("<HHIQQII", 7, 0, 0, 9, 0x77, 1, 2) + entries).hex()
    r = fresh_service.web.post("/_admin/chat/phonecall", json_body={"command": 7, "hex": "0500"})
    assert r.status == 400, "entries cut short are refused"
    s.close()


def test_faults_for_resolve_and_roster_requests(fresh_service):
    s = Session(fresh_service)
    asked = u64e(0x41, ME) + END
    admin(fresh_service, "fault", fault="resolve_empty")
    (kind, flags, _, data), = s.request(RESOLVE, bytes(32), asked)
    assert (kind, flags & 0x3, data) == (OK, 0x3, b"")
    admin(fresh_service, "fault", fault="resolve_error")
    (kind, _, _, data), = s.request(RESOLVE, bytes(32), asked)
    assert kind == ERROR and data.startswith(u32e(1, 3))
    (kind, _, _, data), = s.request(RESOLVE, bytes(32), asked)
    assert kind == OK and data.startswith(u64e(0x41, ME)), "each fault is used once"

    admin(fresh_service, "fault", fault="roster_not_final")
    s.sock.sendall(pkt(OBJECT_INFO, object_info(6, 1), request_id=50))
    got = [s.read_packet() for _ in range(2)]
    assert [(k, f & 0x3) for k, f, _, _ in got] == [(ROSTER_ITEMS, 0x1), (OK, 0x1)]

    admin(fresh_service, "fault", fault="hold_reply")
    s.sock.sendall(pkt(RESOLVE, bytes(32), asked, request_id=51))
    assert admin(fresh_service, "release") == {"released": 1}
    kind, flags, rid, data = s.read_packet()
    assert (kind, rid) == (OK, 51) and data.startswith(u64e(0x41, ME))
    r = fresh_service.web.post("/_admin/chat/fault", json_body={"fault": "other"})
    assert r.status == 400
    s.close()
