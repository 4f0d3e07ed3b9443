"""Chat server: the far end of a chat client's connection.

One TCP listener (and, with a certificate, a TLS one). A connection starts with an HTTP upgrade request
(at most 8 KiB, else 400), answered with 101; after it raw packets follow with no WebSocket framing: a
16-byte little-endian header (size including the header, flags word with the channel in its top byte,
type, request id), a fixed body per type and typed key/value entries.

Written from the wire tables alone; the client's own packet code is never used here. Every check is our
own (size 16 to 8 MiB, known type, the type's minimum size, entries in bounds): a malformed packet closes
its connection with a log line and changes nothing stored. Accounts, chats, members with their read marks,
messages and room events live in SQLite in the state folder (accounts seeded from the fixture accounts on
first start); every change is one transaction, committed before its answer leaves. The admin routes (on the
web API's port, under /_admin/chat/) script the next connection, send raw bytes or a message as an account,
drop a connection, show what was received and stored, and reset.
"""

import asyncio
import hmac
import json
import logging
import secrets
import struct
import time

from .faults import ADMIN_PREFIX
from .jsonreply import BadRequest, read_json_body, reply
from .order import next_seq
from .stores import open_store

log = logging.getLogger("localservice.chatserver")

HEADER = struct.Struct("<IIII")
HEADER_SIZE = 16
MAX_PACKET = 0x800000
MAX_UPGRADE = 8192
# The largest file the say route stores for an account.
MAX_SAID_FILE = 64 << 20
SCHEMA_VERSION = 2
FLAG_REPLY, FLAG_FINAL = 0x1, 0x2

OK, ERROR, PING, LOGIN, CLIENT_STATUS, BYE = 1, 2, 3, 5, 6, 8
CLIENT_OFF, ROSTER_ITEMS, PCHAT_LAUNCH, ROOM_LAUNCH, ROOM_JOIN, ROOM_KICK, ROOM_LEAVE, ROOM_UPDATE = (
    7, 10, 12, 13, 14, 15, 16, 17)
CHAT_MESSAGE, NOTIFY_MESSAGE, CHAT_TRANSACTION, HISTORY_REQUEST, MESSAGE_READ_STATUS, OBJECT_INFO = (
    18, 19, 22, 24, 25, 36)
RESOLVE_REQUEST, USER_DATA = 26, 27
LOOKUP_REQUEST, SUB_CHANNEL, CONTACT_CMD, PHONE_CALL = 35, 37, 38, 40
CHAT_CONFIG = 30
FLAG_TRANSACTION_FINAL = 0x40000
K_USER_FLAGS = 0x4F
CNF_INVITE, CNF_SUBSCRIPTION, GUEST_JOINED, MESSAGE_USER_DATA, CALL_MESSAGE = 20, 21, 23, 28, 39
PERSONAL_NOTIFICATION = 29  # server to client only
FLAG_WITHDRAWN = 0x4  # a CnfInvite that ends its call; a GuestJoined of a guest who left
CALL_LIVE_PUSH = 5  # the CallMessage command of a live call record
K_USER_DATA_TEXT = 17
SUB_ASSIGN, SUB_UNASSIGN = 1, 2
K_PERSONA_TOKEN = 106
MAX_CHANNEL = 255
ROSTER_PER_PACKET = 1000
ROSTER_FIXTURE_BASE = 800000
FLAG_HISTORY = 0x8
NO_TAG = 0xFFFFFFFF
CHAT_INFO = 33
CHAT_ACTIVE, CHAT_INACTIVE = 1, 2  # the kinds of a ChatInfo push
CONFERENCE_NIBBLE = 3  # the top bits of a conference chat's first word
K_AUTHOR_NAME = 57  # a message's author name: a guest's, as the bridge names its leg
K_RECEIVER_TEXT, K_OTHERS_RECEIVER_TEXT = 33, 31  # a private message's receiver as the sender / the others read it
K_ALT_TEXT, K_OTHERS_ALT_TEXT = 34, 32  # a message's second text (a quote's text, files' names), the same way
# What a client may send: type -> (name, fixed body size, whether entries follow the body).
CLIENT_PACKETS = {
    PING: ("Ping", 32, False), LOGIN: ("Login", 8, True), CLIENT_STATUS: ("ClientStatus", 28, True),
    BYE: ("Bye", 0, False), 9: ("SessionAttr", 32, True), 12: ("PChatLaunch", 48, True),
    13: ("RoomLaunch", 48, True), 14: ("RoomJoin", 80, False), 15: ("RoomKick", 64, False),
    16: ("RoomLeave", 48, False), 17: ("RoomUpdate", 48, True), 18: ("ChatMessage", 80, True),
    19: ("NotifyMessage", 80, True), 20: ("CnfInvite", 80, True), 21: ("CnfSubscription", 32, False),
    22: ("ChatTransaction", 80, True), 24: ("HistoryRequest", 16, True), 25: ("MessageReadStatus", 56, False),
    26: ("ResolveRequest", 32, True), 27: ("UserData", 24, False), 28: ("MessageUserData", 80, True),
    30: ("ChatConfig", 48, True), 31: ("UserDevice", 24, True), 35: ("LookupRequest", 16, True),
    36: ("ObjectInfo", 32, True), 38: ("ContactCmd", 32, True), 39: ("CallMessage", 48, True),
    40: ("PhoneCall", 32, True),
}

# Entry types: 0 marker, 1 short string, 2 long string, 3 u32, 4 s32, 5 u64, 6 chat id, 7 triple, 8 s64.
E_MARK, E_STR, E_LSTR, E_U32, E_S32, E_U64, E_CHATID, E_TRIPLE, E_S64 = range(9)
FIXED_WIDTHS = {E_U32: 4, E_S32: 4, E_U64: 8, E_CHATID: 16, E_TRIPLE: 12, E_S64: 8}
# Keys whose values are secrets: never shown by the state route.
SECRET_KEYS = {7, 87, 106, 131}

# Login and its reply.
K_OPTIONS, K_LOGIN, K_PASSWORD, K_TOKEN, K_TAG, K_USER_DATA = 77, 6, 7, 131, 96, 42
K_UID, K_NUMBER, K_DISPLAY, K_FIRST, K_LAST, K_EMAIL, K_PROFILE = 4, 5, 3, 8, 9, 10, 67
K_STORAGE, K_STORAGE_URL, K_CONTAINER, K_STORAGE_TOKEN, K_LIFETIME = 84, 85, 86, 87, 88
K_ROSTER_TYPE, K_CONN_TIMEOUT, K_SERVER_TIME = 18, 29, 11
K_ERR_CODE, K_ERR_TEXT = 1, 2
LOGIN_WORD = 0x0001000D
ERR_BAD_LOGIN = 2
ERR_TOKEN_EXPIRED, ERR_TOKEN_REVOKED = 6, 10
ERR_NO_CHAT, ERR_NOT_MEMBER, ERR_BAD_REQUEST = 4, 5, 3
ERR_VERSION_EXPIRED = 11
ERR_BLOCKED = 8
FAVOURITES_KEY = 1
ROSTER_GROUP = 1
# ObjectInfo (36) object types and commands the server answers.
OBJ_USER, OBJ_LOOKUP, OBJ_GROUP, OBJ_ROSTER = 1, 3, 5, 6
# A contacts answer: cards per Ok packet.
CONTACTS_PER_PACKET = 50
# Faults a test arms for the next request of a kind (each used once).
FAULT_KINDS = ("resolve_empty", "resolve_error", "roster_not_final", "hold_reply", "sync_error")


class FramingError(Exception):
    """The peer broke the framing or a packet's format: its connection closes."""


# --- packets ------------------------------------------------------------------------------------------

def packet(kind, body=b"", entries=b"", flags=0, request_id=0):
    data = body + entries
    return HEADER.pack(HEADER_SIZE + len(data), flags, kind, request_id) + data


def digits_of(text):
    return "".join(ch for ch in text if ch.isdigit())


def e_str(key, text):
    raw = text.encode() if isinstance(text, str) else bytes(text)
    if len(raw) < 255:
        return struct.pack("<IB", E_STR << 24 | key, len(raw)) + raw
    return struct.pack("<II", E_LSTR << 24 | key, len(raw)) + raw


def e_u32(key, value):
    return struct.pack("<II", E_U32 << 24 | key, value & 0xFFFFFFFF)


def e_u64(key, value):
    return struct.pack("<IQ", E_U64 << 24 | key, value & 0xFFFFFFFFFFFFFFFF)


def guest_entries(guest, name):
    """A guest's two texts as the clients read them: its id in digits (26), then its name (3)."""
    return e_str(26, str(guest)) + e_str(3, name)


def e_chatid(key, chat):
    return struct.pack("<IQQ", E_CHATID << 24 | key, chat[0], chat[1])


def e_group(key):
    return struct.pack("<I", E_MARK << 24 | key)


def e_end():
    return struct.pack("<I", 0)


def parse_entries(data):
    """(key number, entry type, value) for each entry; raises FramingError when one runs out of bounds."""
    return [(number, kind, value) for number, kind, value, _, _ in entry_spans(data)]


def entry_spans(data):
    """As parse_entries, each entry with its start and end offsets."""
    out = []
    pos = 0
    while pos < len(data):
        if len(data) - pos < 4:
            raise FramingError(f"{len(data) - pos} stray bytes after the last entry")
        key, = struct.unpack_from("<I", data, pos)
        kind, number = key >> 24, key & 0xFFFFFF
        start = pos
        pos += 4
        if kind == E_MARK:
            value = None
        elif kind == E_STR:
            if pos + 1 > len(data) or pos + 1 + data[pos] > len(data):
                raise FramingError(f"string entry 0x{key:08X} runs past the end")
            value = bytes(data[pos + 1:pos + 1 + data[pos]])
            pos += 1 + data[pos]
        elif kind == E_LSTR:
            if pos + 4 > len(data):
                raise FramingError(f"long string entry 0x{key:08X} runs past the end")
            length, = struct.unpack_from("<I", data, pos)
            if pos + 4 + length > len(data):
                raise FramingError(f"long string entry 0x{key:08X} runs past the end")
            value = bytes(data[pos + 4:pos + 4 + length])
            pos += 4 + length
        elif kind in FIXED_WIDTHS:
            width = FIXED_WIDTHS[kind]
            if pos + width > len(data):
                raise FramingError(f"entry 0x{key:08X} runs past the end")
            raw = data[pos:pos + width]
            if kind == E_U32:
                value, = struct.unpack("<I", raw)
            elif kind == E_S32:
                value, = struct.unpack("<i", raw)
            elif kind == E_U64:
                value, = struct.unpack("<Q", raw)
            elif kind == E_S64:
                value, = struct.unpack("<q", raw)
            elif kind == E_TRIPLE:
                value = list(struct.unpack("<III", raw))
            else:
                value = raw.hex()
            pos += width
        else:
            raise FramingError(f"entry 0x{key:08X} of unknown type {kind}")
        out.append((number, kind, value, start, pos))
    return out


def shown(entries):
    """Entries as the state route shows them: texts decoded, secrets masked."""
    out = []
    for number, kind, value in entries:
        if isinstance(value, bytes):
            value = "***" if number in SECRET_KEYS else value.decode("utf-8", "replace")
        out.append({"key": number, "type": kind, "value": value})
    return out


def text_entry(entries, number):
    """The first text entry of that key, decoded; "" when there is none."""
    for key, kind, value in entries:
        if key == number and kind in (E_STR, E_LSTR):
            return value.decode("utf-8", "replace")
    return ""


def renamed_entry(data, number, renamed):
    """The entries with each entry of key number given the key renamed instead (type and value kept)."""
    out = b""
    for key, kind, _, start, end in entry_spans(data):
        if key == number:
            out += struct.pack("<I", kind << 24 | renamed) + data[start + 4:end]
        else:
            out += data[start:end]
    return out


def first(entries, number):
    for key, _, value in entries:
        if key == number:
            return value
    return None


# --- the store ----------------------------------------------------------------------------------------

def s64(value):
    """An unsigned 64-bit number as SQLite keeps it (signed)."""
    return value - (1 << 64) if value >= 1 << 63 else value


def u64(value):
    return value + (1 << 64) if value < 0 else value


def conference_chat_id(number, cid):
    """The chat of a bridge conference: its number under the conference bits, then the conference's id."""
    return CONFERENCE_NIBBLE << 60 | (number & 0x0FFFFFFFFFFFFFFF), cid


def is_conference_chat(chat):
    return chat[0] >> 60 == CONFERENCE_NIBBLE


PHONE_PEER_TYPE = 1  # the top byte of a telephone number's user id: a private chat with it is an SMS chat
PHONE_DIGITS_MASK = (1 << 56) - 1


def phone_peer(digits):
    """The user id that stands for a telephone number in its SMS chats; None when the digits do not fit."""
    value = int(digits) if digits.isdigit() else -1
    return PHONE_PEER_TYPE << 56 | value if 0 < value <= PHONE_DIGITS_MASK else None


def sms_number(chat, user_id):
    """The number (its digits) of the user's SMS chat, else None."""
    if chat[0] >> 60 == 0 and chat[0] == user_id & 0x0FFFFFFFFFFFFFFF and chat[1] >> 56 == PHONE_PEER_TYPE:
        return str(chat[1] & PHONE_DIGITS_MASK)
    return None


def private_chat_id(a, b):
    """The id of the private chat of two users: the smaller with its top nibble cleared, then the larger."""
    return min(a, b) & 0x0FFFFFFFFFFFFFFF, max(a, b)


