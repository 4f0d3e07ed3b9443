"""Each bridge conference has a chat of kind 4: an account whose leg joins becomes a member (the room pushed and
activated, the other members told of the join), the chat is listed among the user's recent chats of its type,
messages go to everyone or, naming a receiver, only to the receiver and the sender; a guest login the
bridge vouches for reads it; the conference's end deactivates the chat."""

import struct

import pytest

from support.chat import (CHAT_MESSAGE, ERROR, OK, SECOND_LOGIN, Client, Session, login_packet, pkt, admin as chat_admin, body_chat, body_u64,
                          e_chatid, e_str, e_u32, entries, message_body, wait_for)
from support.conference import OPEN, Caller

ROOM_LAUNCH, ROOM_JOIN, GUEST_JOINED, CHAT_INFO, HISTORY_RECENT = 13, 14, 23, 33, 2
THIRD_LOGIN = ("1003", "ws-host-token")


@pytest.fixture
def meeting(service):
    """Three accounts' chat sessions (the demo account twice) and their three legs in one open meeting."""
    sessions = [Session(service), Session(service), Session(service, SECOND_LOGIN), Session(service, THIRD_LOGIN)]
    callers = []
    try:
        for name, token, number in (("Dana Demo", "ws-demo-token", f"{OPEN[0]}_en"),
                                    ("Sam Second", "ws-second-token", f"{OPEN[0]}_en"),
                                    ("Hal Host", "ws-host-token", f"{OPEN[0]}_{OPEN[1]}_{OPEN[2]}_en")):
            c = Caller(service, number, name=name, token=token)
            c.join()
            callers.append(c)
        yield sessions, callers
    finally:
        for c in callers:
            c.close()
        for s in sessions:
            s.close()
        chat_admin(service, "reset")


def conference_chat(session):
    """The chat of the room push, checked to be activated right after."""
    room = session.wait(ROOM_LAUNCH)
    chat = body_chat(room[3])
    info = session.wait(CHAT_INFO)
    assert body_chat(info[3]) == chat and struct.unpack_from("<H", info[3], 16)[0] == 1
    return chat


def messages_to(session, chat):
    """(receiver, text) of the chat messages this session has been sent so far, after a request's round trip."""
    session.history(HISTORY_RECENT, b"")
    got = []
    for p in list(session.pending):
        if p[0] == CHAT_MESSAGE and body_chat(p[3]) == chat:
            got.append((body_u64(p[3], 40), dict(entries(p[3][80:])).get(15, "")))
            session.pending.remove(p)
    return got


def test_joined_accounts_share_the_conference_chat_and_private_messages_reach_only_their_pair(meeting):
    (a, a2, b, c), callers = meeting
    number = int(next(t for t in callers[0].rt() if t[0] == "NOTIFY-CONFERENCE")[1])
    chats = {conference_chat(s) for s in (a, a2, b, c)}
    assert len(chats) == 1, "every member's connection gets the one chat"
    chat = chats.pop()
    assert chat[0] >> 60 == 3 and chat[0] & 0x0FFFFFFFFFFFFFFF == number
    # Those present before a join hear of it.
    join = a.wait(ROOM_JOIN)
    assert body_chat(join[3]) == chat and body_u64(join[3], 40) == 1002

    # Listed among the recent chats of kind 4.
    recent = b.history(HISTORY_RECENT, struct.pack("<II", 3 << 24 | 60, 4))
    assert recent[-1][0] == OK and struct.pack("<QQ", *chat) in recent[-1][3], recent

    a.say(chat, "hello all")
    assert messages_to(b, chat) == [(0, "hello all")]
    assert messages_to(c, chat) == [(0, "hello all")]
    assert messages_to(a2, chat) == [(0, "hello all")]

    # To one receiver by user id: the receiver and the sender's other connection only.
    replies = a.request(CHAT_MESSAGE, message_body(chat, value=1002), e_str(15, "psst"))
    assert replies[-1][0] == OK
    assert messages_to(b, chat) == [(1002, "psst")]
    assert messages_to(a2, chat) == [(1002, "psst")]
    assert messages_to(c, chat) == []
    # To a guest by its receiver text: nobody else of the accounts.
    replies = b.request(CHAT_MESSAGE, message_body(chat), e_str(15, "to a guest") + e_str(33, "77"))
    assert replies[-1][0] == OK
    assert messages_to(a, chat) == messages_to(c, chat) == []

    # The history keeps each private message from the others.
    def history_texts(session):
        replies = session.history(1, e_chatid(22, chat) + e_u32(21, 50))
        return [dict(entries(p[3][80:])).get(15, "") for p in replies if p[0] == CHAT_MESSAGE]

    assert history_texts(c) == ["hello all"]
    assert history_texts(b) == ["hello all", "psst", "to a guest"]
    # It names its receiver there as it did live (the packet's value).
    receivers = [body_u64(p[3], 40) for p in b.history(1, e_chatid(22, chat) + e_u32(21, 50)) if p[0] == CHAT_MESSAGE]
    assert receivers == [0, 1002, 0]


