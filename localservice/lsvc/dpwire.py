"""The data-protocol wire: packet types, the key/value entries and their reader, the packet encoder."""

import struct

HEADER = struct.Struct("<II")
HEADER_SIZE = 8
MAX_PACKET = 524288
VERSION = 0x00010002

KEEPALIVE, HELLO, CNF_JOIN, NODE_INFO, WELCOME, CNF_JOINED, CNF_LEAVE, CNF_KICKED = 1, 2, 3, 4, 5, 6, 7, 8
READY, BYE, PING, PONG, HELLO_DECLINED, CNF_DECLINED = 9, 10, 11, 12, 13, 14
STRM_START, STRM_STARTED, STRM_JOINED, STRM_STOPED, STRM_INFO, STRM_DECLINED = 0x101, 0x102, 0x103, 0x104, 0x105, 0x106
N2N_INFO = 0x801
P2P_HELLO, P2P_WELCOME, P2P_STRM_DATA, P2P_SUBSCRIBE, P2P_UNSUBSCRIBE, P2P_SUBSCRIBED = range(0x1001, 0x1007)
P2P_DATA_ACK, P2P_DECLINE, P2P_STRM_PING, P2P_STRM_PONG, P2P_STAT, P2P_LIMITS = range(0x1007, 0x100D)
P2P_NODE_DATA, P2P_DC_NODE_DATA, P2P_RDATA, P2P_RDATA_ACK = range(0x100D, 0x1011)
# What the system proxy relays from one node to another.
FORWARDED = (P2P_STRM_DATA, P2P_NODE_DATA, P2P_DC_NODE_DATA, P2P_RDATA, P2P_RDATA_ACK)
START_TLS = 0x0A03
KEY_FINGERPRINT = 15
PROXY_DID = 0xFFFF0001  # the system proxy's node id, apart from the clients' counter
PROXY_FLAGS = 2  # a system proxy
PROXY_KEEPS = 5  # indexed packets of a test stream kept for late subscribers
LOOPBACK_IP = 0x7F000001
KEY_DC_SOURCE, KEY_DC_DESTINATION, KEY_DC_DATA = 16, 17, 18
# What a peer may send the proxy: type -> (name, fixed body size or None, minimum body size).
PEER_PACKETS = {
    KEEPALIVE: ("KeepAlive", 0, 0), READY: ("Ready", 0, 0), BYE: ("Bye", 0, 0), PING: ("Ping", 4, 4),
    PONG: ("Pong", 4, 4), P2P_HELLO: ("P2PHello", 20, 20), P2P_STRM_DATA: ("P2PStrmData", None, 16),
    P2P_SUBSCRIBE: ("P2PStrmSubscribe", 12, 12), P2P_UNSUBSCRIBE: ("P2PStrmUnSubscribe", 8, 8),
    P2P_SUBSCRIBED: ("P2PStrmSubscribed", 20, 20), P2P_DATA_ACK: ("P2PStrmDataAck", 12, 12),
    P2P_DECLINE: ("P2PStrmDecline", 12, 12), P2P_STRM_PING: ("P2PStrmPing", 12, 12),
    P2P_STRM_PONG: ("P2PStrmPong", 12, 12), P2P_STAT: ("P2PStrmStat", None, 12), P2P_LIMITS: ("P2PLimitsInfo", 4, 4),
    P2P_NODE_DATA: ("P2PNodeData", None, 16), P2P_DC_NODE_DATA: ("P2PDCNodeData", None, 4),
    P2P_RDATA: ("P2PStrmRData", None, 24), P2P_RDATA_ACK: ("P2PStrmRDataAck", 20, 20),
}
STREAM_TYPES = (1, 2)  # test and screen streams; any other is declined

# What a client may send: type -> (name, fixed body size, or None for a variable body, and its minimum).
CLIENT_PACKETS = {
    KEEPALIVE: ("KeepAlive", 0, 0),
    HELLO: ("Hello", None, 24),
    CNF_JOIN: ("CnfJoin", None, 1),
    CNF_LEAVE: ("CnfLeave", 8, 8),
    BYE: ("Bye", 0, 0),
    PING: ("Ping", 4, 4),
    PONG: ("Pong", 4, 4),
    STRM_START: ("StrmStart", None, 9),
    STRM_JOINED: ("StrmJoined", 24, 24),
    STRM_STOPED: ("StrmStoped", 8, 8),
    N2N_INFO: ("N2NInfo", 26, 26),
}
BEFORE_HELLO = (KEEPALIVE, PING, PONG, BYE)