class ChatStore:
    """Accounts, chats, members with their read marks, messages and room events in SQLite."""

    TABLES = (
        "CREATE TABLE IF NOT EXISTS chats (high INTEGER NOT NULL, low INTEGER NOT NULL, version INTEGER NOT NULL,"
        " room_version INTEGER NOT NULL, subject TEXT NOT NULL, text40 TEXT NOT NULL, second TEXT NOT NULL,"
        " created INTEGER NOT NULL, PRIMARY KEY (high, low))",
        "CREATE TABLE IF NOT EXISTS members (high INTEGER NOT NULL, low INTEGER NOT NULL, user_id INTEGER NOT NULL,"
        " mark INTEGER NOT NULL, mark2 INTEGER NOT NULL, dropped INTEGER NOT NULL, PRIMARY KEY (high, low, user_id))",
        "CREATE TABLE IF NOT EXISTS messages (high INTEGER NOT NULL, low INTEGER NOT NULL, stamp INTEGER NOT NULL,"
        " sender INTEGER NOT NULL, edited INTEGER NOT NULL, text TEXT NOT NULL, entries BLOB NOT NULL,"
        " PRIMARY KEY (high, low, stamp))",
        "CREATE TABLE IF NOT EXISTS room_events (high INTEGER NOT NULL, low INTEGER NOT NULL, version INTEGER NOT NULL,"
        " type INTEGER NOT NULL, member INTEGER NOT NULL, actor INTEGER NOT NULL, PRIMARY KEY (high, low, version))",
    )

    def __init__(self, path, accounts, chat_accounts=()):
        self.db = open_store(path)
        self.db.execute("CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value INTEGER NOT NULL)")
        self.db.execute("CREATE TABLE IF NOT EXISTS accounts (user_id INTEGER PRIMARY KEY, login TEXT UNIQUE NOT NULL,"
                        " password TEXT NOT NULL, first_name TEXT NOT NULL, last_name TEXT NOT NULL,"
                        " email TEXT NOT NULL)")
        row = self.db.execute("SELECT value FROM meta WHERE name = 'schema_version'").fetchone()
        if row is None:
            with self.db:
                self.db.execute("INSERT INTO meta VALUES ('schema_version', ?)", (SCHEMA_VERSION,))
                for account in accounts:
                    sub = account["subscription"]
                    self.db.execute("INSERT INTO accounts VALUES (?, ?, ?, ?, ?, ?)",
                                    (int(sub["id"]), sub["id"], sub["ws_token"], sub.get("first_name", ""),
                                     sub.get("last_name", ""), account["email"]))
                for table in self.TABLES:
                    self.db.execute(table)
        elif row[0] == 1:
            with self.db:
                for table in self.TABLES:
                    self.db.execute(table)
                self.db.execute("UPDATE meta SET value = ? WHERE name = 'schema_version'", (SCHEMA_VERSION,))
        elif row[0] != SCHEMA_VERSION:
            raise RuntimeError(f"chat store has schema version {row[0]}, expected {SCHEMA_VERSION}")
        # Added beside schema version 2: a store without it gains it empty.
        with self.db:
            self.db.execute("CREATE TABLE IF NOT EXISTS chat_config (high INTEGER NOT NULL, low INTEGER NOT NULL,"
                            " user_id INTEGER NOT NULL, flags INTEGER NOT NULL, PRIMARY KEY (high, low, user_id))")
            self.db.execute("CREATE TABLE IF NOT EXISTS user_data (user_id INTEGER NOT NULL, key INTEGER NOT NULL,"
                            " version INTEGER NOT NULL, payload BLOB NOT NULL, PRIMARY KEY (user_id, key))")
            self.db.execute("CREATE TABLE IF NOT EXISTS phone_numbers (digits TEXT PRIMARY KEY,"
                            " user_id INTEGER NOT NULL)")
            self.db.execute("CREATE TABLE IF NOT EXISTS contacts_state (user_id INTEGER PRIMARY KEY,"
                            " version INTEGER NOT NULL, removed TEXT NOT NULL)")
            self.db.execute("CREATE TABLE IF NOT EXISTS personas (owner INTEGER NOT NULL, persona INTEGER NOT NULL,"
                            " PRIMARY KEY (owner, persona))")
            self.db.execute("CREATE TABLE IF NOT EXISTS roster_sizes (user_id INTEGER PRIMARY KEY,"
                            " size INTEGER NOT NULL)")
            self.db.execute("CREATE TABLE IF NOT EXISTS message_user_data (high INTEGER NOT NULL, low INTEGER NOT NULL,"
                            " stamp INTEGER NOT NULL, user_id INTEGER NOT NULL, data TEXT NOT NULL,"
                            " PRIMARY KEY (high, low, stamp, user_id))")
            self.db.execute("CREATE TABLE IF NOT EXISTS call_records (user_id INTEGER NOT NULL, ts INTEGER NOT NULL,"
                            " peer INTEGER NOT NULL, group_kind INTEGER NOT NULL, text TEXT NOT NULL,"
                            " value7a INTEGER NOT NULL, value7b INTEGER NOT NULL, PRIMARY KEY (user_id, ts))")
            for extra in chat_accounts:
                self.db.execute("INSERT OR IGNORE INTO accounts VALUES (?, ?, ?, ?, ?, ?)",
                                (extra["user_id"], extra["login"], extra["password"], extra.get("first_name", ""),
                                 extra.get("last_name", ""), extra["email"]))
                if extra.get("roster_size"):
                    self.db.execute("INSERT OR REPLACE INTO roster_sizes VALUES (?, ?)",
                                    (extra["user_id"], int(extra["roster_size"])))

    def account(self, login):
        row = self.db.execute("SELECT user_id, password, first_name, last_name, email FROM accounts"
                              " WHERE login = ?", (login,)).fetchone()
        return self._account(row)

    def account_by_email(self, email):
        row = self.db.execute("SELECT user_id, password, first_name, last_name, email FROM accounts"
                              " WHERE email = ?", (email,)).fetchone()
        return self._account(row)

    def account_by_id(self, user_id):
        row = self.db.execute("SELECT user_id, password, first_name, last_name, email FROM accounts"
                              " WHERE user_id = ?", (s64(user_id),)).fetchone()
        return self._account(row)

    @staticmethod
    def _account(row):
        if row is None:
            return None
        return dict(zip(("user_id", "password", "first_name", "last_name", "email"), row))

    def rows(self):
        return [list(r) for r in self.db.execute("SELECT user_id, login, first_name, last_name, email"
                                                 " FROM accounts ORDER BY user_id")]

    def accounts(self):
        return [self._account(r) for r in self.db.execute(
            "SELECT user_id, password, first_name, last_name, email FROM accounts ORDER BY user_id")]

    def last_stamp(self):
        row = self.db.execute("SELECT MAX(m) FROM (SELECT MAX(stamp) AS m FROM messages UNION ALL"
                              " SELECT MAX(room_version) FROM chats UNION ALL SELECT MAX(created) FROM chats)").fetchone()
        return u64(row[0]) if row and row[0] is not None else 0

    # chats and members

    def chat(self, chat):
        row = self.db.execute("SELECT version, room_version, subject, text40, second, created FROM chats"
                              " WHERE high = ? AND low = ?", (s64(chat[0]), s64(chat[1]))).fetchone()
        if row is None:
            return None
        return dict(zip(("version", "room_version", "subject", "text40", "second", "created"),
                        (u64(row[0]), u64(row[1]), row[2], row[3], row[4], u64(row[5]))))

    def members(self, chat, with_dropped=True):
        rows = self.db.execute("SELECT user_id, mark, mark2, dropped FROM members WHERE high = ? AND low = ?"
                               " ORDER BY user_id", (s64(chat[0]), s64(chat[1]))).fetchall()
        return [(u64(r[0]), u64(r[1]), u64(r[2])) for r in rows if with_dropped or not r[3]]

    def is_member(self, chat, user_id):
        return any(m[0] == user_id for m in self.members(chat))

    def create_chat(self, chat, members, stamp, subject="", text40="", room_version=0):
        self.db.execute("INSERT OR IGNORE INTO chats VALUES (?, ?, 1, ?, ?, ?, '', ?)",
                        (s64(chat[0]), s64(chat[1]), s64(room_version), subject, text40, s64(stamp)))
        for user_id in members:
            self.db.execute("INSERT OR IGNORE INTO members VALUES (?, ?, ?, 0, 0, 0)",
                            (s64(chat[0]), s64(chat[1]), s64(user_id)))

    def user_chats(self, user_id):
        rows = self.db.execute("SELECT high, low FROM members WHERE user_id = ? AND dropped = 0",
                               (s64(user_id),)).fetchall()
        return [(u64(r[0]), u64(r[1])) for r in rows]

    # messages

    def messages(self, chat, after=None, before=None, limit=None, newest_first=False):
        sql = "SELECT stamp, sender, edited, entries, text FROM messages WHERE high = ? AND low = ?"
        args = [s64(chat[0]), s64(chat[1])]
        if after is not None:
            sql += " AND stamp > ?"
            args.append(s64(after))
        if before is not None:
            sql += " AND stamp < ?"
            args.append(s64(before))
        sql += " ORDER BY stamp " + ("DESC" if newest_first else "ASC")
        if limit is not None:
            sql += " LIMIT ?"
            args.append(limit)
        return [(u64(r[0]), u64(r[1]), u64(r[2]), bytes(r[3]), r[4]) for r in self.db.execute(sql, args)]

    def message(self, chat, stamp):
        rows = self.db.execute("SELECT stamp, sender, edited, entries, text FROM messages WHERE high = ? AND low = ?"
                               " AND stamp = ?", (s64(chat[0]), s64(chat[1]), s64(stamp))).fetchall()
        return [(u64(r[0]), u64(r[1]), u64(r[2]), bytes(r[3]), r[4]) for r in rows][0] if rows else None

    def last_message_stamp(self, chat):
        row = self.db.execute("SELECT MAX(stamp) FROM messages WHERE high = ? AND low = ?",
                              (s64(chat[0]), s64(chat[1]))).fetchone()
        return u64(row[0]) if row[0] is not None else 0

    def room_events(self, chat, after):
        rows = self.db.execute("SELECT version, type, member, actor FROM room_events WHERE high = ? AND low = ?"
                               " AND version > ? ORDER BY version", (s64(chat[0]), s64(chat[1]), s64(after)))
        return [(u64(r[0]), r[1], u64(r[2]), u64(r[3])) for r in rows]

    # user data

    def user_flags(self, chat, user_id):
        row = self.db.execute("SELECT flags FROM chat_config WHERE high = ? AND low = ? AND user_id = ?",
                              (s64(chat[0]), s64(chat[1]), s64(user_id))).fetchone()
        return row[0] if row else 0

    def set_user_flags(self, chat, user_id, flags):
        with self.db:
            self.db.execute("INSERT OR REPLACE INTO chat_config VALUES (?, ?, ?, ?)",
                            (s64(chat[0]), s64(chat[1]), s64(user_id), flags))

    def user_data(self, user_id, key):
        """(version, payload) of an account's set; (0, b"") when none was stored."""
        row = self.db.execute("SELECT version, payload FROM user_data WHERE user_id = ? AND key = ?",
                              (s64(user_id), key)).fetchone()
        return (u64(row[0]), bytes(row[1])) if row else (0, b"")

    def set_user_data(self, user_id, key, version, payload):
        self.db.execute("INSERT OR REPLACE INTO user_data VALUES (?, ?, ?, ?)",
                        (s64(user_id), key, s64(version), payload))

    # phone numbers and contacts

    def number_owner(self, digits):
        row = self.db.execute("SELECT user_id FROM phone_numbers WHERE digits = ?", (digits,)).fetchone()
        return u64(row[0]) if row else 0

    def set_number(self, digits, user_id):
        self.db.execute("INSERT OR REPLACE INTO phone_numbers VALUES (?, ?)", (digits, s64(user_id)))

    def contacts_state(self, user_id):
        """(version, removed contact ids) of an account's contacts; (1, []) when none was set."""
        row = self.db.execute("SELECT version, removed FROM contacts_state WHERE user_id = ?",
                              (s64(user_id),)).fetchone()
        return (u64(row[0]), json.loads(row[1])) if row else (1, [])

    def set_contacts_state(self, user_id, version, removed):
        self.db.execute("INSERT OR REPLACE INTO contacts_state VALUES (?, ?, ?)",
                        (s64(user_id), s64(version), json.dumps(removed)))

    # finished calls, per account

    def add_call_record(self, user_id, ts, peer, group_kind, text, value7a, value7b):
        self.db.execute("INSERT OR REPLACE INTO call_records VALUES (?, ?, ?, ?, ?, ?, ?)",
                        (s64(user_id), s64(ts), s64(peer), group_kind, text, value7a, s64(value7b)))

    def call_records(self, user_id, stamp, count, peer=None, group_kind=None):
        """The account's records, newest first: count 0 those newer than stamp, else up to count older than
        stamp (any, for stamp 0); of one peer and group kind when given."""
        rows = [dict(ts=u64(r[0]), peer=u64(r[1]), group_kind=r[2], text=r[3], value7a=r[4], value7b=u64(r[5]))
                for r in self.db.execute("SELECT ts, peer, group_kind, text, value7a, value7b FROM call_records"
                                         " WHERE user_id = ?", (s64(user_id),))]
        if peer is not None:
            rows = [r for r in rows if r["peer"] == peer and r["group_kind"] == group_kind]
        rows.sort(key=lambda r: r["ts"], reverse=True)
        if count == 0:
            return [r for r in rows if r["ts"] > stamp]
        return [r for r in rows if stamp == 0 or r["ts"] < stamp][:count]

    # personas acting for an account

    def personas(self, owner):
        return [u64(r[0]) for r in self.db.execute("SELECT persona FROM personas WHERE owner = ? ORDER BY persona",
                                                   (s64(owner),))]

    def set_persona(self, owner, persona, on):
        if on:
            self.db.execute("INSERT OR IGNORE INTO personas VALUES (?, ?)", (s64(owner), s64(persona)))
        else:
            self.db.execute("DELETE FROM personas WHERE owner = ? AND persona = ?", (s64(owner), s64(persona)))

    def roster_size(self, user_id):
        """The number of synthetic roster users of a chat-only fixture account; 0 for the others."""
        row = self.db.execute("SELECT size FROM roster_sizes WHERE user_id = ?", (s64(user_id),)).fetchone()
        return row[0] if row else 0

    # message user data: one text per message and user

    def message_user_data(self, chat, stamp, user_id):
        row = self.db.execute("SELECT data FROM message_user_data WHERE high = ? AND low = ? AND stamp = ? AND"
                              " user_id = ?", (s64(chat[0]), s64(chat[1]), s64(stamp), s64(user_id))).fetchone()
        return row[0] if row else None

    def set_message_user_data(self, chat, stamp, user_id, data):
        self.db.execute("INSERT OR REPLACE INTO message_user_data VALUES (?, ?, ?, ?, ?)",
                        (s64(chat[0]), s64(chat[1]), s64(stamp), s64(user_id), data))

    def close(self):
        self.db.close()


# --- a connection -------------------------------------------------------------------------------------

class Conn:
    def __init__(self, server, reader, writer, number, script):
        self.server = server
        self.reader = reader
        self.writer = writer
        self.number = number
        self.script = script
        self.packets = []  # decoded packets, secrets masked
        self.upgrade = None
        self.user_id = None
        self.logged_in = False
        self.closed = False
        self.reason = None
        self.tags = {}  # chat id -> the tag this connection knows it by
        self.channels = {}  # channel 1-255 -> the persona's user id acting on it
        self.guest = False  # logged in on the guest path, without an account
        self.guest_of = None  # (conference chat, guest id) once the bridge vouched for the guest

    def tag(self, chat):
        if chat not in self.tags:
            self.tags[chat] = len(self.tags) + 1
        return self.tags[chat]

    def send(self, data):
        if self.closed or self.server.silent:
            return
        self.writer.write(data)

    def close(self, reason):
        if self.closed:
            return
        self.closed = True
        self.reason = reason
        log.info("chat connection %d closed: %s", self.number, reason)
        self.writer.close()

    def summary(self):
        target = self.upgrade["request_line"].split(" ") if self.upgrade else []
        path = target[1].split("?")[0] if len(target) == 3 else None
        return {"connection": self.number, "upgrade": self.upgrade, "path": path, "user_id": self.user_id,
                "packets": self.packets, "connected": not self.closed}