def test_the_conference_end_deactivates_its_chat(meeting):
    (a, a2, b, c), callers = meeting
    chat = conference_chat(b)
    callers[2].send_rt("CONF-DROP 1")
    info = b.wait(CHAT_INFO)
    assert body_chat(info[3]) == chat and struct.unpack_from("<H", info[3], 16)[0] == 2


class Guest(Session):
    """A chat connection on the guest path, logged in without credentials."""

    def __init__(self, service):
        Client.__init__(self, service, path="/4g")
        self.next_id = 100
        self.pending = []
        self.sock.sendall(login_packet("", ""))
        self.login = self.until(lambda p: p[0] in (ERROR, 36))

    def attribute(self, text):
        self.sock.sendall(pkt(9, bytes(32), e_str(37, text)))


def test_a_guest_the_bridge_vouches_for_reads_the_chat_and_its_own_private_messages(service, meeting):
    (a, a2, b, c), callers = meeting
    chat = conference_chat(a)
    g = Caller(service, f"{OPEN[0]}_en", name="Gus Guest")
    try:
        g.join()
        line = next(t for t in g.rt() if t[0] == "NOTIFY-CONFERENCE")
        number, cid = int(line[1]), int(line[2])
        (conference,) = service.web.get("/_admin/conference/state").json()["conferences"]
        guid = conference["guid"]
        guest = Guest(service)
        assert guest.login[0][0] == OK
        # A wrong GUID or another session id lets nobody in.
        for text in (f"{number} {cid} {g.leg} not-the-guid", f"{number} {cid} {g.leg + 50} {guid}"):
            guest.attribute(text)
        guest.history(HISTORY_RECENT, b"")
        assert not [p for p in guest.pending if p[0] in (ROOM_LAUNCH, CHAT_INFO)], "let in unchecked"
        guest.attribute(f"{number} {cid} {g.leg} {guid}")
        assert conference_chat(guest) == chat
        joined = a.wait(GUEST_JOINED)
        assert body_u64(joined[3], 40) == g.leg and (dict(entries(joined[3][48:]))[26], dict(entries(joined[3][48:]))[3]) == (str(g.leg), "Gus Guest")

        a.say(chat, "welcome")
        replies = b.request(CHAT_MESSAGE, message_body(chat), e_str(15, "to gus") + e_str(33, str(g.leg)))
        assert replies[-1][0] == OK
        a.request(CHAT_MESSAGE, message_body(chat, value=1002), e_str(15, "not for gus"))
        got = messages_to(guest, chat)
        assert [text for _, text in got] == ["welcome", "to gus"]
        assert [text for _, text in messages_to(c, chat)] == ["welcome"]

        # The room loaded by the guest lists it, under its leg's name.
        assert guest.request(ROOM_LAUNCH, struct.pack("<QQ", *chat) + bytes(32))[-1][0] == OK
        listed = dict(entries(guest.wait(ROOM_LAUNCH)[3][48:]))
        assert (listed[30], listed[4], listed[26], listed[3]) == (1, g.leg, str(g.leg), "Gus Guest")
        # The guest writes to everyone under that name, whatever name it sends; it edits nothing.
        replies = guest.request(CHAT_MESSAGE, message_body(chat), e_str(15, "hi from gus") + e_str(57, "Not Gus"))
        assert replies[-1][0] == OK
        stamp = dict(entries(replies[-1][3]))[11]
        for member in (a, c):
            got = member.wait(CHAT_MESSAGE)
            assert (body_u64(got[3], 48), body_u64(got[3], 56)) == (0, stamp)
            assert {k: v for k, v in entries(got[3][80:]) if k in (15, 57)} == {15: "hi from gus", 57: "Gus Guest"}
        assert guest.request(CHAT_MESSAGE, message_body(chat, stamp), e_str(15, "changed"))[-1][0] == ERROR
        # Privately to one member: that member reads it, the others do not.
        assert guest.request(CHAT_MESSAGE, message_body(chat, value=1002), e_str(15, "just for sam"))[-1][0] == OK
        assert messages_to(b, chat)[-1] == (1002, "just for sam")
        assert "just for sam" not in [text for _, text in messages_to(c, chat)]

        # The guest's connection ends: the members hear it left.
        guest.close()
        left = a.wait(GUEST_JOINED)
        assert left[1] & 0x4 and body_u64(left[3], 40) == g.leg
    finally:
        g.close()
