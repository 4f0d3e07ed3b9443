"""The chat server's per-user chat configuration (the muted bit, answered to every connection of the user and
carried by resolve replies as user flags) and the fallback of an open message transaction whose connection
ends before the transaction is closed."""

import struct

from support.chat import (CHAT_MESSAGE, OK, PRIVATE, SECOND_LOGIN, TRANSACTION, Session, body_chat, body_u64, e_str,
                          entries, message_body)

CHAT_CONFIG, RESOLVE = 30, 26
FINAL = 0x40000


def config_body(chat, mode):
    return struct.pack("<QQIIII", chat[0], chat[1], 0xFFFFFFFF, 0, mode, 1) + bytes(16)


def resolved_user_flags(session, chat):
    reply = session.request(RESOLVE, bytes(32), struct.pack("<IQQ", 6 << 24 | 0x16, *chat) + bytes(4))[-1]
    assert reply[0] == OK
    return dict(entries(reply[3])).get(0x4F)


def test_muting_is_kept_per_user_and_answered_to_each_of_its_connections(service):
    a, a2, b = Session(service), Session(service), Session(service, SECOND_LOGIN)
    try:
        a.open_private(1002)
        assert resolved_user_flags(a, PRIVATE) == 0
        for mode, flags in ((1, 1), (1, 1), (2, 0), (1, 1)):
            a.sock.sendall(struct.pack("<IIII", 16 + 48, 0, CHAT_CONFIG, 0) + config_body(PRIVATE, mode))
            for conn in (a, a2):
                got = conn.wait(CHAT_CONFIG)
                assert body_chat(got[3]) == PRIVATE
                assert struct.unpack_from("<II", got[3], 24) == (3, flags), (mode, got[3].hex())
        assert resolved_user_flags(a, PRIVATE) == 1
        assert resolved_user_flags(b, PRIVATE) == 0  # the peer's own flags are its own
        # A mode other than 1 or 2 changes nothing and answers nothing.
        a.sock.sendall(struct.pack("<IIII", 16 + 48, 0, CHAT_CONFIG, 0) + config_body(PRIVATE, 3))
        assert resolved_user_flags(a, PRIVATE) == 1
        assert not [p for p in a.pending if p[0] == CHAT_CONFIG]
    finally:
        for s in (a, a2, b):
            s.close()


def transaction(first_text, second_text):
    return e_str(15, first_text) + struct.pack("<I", 0) + e_str(15, second_text)


def test_an_open_transaction_leaves_its_second_record_when_the_connection_ends(service):
    a, b = Session(service), Session(service, SECOND_LOGIN)
    try:
        a.open_private(1002)
        reply = a.request(TRANSACTION, message_body(PRIVATE), transaction("uploading", "upload failed"))[-1]
        assert reply[0] == OK
        stamp = dict(entries(reply[3]))[11]
        assert dict(entries(b.wait(CHAT_MESSAGE)[3][80:]))[15] == "uploading"
        # A second open one is closed by a final transaction: it leaves nothing behind.
        reply = a.request(TRANSACTION, message_body(PRIVATE), transaction("second", "second failed"))[-1]
        closed = dict(entries(reply[3]))[11]
        b.wait(CHAT_MESSAGE)
        a.request(TRANSACTION, message_body(PRIVATE, closed), transaction("second done", "x"), flags=FINAL)
        assert dict(entries(b.wait(CHAT_MESSAGE)[3][80:]))[15] == "second done"
        a.close()
        edit = b.wait(CHAT_MESSAGE)
        assert body_u64(edit[3], 56) == stamp and body_u64(edit[3], 64) > stamp
        assert dict(entries(edit[3][80:]))[15] == "upload failed"
        rows = b.history(1, struct.pack("<IQQ", 6 << 24 | 22, *PRIVATE) + struct.pack("<II", 3 << 24 | 21, 50))
        texts = {body_u64(p[3], 56): dict(entries(p[3][80:])).get(15) for p in rows if p[0] == CHAT_MESSAGE}
        assert texts[stamp] == "upload failed" and texts[closed] == "second done"
    finally:
        b.close()