# Key/value entries: kind -> value width (CString and BIN are measured).
KV_CSTRING, KV_UINT32, KV_UINT16, KV_SNM, KV_HWADDR, KV_BIN = 1, 2, 3, 4, 5, 6
KV_WIDTHS = {KV_UINT32: 4, KV_UINT16: 2, KV_SNM: 16, KV_HWADDR: 6}
KEY_NAME, KEY_FLAGS, KEY_KEY, KEY_NET_ID, KEY_LOCAL_IP, KEY_LOCAL_PORT = 1, 2, 3, 4, 6, 7
KEY_NODE_TEXT, KEY_SNM, KEY_SEED_PRIORITY, KEY_REASON, KEY_CONFERENCE = 8, 9, 12, 13, 14


class FramingError(Exception):
    """The peer broke the framing: its link closes."""


def checked_header(length, kind, table):
    """The name and body size of a packet whose header gives length and kind, checked against table (kind ->
    (name, fixed body size or None, minimum body size)); FramingError when the header breaks them."""
    if length < HEADER_SIZE or length > MAX_PACKET:
        raise FramingError(f"bad length {length}")
    if kind not in table:
        raise FramingError(f"unknown type 0x{kind:04x}")
    name, fixed, minimum = table[kind]
    body_size = length - HEADER_SIZE
    if fixed is not None and body_size != fixed:
        raise FramingError(f"{name} of {body_size} body bytes (must be {fixed})")
    if body_size < minimum:
        raise FramingError(f"{name} of {body_size} body bytes (must be {minimum} or more)")
    return name, body_size


def packet(kind, body=b""):
    return HEADER.pack(HEADER_SIZE + len(body), kind) + body


def kv_cstring(key, text):
    return struct.pack("<I", KV_CSTRING << 24 | key) + text.encode() + b"\0"


def kv_u32(key, value):
    return struct.pack("<II", KV_UINT32 << 24 | key, value & 0xFFFFFFFF)


def kv_u16(key, value):
    return struct.pack("<IH", KV_UINT16 << 24 | key, value & 0xFFFF)


def kv_snm(ln, sn, level, delay):
    return struct.pack("<IIIiI", KV_SNM << 24 | KEY_SNM, ln, sn, level, delay)


def parse_kv(data):
    """The entries of a key/value area as (key, kind, value) in order; FramingError on a bad entry."""
    entries = []
    at = 0
    while at < len(data):
        rest = len(data) - at
        if rest < 4:
            raise FramingError(f"key/value entry cut short ({rest} bytes left)")
        tag, = struct.unpack_from("<I", data, at)
        kind, key = tag >> 24, tag & 0xFFFFFF
        at += 4
        if kind == KV_CSTRING:
            end = data.find(b"\0", at)
            if end < 0:
                raise FramingError(f"text of key {key} without its terminating zero")
            value = data[at:end]
            at = end + 1
        elif kind == KV_BIN:
            if len(data) - at < 4:
                raise FramingError(f"binary of key {key} without its size")
            count, = struct.unpack_from("<I", data, at)
            if count > len(data) - at - 4:
                raise FramingError(f"binary of key {key} longer than the packet")
            value = data[at + 4:at + 4 + count]
            at += 4 + count
        elif kind in KV_WIDTHS:
            width = KV_WIDTHS[kind]
            if len(data) - at < width:
                raise FramingError(f"value of key {key} cut short")
            value = data[at:at + width]
            if kind == KV_UINT32:
                value, = struct.unpack("<I", value)
            elif kind == KV_UINT16:
                value, = struct.unpack("<H", value)
            at += width
        else:
            raise FramingError(f"unknown key/value kind {kind}")
        entries.append((key, kind, value))
    return entries


def kv_text(entries, key):
    for k, kind, value in entries:
        if k == key and kind == KV_CSTRING:
            return value
    return None


def name_of(raw, what):
    """A name as the client sends it: non-empty text, no zero inside, UTF-8."""
    if not raw or b"\0" in raw:
        raise FramingError(f"bad {what}")
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        raise FramingError(f"bad {what} (not UTF-8)") from None


def ip_text(value):
    return ".".join(str(value >> shift & 0xFF) for shift in (24, 16, 8, 0))
