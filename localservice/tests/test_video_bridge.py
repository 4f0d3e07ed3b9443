"""The media bridge's video pair: SRTP VP8 legs, slots filled from client configurations, key-frame switches,
layer requests, key-frame requests, lost packets sent again, held legs, and the gateway's answers and media tokens."""

import base64
import os
import re
import socket
import struct
import sys
from pathlib import Path

import pytest
from pylibsrtp import Policy, Session

from support.bridge import client_policy, key_text
from support.conference import OPEN, Caller, admin
from support.ws import SECRET_KEY_TEXT, wait_for

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from lsvc.sipgw import answer_sdp  # noqa: E402
from lsvc.videobridge import parse_client_config, vp8_key_frame_start  # noqa: E402

TIMEOUT = 10
T720, T360, T180 = 3, 9, 12


# --- the client's side of the wire, written from the client's packet forms ----------------------------


def layer_ssrc(source_type, base):
    """A send layer's SSRC as its bytes travel: (type << 28) | base, least significant byte first."""
    return struct.unpack(">I", struct.pack("<I", (source_type << 28) | base))[0]


def vp8(key, picture_id=0x1234, partition_start=True, size=40):
    """A VP8 RTP payload (RFC 7741): descriptor with a 15-bit picture id, then the frame's first bytes."""
    descriptor = bytes([0x80 | (0x10 if partition_start else 0), 0x80, 0x80 | (picture_id >> 8), picture_id & 0xFF])
    if key:
        frame = bytes([0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A]) + struct.pack("<HH", 1280, 720)
    else:
        frame = bytes([0x11, 0x02, 0x00])
    return descriptor + frame + bytes(range(size))[:size]


def rtp_packet(seq, ts, ssrc, payload, pt=120, marker=False):
    return struct.pack(">BBHII", 0x80, pt | (0x80 if marker else 0), seq, ts, ssrc) + payload


