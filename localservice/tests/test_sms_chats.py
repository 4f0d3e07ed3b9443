"""SMS chats: a text message between the fixture accounts' numbers goes through the phone service, is kept in
its store and shows in both accounts' chats as a private chat with the other's number; what is written in
such a chat goes back out through the phone service."""

import pytest

from support.chat import (CHAT_MESSAGE, DEMO_LOGIN, OK, SECOND_LOGIN, Session, body_chat, body_u64, e_chatid,
                          e_u32, entries)
from support.service import Service
from test_phone_lists import registered

A_NUMBER, B_NUMBER = "12125550143", "493055501299"  # the default numbers of accounts 1001 and 1002
PHONE = 1 << 56


def sms_chat(user_id, digits):
    return user_id, PHONE | int(digits)


def message(session, chat):
    """The next ChatMessage of that chat: (sender, text)."""
    while True:
        p = session.wait(CHAT_MESSAGE)
        if body_chat(p[3]) == chat:
            return body_u64(p[3], 48), dict(entries(p[3][80:])).get(15)


def recent_chats(session):
    return [v for k, v in entries(session.history(2, e_u32(21, 50))[-1][3]) if k == 22]


def sms_of(phone, count=1):
    return [(c.get("dir"), c.get("remote"), c.get("local"), c.get("text"), c.get("status"))
            for c in phone.commands(count)]


@pytest.fixture
def accounts(tmp_path):
    """Accounts 1001 (A) and 1002 (B), each with a chat connection and a registered phone session."""
    svc = Service(tmp_path / "state", ["--verbose"])  # every frame logged: SMS bodies must be masked there
    a, b = Session(svc, DEMO_LOGIN), Session(svc, SECOND_LOGIN)
    pa, pb = registered(svc, "1001", "ws-demo-token"), registered(svc, "1002", "ws-second-token")
    for phone, number in ((pa, A_NUMBER), (pb, B_NUMBER)):
        phone.send_frame(f'<register phone="{number}" />')
        phone.commands(2)
    yield svc, a, b, pa, pb
    for c in (a, b, pa, pb):
        c.close()
    assert svc.stop() == 0


def test_an_sms_from_the_phone_reaches_the_other_accounts_chats_and_the_answer_comes_back(accounts):
    svc, a, b, pa, pb = accounts
    pa.send_frame('<send-sms remote="+49 30 55501299" text="Are you there?" />')
    assert sms_of(pa) == [("out", "+49 30 55501299", A_NUMBER, "Are you there?", "2")]
    assert sms_of(pb) == [("in", A_NUMBER, B_NUMBER, "Are you there?", "3")]
    b_chat, a_chat = sms_chat(1002, A_NUMBER), sms_chat(1001, B_NUMBER)
    assert message(b, b_chat) == (PHONE | int(A_NUMBER), "Are you there?"), "from A's number"
    assert message(a, a_chat) == (1001, "Are you there?"), "A's chats show it as sent"
    assert b_chat in recent_chats(b) and a_chat in recent_chats(a)

    assert b.say(b_chat, "Yes, here") > 0
    assert message(a, a_chat) == (PHONE | int(B_NUMBER), "Yes, here")
    assert sms_of(pa) == [("in", B_NUMBER, A_NUMBER, "Yes, here", "3")]
    assert sms_of(pb) == [("out", A_NUMBER, B_NUMBER, "Yes, here", "2")], "B's phone sees the sent message"
    log = (svc.state_dir / "service.log").read_text()
    assert "Are you there?" not in log and "Yes, here" not in log, "SMS bodies stay out of the log"


def test_sms_chats_and_their_messages_survive_a_restart(accounts, tmp_path):
    svc, a, b, pa, pb = accounts
    pa.send_frame(f'<send-sms remote="{B_NUMBER}" text="kept" />')
    pa.commands(1)
    pb.commands(1)
    b_chat = sms_chat(1002, A_NUMBER)
    message(b, b_chat)
    for c in (a, b, pa, pb):
        c.close()
    assert svc.stop() == 0
    svc2 = Service(tmp_path / "state")
    try:
        b2, pb2 = Session(svc2, SECOND_LOGIN), registered(svc2, "1002", "ws-second-token")
        assert b_chat in recent_chats(b2)
        replies = b2.history(1, e_chatid(22, b_chat) + e_u32(21, 10))
        texts = [dict(entries(p[3][80:])).get(15) for p in replies if p[0] == CHAT_MESSAGE]
        assert texts == ["kept"] and replies[-1][0] == OK
        pb2.send_frame(f'<load-chat-history remote="{A_NUMBER}" limit="50" />')
        *history, end = pb2.commands(2)
        assert [(h.get("dir"), h.get("text")) for h in history] == [("in", "kept")]
        b2.close()
        pb2.close()
    finally:
        svc.stop()
        assert svc2.stop() == 0


@pytest.mark.parametrize("sender, peer, relayed", [
    ("chat", "15550100", False),   # a number of no account: sent, nobody here receives it
    ("chat", B_NUMBER, True),      # A's SMS chat with B's number
    ("admin", "15550100", False),  # an SMS delivered from outside reaches A's chats from that number
])
def test_sms_chats_send_through_the_phone_service(accounts, sender, peer, relayed):
    svc, a, b, pa, pb = accounts
    chat = sms_chat(1001, peer)
    if sender == "chat":
        a.open_private(PHONE | int(peer))
        a.say(chat, "from the chat")
        assert sms_of(pa) == [("out", peer, A_NUMBER, "from the chat", "2")]
    else:
        r = svc.web.post("/_admin/phone/sms", json_body={"action": "deliver", "remote": peer, "text": "outside"})
        assert r.status == 200, r.body
        assert sms_of(pa) == [("in", peer, "", "outside", "3")]
        assert message(a, chat) == (PHONE | int(peer), "outside")
    if relayed:
        assert sms_of(pb) == [("in", A_NUMBER, B_NUMBER, "from the chat", "3")]
        assert message(b, sms_chat(1002, A_NUMBER)) == (PHONE | int(A_NUMBER), "from the chat")
    else:
        assert sms_chat(1002, A_NUMBER) not in recent_chats(b)
