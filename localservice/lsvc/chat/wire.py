"""The chat wire: packet types, entry keys and codes, the packets' encoder and the entries' decoder, chat ids.

After the upgrade, raw packets with no WebSocket framing: a 16-byte little-endian header (size including the
header, flags word with the channel in its top byte, type, request id), a fixed body per type and typed
key/value entries. Written from the wire tables alone; the client's own packet code is never used here. Every
check is our own (size 16 to 8 MiB, known type, the type's minimum size, entries in bounds): a malformed packet
raises FramingError.
"""

import struct

HEADER = struct.Struct("<IIII")
HEADER_SIZE = 16
MAX_PACKET = 0x800000
MAX_UPGRADE = 8192
FLAG_REPLY, FLAG_FINAL = 0x1, 0x2

OK, ERROR, PING, LOGIN, CLIENT_STATUS, BYE = 1, 2, 3, 5, 6, 8
SESSION_ATTR = 9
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


# --- chat ids -----------------------------------------------------------------------------------------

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