def client_config(local_ssrc, sequence, slots, tx_quality=0):
    """RR + ZORL subtype 1: slots maps slot j -> (presenter session id, source type)."""
    n = max(slots) + 1 if slots else 0
    e = {0: 3, 1: 2, 2: 1}.get(tx_quality, 0)
    body = struct.pack(">BBH", 0x81, 204, (32 + 8 * n) // 4 - 1) + bytes(4) + b"ZORL"
    body += bytes([0, 0, e * 17, n]) + struct.pack("<III", sequence, 0xFFFF, T720) + bytes(4)
    base = local_ssrc & 0xFF00
    for j in range(n):
        if j in slots:
            presenter, source_type = slots[j]
            body += struct.pack("<II", base | j, presenter | (source_type << 28))
        else:
            body += bytes(8)
    return struct.pack(">BBHI", 0x80, 201, 1, local_ssrc) + body


def pli(sender, media_ssrc):
    return struct.pack(">BBHI", 0x80, 201, 1, sender) + struct.pack(">BBHII", 0x81, 206, 2, sender, media_ssrc)


def fir(sender, media_ssrc):
    return struct.pack(">BBHIII", 0x84, 206, 4, sender, 0, media_ssrc) + bytes([7, 0, 0, 0])


def generic_nack(sender, media_ssrc, pairs):
    """RR + RTPFB 1 (RFC 4585): pairs of (PID, bitmask of the 16 numbers after it)."""
    fci = b"".join(struct.pack(">HH", pid, mask) for pid, mask in pairs)
    return struct.pack(">BBHI", 0x80, 201, 1, sender) + struct.pack(">BBHII", 0x81, 205, 2 + len(pairs), sender,
                                                                     media_ssrc) + fci


def rtcp_blocks(plain):
    """(packet type, count, block bytes) of a compound packet."""
    out, at = [], 0
    while at + 4 <= len(plain):
        size = (struct.unpack_from(">H", plain, at + 2)[0] + 1) * 4
        out.append((plain[at + 1], plain[at] & 0x1F, plain[at:at + size]))
        at += size
    return out


def layer_request_of(plain):
    """The entries of a ZORL subtype 2 block in an RTCP packet, or None."""
    for kind, count, block in rtcp_blocks(plain):
        if kind == 204 and count == 2 and block[8:12] == b"ZORL":
            return list(block[13:13 + block[12]])
    return None


def nacked_of(plain):
    """(media SSRC, the sequence numbers asked for) of the first generic NACK in an RTCP packet, or None."""
    for kind, count, block in rtcp_blocks(plain):
        if kind == 205 and count == 1:
            numbers = []
            for at in range(12, len(block), 4):
                pid, mask = struct.unpack_from(">HH", block, at)
                numbers += [pid] + [(pid + 1 + i) & 0xFFFF for i in range(16) if mask >> i & 1]
            return struct.unpack_from(">I", block, 8)[0], numbers
    return None


def pli_of(plain):
    for kind, count, block in rtcp_blocks(plain):
        if kind == 206 and count == 1:
            return struct.unpack_from(">I", block, 8)[0]
    return None


def slot_ssrc(slot, receiver_session, presenter_session):
    return (slot << 24) | (((receiver_session >> 8) & 0xFF) << 16) | (presenter_session & 0xFFFF)


class VideoParty:
    """One video leg as its client sees it: a socket per path on the video pair, its keys, its layers."""

    def __init__(self, service, sid, session_id, conference, direction="sendrecv", keys=None, rtp_key=None):
        self.service = service
        self.sid = sid
        self.rtp_key = rtp_key if rtp_key is not None else sid + 1000
        self.session_id = session_id
        self.client_key, self.answer_key = keys or (os.urandom(30), os.urandom(30))
        bridge = service.urls["media_bridge"]
        self.socks = []
        for port in (bridge["video_rtp_port"], bridge["video_rtcp_port"]):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.1", 0))
            s.connect((bridge["address"], port))
            s.settimeout(TIMEOUT)
            self.socks.append(s)
        self.send_srtp = Session(client_policy(self.client_key, 1, Policy.SSRC_ANY_OUTBOUND))
        self.recv_srtp = Session(client_policy(self.answer_key, 1, Policy.SSRC_ANY_INBOUND))
        self.seq = {}
        self.rtcp_seen = []  # RTCP that came while waiting for something else
        if keys is None:
            r = service.web.post("/_admin/bridge/video/legs", json_body={
                "sid": sid, "rtp_key": self.rtp_key, "session_id": session_id, "conference": conference,
                "direction": direction, "client_key": key_text(self.client_key),
                "answer_key": key_text(self.answer_key)})
            assert r.status == 200, r.body
        self.join()

    def join(self):
        for path in (0, 1):
            record = bytearray(52)
            struct.pack_into("<IIIIII", record, 0, 0, self.sid, self.rtp_key, 1, 8, 99)
            self.socks[path].send(bytes(record))
        assert self.socks[0].recv(2048)[:4] == bytes(4)
        self.next_rtcp(lambda p: p is None)  # the RTCP path's ping reply

    def send_layer(self, source_type, key, ts, **kw):
        ssrc = layer_ssrc(source_type, 0x0ABC000 + self.session_id)
        seq = self.seq.get(source_type, 100 * source_type)
        self.seq[source_type] = seq + 1
        packet = rtp_packet(seq, ts, ssrc, vp8(key, **kw))
        self.socks[0].send(self.send_srtp.protect(packet))
        return packet

    def send_rtcp(self, plain):
        self.socks[1].send(self.send_srtp.protect_rtcp(plain))

    def configure(self, sequence, slots):
        self.send_rtcp(client_config(self.session_id, sequence, slots))

    def next_rtp(self):
        """The next video packet: (ssrc, csrcs, seq, ts, payload type, payload)."""
        plain = self.recv_srtp.unprotect(self.socks[0].recv(4096))
        cc = plain[0] & 0x0F
        seq, ts, ssrc = struct.unpack_from(">HII", plain, 2)
        csrcs = list(struct.unpack_from(f">{cc}I", plain, 12))
        return ssrc, csrcs, seq, ts, plain[1] & 0x7F, plain[12 + 4 * cc:]

    def next_rtp_raw(self):
        """The next video datagram as it came, still protected."""
        return self.socks[0].recv(4096)

    def next_rtcp(self, predicate):
        """Reads the RTCP path until a datagram matches: ping replies are passed as None, RTCP unprotected."""
        for i, plain in enumerate(self.rtcp_seen):
            if predicate(plain):
                return self.rtcp_seen.pop(i)
        while True:
            data = self.socks[1].recv(4096)
            plain = None if data[:4] == bytes(4) else self.recv_srtp.unprotect_rtcp(data)
            if predicate(plain):
                return plain
            if plain is not None:
                self.rtcp_seen.append(plain)

    def next_request(self, entries=None):
        plain = self.next_rtcp(lambda p: p is not None and layer_request_of(p) is not None
                               and (entries is None or layer_request_of(p) == entries))
        return layer_request_of(plain)

    def next_pli(self, media_ssrc):
        return self.next_rtcp(lambda p: p is not None and pli_of(p) == media_ssrc)

    def close(self):
        for s in self.socks:
            s.close()


@pytest.fixture
def video(service):
    made = []

    def make(*args, **kw):
        p = VideoParty(service, *args, **kw)
        made.append(p)
        return p

    yield make
    for p in made:
        p.close()
    service.web.delete("/_admin/bridge/video/legs")


def video_legs(service):
    r = service.web.get("/_admin/bridge/video/legs")
    assert r.status == 200
    return {leg["sid"]: leg for leg in r.json()["legs"]}


# --- payloads and packets read on their own --------------------------------------------------------------


@pytest.mark.parametrize("payload,key", [
    (vp8(True), True),
    (vp8(False), False),
    (vp8(True, partition_start=False), False),           # a key frame's later packet
    (bytes([0x10, 0x10]), True),                          # no extension: S set, P clear
    (bytes([0x11, 0x10]), False),                         # partition 1
    (bytes([0x90, 0x40, 0x05, 0x10]), True),              # extension with TL0PICIDX
    (bytes([0x90, 0x30, 0x05]), False),                   # extension with TID/KEYIDX, no header after it
    (bytes([0x90, 0x80]), False),                         # picture id announced, missing
    (b"", False),
])
def test_key_frame_start_follows_the_payload_descriptor(payload, key):
    assert vp8_key_frame_start(payload) is key


def test_client_configuration_is_read_as_the_client_writes_it():
    plain = client_config(0x0305, 7, {0: (2, T720), 2: (0x0ABCDEF, T180)}, tx_quality=1)
    block = rtcp_blocks(plain)[1][2]
    config = parse_client_config(block)
    assert (config["sequence"], config["tx"], config["num_slots"]) == (7, 2, 3)
    assert config["slots"] == {0: {"ssrc_word": 0x0300, "presenter": 2, "type": T720},
                               2: {"ssrc_word": 0x0302, "presenter": 0x0ABCDEF, "type": T180}}
    with pytest.raises(ValueError):
        parse_client_config(block[:-8])
    # Two shown slots whose words would give them one outgoing SSRC.
    twice = bytearray(block)
    twice[48:50] = twice[32:34]
    with pytest.raises(ValueError):
        parse_client_config(bytes(twice))


# --- forwarding --------------------------------------------------------------------------------------------


def test_slots_carry_the_locked_presenters_layers_from_a_key_frame_on(service, video):
    a = video(11, 1, "vc1")
    c = video(13, 3, "vc1")
    b = video(12, 0x0502, "vc1", direction="recvonly")

    # Nobody asks for anything yet: presenters hear an empty request when their RTCP path is learnt.
    assert a.next_request() == []
    b.configure(1, {0: (1, T720), 1: (3, T180)})
    assert a.next_request([0x13]) == [0x13]
    assert c.next_request([0x1C]) == [0x1C]

    # A delta frame cannot start a slot: it is dropped and the presenter is asked for a key frame.
    a.send_layer(T720, key=False, ts=9000)
    a.next_pli(layer_ssrc(T720, 0x0ABC001))
    a.send_layer(T360, key=True, ts=9000)               # a layer nobody asked for
    key = a.send_layer(T720, key=True, ts=12000)
    ssrc, csrcs, seq, ts, pt, payload = b.next_rtp()
    assert (ssrc, csrcs, pt, payload) == (slot_ssrc(0, 0x0502, 1), [1], 120, key[12:])
    delta = a.send_layer(T720, key=False, ts=15000, picture_id=0x1235)
    assert b.next_rtp() == (ssrc, [1], (seq + 1) & 0xFFFF, (ts + 3000) & 0xFFFFFFFF, 120, delta[12:])

    # The other presenter fills slot 1 under its own SSRC; the receiver is no presenter and gets nothing back.
    key = c.send_layer(T180, key=True, ts=500)
    assert b.next_rtp()[:2] == (slot_ssrc(1, 0x0502, 3), [3])
    legs = video_legs(service)
    assert legs[11]["source_types"] == {"3": 3, "9": 1}
    assert legs[11]["requested"] == {"types": [T720], "mask": 1}
    assert legs[13]["requested"] == {"types": [T180], "mask": 4}
    assert legs[12]["requested"] is None and not legs[12]["presents"]
    assert legs[12]["config"]["slots"] == [{"slot": 0, "ssrc_word": 0x0500, "presenter": 1, "type": T720},
                                           {"slot": 1, "ssrc_word": 0x0501, "presenter": 3, "type": T180}]
    assert [s["carries"] for s in legs[12]["slots"]] == [T720, T180]

    # Requests come again every second while nothing changes.
    assert a.next_request([0x13]) == [0x13]


def test_a_slot_changes_layer_only_at_a_key_frame_and_keeps_its_numbering(service, video):
    a = video(21, 1, "vc2")
    b = video(22, 2, "vc2", direction="recvonly")
    b.configure(1, {0: (1, T720)})
    a.next_request([0x13])
    for source_type in (T720, T180):
        a.send_layer(source_type, key=True, ts=1000)
    first = b.next_rtp()

    # Asking 180p: the request changes, a key frame of 180p is asked for, and 720p flows until it comes.
    b.configure(2, {0: (1, T180)})
    assert a.next_request([0x1C]) == [0x1C]
    a.next_pli(layer_ssrc(T180, 0x0ABC001))
    a.next_pli(layer_ssrc(T180, 0x0ABC001))  # asked again while the key frame does not come
    a.send_layer(T180, key=False, ts=4000)
    still = a.send_layer(T720, key=False, ts=4000)
    assert b.next_rtp()[5] == still[12:]
    switch = a.send_layer(T180, key=True, ts=7000)
    a.send_layer(T720, key=False, ts=7000)
    after = a.send_layer(T180, key=False, ts=10000)
    got = [b.next_rtp() for _ in range(2)]
    assert [g[5] for g in got] == [switch[12:], after[12:]]
    assert [g[0] for g in got] == [first[0]] * 2
    # The slot's own numbering goes on across the switch.
    assert got[0][2] == (first[2] + 2) & 0xFFFF and got[1][2] == (first[2] + 3) & 0xFFFF
    assert got[1][3] - got[0][3] == 3000

    # A layer the presenter does not send: the nearest one it sends.
    b.configure(3, {0: (1, T360)})
    a.next_request([0x19])
    a.send_layer(T720, key=True, ts=13000)
    nearest = a.send_layer(T180, key=False, ts=13000)
    assert b.next_rtp()[5] == nearest[12:]
    assert video_legs(service)[22]["slots"][0]["carries"] == T180


def test_a_slot_goes_on_with_what_was_last_sent_under_its_ssrc(service, video):
    a = video(41, 1, "vc6")
    b = video(42, 0x0202, "vc6", direction="recvonly")
    b.configure(1, {0: (1, T720)})
    a.next_request([0x13])
    a.send_layer(T720, key=True, ts=1000)
    a.send_layer(T720, key=False, ts=4000)
    first = [b.next_rtp() for _ in range(2)]
    ssrc = slot_ssrc(0, 0x0202, 1)
    assert [f[0] for f in first] == [ssrc] * 2

    # Dropped and made again, the slot goes on where its SSRC stopped: the receiver's SRTP takes an index
    # only once.
    b.configure(2, {})
    wait_for(lambda: video_legs(service)[42]["slots"] == [], TIMEOUT)
    b.configure(3, {0: (1, T720)})
    wait_for(lambda: video_legs(service)[42]["configs"] == 3, TIMEOUT)
    key = a.send_layer(T720, key=True, ts=7000)
    last = b.next_rtp()
    assert last == (ssrc, [1], (first[1][2] + 1) & 0xFFFF, (first[1][3] + 3000) & 0xFFFFFFFF, 120, key[12:])

    # A new word gives the slot a new SSRC, a new stream to the receiver: it starts at a key frame.
    moved = slot_ssrc(0, 0x0302, 1)
    b.send_rtcp(client_config(0x0302, 4, {0: (1, T720)}))
    wait_for(lambda: video_legs(service)[42]["configs"] == 4, TIMEOUT)
    a.send_layer(T720, key=False, ts=10000)
    key = a.send_layer(T720, key=True, ts=13000)
    got = b.next_rtp()
    assert (got[0], got[1], got[2], got[5]) == (moved, [1], (last[2] + 1) & 0xFFFF, key[12:])

    # Back under the first SSRC, the numbering goes on from what was sent under it, not from the slot's.
    b.configure(5, {0: (1, T720)})
    wait_for(lambda: video_legs(service)[42]["configs"] == 5, TIMEOUT)
    key = a.send_layer(T720, key=True, ts=16000)
    assert b.next_rtp() == (ssrc, [1], (last[2] + 1) & 0xFFFF, (last[3] + 3000) & 0xFFFFFFFF, 120, key[12:])
    assert video_legs(service)[42]["bad_rtcp"] == 0


def test_a_slot_locked_to_its_own_receiver_carries_another_presenter(service, video):
    a = video(31, 0x0101, "vc5")
    assert a.next_request() == []
    # Alone, a receiver that locks its main slot to itself gets nothing: nobody else presents.
    a.configure(1, {0: (0x0101, T180)})
    wait_for(lambda: video_legs(service)[31]["configs"] == 1, TIMEOUT)
    assert video_legs(service)[31]["slots"][0]["source"] == 0

    # A second presenter comes: it stands in, is asked for the layer, and fills the slot from a key frame on.
    b = video(32, 0x0202, "vc5")
    wait_for(lambda: video_legs(service)[32]["requested"] == {"types": [T180], "mask": 4}, TIMEOUT)
    assert video_legs(service)[31]["requested"] == {"types": [], "mask": 0}
    b.send_layer(T180, key=False, ts=3000)
    b.next_pli(layer_ssrc(T180, 0x0ABC000 + 0x0202))
    key = b.send_layer(T180, key=True, ts=6000)
    ssrc, csrcs, seq, ts, pt, payload = a.next_rtp()
    assert (ssrc, csrcs, payload) == (slot_ssrc(0, 0x0101, 0x0202), [0x0202], key[12:])

    # The receiver then locks the slot to whom it shows there: the slot goes on without another key frame.
    a.configure(2, {0: (0x0202, T180)})
    wait_for(lambda: video_legs(service)[31]["configs"] == 2, TIMEOUT)
    delta = b.send_layer(T180, key=False, ts=9000, picture_id=0x1235)
    assert a.next_rtp() == (ssrc, [0x0202], (seq + 1) & 0xFFFF, (ts + 3000) & 0xFFFFFFFF, 120, delta[12:])
    assert video_legs(service)[31]["slots"][0]["switches"] == 1

    # With the second presenter locked in another slot, a third one stands in for the own lock.
    c = video(33, 0x0303, "vc5")
    a.configure(3, {0: (0x0101, T180), 1: (0x0202, T360)})
    wait_for(lambda: video_legs(service)[33]["requested"] == {"types": [T180], "mask": 4}, TIMEOUT)
    assert video_legs(service)[32]["requested"] == {"types": [T360], "mask": 2}
    slots = video_legs(service)[31]["slots"]
    assert [(s["presenter"], s["source"], s["ssrc"]) for s in slots] == [
        (0x0101, 0x0303, slot_ssrc(0, 0x0101, 0x0303)), (0x0202, 0x0202, slot_ssrc(1, 0x0101, 0x0202))]


def test_key_frame_requests_become_a_picture_loss_for_the_carried_layer(service, video):
    a = video(31, 1, "vc3")
    b = video(32, 2, "vc3")
    b.configure(1, {0: (1, T360)})
    a.next_request([0x19])
    a.send_layer(T360, key=True, ts=0)
    ssrc = b.next_rtp()[0]
    media = layer_ssrc(T360, 0x0ABC001)

    # Both forms of a key-frame request reach the presenter as a picture loss for its 360p layer; the
    # receiver report before each stays with the bridge, and so does a lone sender report.
    b.send_rtcp(struct.pack(">BBHIIIIII", 0x80, 200, 6, 2, 1, 2, 3, 4, 5))
    b.send_rtcp(pli(2, ssrc))
    assert pli_of(a.next_pli(media)) == media
    b.send_rtcp(fir(2, ssrc))
    a.next_pli(media)
    # A request for an SSRC the receiver is not sent goes nowhere; the next one still arrives.
    b.send_rtcp(pli(2, ssrc ^ 1))
    b.send_rtcp(pli(2, ssrc))
    a.next_pli(media)
    b.send_rtcp(b"\x80\xc9\x00\x07" + bytes(8))       # a block longer than the packet
    b.socks[1].send(b"\x80\xc9\x00\x01garbage-not-srtcp")
    wait_for(lambda: video_legs(service)[32]["bad_rtcp"] == 2)
    legs = video_legs(service)
    assert legs[32]["plis_received"] == 4 and legs[32]["rtcp"]["unprotect_failures"] == 1
    # Nothing but requests and picture losses went to the presenter.
    assert all(layer_request_of(p) is not None or pli_of(p) is not None for p in a.rtcp_seen)


def test_lost_packets_are_sent_again_from_the_history_or_asked_of_the_presenter(service, video):
    a = video(35, 1, "vc35")
    b = video(36, 2, "vc35", direction="recvonly")
    b.configure(1, {0: (1, T720)})
    a.next_request([0x13])
    sent = [a.send_layer(T720, key=i == 0, ts=3000 * i) for i in range(4)]
    got = {}
    for i in range(4):
        if i in (1, 3):
            b.socks[0].recv(4096)  # lost on B's link: never unprotected
        else:
            got[i] = b.next_rtp()
    ssrc, first = got[0][0], got[0][2]
    media = layer_ssrc(T720, 0x0ABC001)

    # What the bridge forwarded comes again, under the slot's numbering, as the first copy went.
    b.send_rtcp(generic_nack(2, ssrc, [(first + 1, 0b10)]))
    again = [b.next_rtp() for _ in range(2)]
    assert [g[2] for g in again] == [(first + 1) & 0xFFFF, (first + 3) & 0xFFFF]
    assert [g[:2] for g in again] == [got[0][:2]] * 2
    assert [g[3] for g in again] == [(got[0][3] + 3000) & 0xFFFFFFFF, (got[0][3] + 9000) & 0xFFFFFFFF]
    assert [g[5] for g in again] == [sent[1][12:], sent[3][12:]]

    # A packet the bridge never got (A's number 104 skipped on the way): A is asked for it in its layer's
    # numbering; its copy sent again reaches B where the gap was.
    a.seq[T720] += 1
    a.send_layer(T720, key=False, ts=15000)
    assert b.next_rtp()[2] == (first + 5) & 0xFFFF
    b.send_rtcp(generic_nack(2, ssrc, [(first + 4, 0)]))
    asked = a.next_rtcp(lambda p: p is not None and nacked_of(p) is not None)
    assert nacked_of(asked) == (media, [304])
    lost = rtp_packet(304, 12000, media, vp8(False))
    a.socks[0].send(a.send_srtp.protect(lost))
    assert b.next_rtp()[2:4] == ((first + 4) & 0xFFFF, (got[0][3] + 12000) & 0xFFFFFFFF)

    # Numbers the slot never carried (ahead of it, or another SSRC's) go nowhere: the next copy B gets is
    # the one it asks for after them (A's key frame, sent again though B had it: B's SRTP refuses a replay).
    b.send_rtcp(generic_nack(2, ssrc, [((first + 40) & 0xFFFF, 0)]))
    b.send_rtcp(generic_nack(2, ssrc ^ 1, [(first + 2, 0)]))
    b.send_rtcp(generic_nack(2, ssrc, [(first + 2, 0)]))
    assert b.next_rtp_raw()[2:4] == struct.pack(">H", (first + 2) & 0xFFFF)
    legs = video_legs(service)
    assert legs[36]["nacks_received"] == 5 and legs[35]["nacks_sent"] == 1
    assert legs[36]["slots"][0]["resent"] == 3


def test_held_legs_neither_send_nor_see_video_and_come_back_at_a_key_frame(service, video):
    a = video(41, 1, "vc4")
    b = video(42, 2, "vc4")
    b.configure(1, {0: (1, T720)})
    a.next_request([0x13])
    a.send_layer(T720, key=True, ts=0)
    b.next_rtp()

    def flow(sid, rtp_key, on):
        r = service.web.post("/_admin/bridge/video/flow",
                             json_body={"sid": sid, "rtp_key": rtp_key, "send": on, "receive": on})
        assert r.status == 200

    flow(42, b.rtp_key, False)
    a.send_layer(T720, key=True, ts=3000)
    flow(42, b.rtp_key, True)
    # Back from hold the slot waits for a key frame: the delta is not sent, the key frame is.
    a.send_layer(T720, key=False, ts=6000)
    key = a.send_layer(T720, key=True, ts=9000)
    assert b.next_rtp()[5] == key[12:]

    flow(41, a.rtp_key, False)
    a.send_layer(T720, key=True, ts=12000)
    wait_for(lambda: video_legs(service)[41]["rtp"]["held_back"] == 1)
    assert video_legs(service)[41]["requested"] is None


# --- the gateway -----------------------------------------------------------------------------------------


VIDEO = ("m=video 65534 RTP/SAVP 120\na=rtpmap:120 VP8/90000\na=ssrc-mgr:video-zv2\n"
         f"a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:{SECRET_KEY_TEXT}\na={{direction}}\n")
AUDIO = ("i=userAgentCapabilities: 1,Private,AS,RT\nc=IN IP4 127.0.0.2\n"
         "m=audio 65535 RTP/SAVP 111 101\na=rtpmap:111 opus/48000/2\na=rtpmap:101 telephone-event/8000\n"
         f"a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:{SECRET_KEY_TEXT}\na=sendrecv\n")


@pytest.mark.parametrize("video,port,expect", [
    (VIDEO.format(direction="sendrecv"), 7000, ["m=video 7000 RTP/SAVP 120", "a=rtpmap:120 VP8/90000", "a=sendrecv"]),
    (VIDEO.format(direction="recvonly"), 7000, ["m=video 7000 RTP/SAVP 120", "a=sendonly"]),
    (VIDEO.format(direction="sendonly"), 7000, ["m=video 7000 RTP/SAVP 120", "a=recvonly"]),
    # Unencrypted video, another codec, or a gateway without the video pair: refused.
    (VIDEO.format(direction="sendrecv").replace("RTP/SAVP", "RTP/AVP"), 7000, ["m=video 0 RTP/AVP 120"]),
    (VIDEO.format(direction="sendrecv").replace("VP8", "VP9"), 7000, ["m=video 0 RTP/SAVP 120"]),
    (VIDEO.format(direction="sendrecv"), 0, ["m=video 0 RTP/SAVP 120"]),
])
def test_answer_takes_srtp_vp8_video_at_the_video_pair(video, port, expect):
    answer = answer_sdp(AUDIO + video, 1, audio_port=5000, video_port=port)
    video_lines = answer[answer.index("m=video"):].splitlines()
    assert video_lines[0] == expect[0] and set(expect) <= set(video_lines)
    keyed = [ln for ln in video_lines if ln.startswith("a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:")]
    assert len(keyed) == (0 if " 0 " in expect[0] else 1)


def gateway_party(service, caller):
    """The caller's video as a party of the video pair, with the keys of its offer and answer."""
    answer_key = re.search(r"m=video[\s\S]*inline:(\S+)", caller.answer).group(1)
    keys = (base64.b64decode(SECRET_KEY_TEXT), base64.b64decode(answer_key + "=" * (-len(answer_key) % 4)))
    return VideoParty(service, caller.sid, caller.leg, "", keys=keys, rtp_key=caller.rtp_key)


def test_answered_video_makes_a_video_leg_and_names_its_media(service):
    a = Caller(service, f"{OPEN[0]}_en", name="Vera Video")
    h = Caller(service, f"{OPEN[0]}_{OPEN[1]}_{OPEN[2]}_en", name="Hana Host")
    parties = []
    try:
        answer = a.join(AUDIO + VIDEO.format(direction="sendrecv"))
        bridge = service.urls["media_bridge"]
        assert f"m=video {bridge['video_rtp_port']} RTP/SAVP 120" in answer.splitlines()
        video_key = re.search(r"m=video[\s\S]*inline:(\S+)", answer).group(1)
        assert [t[1:3] for t in a.rt() if t[0] == "NOTIFY-JOIN"] == [[str(a.leg), "audio,video:p"]]
        h.join(AUDIO + VIDEO.format(direction="recvonly"))
        assert [t[2] for t in h.rt() if t[0] == "NOTIFY-JOIN"] == ["audio,video:p", "audio,video"]
        assert [t[1:3] for t in a.rt()] == [[str(h.leg), "audio,video"]]
        legs = video_legs(service)
        assert (legs[a.sid]["session_id"], legs[a.sid]["presents"], legs[a.sid]["takes"]) == (a.leg, True, True)
        assert (legs[h.sid]["presents"], legs[h.sid]["takes"]) == (False, True)
        assert legs[a.sid]["conference"] == legs[h.sid]["conference"] == f"{OPEN[0]}_{OPEN[1]}"

        # Media under the answers' keys: H shows A in slot 0.
        pa, ph = gateway_party(service, a), gateway_party(service, h)
        parties += [pa, ph]
        ph.configure(1, {0: (a.leg, T720)})
        pa.next_request([0x13])
        key = pa.send_layer(T720, key=True, ts=0)
        ssrc, csrcs, _, _, _, payload = ph.next_rtp()
        assert (ssrc >> 24, csrcs, payload) == (0, [a.leg], key[12:])

        # Muted, A's video still flows.
        admin(service, "mute", sid=a.leg, muted=True)
        assert h.rt()[0][0] == "NOTIFY-MUTE"
        assert video_legs(service)[a.sid]["sends"]

        # All video off, then on again: a re-offer without video ends the video leg, and video offered
        # again with the same key gets the same answer key, since the client's video channel keeps the
        # keys it has for the rest of the call. What the bridge sends A decrypts under that key.
        a.invite(AUDIO)
        assert a.sid not in video_legs(service)
        assert h.rt() == [["NOTIFY-SET_MEDIA", str(a.leg), "audio"]]
        back = a.invite(AUDIO + VIDEO.format(direction="sendrecv"))
        assert f"inline:{video_key}" in back
        assert h.rt() == [["NOTIFY-SET_MEDIA", str(a.leg), "audio,video:p"]]
        pa.join()
        pa.next_request([0x13])
        key = pa.send_layer(T720, key=True, ts=3000)
        assert ph.next_rtp()[5] == key[12:]

        # The camera stops: the same key, the leg stays, the others hear its media change.
        again = a.invite(AUDIO + VIDEO.format(direction="recvonly"))
        assert f"inline:{video_key}" in again and "a=sendonly" in again.splitlines()
        assert h.rt() == [["NOTIFY-SET_MEDIA", str(a.leg), "audio,video"]]
        assert not video_legs(service)[a.sid]["presents"]

        # Held: no video either way; a re-offer without video ends the video leg.
        a.send_rt(f"HOLD-SELF 9 True {a.leg}")
        wait_for(lambda: not video_legs(service)[a.sid]["receives"])
        assert not video_legs(service)[a.sid]["sends"]
        a.invite(AUDIO)
        assert a.sid not in video_legs(service)
    finally:
        for p in parties:
            p.close()
        a.close()
        h.close()
        service.web.post("/_admin/sipgw/reset", json_body={})
        service.web.delete("/_admin/bridge/video/legs")


# --- robustness, in this process ---------------------------------------------------------------------------


class _Recorder:
    def __init__(self):
        self.sent = []

    def sendto(self, data, address):
        self.sent.append((data, address))


def test_seeded_mutations_of_rtp_and_rtcp_never_raise_and_leave_the_bridge_working(monkeypatch):
    import random

    from lsvc import videobridge
    from lsvc.videobridge import VideoBridge

    # The bridge's clock stands still: which layers count as sent must not
    # depend on how fast this machine runs the loop.
    monkeypatch.setattr(videobridge.time, "monotonic", lambda: 1000.0)
    rng = random.Random(6801)
    bridge = VideoBridge()
    bridge.transports = [_Recorder(), _Recorder()]
    keys = {name: (os.urandom(30), os.urandom(30)) for name in "ab"}
    for sid, name, session_id in ((1, "a", 1), (2, "b", 0x0702)):
        leg = bridge.add_leg(sid, sid, "m", *keys[name], 1, session_id=session_id)
        for path in (0, 1):
            leg.paths[path].address = ("127.0.0.1", 50000 + 10 * sid + path)
            bridge.by_address[path][leg.paths[path].address] = leg
    a_out = Session(client_policy(keys["a"][0], 1, Policy.SSRC_ANY_OUTBOUND))
    b_out = Session(client_policy(keys["b"][0], 1, Policy.SSRC_ANY_OUTBOUND))
    good_rtcp = client_config(0x0702, 1, {0: (1, T720), 3: (1, T180)}) + pli(0x0702, slot_ssrc(0, 0x0702, 1))[8:] \
        + fir(0x0702, slot_ssrc(3, 0x0702, 1)) + generic_nack(0x0702, slot_ssrc(0, 0x0702, 1), [(7, 0x8001)])[8:]
    good_rtp = rtp_packet(5, 90, layer_ssrc(T720, 0x0ABC001), vp8(True))

    def mutated(good):
        data = bytearray(good)
        for _ in range(rng.randint(1, 4)):
            i = rng.randrange(len(data))
            choice = rng.random()
            if choice < 0.3:
                del data[i]
            elif choice < 0.8:
                data[i] = rng.randrange(256)
            else:
                data[i:i] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
        return bytes(data)

    b_in = Session(client_policy(keys["b"][1], 1, Policy.SSRC_ANY_INBOUND))

    seen = set()

    def delivered():
        """What B was sent since the last call, unprotected: every copy must pass B's SRTP. A packet
        sent again as it was (the bridge's resend, whose timer may fire on a slow machine) is the
        one replay B's SRTP refuses, and only for bytes it has already taken."""
        out = []
        for data, address in bridge.transports[0].sent:
            if address[1] != 50020:
                continue
            if data in seen:
                continue
            out.append(b_in.unprotect(data))
            seen.add(data)
        bridge.transports[0].sent.clear()
        return out

    seq = 100
    for _ in range(400):
        bridge.datagram(b_out.protect_rtcp(mutated(good_rtcp)), ("127.0.0.1", 50021), 1)
        packet = bytearray(mutated(good_rtp))
        if len(packet) >= 4:
            packet[2:4] = struct.pack(">H", seq & 0xFFFF)  # a fresh index, so that SRTP takes it
            seq += 1
        try:
            protected = a_out.protect(bytes(packet))
        except Exception:
            continue  # too short to be protected at all
        bridge.datagram(protected, ("127.0.0.1", 50010), 0)
        delivered()
    assert bridge.legs[(2, 2)].bad_rtcp > 0

    # Still working: a good configuration and a key frame reach B under slot 0's SSRC.
    bridge.datagram(b_out.protect_rtcp(client_config(0x0702, 2, {0: (1, T720)})), ("127.0.0.1", 50021), 1)
    bridge.datagram(a_out.protect(rtp_packet(seq, 90, layer_ssrc(T720, 0x0ABC001), vp8(True))), ("127.0.0.1", 50010), 0)
    (plain,) = delivered()
    assert struct.unpack_from(">II", plain, 8) == (slot_ssrc(0, 0x0702, 1), 1)


def test_the_bridge_ticks_while_it_has_legs_and_sleeps_without_them(monkeypatch):
    """Requests repeat on the bridge's tick; with no leg left the bridge stops waking up, and the next leg
    (a new call's, or a call's video taken back) starts the ticks again."""
    import asyncio

    from lsvc import videobridge

    monkeypatch.setattr(videobridge, "TICK_S", 0.01)

    async def until(condition):
        deadline = asyncio.get_running_loop().time() + TIMEOUT
        while not condition():
            assert asyncio.get_running_loop().time() < deadline, "condition not reached"
            await asyncio.sleep(0.005)

    async def run():
        bridge = videobridge.VideoBridge()
        ticks = []
        bridge.tick = lambda now=None: ticks.append(sorted(bridge.legs))
        await bridge.start("127.0.0.1")
        try:
            assert bridge._ticker is None, "no legs: nothing to tick"
            key = key_text(os.urandom(30))
            for sid in (1, 2):
                answer = bridge.answer_key_for_video(sid, sid, "m", "AES_CM_128_HMAC_SHA1_80", key, sid, None)
                await until(lambda: [(sid, sid)] in ticks)
                bridge.end_video(sid, sid)
                await until(lambda: bridge._ticker is None)
            # The last call's video offered again: its leg comes back, and the ticks with it.
            assert bridge.answer_key_for_video(2, 2, "m", "AES_CM_128_HMAC_SHA1_80", key, 2, None) == answer
            del ticks[:]
            await until(lambda: [(2, 2)] in ticks)
        finally:
            bridge.close()

    asyncio.run(run())