class ChatServer:
    def __init__(self, db_path, accounts, storage_url, tokens=None, chat_accounts=(), storage_token=None):
        self.store = ChatStore(db_path, accounts, chat_accounts)
        self.storage_url = storage_url
        # The account's storage token by e-mail address (login group 84, key 87), or None.
        self.storage_token = storage_token
        # The storage's file store ("file" of the say route), when the service has one.
        self.files = None
        # Checks a web API access token: (e-mail, None) or (None, "expired" / "revoked" / "unknown").
        self.tokens = tokens
        # The bridge's word on a guest: (conference number, conference id, session id, GUID) -> the leg's
        # name while such a leg is in that conference, else None.
        self.guest_check = None
        # Makes the meeting a chat call runs in: (starter's e-mail) -> its call description keys, or None.
        self.call_meeting = None
        # Sends a text message for an account: (user id, the number's digits, text); the phone service's.
        self.sms_sender = None
        self.last = self.store.last_stamp()
        self.conns = []
        self.closed = []
        self.count = 0
        self.reset()

    def reset(self):
        self.next_script = {}
        self.silent = False
        self.saves = []  # user-data saves received, in order
        self.faults = {}  # fault kind -> packet type it waits for (hold_reply), or True
        self.held = []  # replies held back by hold_reply: (connection, packets)
        self.flush_time = 0  # set by the admin: the flush time instead of the newest stamp
        self.syncs = []  # SYNC requests received: connection, channel, user id, from
        self.blocks = set()  # (blocker, blocked): the private chat's open is refused to the blocked one
        # An open transaction's second record by (connection number, chat, stamp): (sender, entries), applied as
        # an edit when that connection ends before a final transaction closes the stamp.
        self.fallbacks = {}
        self.calls = {}  # call id -> the call of a chat (see _new_call)
        self.guests = {}  # room -> guest id -> name
        # (conference chat, stamp) -> the user ids that may read a private message (its sender and receiver)
        self.private = {}
        self.phone_calls = []  # accepts (kind 3) and closes (kind 5) of phone calls received, in order

    async def start(self, host, port, ssl_context=None):
        server = await asyncio.start_server(self._serve, host, port, ssl=ssl_context, reuse_address=True)
        return server, server.sockets[0].getsockname()[1]

    def close(self):
        for conn in list(self.conns):
            conn.closed = True
            conn.writer.transport.abort()
        self.store.close()

    def conn(self, number=None):
        for conn in reversed(self.conns):
            if not conn.closed and (number is None or conn.number == number):
                return conn
        return None

    async def _serve(self, reader, writer):
        self.count += 1
        script, self.next_script = self.next_script, {}
        conn = Conn(self, reader, writer, self.count, script)
        self.conns.append(conn)
        log.info("chat connection %d accepted", conn.number)
        try:
            if await self._upgrade(conn):
                while not conn.closed:
                    await self._read_packet(conn)
        except FramingError as e:
            log.info("chat connection %d: bad packet: %s", conn.number, e)
            conn.close(str(e))
        except (asyncio.IncompleteReadError, ConnectionError):
            conn.close(conn.reason or "connection ended")
        finally:
            conn.closed = True
            if conn in self.conns:
                self.conns.remove(conn)
                self.closed.append(dict(conn.summary(), reason=conn.reason))
                self._gone(conn)
            writer.close()

    async def _upgrade(self, conn):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = await conn.reader.read(MAX_UPGRADE + 1 - len(data))
            if not chunk:
                conn.close("ended before the upgrade")
                return False
            data += chunk
            if len(data) > MAX_UPGRADE and b"\r\n\r\n" not in data[:MAX_UPGRADE]:
                conn.send(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                conn.close("upgrade request too large")
                return False
        head, _, rest = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        conn.upgrade = {"request_line": lines[0], "headers": headers}
        parts = lines[0].split(" ")
        if len(parts) != 3 or parts[0] != "GET" or headers.get("upgrade", "").lower() != "websocket":
            conn.send(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            conn.close("not an upgrade request")
            return False
        if rest:
            # Packets before our 101 break the exchange.
            raise FramingError("bytes after the upgrade request before the answer")
        script = conn.script
        if script.get("endless_header"):
            conn.send(b"HTTP/1.1 101 Switching Protocols\r\n" + b"X-Filler: " + b"x" * 4990)
            await conn.writer.drain()
            await conn.reader.read(1)  # until the client gives up
            conn.close("endless header sent")
            return False
        status = script.get("upgrade_status", 101)
        if status != 101:
            conn.send(f"HTTP/1.1 {status} Scripted\r\nContent-Length: 0\r\n\r\n".encode())
            await conn.reader.read(1)
            conn.close(f"upgrade answered {status}")
            return False
        answer = (b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  b"Sec-WebSocket-Accept: " + b"x" * 28 + b"\r\n\r\n")
        if script.get("split_header"):
            conn.send(answer[:20])
            await conn.writer.drain()
            await asyncio.sleep(0.05)
            conn.send(answer[20:])
        elif script.get("ping_with_101"):
            conn.send(answer + self._ping(1))
        else:
            conn.send(answer)
        return True

    def _ping(self, state):
        return packet(PING, struct.pack("<QII", int(time.time()) << 32, state, 0) + bytes(16))

    async def _read_packet(self, conn):
        header = await conn.reader.readexactly(HEADER_SIZE)
        size, flags, kind, request_id = HEADER.unpack(header)
        if size < HEADER_SIZE or size > MAX_PACKET:
            raise FramingError(f"bad size {size}")
        if kind not in CLIENT_PACKETS:
            raise FramingError(f"unknown type {kind}")
        name, body_size, has_entries = CLIENT_PACKETS[kind]
        if size < HEADER_SIZE + body_size:
            raise FramingError(f"{name} of {size} bytes (at least {HEADER_SIZE + body_size})")
        rest = await conn.reader.readexactly(size - HEADER_SIZE)
        body, tail = rest[:body_size], rest[body_size:]
        entries = parse_entries(tail) if has_entries else []
        record = {"type": kind, "name": name, "flags": flags, "request_id": request_id, "size": size,
                  "body": body.hex(), "entries": shown(entries), "seq": next_seq()}
        conn.packets.append(record)
        self._apply(conn, kind, flags, request_id, body, entries, tail)

    def _apply(self, conn, kind, flags, request_id, body, entries, tail=b""):
        handler = self.HANDLERS.get(kind)
        if handler is not None:
            if conn.logged_in:
                self._as_channel(conn, flags, request_id, lambda: handler(self, conn, flags, request_id, body,
                                                                          entries, tail))
            else:
                log.info("chat connection %d: %s before the login ignored", conn.number, CLIENT_PACKETS[kind][0])
        elif kind == BYE:
            conn.close("Bye")
        elif kind == PING:
            time_value, state = struct.unpack_from("<QI", body)
            if state & 1:
                conn.send(packet(PING, struct.pack("<QI", int(time.time()) << 32, 2) + body[12:],
                                 flags=flags & 0xFF000000))
        elif kind == LOGIN:
            self._login(conn, request_id, body, entries)

    def _as_channel(self, conn, flags, request_id, run):
        """Runs a handler for the account of the packet's channel: 0 (or a channel the connection was not
        given) the login's own, 1-255 the persona the connection was given it for."""
        channel = flags >> 24
        if channel == 0:
            run()
            return
        persona = conn.channels.get(channel)
        if persona is None:
            # Served as the login's own, as before personas: the reply still carries the channel.
            run()
            return
        own, conn.user_id = conn.user_id, persona
        try:
            run()
        finally:
            conn.user_id = own

    def _flush(self):
        return self.flush_time or self.last

    def _assign(self, conn, persona):
        """Gives the persona a free channel on the connection: a SubChannel assign with a fresh token (key
        106), then the persona's session-ready ObjectInfo (2, 5) on that channel."""
        if persona in conn.channels.values():
            return
        free = next((c for c in range(1, MAX_CHANNEL + 1) if c not in conn.channels), None)
        if free is None:
            log.info("chat connection %d: no free channel for persona %d", conn.number, persona)
            return
        conn.channels[free] = persona
        token = secrets.token_hex(16)
        log.info("chat connection %d: persona %d on channel %d (token ***)", conn.number, persona, free)
        conn.send(packet(SUB_CHANNEL, struct.pack("<BBHQ", free, SUB_ASSIGN, 0, persona) + bytes(16),
                         e_str(K_PERSONA_TOKEN, token)))
        conn.send(packet(OBJECT_INFO, struct.pack("<HH", 2, 5) + bytes(28), flags=free << 24))

    def _withdraw(self, conn, persona):
        for channel, held in list(conn.channels.items()):
            if held == persona:
                del conn.channels[channel]
                log.info("chat connection %d: persona %d off channel %d", conn.number, persona, channel)
                conn.send(packet(SUB_CHANNEL, struct.pack("<BBHQ", channel, SUB_UNASSIGN, 0, persona) + bytes(16)))

    def _login(self, conn, request_id, body, entries):
        login_entries = entries
        login = first(entries, K_LOGIN)
        password = first(entries, K_PASSWORD)
        token = first(entries, K_TOKEN)
        path = conn.upgrade["request_line"].split(" ")[1] if conn.upgrade else ""
        if path.rstrip("/").endswith("/4g") and not login and not password and not token:
            self._guest_login(conn, request_id)
            return
        account, code, text = None, ERR_BAD_LOGIN, "Bad login or password"
        if isinstance(token, bytes) and token and self.tokens is not None:
            email, reason = self.tokens(token.decode("utf-8", "replace"))
            if email is not None:
                account = self.store.account_by_email(email)
            elif reason == "expired":
                code, text = ERR_TOKEN_EXPIRED, "Access token expired"
            elif reason == "revoked":
                code, text = ERR_TOKEN_REVOKED, "Access token revoked"
        else:
            found = self.store.account(login.decode("utf-8", "replace")) if isinstance(login, bytes) else None
            given = password.decode("utf-8", "replace") if isinstance(password, bytes) else None
            if found is not None and given is not None and hmac.compare_digest(given, found["password"]):
                account = found
        if account is not None and "login_error" in conn.script:
            account, code, text = None, conn.script["login_error"], "Login refused"
        if account is None:
            log.info("chat connection %d: login refused (%d)", conn.number, code)
            error = e_u32(K_ERR_CODE, code) + e_str(K_ERR_TEXT, text)
            conn.send(packet(ERROR, entries=error, flags=FLAG_REPLY | FLAG_FINAL, request_id=request_id))
            return
        conn.user_id = account["user_id"]
        conn.logged_in = True
        log.info("chat connection %d: user %d logged in", conn.number, conn.user_id)
        entries = self._contact(account)
        script = conn.script
        storage = e_group(K_STORAGE) + e_str(K_STORAGE_URL, self.storage_url()) + e_str(K_CONTAINER, "chat")
        if self.storage_token is not None and account.get("email"):
            storage += e_str(K_STORAGE_TOKEN, self.storage_token(account["email"]))
        if "storage_lifetime" in script:
            storage += e_u32(K_LIFETIME, int(script["storage_lifetime"]))
        entries += storage + e_end() + e_u32(K_ROSTER_TYPE, 1)
        if "connection_timeout" in script:
            entries += e_u32(K_CONN_TIMEOUT, int(script["connection_timeout"]))
        entries += e_u64(K_SERVER_TIME, int(time.time()) << 32)
        if not script.get("final_ok_only"):
            conn.send(packet(OK, entries=entries, flags=FLAG_REPLY, request_id=request_id))
            for roster in self._roster_packets(conn.user_id):
                conn.send(roster)
        conn.send(packet(OK, entries=entries, flags=FLAG_REPLY | FLAG_FINAL, request_id=request_id))
        conn.send(packet(OBJECT_INFO, struct.pack("<HH", 2, 5) + bytes(28)))
        # The user-data sets the login's table names with another version than the stored one.
        for number, kind, value in login_entries:
            if number == K_USER_DATA and kind == E_TRIPLE:
                key, low, high = value
                version, payload = self.store.user_data(conn.user_id, key)
                if version != (high << 32 | low):
                    conn.send(self._user_data_packet(key, version, payload))
        # With the main session ready, the personas acting for the account get their channels.
        for persona in self.store.personas(conn.user_id):
            self._assign(conn, persona)

    def _guest_login(self, conn, request_id):
        """A login on the guest path without credentials: a connection without an account, which sees
        nothing until its session attribute names a conference the bridge has it in."""
        conn.user_id = 0
        conn.guest = True
        conn.logged_in = True
        log.info("chat connection %d: guest logged in", conn.number)
        entries = (e_u64(K_UID, 0) + e_u32(K_NUMBER, 1) + e_str(K_DISPLAY, "") + e_end() + e_u32(K_ROSTER_TYPE, 1)
                   + e_u64(K_SERVER_TIME, int(time.time()) << 32))
        conn.send(packet(OK, entries=entries, flags=FLAG_REPLY | FLAG_FINAL, request_id=request_id))
        conn.send(packet(OBJECT_INFO, struct.pack("<HH", 2, 5) + bytes(28)))

    def _session_attr(self, conn, flags, request_id, body, entries, tail):
        """A guest's session attribute, "<conference number> <conference id> <session id> <GUID>": when the
        bridge has that session in that conference (the GUID its own), the guest joins the conference's chat:
        the members hear a GuestJoined, the guest gets the room and its activation. Anything else is logged
        and changes nothing; "0 0 0 " takes the guest out."""
        words = text_entry(entries, 37).split(" ", 3)
        if not conn.guest:
            log.info("chat connection %d: session attribute of an account ignored", conn.number)
            return
        self._guest_leaves(conn)
        if len(words) != 4 or not all(w.isdigit() for w in words[:3]) or words[0] == "0":
            return
        number, cid, sid = (int(w) for w in words[:3])
        name = self.guest_check(number, cid, sid, words[3]) if self.guest_check is not None else None
        chat = conference_chat_id(number, cid)
        if name is None or self.store.chat(chat) is None:
            log.info("chat connection %d: guest session %d not in conference %d", conn.number, sid, number)
            return
        conn.guest_of = (chat, sid)
        self.guests.setdefault(chat, {})[sid] = name
        log.info("chat connection %d: guest %d joins conference chat %X:%X", conn.number, sid, chat[0], chat[1])
        for c in self.member_conns(chat) + self.guest_conns(chat):
            c.send(packet(GUEST_JOINED, struct.pack("<QQQQQQ", chat[0], chat[1], 0, sid, 0, 0), guest_entries(sid, name)))
        conn.send(self._room_packet(conn, chat))
        conn.send(self._chat_info(chat, CHAT_ACTIVE))

    def _guest_leaves(self, conn):
        if conn.guest_of is None:
            return
        chat, sid = conn.guest_of
        conn.guest_of = None
        name = self.guests.get(chat, {}).pop(sid, "")
        for c in self.member_conns(chat) + self.guest_conns(chat):
            c.send(packet(GUEST_JOINED, struct.pack("<QQQQQQ", chat[0], chat[1], 0, sid, 0, 0), guest_entries(sid, name),
                          flags=FLAG_WITHDRAWN))

    def guest_conns(self, chat, guest=None):
        """The open guest connections in the chat (of that guest id only, when given)."""
        return [c for c in self.conns if c.logged_in and not c.closed and c.guest_of is not None
                and c.guest_of[0] == chat and (guest is None or c.guest_of[1] == guest)]

    @staticmethod
    def _contact(account):
        display = " ".join(n for n in (account["first_name"], account["last_name"]) if n)
        return (e_u64(K_UID, account["user_id"]) + e_u32(K_NUMBER, 1) + e_str(K_DISPLAY, display)
                + e_str(K_FIRST, account["first_name"]) + e_str(K_LAST, account["last_name"])
                + e_str(K_EMAIL, account["email"]) + e_str(K_PROFILE, "{}") + e_end())

    def _roster(self, user_id):
        """One group with every other account."""
        return self._roster_packets(user_id)[0]

    def _roster_packets(self, user_id):
        """One group with every other account; a chat-only fixture account with a roster size gets that many
        synthetic users instead (ids from 800000, "Member<i>"), 1,000 to a packet, the group in the first."""
        size = self.store.roster_size(user_id)
        head = e_u64(76, ROSTER_GROUP) + e_str(1, "Team") + e_end()
        if not size:
            entries = head
            for account in self.store.accounts():
                if account["user_id"] != user_id:
                    entries += self._contact(account)
            return [packet(ROSTER_ITEMS, entries=entries)]
        out = []
        for start in range(0, size, ROSTER_PER_PACKET):
            entries = head if start == 0 else b""
            for i in range(start, min(size, start + ROSTER_PER_PACKET)):
                entries += self._contact({"user_id": ROSTER_FIXTURE_BASE + i, "first_name": f"Member{i}",
                                          "last_name": "Roster", "email": f"member{i}@roster.test"})
            out.append(packet(ROSTER_ITEMS, entries=entries))
        return out

    # --- chats ---------------------------------------------------------------------------------------------

    def _stamp(self):
        """A new message stamp: the server's seconds high, the sequence in that second low."""
        now = int(time.time())
        self.last = self.last + 1 if (self.last >> 32) >= now else (now << 32 | 1)
        return self.last

    def user_conns(self, user_id):
        return [c for c in self.conns if c.logged_in and not c.closed and c.user_id == user_id]

    def member_conns(self, chat, exclude=None):
        """The open connections of the chat's members, but exclude."""
        out = []
        for user_id, _, _ in self.store.members(chat):
            out += [c for c in self.user_conns(user_id) if c is not exclude]
        return out

    @staticmethod
    def _reply_flags(flags, final=True):
        return (flags & 0xFF000000) | FLAG_REPLY | (FLAG_FINAL if final else 0)

    def _ok(self, conn, flags, request_id, entries=b""):
        conn.send(packet(OK, entries=entries, flags=self._reply_flags(flags), request_id=request_id))

    def _error(self, conn, flags, request_id, code, text):
        conn.send(packet(ERROR, entries=e_u32(K_ERR_CODE, code) + e_str(K_ERR_TEXT, text),
                         flags=self._reply_flags(flags), request_id=request_id))

    @staticmethod
    def _chat_of(body, offset=0):
        return struct.unpack_from("<QQ", body, offset)

    def _members_entry(self, chat):
        return e_str(50, b"".join(struct.pack("<QQQ", *m) for m in self.store.members(chat, with_dropped=False)))

    def _pchat_launch(self, conn, flags, request_id, body, entries, tail):
        peer, = struct.unpack_from("<Q", body, 0)
        if peer == 0 or peer == conn.user_id:
            self._error(conn, flags, request_id, ERR_BAD_REQUEST, "Bad peer")
            return
        if (peer, conn.user_id) in self.blocks:
            self._error(conn, flags, request_id, ERR_BLOCKED, "Private chat blocked")
            return
        chat = private_chat_id(conn.user_id, peer)
        with self.store.db:
            self.store.create_chat(chat, (conn.user_id, peer), self._stamp())
            self.store.db.execute("UPDATE members SET dropped = 0 WHERE high = ? AND low = ? AND user_id = ?",
                                  (s64(chat[0]), s64(chat[1]), s64(conn.user_id)))
        info = self.store.chat(chat)
        reply = struct.pack("<QQQQIIQ", peer, 0, chat[0], chat[1], conn.tag(chat), 0, info["version"])
        conn.send(packet(PCHAT_LAUNCH, reply, e_u64(11, info["version"]) + self._members_entry(chat),
                         flags=self._reply_flags(flags), request_id=request_id))

    def _room_packet(self, conn, chat, flags=0, request_id=0):
        info = self.store.chat(chat)
        body = struct.pack("<QQIIQQQ", chat[0], chat[1], conn.tag(chat), 0, info["room_version"], 0, 0)
        entries = e_str(3, info["subject"]) + e_u64(11, info["version"])
        if info["text40"]:
            entries += e_str(40, info["text40"])
        entries += self._members_entry(chat)
        if info["second"]:
            entries += e_str(64, info["second"])
        # The guest list goes last: its count, then each guest's id (key 4) and its two texts, each closed.
        guests = self.guests.get(chat, {})
        entries += e_u32(30, len(guests))
        for guest, name in sorted(guests.items()):
            entries += e_u64(4, guest) + guest_entries(guest, name) + e_end()
        return packet(ROOM_LAUNCH, body, entries, flags=flags, request_id=request_id)

    def is_reader(self, chat, conn):
        """Whether the connection reads the chat: its account is a member, or it is a guest the bridge let in."""
        return self.store.is_member(chat, conn.user_id) or (conn.guest_of is not None and conn.guest_of[0] == chat)

    def _room_launch(self, conn, flags, request_id, body, entries, tail):
        chat = self._chat_of(body)
        if chat != (0, 0):
            if self.store.chat(chat) is None or not self.is_reader(chat, conn):
                self._error(conn, flags, request_id, ERR_NO_CHAT, "No such room")
                return
            conn.send(self._room_packet(conn, chat, flags=flags & 0xFF000000))
            self._ok(conn, flags, request_id)
            return
        members = {conn.user_id}
        table = first(entries, 75)
        if isinstance(table, bytes):
            members |= {struct.unpack_from("<Q", table, i)[0] for i in range(0, len(table) - 23, 24)}
        kind = first(entries, 60) or 2
        nibble = {4: 3, 3: 2}.get(kind, 1)
        subject = first(entries, 3)
        text40 = first(entries, 40)
        stamp = self._stamp()
        chat = (nibble << 60 | (conn.user_id & 0x0FFFFFFFFFFFFFFF), stamp)
        with self.store.db:
            self.store.create_chat(chat, sorted(members), stamp,
                                   subject.decode("utf-8", "replace") if isinstance(subject, bytes) else "",
                                   text40.decode("utf-8", "replace") if isinstance(text40, bytes) else "", stamp)
        self._ok(conn, flags, request_id, e_chatid(22, chat) + e_u64(11, stamp))
        for c in self.member_conns(chat):
            c.send(self._room_packet(c, chat))

    def _room_change(self, conn, flags, request_id, chat, member, kind):
        """A join, kick or leave: the version rises, the event is stored and pushed with the acting user."""
        if self.store.chat(chat) is None or not self.store.is_member(chat, conn.user_id):
            self._error(conn, flags, request_id, ERR_NO_CHAT, "No such room")
            return
        joining = kind == ROOM_JOIN
        if joining == self.store.is_member(chat, member):
            self._error(conn, flags, request_id, ERR_NOT_MEMBER, "Already a member" if joining else "Not a member")
            return
        receivers = self.member_conns(chat)
        stamp = self._stamp()
        with self.store.db:
            key = (s64(chat[0]), s64(chat[1]))
            if joining:
                self.store.db.execute("INSERT INTO members VALUES (?, ?, ?, 0, 0, 0)", key + (s64(member),))
            else:
                self.store.db.execute("DELETE FROM members WHERE high = ? AND low = ? AND user_id = ?",
                                      key + (s64(member),))
            self.store.db.execute("UPDATE chats SET room_version = ? WHERE high = ? AND low = ?", (s64(stamp),) + key)
            self.store.db.execute("INSERT INTO room_events VALUES (?, ?, ?, ?, ?, ?)",
                                  key + (s64(stamp), kind, s64(member), s64(conn.user_id)))
        self._ok(conn, flags, request_id, e_u64(11, stamp))
        if joining:
            receivers = self.member_conns(chat)
        for c in receivers:
            c.send(self._event_packet(c, chat, kind, member, conn.user_id, stamp))

    @staticmethod
    def _event_packet(conn, chat, kind, member, actor, version, flags=0, request_id=0):
        tag = conn.tag(chat)
        if kind == ROOM_JOIN:
            body = struct.pack("<QQIIQIIQQQIIQ", chat[0], chat[1], tag, 0, member, NO_TAG, 0, actor, 0, version,
                               0, 0, 0)
        elif kind == ROOM_KICK:
            body = struct.pack("<QQIIQIIQQQ", chat[0], chat[1], tag, 0, member, NO_TAG, 0, actor, 0, version)
        else:
            body = struct.pack("<QQIIQQQ", chat[0], chat[1], tag, 0, member, 0, version)
        return packet(kind, body, flags=flags, request_id=request_id)

    def _room_join(self, conn, flags, request_id, body, entries, tail):
        self._room_change(conn, flags, request_id, self._chat_of(body), struct.unpack_from("<Q", body, 24)[0],
                          ROOM_JOIN)

    def _room_kick(self, conn, flags, request_id, body, entries, tail):
        self._room_change(conn, flags, request_id, self._chat_of(body), struct.unpack_from("<Q", body, 24)[0],
                          ROOM_KICK)

    def _room_leave(self, conn, flags, request_id, body, entries, tail):
        self._room_change(conn, flags, request_id, self._chat_of(body), conn.user_id, ROOM_LEAVE)

    def _room_update(self, conn, flags, request_id, body, entries, tail):
        chat = self._chat_of(body)
        if self.store.chat(chat) is None or not self.store.is_member(chat, conn.user_id):
            self._error(conn, flags, request_id, ERR_NO_CHAT, "No such room")
            return
        subject = first(entries, 14)
        second = first(entries, 64)
        subject = subject.decode("utf-8", "replace") if isinstance(subject, bytes) else ""
        second = second.decode("utf-8", "replace") if isinstance(second, bytes) else ""
        stamp = self._stamp()
        with self.store.db:
            self.store.db.execute("UPDATE chats SET room_version = ?, subject = ?, second = ? WHERE high = ? AND"
                                  " low = ?", (s64(stamp), subject, second, s64(chat[0]), s64(chat[1])))
        self._ok(conn, flags, request_id, e_u64(11, stamp))
        pushed = e_str(14, subject) + (e_str(64, second) if second else b"")
        for c in self.member_conns(chat):
            c.send(packet(ROOM_UPDATE, struct.pack("<QQIIQQQ", chat[0], chat[1], c.tag(chat), 0, conn.user_id, stamp, 0),
                          pushed))

    # messages

    @staticmethod
    def _message_packet(kind, conn, chat, sender, stamp, edited, entries, flags=0, request_id=0, value=0):
        # The sender writes its second text under its own key; everybody else reads it under the others' key.
        if kind == CHAT_MESSAGE and conn.user_id != sender:
            entries = renamed_entry(entries, K_ALT_TEXT, K_OTHERS_ALT_TEXT)
        body = struct.pack("<QQIHHQQQQ", chat[0], chat[1], conn.tag(chat), 0, 0, value, sender, stamp, edited)
        return packet(kind, body + bytes(24), entries, flags=flags, request_id=request_id)

    def _store_message(self, chat, sender, target, entries_raw):
        """A new message, or an edit of the stored one stamped target (empty texts delete it): (stamp, edited,
        entries) as relayed."""
        spans = entry_spans(entries_raw)
        text = next((v for n, k, v, _, _ in spans if n == 15 and isinstance(v, bytes)), b"")
        other = next((v for n, k, v, _, _ in spans if n == 16 and isinstance(v, bytes)), b"")
        held = self.store.message(chat, target) if target else None
        stamp = self._stamp()
        key = (s64(chat[0]), s64(chat[1]))
        with self.store.db:
            if held is None:
                self.store.db.execute("INSERT INTO messages VALUES (?, ?, ?, ?, 0, ?, ?)",
                                      key + (s64(stamp), s64(sender), text.decode("utf-8", "replace"), entries_raw))
                return stamp, 0, entries_raw
            if not text and not other:
                self.store.db.execute("DELETE FROM messages WHERE high = ? AND low = ? AND stamp = ?",
                                      key + (s64(target),))
                return target, stamp, b""
            self.store.db.execute("UPDATE messages SET edited = ?, text = ?, entries = ? WHERE high = ? AND low = ?"
                                  " AND stamp = ?", (s64(stamp), text.decode("utf-8", "replace"), entries_raw) + key
                                  + (s64(target),))
            return target, stamp, entries_raw

    def _deliver(self, conn, chat, sender, entries_raw, target, flags=0, request_id=0, receiver=0):
        """Stores, answers (when asked) and relays one message of sender; answers its stamp. In a conference
        chat a message naming a receiver (its user id, or a receiver text for a guest) reaches only the
        receiver and the sender's other connections."""
        private = is_conference_chat(chat) and bool(receiver or text_entry(parse_entries(entries_raw),
                                                                             K_RECEIVER_TEXT))
        if private and target and self.private.get((chat, target)) is None:
            private = False  # an edit of a public message stays public
        stamp, edited, relayed = self._store_message(chat, sender, target, entries_raw)
        readers = None
        if private or (chat, stamp) in self.private:
            readers = self.private.setdefault((chat, stamp), {sender, receiver} - {0})
        if conn is not None:
            self._ok(conn, flags, request_id, e_u64(11, stamp) + e_chatid(22, chat))
            number = sms_number(chat, sender) if not target and sender == conn.user_id else None
            text = text_entry(parse_entries(entries_raw), 15) if number is not None else ""
            if text and self.sms_sender is not None:
                self.sms_sender(sender, number, text)
        guest_text = text_entry(parse_entries(entries_raw), K_RECEIVER_TEXT) if readers is not None else ""
        guests = [] if readers is not None and not guest_text.isdigit() else \
            self.guest_conns(chat, int(guest_text) if readers is not None else None)
        for c in self.member_conns(chat, exclude=conn) + [g for g in guests if g is not conn]:
            if readers is not None and c.user_id not in readers and c.guest_of is None:
                continue
            raw = self._with_user_data(c, chat, stamp, relayed)
            if readers is not None and c.user_id != sender:
                raw = renamed_entry(raw, K_RECEIVER_TEXT, K_OTHERS_RECEIVER_TEXT)
            c.send(self._message_packet(CHAT_MESSAGE, c, chat, sender, stamp, edited, raw,
                                        value=receiver if readers is not None else 0))
        return stamp

    def sms_arrived(self, user_id, digits, direction, text):
        """The phone service stored a text message of the account with that number: its SMS chat (made with
        the first, back in the list when dropped) gets it, from the number when "in", from the account when
        "out", relayed to the account's connections."""
        user_id, peer = int(user_id), phone_peer(digits)
        if peer is None or self.store.account_by_id(user_id) is None:
            return
        chat = private_chat_id(user_id, peer)
        with self.store.db:
            self.store.create_chat(chat, (user_id, peer), self._stamp())
            self.store.db.execute("UPDATE members SET dropped = 0 WHERE high = ? AND low = ? AND user_id = ?",
                                  (s64(chat[0]), s64(chat[1]), s64(user_id)))
        self._deliver(None, chat, peer if direction == "in" else user_id, e_str(15, text), 0)
        log.info("SMS chat %X:%X: a message %s", chat[0], chat[1], "in" if direction == "in" else "out")

    def private_receiver(self, chat, stamp, sender):
        """The member a stored private message was written for (the packet's value), 0 for any other."""
        readers = self.private.get((chat, stamp))
        return next(iter(sorted(readers - {sender})), 0) if readers else 0

    def may_read(self, chat, stamp, user_id):
        readers = self.private.get((chat, stamp))
        return readers is None or user_id in readers

    # conference chats

    def _chat_info(self, chat, kind):
        return packet(CHAT_INFO, struct.pack("<QQH", chat[0], chat[1], kind) + bytes(14))

    def conference_joined(self, number, cid, user_id, subject=""):
        """An account's leg joined a bridge conference: the conference's chat (made with the first) gains the
        user as a member; the user's connections get the room and its activation, the other members' the
        join."""
        chat = conference_chat_id(number, cid)
        stamp = self._stamp()
        with self.store.db:
            new = self.store.chat(chat) is None
            if new:
                self.store.create_chat(chat, [], stamp, subject, room_version=stamp)
            joining = not self.store.is_member(chat, user_id)
            if joining:
                self.store.create_chat(chat, [user_id], stamp)
        log.info("conference chat %X:%X: user %d %s", chat[0], chat[1], user_id, "joins" if joining else "is back")
        for c in self.member_conns(chat):
            if c.user_id == user_id:
                c.send(self._room_packet(c, chat))
                c.send(self._chat_info(chat, CHAT_ACTIVE))
            elif joining:
                c.send(self._event_packet(c, chat, ROOM_JOIN, user_id, user_id, stamp))
        return chat

    def conference_ended(self, number, cid):
        """The conference ended: its chat is no longer active for its members."""
        chat = conference_chat_id(number, cid)
        if self.store.chat(chat) is None:
            return
        for c in self.member_conns(chat):
            c.send(self._chat_info(chat, CHAT_INACTIVE))

    def _with_user_data(self, conn, chat, stamp, raw):
        """A message's entries for one connection: the user data its user stored for the message (key 17)
        goes with it; a deleted message (no entries) stays empty."""
        data = self.store.message_user_data(chat, stamp, conn.user_id) if raw else None
        if data is None:
            return raw
        kept = b"".join(raw[start:end] for number, _, _, start, end in entry_spans(raw)
                        if number != K_USER_DATA_TEXT)
        return kept + e_str(K_USER_DATA_TEXT, data)

    def _chat_message(self, conn, flags, request_id, body, entries, tail):
        chat = self._chat_of(body)
        if conn.guest_of is not None and conn.guest_of[0] == chat:
            self._guest_message(conn, flags, request_id, body, tail)
            return
        if not self.store.is_member(chat, conn.user_id):
            self._error(conn, flags, request_id, ERR_NO_CHAT, "No such chat")
            return
        receiver, = struct.unpack_from("<Q", body, 24)
        target, = struct.unpack_from("<Q", body, 40)
        self._deliver(conn, chat, conn.user_id, bytes(tail), target, flags, request_id, receiver)

    def _guest_message(self, conn, flags, request_id, body, tail):
        """A new message of a guest in its conference chat: stored without a sender and with the name the
        bridge gave the guest's leg as its author name (key 57, whatever the guest sent there); it may name a
        member as its receiver. A guest edits nothing: a message naming a stamp is refused."""
        chat, sid = conn.guest_of
        receiver, = struct.unpack_from("<Q", body, 24)
        target, = struct.unpack_from("<Q", body, 40)
        if target:
            self._error(conn, flags, request_id, ERR_BAD_REQUEST, "Guests do not edit")
            return
        raw = bytes(tail)
        kept = b"".join(raw[start:end] for number, _, _, start, end in entry_spans(raw) if number != K_AUTHOR_NAME)
        name = self.guests.get(chat, {}).get(sid, "")
        log.info("chat connection %d: guest %d writes in conference chat %X:%X", conn.number, sid, chat[0], chat[1])
        self._deliver(conn, chat, 0, kept + e_str(K_AUTHOR_NAME, name), 0, flags, request_id, receiver)

    def _chat_transaction(self, conn, flags, request_id, body, entries, tail):
        chat = self._chat_of(body)
        if not self.store.is_member(chat, conn.user_id):
            self._error(conn, flags, request_id, ERR_NO_CHAT, "No such chat")
            return
        end = second = len(tail)
        for number, kind, _, start, stop in entry_spans(tail):
            if kind == E_MARK and number == 0:
                end, second = start, stop
                break
        receiver, target = struct.unpack_from("<Q", body, 24)[0], struct.unpack_from("<Q", body, 40)[0]
        stamp = self._deliver(conn, chat, conn.user_id, bytes(tail[:end]), target, flags, request_id, receiver)
        key = (conn.number, chat, stamp)
        if flags & FLAG_TRANSACTION_FINAL:
            self.fallbacks.pop(key, None)
        elif second < len(tail):
            self.fallbacks[key] = (conn.user_id, bytes(tail[second:]))

    def _apply_fallbacks(self, conn):
        """The connection ended inside open transactions: each message takes its second record as an edit."""
        for key in [k for k in self.fallbacks if k[0] == conn.number]:
            sender, entries_raw = self.fallbacks.pop(key)
            _, chat, stamp = key
            if self.store.message(chat, stamp) is not None:
                self._deliver(None, chat, sender, entries_raw, stamp)

    def _chat_config(self, conn, flags, request_id, body, entries, tail):
        """Mode 1 mutes the chat for the user, mode 2 unmutes it; every connection of the user hears the
        user's flags of the chat in a ChatConfig of mode 3."""
        chat = self._chat_of(body)
        if len(body) < 32 or not self.store.is_member(chat, conn.user_id):
            return
        mode, = struct.unpack_from("<I", body, 24)
        if mode & 3 not in (1, 2):
            return
        user_flags = self.store.user_flags(chat, conn.user_id)
        user_flags = (user_flags | 1) if mode & 3 == 1 else (user_flags & ~1)
        self.store.set_user_flags(chat, conn.user_id, user_flags)
        for c in self.user_conns(conn.user_id):
            c.send(packet(CHAT_CONFIG, struct.pack("<QQIIII", chat[0], chat[1], c.tag(chat), 0, 3, user_flags)
                          + bytes(16), flags=flags & 0xFF000000))

    def _notify_message(self, conn, flags, request_id, body, entries, tail):
        chat = self._chat_of(body)
        if not self.store.is_member(chat, conn.user_id):
            return
        value, = struct.unpack_from("<Q", body, 24)
        # A user field naming the sender reaches only the sender's other connections.
        if value == conn.user_id:
            targets = [c for c in self.user_conns(conn.user_id) if c is not conn]
        else:
            targets = self.member_conns(chat, exclude=conn)
        for c in targets:
            c.send(self._message_packet(NOTIFY_MESSAGE, c, chat, conn.user_id, 0, 0, bytes(tail),
                                        flags=flags & 0x00FF0000, value=value))

    def _read_status(self, conn, flags, request_id, body, entries, tail):
        chat = self._chat_of(body)
        if not self.store.is_member(chat, conn.user_id):
            return
        mark, = struct.unpack_from("<Q", body, 40)
        with self.store.db:
            self.store.db.execute("UPDATE members SET mark = ? WHERE high = ? AND low = ? AND user_id = ? AND"
                                  " mark < ?", (s64(mark), s64(chat[0]), s64(chat[1]), s64(conn.user_id), s64(mark)))
        for c in self.member_conns(chat, exclude=conn):
            c.send(packet(MESSAGE_READ_STATUS, struct.pack("<QQIIQQQQ", chat[0], chat[1], c.tag(chat), 0,
                                                           conn.user_id, 0, mark, 0)))

    def _client_status(self, conn, flags, request_id, body, entries, tail):
        status = bytearray(body)
        struct.pack_into("<Q", status, 0, conn.user_id)
        struct.pack_into("<I", status, 12, conn.number)
        for c in self.conns:
            if c.logged_in and not c.closed and c.user_id != conn.user_id:
                c.send(packet(CLIENT_STATUS, bytes(status), bytes(tail)))

    def _gone(self, conn):
        if not conn.logged_in:
            return
        if conn.guest:
            self._guest_leaves(conn)
            return
        self._apply_fallbacks(conn)
        off = packet(CLIENT_OFF, struct.pack("<QIII", conn.user_id, 0, 0, conn.number))
        for c in self.conns:
            if c.logged_in and not c.closed and c.user_id != conn.user_id:
                c.send(off)

    # history

    @staticmethod
    def _search_scope_matches(scope, needle, text, raw):
        """Whether a stored message is found: "file" an attachment (meta type "attachment") whose text or file
        name holds the needle, "url" a message whose text holds a link and the needle, "message" a message
        that is not an attachment, any other scope every message; the needle is case-insensitive."""
        meta = next((v for n, k, v, _, _ in entry_spans(raw) if n == 16 and isinstance(v, bytes)), b"")
        try:
            parsed = json.loads(meta.decode("utf-8", "replace")) if meta else {}
        except ValueError:
            parsed = {}
        attachment = isinstance(parsed, dict) and parsed.get("type") == "attachment"
        lowered = text.lower()
        if scope == "file":
            name = parsed.get("name") if attachment else None
            return attachment and (needle in lowered or (isinstance(name, str) and needle in name.lower()))
        if needle not in lowered:
            return False
        if scope == "url":
            return "http://" in lowered or "https://" in lowered
        if scope == "message":
            return not attachment
        return True

    def _search(self, conn, flags, request_id, reply, chat, values, start, count):
        """History kind 6: a page of the caller's messages matching the text and scope, newest first before
        "from" (0: the newest), in one chat or, with the null chat, in all of the caller's chats; the page goes
        out oldest first, then Ok 1 the number found and 11 the next "from" (the oldest sent; 0 when none)."""
        if chat is not None and chat != (0, 0):
            if not self.store.is_member(chat, conn.user_id):
                self._error(conn, flags, request_id, ERR_NO_CHAT, "No such chat")
                return
            chats = [chat]
        else:
            chats = self.store.user_chats(conn.user_id)
        needle = (values.get(15) or b"").decode("utf-8", "replace").lower()
        scope = (values.get(16) or b"").decode("utf-8", "replace")
        found = []
        for c in chats:
            for stamp, sender, edited, raw, text in self.store.messages(c, before=start or None, newest_first=True):
                if self._search_scope_matches(scope, needle, text, raw) and self.may_read(c, stamp, conn.user_id):
                    found.append((stamp, c, sender, edited, raw))
        found.sort(key=lambda r: r[0], reverse=True)
        rows = sorted(found[:count], key=lambda r: r[0])
        for stamp, c, sender, edited, raw in rows:
            conn.send(self._message_packet(CHAT_MESSAGE, conn, c, sender, stamp, edited,
                                           self._with_user_data(conn, c, stamp, raw),
                                           flags=reply | FLAG_HISTORY, request_id=request_id,
                                           value=self.private_receiver(c, stamp, sender)))
        self._ok(conn, flags, request_id, e_u64(1, len(rows)) + e_u64(11, rows[0][0] if rows else 0))

    def _history(self, conn, flags, request_id, body, entries, tail):
        kind = body[0]
        values = {}
        for number, _, value in entries:
            values.setdefault(number, value)
        reply = (flags & 0xFF000000) | FLAG_REPLY
        chat = tuple(struct.unpack("<QQ", bytes.fromhex(values[22]))) if 22 in values else None
        start = values.get(19) or 0
        count = values.get(21) or 50
        if kind == 6:
            self._search(conn, flags, request_id, reply, chat, values, start, count)
        elif kind == 1:
            if chat is None or not self.is_reader(chat, conn):
                self._error(conn, flags, request_id, ERR_NO_CHAT, "No such chat")
                return
            if values.get(41, 0) > 0:
                rows = self.store.messages(chat, after=start, limit=count)
            else:
                rows = sorted(self.store.messages(chat, before=start or None, limit=count, newest_first=True))
            for stamp, sender, edited, raw, _ in rows:
                if not self.may_read(chat, stamp, conn.user_id):
                    continue  # another pair's private message
                conn.send(self._message_packet(CHAT_MESSAGE, conn, chat, sender, stamp, edited,
                                               self._with_user_data(conn, chat, stamp, raw),
                                               flags=reply | FLAG_HISTORY, request_id=request_id,
                                               value=self.private_receiver(chat, stamp, sender)))
            following = (rows[-1][0] if values.get(41, 0) > 0 else rows[0][0]) if rows else 0
            self._ok(conn, flags, request_id, e_u64(1, len(rows)) + e_u64(11, following))
        elif kind == 2:
            wanted = values.get(60) or 0
            listed = []
            for c in self.store.user_chats(conn.user_id):
                if wanted and (c[0] >> 60) + 1 != wanted:
                    continue
                info = self.store.chat(c)
                activity = max(self.store.last_message_stamp(c), info["room_version"], info["created"])
                if start and activity >= start:
                    continue
                listed.append((activity, c))
            listed.sort(reverse=True)
            page = listed[:count]
            items = b""
            for activity, c in page:
                mark = next((m[1] for m in self.store.members(c) if m[0] == conn.user_id), 0)
                unread = len(self.store.messages(c, after=mark))
                items += (e_u64(11, activity) + e_chatid(22, c) + e_u32(25, unread) + e_u64(51, mark) + e_end())
            following = page[-1][0] if len(listed) > len(page) else 0
            self._ok(conn, flags, request_id, items + e_end() + e_u64(1, len(page)) + e_u64(11, following))
        elif kind == 3:
            self.syncs.append({"connection": conn.number, "channel": flags >> 24, "user_id": conn.user_id,
                               "from": start})
            if self.faults.pop("sync_error", None):
                self._error(conn, flags, request_id, ERR_BAD_REQUEST, "Sync refused")
                return
            chats = [chat] if chat is not None else self.store.user_chats(conn.user_id)
            sent = 0
            for c in chats:
                if not self.store.is_member(c, conn.user_id):
                    continue
                replay = [(s, 0, m) for s, m, *_ in self.store.messages(c, after=start)]
                replay += [(v, t, (m, a)) for v, t, m, a in self.store.room_events(c, start)]
                for stamp, event, item in sorted(replay, key=lambda r: r[0]):
                    if event:
                        conn.send(self._event_packet(conn, c, event, item[0], item[1], stamp,
                                                     flags=reply | FLAG_HISTORY, request_id=request_id))
                    else:
                        held = self.store.message(c, stamp)
                        conn.send(self._message_packet(CHAT_MESSAGE, conn, c, held[1], stamp, held[2],
                                                       self._with_user_data(conn, c, stamp, held[3]),
                                                       flags=reply | FLAG_HISTORY, request_id=request_id))
                    sent += 1
            # Everything up to the flush time was replayed: the next SYNC may start there.
            self._ok(conn, flags, request_id, e_u64(1, sent) + e_u64(11, self._flush()))
        elif kind == 4:
            self._ok(conn, flags, request_id, e_u64(11, self._flush()))
        elif kind == 5:
            if chat is None or not self.store.is_member(chat, conn.user_id):
                self._error(conn, flags, request_id, ERR_NO_CHAT, "No such chat")
                return
            with self.store.db:
                self.store.db.execute("UPDATE members SET dropped = 1 WHERE high = ? AND low = ? AND user_id = ?",
                                      (s64(chat[0]), s64(chat[1]), s64(conn.user_id)))
            # The chat named: the client takes it out of its lists on this answer.
            self._ok(conn, flags, request_id, e_chatid(22, chat))
        else:
            self._error(conn, flags, request_id, ERR_BAD_REQUEST, "Unknown history kind")

    # --- resolve ---------------------------------------------------------------------------------------------

    def _user_record(self, account):
        display = " ".join(n for n in (account["first_name"], account["last_name"]) if n)
        return (e_u64(0x41, account["user_id"]) + e_str(3, display) + e_str(8, account["first_name"])
                + e_str(9, account["last_name"]) + e_str(10, account["email"]) + e_str(0x43, "{}") + e_end())

    def _chat_record(self, chat, info, user_id=None):
        """Keys 0x16, 0x0D, 0x0B, 0x0E, 0x28, 0x32, (for a member asking) 0x18, 0x33 and 0x4F, 0x40, then the guest list (a key-30 group opener and its
        own end; no guests here), then the record's end."""
        last = self.store.last_message_stamp(chat) or info["created"]
        out = e_chatid(0x16, chat) + e_u64(0x0D, info["version"]) + e_u64(0x0B, last)
        if info["subject"]:
            out += e_str(0x0E, info["subject"])
        if info["text40"]:
            out += e_str(0x28, info["text40"])
        out += self._members_entry(chat)
        if user_id is not None:
            # The caller's own read state: the mark (0x18) and the stamp that came with it (0x33), as stored.
            own = next((m for m in self.store.members(chat) if m[0] == user_id), None)
            if own is not None:
                out += e_u64(0x18, own[1]) + e_u64(0x33, own[2])
            out += e_u32(K_USER_FLAGS, self.store.user_flags(chat, user_id))
        if info["second"]:
            out += e_str(0x40, info["second"])
        return out + e_group(0x1E) + e_end() + e_end()

    def _resolve(self, conn, flags, request_id, body, entries, tail):
        """One final Ok with a record per asked id the caller may see (users: every account; chats: those it
        is a member of); unknown ids are left out."""
        if self.faults.pop("resolve_error", None):
            self._send_reply(conn, [self._error_packet(flags, request_id, ERR_BAD_REQUEST, "Resolve failed")])
            return
        if self.faults.pop("resolve_empty", None):
            self._send_reply(conn, [self._ok_packet(flags, request_id)])
            return
        out = b""
        for number, kind, value in entries:
            if number == 0x41 and kind == E_U64:
                account = self.store.account_by_id(value)
                if account is not None:
                    out += self._user_record(account)
            elif number == 0x16 and kind == E_CHATID:
                chat = struct.unpack("<QQ", bytes.fromhex(value))
                info = self.store.chat(chat)
                if info is None:
                    info = self._implicit_private_chat(conn, chat)
                if info is not None and self.store.is_member(chat, conn.user_id):
                    out += self._chat_record(chat, info, conn.user_id)
        self._send_reply(conn, [self._ok_packet(flags, request_id, out)])

    def _implicit_private_chat(self, conn, chat):
        """The caller's private chat with another account exists before either opens it (a favourite, say):
        made on its first resolve as PChatLaunch makes it; None for any other id."""
        for peer in chat:
            if (peer != conn.user_id and private_chat_id(conn.user_id, peer) == chat
                    and self.store.account_by_id(peer) is not None and (peer, conn.user_id) not in self.blocks):
                with self.store.db:
                    self.store.create_chat(chat, (conn.user_id, peer), self._stamp())
                return self.store.chat(chat)
        return None

    # user data

    @staticmethod
    def _user_data_packet(key, version, payload):
        return packet(USER_DATA, struct.pack("<IIQQ", 0, key, version, 0), payload)

    def _user_data(self, conn, flags, request_id, body, entries, tail):
        """A save: with the stored version it becomes version + 1 (Ok with key 11), pushed to the account's
        other connections; with another version an Error "version expired", then the stored set to this
        connection. A favourites payload must be whole 16-byte ids."""
        _, key, version = struct.unpack_from("<IIQ", body, 0)
        payload = bytes(tail)
        current, stored = self.store.user_data(conn.user_id, key)
        record = {"user_id": conn.user_id, "key": key, "version": version, "bytes": len(payload),
                  "ids": [f"{h:X}:{l:X}" for h, l in struct.iter_unpack("<QQ", payload[:len(payload) // 16 * 16])]}
        self.saves.append(record)
        if key == FAVOURITES_KEY and len(payload) % 16:
            record["answer"] = "error"
            self._error(conn, flags, request_id, ERR_BAD_REQUEST, "Bad favorites list")
            return
        if version != current:
            record["answer"] = "version expired"
            self._error(conn, flags, request_id, ERR_VERSION_EXPIRED, "version expired")
            conn.send(self._user_data_packet(key, current, stored))
            return
        with self.store.db:
            self.store.set_user_data(conn.user_id, key, current + 1, payload)
        record["answer"] = current + 1
        self._ok(conn, flags, request_id, e_u64(11, current + 1))
        for other in self.user_conns(conn.user_id):
            if other is not conn:
                other.send(self._user_data_packet(key, current + 1, payload))

    # --- object information, contacts, look-ups ------------------------------------------------------

    def _send_reply(self, conn, packets):
        """Sends a request's reply packets, or holds them when a hold was armed."""
        if self.faults.pop("hold_reply", None):
            self.held.append((conn, packets))
            return
        for data in packets:
            conn.send(data)

    def _ok_packet(self, flags, request_id, entries=b"", final=True):
        return packet(OK, entries=entries, flags=self._reply_flags(flags, final), request_id=request_id)

    def _error_packet(self, flags, request_id, code, text):
        return packet(ERROR, entries=e_u32(K_ERR_CODE, code) + e_str(K_ERR_TEXT, text),
                      flags=self._reply_flags(flags), request_id=request_id)

    @staticmethod
    def _card(account):
        """A contact card: a key-0x5D group with 0x41 the user id, 8, 9 and 10, then its end."""
        return (e_group(0x5D) + e_u64(0x41, account["user_id"]) + e_str(8, account["first_name"])
                + e_str(9, account["last_name"]) + e_str(10, account["email"]) + e_end())

    def _object_info(self, conn, flags, request_id, body, entries, tail):
        """Roster (6, 1): RosterItems replies, then a final Ok. Group (5, 1): Ok with the group's card (0x5D)
        and owner (0x53), else Error 4. Look-up (3, 6): Ok echoing 0x47, with 0x41 when the number is known.
        A user's profile subscription (1, 2): an ObjectInfo (1, 3) on the same channel with the account's user
        record; an unknown user gets no answer; the release (1, 4) needs none."""
        kind, command = struct.unpack_from("<HH", body, 0)
        object_id = struct.unpack_from("<Q", body, 8)[0]
        if kind == OBJ_USER and command in (2, 4):
            account = self.store.account_by_id(object_id) if command == 2 else None
            if account is not None:
                conn.send(packet(OBJECT_INFO, struct.pack("<HHIQQQ", OBJ_USER, 3, 0, object_id, 0, 0),
                                 self._user_record(account), flags=flags & 0xFF000000))
        elif (kind, command) == (OBJ_ROSTER, 1):
            out = [packet(ROSTER_ITEMS, entries=roster[HEADER_SIZE:], flags=(flags & 0xFF000000) | FLAG_REPLY,
                          request_id=request_id) for roster in self._roster_packets(conn.user_id)]
            out.append(self._ok_packet(flags, request_id, final=not self.faults.pop("roster_not_final", None)))
            self._send_reply(conn, out)
        elif (kind, command) == (OBJ_GROUP, 1):
            if object_id == ROSTER_GROUP:
                card = e_group(0x5D) + e_str(8, "Team") + e_end()
                self._send_reply(conn, [self._ok_packet(flags, request_id, card + e_u64(0x53, conn.user_id))])
            else:
                self._send_reply(conn, [self._error_packet(flags, request_id, ERR_NO_CHAT, "No such group")])
        elif (kind, command) == (OBJ_LOOKUP, 6):
            number = text_entry(entries, 0x47)
            out = e_str(0x47, number)
            owner = self.store.number_owner(digits_of(number))
            if owner:
                out += e_u64(0x41, owner)
            self._send_reply(conn, [self._ok_packet(flags, request_id, out)])
        else:
            self._send_reply(conn, [self._error_packet(flags, request_id, ERR_BAD_REQUEST, "Unknown object info")])

    def _contact_cmd(self, conn, flags, request_id, body, entries, tail):
        """Command 1 (version at body offset 8): the same version as stored gets one final Ok with 0x0D;
        any other the full list: Ok packets of cards (0x5D), the first with 0x67, the last with the removed
        ids (0x68) and 0x0D the version, final. The last is also pushed as ContactCmd 4 to the account's other
        connections."""
        command = struct.unpack_from("<H", body, 0)[0]
        if command != 1:
            self._send_reply(conn, [self._error_packet(flags, request_id, ERR_BAD_REQUEST, "Unknown contact command")])
            return
        asked = struct.unpack_from("<Q", body, 8)[0]
        version, removed = self.store.contacts_state(conn.user_id)
        if asked == version:
            self._send_reply(conn, [self._ok_packet(flags, request_id, e_u64(0x0D, version))])
            return
        cards = [self._card(a) for a in self.store.accounts() if a["user_id"] != conn.user_id]
        chunks = [cards[i:i + CONTACTS_PER_PACKET] for i in range(0, len(cards), CONTACTS_PER_PACKET)] or [[]]
        out = []
        for i, chunk in enumerate(chunks):
            entries_out = (e_u32(0x67, 1) if i == 0 else b"") + b"".join(chunk)
            if i == len(chunks) - 1:
                entries_out += b"".join(e_u64(0x68, r) for r in removed) + e_u64(0x0D, version)
            out.append(self._ok_packet(flags, request_id, entries_out, final=i == len(chunks) - 1))
        self._send_reply(conn, out)
        last = out[-1][HEADER_SIZE:]
        push = packet(CONTACT_CMD, struct.pack("<HHIQ", 4, 0, 0, version) + bytes(16), last,
                      flags=FLAG_FINAL)
        for other in self.user_conns(conn.user_id):
            if other is not conn:
                other.send(push)

    def _lookup(self, conn, flags, request_id, body, entries, tail):
        """A LookupRequest push back (not a reply): 65 the user id (0 when the number is unknown), 71 the
        number, 72 the display name, 73 the first and 74 the last name (empty when unknown)."""
        number = text_entry(entries, 71)
        owner = self.store.number_owner(digits_of(number))
        account = self.store.account_by_id(owner) if owner else None
        first_name = account["first_name"] if account else ""
        last_name = account["last_name"] if account else ""
        display = " ".join(n for n in (first_name, last_name) if n)
        out = (e_u64(65, owner if account else 0) + e_str(71, number) + e_str(72, display) + e_str(73, first_name)
               + e_str(74, last_name))
        conn.send(packet(LOOKUP_REQUEST, struct.pack("<H", 1) + bytes(14), out, flags=flags & 0xFF000000))

    # --- calls, message user data ------------------------------------------------------------------------

    def _new_call(self, sender, chat, texts, base):
        """A call of the chat started by sender: its call message ("type" "TCC", "live") is stored and relayed
        to every member connection; the call id is a fresh stamp (never 0)."""
        meta = json.dumps({"type": "TCC", "version": 2, "status": "live"}, separators=(",", ":"))
        texts = list(texts)
        texts[2] = self._call_description(sender, texts[2])
        stamp = self._deliver(None, chat, sender, e_str(16, meta), 0)
        call = {"id": self._stamp(), "chat": chat, "starter": sender, "texts": list(texts), "base": base,
                "stamp": stamp, "start": 0, "subscribers": set()}
        self.calls[call["id"]] = call
        log.info("chat call %d started by %d in %X:%X", call["id"], sender, chat[0], chat[1])
        return call

    def _call_description(self, sender, text):
        """The invite's call description: the caller's JSON object with the meeting made for the call
        ("access_code", "pin", "token", "conf_did", "conf_sbc") put in; the caller's text as it came when no
        meeting can be made (no meeting maker, an account the web API does not know)."""
        account = self.store.account_by_id(sender)
        made = self.call_meeting(account["email"]) if self.call_meeting and account else None
        if made is None:
            return text
        description = {}
        if text:
            try:
                description = json.loads(text)
            except ValueError:
                description = None
            if not isinstance(description, dict):
                log.info("chat call of %d: a call description that is not a JSON object, replaced", sender)
                description = {}
        description.update(made)
        return json.dumps(description, separators=(",", ":"))

    def _invite_packet(self, conn, call, withdrawn=False):
        """A CnfInvite push: 56 the call id, 64 the start value; keys 3, 14, 2, 15 the texts, 38 the base chat,
        44 the call message's stamp; flag 0x4 when the call ended."""
        chat = call["chat"]
        body = struct.pack("<QQIHHQQQQ", chat[0], chat[1], conn.tag(chat), 1, 0, 0, call["starter"], call["id"],
                           call["start"]) + bytes(24)
        entries = b"".join(e_str(key, text) for key, text in zip((3, 14, 2, 15), call["texts"]) if text)
        if call["base"] and call["base"] != (0, 0):
            entries += e_chatid(38, call["base"])
        entries += e_u64(44, call["stamp"])
        return packet(CNF_INVITE, body, entries, flags=FLAG_WITHDRAWN if withdrawn else 0)

    def _push_invite(self, call, withdrawn=False):
        for c in self.member_conns(call["chat"]):
            c.send(self._invite_packet(c, call, withdrawn))

    def _end_call(self, call, reason=""):
        """The withdrawn invite to every member connection, the call message edited to "finished" (its edit
        stamp is the end), then a CallMessage command 5 with the call's one record."""
        self.calls.pop(call["id"], None)
        chat = call["chat"]
        self._push_invite(call, withdrawn=True)
        meta = {"type": "TCC", "version": 2, "status": "finished"}
        if reason:
            meta["end_reason"] = reason
        self._deliver(None, chat, call["starter"], e_str(16, json.dumps(meta, separators=(",", ":"))), call["stamp"])
        end = self.store.message(chat, call["stamp"])[2]
        starter = self.store.account_by_id(call["starter"])
        name = " ".join(n for n in (starter["first_name"], starter["last_name"]) if n) if starter else ""
        record = (e_group(0x76) + e_u64(0x77, end) + e_str(0x78, call["texts"][0]) + e_u32(0x79, 1)
                  + e_u32(0x7A, max(0, (end >> 32) - (call["stamp"] >> 32))) + e_group(0x80)
                  + e_u64(0x41, call["starter"]) + e_str(3, name) + e_end() + e_end())
        body = struct.pack("<HHBBHQQ", CALL_LIVE_PUSH, 0, 1, 0, 1, call["starter"], end) + bytes(24)
        with self.store.db:
            for user_id, _, _ in self.store.members(chat):
                self.store.add_call_record(user_id, end, call["starter"], 1, call["texts"][0],
                                           max(0, (end >> 32) - (call["stamp"] >> 32)), end >> 32)
        for c in self.member_conns(chat):
            c.send(packet(CALL_MESSAGE, body, record))
        log.info("chat call %d ended (%s)", call["id"], reason or "no reason")
        return end

    def _call_record(self, record):
        peer = self.store.account_by_id(record["peer"])
        name = " ".join(n for n in (peer["first_name"], peer["last_name"]) if n) if peer else ""
        return (e_group(0x76) + e_u64(0x77, record["ts"]) + e_str(0x78, record["text"])
                + e_u32(0x79, record["group_kind"]) + e_u32(0x7A, record["value7a"]) + e_u64(0x7B, record["value7b"])
                + e_group(0x80) + e_u64(0x41, record["peer"]) + e_str(3, name) + e_end() + e_end())

    def _call_message(self, conn, flags, request_id, body, entries, tail):
        """Commands 1 (recent calls) and 2 (one peer's calls, 20 its group kind, 24 its id) answered with
        3 and 4 from the account's finished calls, then a final Ok; count 0 asks for those newer than the
        stamp, and the answer has flag bit 0."""
        command, call_flags, group_kind, _, count, group_id, stamp = struct.unpack_from("<HHBBHQQ", body)
        if command not in (1, 2):
            log.info("chat connection %d: CallMessage command %d ignored", conn.number, command)
            if request_id:
                self._error(conn, flags, request_id, ERR_BAD_REQUEST, "Unsupported call message")
            return
        if command == 1:
            records = self.store.call_records(conn.user_id, stamp, count)
        else:
            records = self.store.call_records(conn.user_id, stamp, count, group_id, group_kind)
        sync = 1 if count == 0 else 0
        oldest = records[-1]["ts"] if records else stamp
        answer = struct.pack("<HHBBHQQ", command + 2, sync, group_kind if command == 2 else 0, 0, len(records),
                             group_id if command == 2 else 0, oldest) + bytes(24)
        if request_id:
            conn.send(packet(CALL_MESSAGE, answer, b"".join(self._call_record(r) for r in records),
                             flags=self._reply_flags(flags, final=False), request_id=request_id))
            self._ok(conn, flags, request_id)

    def _cnf_invite(self, conn, flags, request_id, body, entries, tail):
        """A new invite starts a call: Ok with key 1 the call id, then the invite to every member connection.
        A withdrawn one (flag 0x4, the call id at 56, key 45 the reason) ends that call."""
        chat = self._chat_of(body)
        if not self.store.is_member(chat, conn.user_id):
            if request_id:
                self._error(conn, flags, request_id, ERR_NO_CHAT, "No such chat")
            return
        if flags & FLAG_WITHDRAWN:
            call = self.calls.get(struct.unpack_from("<Q", body, 40)[0])
            if call is None or call["chat"] != chat:
                log.info("chat connection %d: withdrawn invite of no running call", conn.number)
                if request_id:
                    self._error(conn, flags, request_id, ERR_NO_CHAT, "No such call")
                return
            self._end_call(call, text_entry(entries, 45))
            if request_id:
                self._ok(conn, flags, request_id, e_u64(1, call["id"]))
            return
        texts = [text_entry(entries, key) for key in (3, 14, 2, 15)]
        base = first(entries, 38)
        base = tuple(struct.unpack("<QQ", bytes.fromhex(base))) if isinstance(base, str) else None
        call = self._new_call(conn.user_id, chat, texts, base)
        self._ok(conn, flags, request_id, e_u64(1, call["id"]) + e_chatid(22, chat))
        self._push_invite(call)

    def _cnf_subscription(self, conn, flags, request_id, body, entries, tail):
        """Joins (low byte of 36 set) or leaves the call at 40; the first join gives the call its start value
        and pushes the invite again."""
        chat = self._chat_of(body)
        subscribe, call_id = struct.unpack_from("<IQ", body, 20)
        call = self.calls.get(call_id)
        if call is None or call["chat"] != chat or not self.store.is_member(chat, conn.user_id):
            log.info("chat connection %d: subscription to no running call %d", conn.number, call_id)
            return
        if not subscribe & 0xFF:
            call["subscribers"].discard(conn.user_id)
            return
        call["subscribers"].add(conn.user_id)
        if call["start"] == 0:
            call["start"] = self._stamp()
            self._push_invite(call)

    def _message_user_data(self, conn, flags, request_id, body, entries, tail):
        """Key 17 becomes the caller's user data of the message stamped at 56; Ok with 11 that stamp."""
        chat = self._chat_of(body)
        stamp, = struct.unpack_from("<Q", body, 40)
        if not self.store.is_member(chat, conn.user_id):
            self._error(conn, flags, request_id, ERR_NO_CHAT, "No such chat")
            return
        if self.store.message(chat, stamp) is None:
            self._error(conn, flags, request_id, ERR_NO_CHAT, "No such message")
            return
        with self.store.db:
            self.store.set_message_user_data(chat, stamp, conn.user_id, text_entry(entries, K_USER_DATA_TEXT))
        self._ok(conn, flags, request_id, e_u64(11, stamp))
        # The user's other connections take it as their own (a call answered or declined on one device stops
        # the others ringing); the other members learn a call state from the call_state notification.
        data = e_str(K_USER_DATA_TEXT, text_entry(entries, K_USER_DATA_TEXT))
        for c in self.user_conns(conn.user_id):
            if c is not conn:
                c.send(self._message_packet(MESSAGE_USER_DATA, c, chat, conn.user_id, stamp, 0, data))

    HANDLERS = {
        CLIENT_STATUS: _client_status, PCHAT_LAUNCH: _pchat_launch, ROOM_LAUNCH: _room_launch, ROOM_JOIN: _room_join,
        ROOM_KICK: _room_kick, ROOM_LEAVE: _room_leave, ROOM_UPDATE: _room_update, CHAT_MESSAGE: _chat_message,
        NOTIFY_MESSAGE: _notify_message, CHAT_TRANSACTION: _chat_transaction, HISTORY_REQUEST: _history,
        MESSAGE_READ_STATUS: _read_status, RESOLVE_REQUEST: _resolve, USER_DATA: _user_data,
        OBJECT_INFO: _object_info, CONTACT_CMD: _contact_cmd, LOOKUP_REQUEST: _lookup, CHAT_CONFIG: _chat_config,
        9: _session_attr,
    }
    def _phone_call(self, conn, flags, request_id, body, entries, tail):
        """A client's PhoneCall (40): an accept (kind 3) or a close (kind 5) is recorded for the admin listing;
        no answer is sent. Other kinds are logged and ignored."""
        kind, call_flags, _, call_id, value = struct.unpack_from("<HHIQQ", body)
        if kind not in (3, 5):
            log.info("chat connection %d: phone call kind %d ignored", conn.number, kind)
            return
        self.phone_calls.append({"connection": conn.number, "user": conn.user_id, "channel": flags >> 24,
                                 "kind": kind, "flags": call_flags, "call_id": call_id, "value": value,
                                 # Key 131 is the login's token elsewhere; here it is the accept's plain text.
                                 "entries": [{"key": number, "type": kind, "value": value.decode("utf-8", "replace")
                                              if isinstance(value, bytes) else value}
                                             for number, kind, value in entries]})

    HANDLERS = {**HANDLERS, CNF_INVITE: _cnf_invite, CNF_SUBSCRIPTION: _cnf_subscription,
                MESSAGE_USER_DATA: _message_user_data, PHONE_CALL: _phone_call, CALL_MESSAGE: _call_message}

    # --- admin routes ------------------------------------------------------------------------------------

    def add_admin_routes(self, app):
        prefix = ADMIN_PREFIX + "chat/"
        app.router.add_get(prefix + "state", self._admin_state)
        app.router.add_post(prefix + "script", self._admin_script)
        app.router.add_post(prefix + "send", self._admin_send)
        app.router.add_post(prefix + "silent", self._admin_silent)
        app.router.add_post(prefix + "close", self._admin_close)
        app.router.add_post(prefix + "drop", self._admin_drop)
        app.router.add_post(prefix + "say", self._admin_say)
        app.router.add_post(prefix + "seed", self._admin_seed)
        app.router.add_post(prefix + "reset", self._admin_reset)
        app.router.add_post(prefix + "generate", self._admin_generate)
        app.router.add_post(prefix + "userdata", self._admin_user_data)
        app.router.add_post(prefix + "fault", self._admin_fault)
        app.router.add_post(prefix + "release", self._admin_release)
        app.router.add_post(prefix + "phonecall", self._admin_phone_call)
        app.router.add_post(prefix + "numbers", self._admin_numbers)
        app.router.add_post(prefix + "contacts", self._admin_contacts)
        app.router.add_get(prefix + "saves", self._admin_saves)
        app.router.add_get(prefix + "phonecalls", self._admin_phone_calls)
        app.router.add_post(prefix + "persona", self._admin_persona)
        app.router.add_post(prefix + "flush", self._admin_flush)
        app.router.add_post(prefix + "block", self._admin_block)
        app.router.add_post(prefix + "unblock", self._admin_block)
        app.router.add_post(prefix + "call/start", self._admin_call_start)
        app.router.add_post(prefix + "call/end", self._admin_call_end)
        app.router.add_post(prefix + "invite", self._admin_invite)
        app.router.add_post(prefix + "call/records", self._admin_call_records)
        app.router.add_post(prefix + "guest", self._admin_guest)

    def state(self):
        chats = []
        for high, low in self.store.db.execute("SELECT high, low FROM chats ORDER BY created").fetchall():
            chat = (u64(high), u64(low))
            info = self.store.chat(chat)
            held = self.store.messages(chat)
            newest = ({"stamp": str(held[-1][0]), "sender": held[-1][1], "text": held[-1][4],
                       "edited": held[-1][2] != 0} if held else None)
            chats.append({"chat": [f"{chat[0]:X}", f"{chat[1]:X}"], "members": self.store.members(chat),
                          "room_version": info["room_version"], "subject": info["subject"],
                          "messages": len(held), "newest": newest})
        return {"connections": [c.summary() for c in self.conns], "closed": self.closed,
                "accounts": self.store.rows(), "chats": chats, "silent": self.silent,
                "next_script": self.next_script, "syncs": self.syncs, "flush_time": self._flush(),
                "channels": {str(c.number): {str(k): v for k, v in c.channels.items()} for c in self.conns},
                "calls": [{"call_id": c["id"], "chat": [f"{c['chat'][0]:X}", f"{c['chat'][1]:X}"], "stamp": c["stamp"],
                           "start": c["start"], "starter": c["starter"], "subscribers": sorted(c["subscribers"])}
                          for c in self.calls.values()]}

    async def _admin_state(self, request):
        return reply(self.state())

    async def _admin_script(self, request):
        """For the next connection: {"upgrade_status": n}, {"endless_header": true}, {"split_header": true},
        {"ping_with_101": true}, {"final_ok_only": true}, {"connection_timeout": s}, {"storage_lifetime": s},
        {"login_error": code}."""
        body = await read_json_body(request)
        script = {}
        for name in ("endless_header", "split_header", "ping_with_101", "final_ok_only"):
            if name in body:
                script[name] = bool(body[name])
        for name, low, high in (("upgrade_status", 100, 599), ("connection_timeout", 0, 0xFFFFFFFF),
                                ("storage_lifetime", 0, 0xFFFFFFFF), ("login_error", 1, 0x7FFFFF)):
            if name in body:
                value = body[name]
                if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
                    raise BadRequest(f"{name}: {low} to {high}")
                script[name] = value
        unknown = set(body) - set(script)
        if unknown:
            raise BadRequest("unknown script items: " + ", ".join(sorted(unknown)))
        self.next_script = script
        return reply({})

    def _target(self, body):
        conn = self.conn(body.get("connection"))
        if conn is None:
            raise BadRequest("no such open connection")
        return conn

    async def _admin_send(self, request):
        """{"hex": bytes} or {"ping": state}; "connection" picks it (default: the newest)."""
        body = await read_json_body(request)
        conn = self._target(body)
        if "ping" in body:
            state = body["ping"]
            if isinstance(state, bool) or not isinstance(state, int) or not 0 <= state <= 0xFFFFFFFF:
                raise BadRequest("ping: a state word")
            data = self._ping(state)
        else:
            try:
                data = bytes.fromhex(str(body.get("hex", "")))
            except ValueError:
                raise BadRequest("hex: pairs of hexadecimal digits") from None
        conn.send(data)
        return reply({"connection": conn.number, "bytes": len(data)})

    async def _admin_silent(self, request):
        body = await read_json_body(request)
        self.silent = bool(body.get("silent", True))
        return reply({})

    async def _admin_close(self, request):
        body = await read_json_body(request)
        conn = self._target(body)
        conn.close("closed by admin")
        return reply({"connection": conn.number})

    async def _admin_block(self, request):
        """{"user": user id, "peer": user id}: the user blocks (or, on unblock, unblocks) the private chat with
        the peer; the peer's open of it is answered with Error 8 while blocked."""
        body = await read_json_body(request)
        user, peer = body.get("user"), body.get("peer")
        if not all(isinstance(v, int) and self.store.account_by_id(v) is not None for v in (user, peer)):
            raise BadRequest("user, peer: fixture accounts' user ids")
        if request.path.endswith("/unblock"):
            self.blocks.discard((user, peer))
        else:
            self.blocks.add((user, peer))
        return reply({"blocked": sorted([list(b) for b in self.blocks])})

    async def _admin_drop(self, request):
        """Ends a connection at once, without a Bye (as a lost network would)."""
        body = await read_json_body(request)
        conn = self._target(body)
        conn.reason = "dropped by admin"
        conn.writer.transport.abort()
        return reply({"connection": conn.number})

    async def _admin_say(self, request):
        """{"from": user id, "to": user id, "text": t}: a message of that account in their private chat, stored
        and relayed to every connection of both (the sender's too); or "chat": [high hex, low hex] for a room
        the sender is a member of. "meta", a text, goes with it as the message's meta (key 16), as an
        attachment message's file list does; "app_meta", a text, as its app meta (key 64: link previews).
        "quote": a stamp of the chat's history quotes that message (its quote meta and its text).
        Instead of a new message: "edit" (a stamp of the sender's own message) changes its text, "delete" (the
        same) removes it, "read" (a stamp) moves the sender's read mark there, "typing" (seconds) tells the
        other members that the sender types. "file" {"name", "size"} stores a file of that many bytes (a
        repeating pattern) in the storage and sends it as the message's attachment."""
        body = await read_json_body(request)
        sender, text, meta = body.get("from"), body.get("text", ""), body.get("meta")
        if not isinstance(sender, int) or self.store.account_by_id(sender) is None or not isinstance(text, str):
            raise BadRequest("from: a fixture account's user id; text: a string")
        for name in ("meta", "app_meta"):
            if body.get(name) is not None and not isinstance(body[name], str):
                raise BadRequest(f"{name}: a string")
        for name in ("quote", "edit", "delete", "read", "typing"):
            value = body.get(name)
            if value is not None and (isinstance(value, bool) or not isinstance(value, int)
                                      or not 0 <= value < 1 << 64):
                raise BadRequest(f"{name}: an unsigned 64-bit number")
        stored = body.get("file")
        if stored is not None:
            name, size = stored.get("name") if isinstance(stored, dict) else None, \
                stored.get("size") if isinstance(stored, dict) else None
            if not isinstance(name, str) or not name or "/" in name or isinstance(size, bool) \
                    or not isinstance(size, int) or not 0 < size <= MAX_SAID_FILE or self.files is None:
                raise BadRequest(f"file: a name without \"/\" and a size of 1 to {MAX_SAID_FILE} bytes")
        chat = self._admin_chat(body, sender)
        answer = {"chat": [f"{chat[0]:X}", f"{chat[1]:X}"]}
        if stored is not None:
            pattern = bytes(range(256))
            held = self.files.add_bytes((pattern * (size // 256 + 1))[:size], kind="storage",
                                        name=stored["name"], container_sid="chat")
            meta = json.dumps({"type": "attachment", "atype": "file", "name": stored["name"], "size": size,
                               "sid": held["id"], "status": "ready"}, separators=(",", ":"))
            answer["file"] = held["id"]
        if body.get("typing") is not None:
            notice = json.dumps({"type": "typing", "timeout": body["typing"]}, separators=(",", ":"))
            for c in self.member_conns(chat):
                if c.user_id != sender:
                    c.send(self._message_packet(NOTIFY_MESSAGE, c, chat, sender, 0, 0, e_str(15, notice)))
            return reply(answer)
        if body.get("read") is not None:
            mark = body["read"]
            with self.store.db:
                self.store.db.execute("UPDATE members SET mark = ? WHERE high = ? AND low = ? AND user_id = ? AND"
                                      " mark < ?", (s64(mark), s64(chat[0]), s64(chat[1]), s64(sender), s64(mark)))
            for c in self.member_conns(chat):
                c.send(packet(MESSAGE_READ_STATUS, struct.pack("<QQIIQQQQ", chat[0], chat[1], c.tag(chat), 0,
                                                               sender, 0, mark, 0)))
            return reply({**answer, "stamp": mark})
        target = body.get("edit") if body.get("edit") is not None else body.get("delete")
        if target is not None:
            held = self.store.message(chat, target)
            if held is None or held[1] != sender:
                raise BadRequest("edit, delete: the stamp of a message of the sender in that chat")
            entries = b"" if body.get("delete") is not None else e_str(15, text)
            stamp = self._deliver(None, chat, sender, entries, target)
            return reply({**answer, "stamp": stamp})
        entries = e_str(15, text)
        if body.get("quote") is not None:
            quoted = self.store.message(chat, body["quote"])
            if quoted is None:
                raise BadRequest("quote: the stamp of a message of that chat")
            author = self.store.account_by_id(quoted[1])
            name = f"{author['first_name']} {author['last_name']}".strip() if author else ""
            quote = json.dumps({"type": "quote", "sentTS": str(body["quote"]), "fromUID": str(quoted[1]),
                                "fromName": name}, separators=(",", ":"))
            entries += e_str(16, quote) + e_str(32, quoted[4])
        elif meta:
            entries += e_str(16, meta)
        if body.get("app_meta"):
            entries += e_str(64, body["app_meta"])
        stamp = self._deliver(None, chat, sender, entries, 0)
        return reply({**answer, "stamp": stamp})

    async def _admin_seed(self, request):
        """{"from": user id, "to": user id, "count": n (default 10,000), "days": d (default 5)}: n messages
        "Message <i>", the two accounts in turn, spread evenly over the last d days into their private chat,
        in one transaction; nothing is relayed."""
        body = await read_json_body(request)
        sender = body.get("from")
        if not isinstance(sender, int) or self.store.account_by_id(sender) is None:
            raise BadRequest("from: a fixture account's user id")
        counts = {}
        for name, default, high in (("count", 10000, 1000000), ("days", 5, 3650)):
            value = body.get(name, default)
            if isinstance(value, bool) or not isinstance(value, int) or not 1 <= value <= high:
                raise BadRequest(f"{name}: 1 to {high}")
            counts[name] = value
        chat = self._admin_chat(body, sender)
        peer = body["to"]
        count, span = counts["count"], counts["days"] * 86400
        now = int(time.time())
        first = now - span
        key = (s64(chat[0]), s64(chat[1]))
        rows = []
        for i in range(count):
            seconds = first + (span * i) // count
            author = sender if i % 2 == 0 else peer
            text = f"Message {i + 1}"
            stamp = seconds << 32 | (i + 1)
            rows.append(key + (s64(stamp), s64(author), text, e_str(15, text)))
        with self.store.db:
            self.store.db.executemany("INSERT OR IGNORE INTO messages VALUES (?, ?, ?, ?, 0, ?, ?)", rows)
        return reply({"chat": [f"{chat[0]:X}", f"{chat[1]:X}"], "count": count,
                      "first": u64(rows[0][2]), "last": u64(rows[-1][2])})

    async def _admin_generate(self, request):
        """{"users": n, "chats": m, "members": k, "owner": user id}: n accounts "gen<i>" (ids from 500000), m rooms
        (high 0x1000000000000000, low from 1, subject "Room <low>") of the owner and k - 1 generated users each, the
        rooms taking the users in turn."""
        body = await read_json_body(request)
        counts = {}
        for name, high in (("users", 100000), ("chats", 10000), ("members", 1000)):
            value = body.get(name, 0)
            if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= high:
                raise BadRequest(f"{name}: 0 to {high}")
            counts[name] = value
        owner = body.get("owner")
        if isinstance(owner, bool) or not isinstance(owner, int) or self.store.account_by_id(owner) is None:
            raise BadRequest("owner: an account's user id")
        if counts["chats"] and counts["members"] - 1 > counts["users"]:
            raise BadRequest("members: at most users + 1")
        base = 500000
        stamp = self._stamp()
        with self.store.db:
            for i in range(counts["users"]):
                # A random password: generated accounts are for resolving, not for logging in.
                self.store.db.execute("INSERT OR IGNORE INTO accounts VALUES (?, ?, ?, ?, ?, ?)",
                                      (base + i, f"gen{i}", secrets.token_hex(16), f"First{i}", f"Last{i}",
                                       f"gen{i}@example.test"))
            for c in range(counts["chats"]):
                step = counts["members"] - 1  # consecutive rooms take consecutive runs: every user is a member
                members = [owner] + [base + (c * step + j) % counts["users"] for j in range(step)]
                self.store.create_chat((0x1000000000000000, c + 1), members, stamp, subject=f"Room {c + 1}")
        return reply({"users": counts["users"], "chats": counts["chats"]})

    async def _admin_user_data(self, request):
        """{"user": id, "key": k (default 1), "version": v, "ids": [[high hex, low hex], ...]}: the account's
        set becomes that list (sorted, 16 bytes each) and version; nothing is pushed."""
        body = await read_json_body(request)
        user, key, version = body.get("user"), body.get("key", FAVOURITES_KEY), body.get("version")
        for name, value, high in (("user", user, (1 << 64) - 1), ("key", key, 0xFFFFFFFF),
                                  ("version", version, (1 << 64) - 1)):
            if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= high:
                raise BadRequest(f"{name}: 0 to {high}")
        try:
            ids = sorted((int(h, 16), int(l, 16)) for h, l in body.get("ids", []))
        except (TypeError, ValueError):
            raise BadRequest("ids: a list of [high, low] in hexadecimal") from None
        if any(not (0 <= part < 1 << 64) for chat in ids for part in chat):
            raise BadRequest("ids: 64-bit parts")
        with self.store.db:
            self.store.set_user_data(user, key, version, b"".join(struct.pack("<QQ", h, l) for h, l in ids))
        return reply({"user": user, "key": key, "version": version, "count": len(ids)})

    async def _admin_saves(self, request):
        return reply({"saves": self.saves})

    async def _admin_phone_calls(self, request):
        return reply({"phone_calls": self.phone_calls})

    async def _admin_fault(self, request):
        """{"fault": one of FAULT_KINDS}: armed for the next request it applies to (resolve_empty and
        resolve_error: a ResolveRequest; roster_not_final: a roster ObjectInfo; hold_reply: any request the
        server answers), each used once."""
        body = await read_json_body(request)
        kind = body.get("fault")
        if kind not in FAULT_KINDS:
            raise BadRequest("fault: one of " + ", ".join(FAULT_KINDS))
        self.faults[kind] = True
        return reply({"armed": sorted(self.faults)})

    async def _admin_release(self, request):
        """Sends every held reply, oldest first."""
        held, self.held = self.held, []
        for conn, packets in held:
            for data in packets:
                conn.send(data)
        return reply({"released": sum(len(p) for _, p in held)})

    async def _admin_phone_call(self, request):
        """{"command", "call_id", "value" (u64 at body offset 16), "first"/"second" (u32 at 24/28), "hex" (the
        entries), "channel", "connection"}: a PhoneCall (40) push."""
        body = await read_json_body(request)
        conn = self._target(body)
        fields = {}
        for name, high in (("command", 0xFFFF), ("call_id", (1 << 64) - 1), ("value", (1 << 64) - 1),
                           ("first", 0xFFFFFFFF), ("second", 0xFFFFFFFF), ("channel", 0xFF)):
            value = body.get(name, 0)
            if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= high:
                raise BadRequest(f"{name}: 0 to {high}")
            fields[name] = value
        try:
            tail = bytes.fromhex(str(body.get("hex", "")))
        except ValueError:
            raise BadRequest("hex: pairs of hexadecimal digits") from None
        try:
            parse_entries(tail)
        except FramingError as e:
            raise BadRequest(f"hex: {e}") from None
        data = packet(PHONE_CALL, struct.pack("<HHIQQII", fields["command"], 0, 0, fields["call_id"], fields["value"],
                                              fields["first"], fields["second"]), tail,
                      flags=fields["channel"] << 24)
        conn.send(data)
        return reply({"connection": conn.number, "bytes": len(data)})

    async def _admin_numbers(self, request):
        """{"number": text, "user": id}: the number's digits name that account in look-ups."""
        body = await read_json_body(request)
        user, number = body.get("user"), body.get("number")
        if not isinstance(number, str) or not digits_of(number):
            raise BadRequest("number: a text with digits")
        if isinstance(user, bool) or not isinstance(user, int) or self.store.account_by_id(user) is None:
            raise BadRequest("user: an account's user id")
        with self.store.db:
            self.store.set_number(digits_of(number), user)
        return reply({"digits": digits_of(number)})

    async def _admin_contacts(self, request):
        """{"user": id, "version": v, "removed": [ids]}: the account's contacts version and removed ids."""
        body = await read_json_body(request)
        user, version, removed = body.get("user"), body.get("version"), body.get("removed", [])
        if isinstance(user, bool) or not isinstance(user, int) or self.store.account_by_id(user) is None:
            raise BadRequest("user: an account's user id")
        if isinstance(version, bool) or not isinstance(version, int) or not 0 <= version < 1 << 64:
            raise BadRequest("version: 0 to 2^64 - 1")
        if not isinstance(removed, list) or any(isinstance(r, bool) or not isinstance(r, int)
                                                 or not 0 <= r < 1 << 64 for r in removed):
            raise BadRequest("removed: a list of ids")
        with self.store.db:
            self.store.set_contacts_state(user, version, removed)
        return reply({})

    async def _admin_persona(self, request):
        """{"owner": account, "persona": account, "assign": true (default) or false}: the persona acts for
        the owner (stored). Assigned: each of the owner's logged-in connections gives it a channel at once;
        withdrawn: each takes it away with a SubChannel unassign."""
        body = await read_json_body(request)
        owner, persona, assign = body.get("owner"), body.get("persona"), body.get("assign", True)
        for name, value in (("owner", owner), ("persona", persona)):
            if isinstance(value, bool) or not isinstance(value, int) or self.store.account_by_id(value) is None:
                raise BadRequest(f"{name}: an account's user id")
        if owner == persona or not isinstance(assign, bool):
            raise BadRequest("persona: another account than the owner; assign: true or false")
        with self.store.db:
            self.store.set_persona(owner, persona, assign)
        for conn in self.user_conns(owner):
            if conn.logged_in and not conn.closed:
                if assign:
                    self._assign(conn, persona)
                else:
                    self._withdraw(conn, persona)
        return reply({"personas": self.store.personas(owner)})

    async def _admin_flush(self, request):
        """{"stamp": s}: the flush time (history kind 4, and the time a SYNC answers) becomes s; 0 goes back to
        the newest stamp."""
        body = await read_json_body(request)
        stamp = body.get("stamp")
        if isinstance(stamp, bool) or not isinstance(stamp, int) or not 0 <= stamp < 1 << 64:
            raise BadRequest("stamp: 0 to 2^64 - 1")
        self.flush_time = stamp
        return reply({"flush_time": self._flush()})

    @staticmethod
    def _hex_chat(value, name="chat"):
        """A chat id an admin request gives as [high, low] in hexadecimal."""
        try:
            chat = tuple(int(part, 16) for part in value)
        except (TypeError, ValueError):
            raise BadRequest(f"{name}: [high, low] in hexadecimal") from None
        if len(chat) != 2:
            raise BadRequest(f"{name}: [high, low] in hexadecimal")
        return chat

    def _admin_chat(self, body, user):
        """The chat an admin request names for an account: "chat" [high, low] in hexadecimal (the account a
        member), or "to" another account for their private chat (made when new)."""
        if "chat" in body:
            chat = self._hex_chat(body["chat"])
            if not self.store.is_member(chat, user):
                raise BadRequest("chat: a chat the account is a member of")
            return chat
        peer = body.get("to")
        if isinstance(peer, bool) or not isinstance(peer, int) or peer in (0, user) \
                or self.store.account_by_id(peer) is None:
            raise BadRequest("to: another fixture account's user id")
        chat = private_chat_id(user, peer)
        with self.store.db:
            self.store.create_chat(chat, (user, peer), self._stamp())
        return chat

    async def _admin_call_start(self, request):
        """{"from": account, "to": account or "chat": [high, low], "uuid", "meta": texts, "base": [high, low]}: a
        call started as that account, as its CnfInvite would: the call message, then the invite to every
        member connection."""
        body = await read_json_body(request)
        user = body.get("from")
        if isinstance(user, bool) or not isinstance(user, int) or self.store.account_by_id(user) is None:
            raise BadRequest("from: a fixture account's user id")
        chat = self._admin_chat(body, user)
        uuid, meta = body.get("uuid", secrets.token_hex(16)), body.get("meta", "")
        if not isinstance(uuid, str) or not isinstance(meta, str):
            raise BadRequest("uuid, meta: texts")
        base = self._hex_chat(body["base"], "base") if "base" in body else None
        call = self._new_call(user, chat, (uuid, "", meta, ""), base)
        self._push_invite(call)
        return reply({"call_id": call["id"], "stamp": call["stamp"], "chat": [f"{chat[0]:X}", f"{chat[1]:X}"]})

    async def _admin_invite(self, request):
        """{"from": account, "to": account, "uuid", "text", "lifetime": seconds, "status"}: a personal invitation
        from one account to another as the service announces it (a PersonalNotification of type 1, 16 the
        invited, 32 the inviting user; keys 40 the uuid, 48 the text, 47 the lifetime, 49 the status: 1 new, 4
        withdrawn) to every connection of the invited account."""
        body = await read_json_body(request)
        sender, receiver = body.get("from"), body.get("to")
        for key, user in (("from", sender), ("to", receiver)):
            if isinstance(user, bool) or not isinstance(user, int) or self.store.account_by_id(user) is None:
                raise BadRequest(f"{key}: a fixture account's user id")
        if sender == receiver:
            raise BadRequest("to: another account than from")
        uuid, text = body.get("uuid", secrets.token_hex(16)), body.get("text", "")
        lifetime, status = body.get("lifetime", 60), body.get("status", 1)
        if not isinstance(uuid, str) or not uuid or not isinstance(text, str):
            raise BadRequest("uuid, text: texts, uuid not empty")
        for key, value in (("lifetime", lifetime), ("status", status)):
            if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value < 1 << 32:
                raise BadRequest(f"{key}: an unsigned 32-bit number")
        fixed = struct.pack("<QQQII8x", receiver, 0, sender, 0, 1)
        entries = e_str(40, uuid) + e_str(48, text) + e_u32(47, lifetime) + e_u32(49, status)
        conns = self.user_conns(receiver)
        for c in conns:
            c.send(packet(PERSONAL_NOTIFICATION, fixed, entries))
        return reply({"uuid": uuid, "connections": len(conns)})

    async def _admin_call_end(self, request):
        """{"call_id": id, "reason": text}: ends a running call as its starter would."""
        body = await read_json_body(request)
        call = self.calls.get(body.get("call_id"))
        reason = body.get("reason", "")
        if call is None or not isinstance(reason, str):
            raise BadRequest("call_id: a running call; reason: a text")
        end = self._end_call(call, reason)
        return reply({"call_id": call["id"], "end": end})

    async def _admin_call_records(self, request):
        """{"user": account, "count": N, "peers": [ids], "start": stamp, "value7a": v, "group_kind": 1 or 2}:
        seeds N finished calls of the account, stamps start, start - 1, ...; the peers taken in turn."""
        body = await read_json_body(request)
        user, count = body.get("user"), body.get("count")
        peers, start = body.get("peers", []), body.get("start", self.last or 1 << 40)
        value7a, group_kind = body.get("value7a", 1), body.get("group_kind", 1)
        if isinstance(user, bool) or not isinstance(user, int) or self.store.account_by_id(user) is None:
            raise BadRequest("user: an account's user id")
        if isinstance(count, bool) or not isinstance(count, int) or not 0 < count <= 10000:
            raise BadRequest("count: 1 to 10000")
        if (not isinstance(peers, list) or not peers
                or any(isinstance(p, bool) or not isinstance(p, int) or not 0 <= p < 1 << 64 for p in peers)):
            raise BadRequest("peers: a list of user ids")
        if isinstance(start, bool) or not isinstance(start, int) or not count <= start < 1 << 64:
            raise BadRequest("start: a stamp of at least count")
        if value7a not in (1, 2) or group_kind not in (1, 2):
            raise BadRequest("value7a, group_kind: 1 or 2")
        with self.store.db:
            for i in range(count):
                ts = start - i
                self.store.add_call_record(user, ts, peers[i % len(peers)], group_kind, "call", value7a, ts >> 32)
        return reply({"first": start, "last": start - count + 1})

    async def _admin_guest(self, request):
        """{"chat": [high, low], "guest": id, "name": text, "remove": false}: a guest joins (or leaves) a room;
        a GuestJoined push (flag 0x4 for a leave) to every member connection."""
        body = await read_json_body(request)
        chat = self._hex_chat(body.get("chat", []))
        guest, name, remove = body.get("guest"), body.get("name", ""), body.get("remove", False)
        if self.store.chat(chat) is None or chat[0] >> 60 == 0:
            raise BadRequest("chat: a room")
        if isinstance(guest, bool) or not isinstance(guest, int) or not 0 < guest < 1 << 64:
            raise BadRequest("guest: a non-zero id")
        if not isinstance(name, str) or not isinstance(remove, bool):
            raise BadRequest("name: a text; remove: true or false")
        guests = self.guests.setdefault(chat, {})
        if remove:
            if guest not in guests:
                raise BadRequest("guest: not in the room")
            name = guests.pop(guest)
        else:
            guests[guest] = name
        entries = guest_entries(guest, name)
        for c in self.member_conns(chat):
            c.send(packet(GUEST_JOINED, struct.pack("<QQQQQQ", chat[0], chat[1], 0, guest, 0, 0), entries,
                          flags=FLAG_WITHDRAWN if remove else 0))
        return reply({"guests": {str(k): v for k, v in guests.items()}})

    async def _admin_reset(self, request):
        self.reset()
        return reply({})
