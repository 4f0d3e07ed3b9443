"""The video leg of the media bridge: a second UDP pair on loopback (RTP on port V, RTCP on V + 1).

Legs are made, pinged and keyed as on the audio pair; a video leg also knows its conference session id and
whether the call sends and takes video. What a leg receives is what its client configuration asks for: each
shown slot names the presenter locked to it and a source type (3 = 720p, 9 = 360p, 12 = 180p), and the bridge
sends that presenter's layer there (or the nearest layer the presenter sends) under the slot's own SSRC, with
the presenter's session id as the only CSRC and the slot's own sequence numbers and timestamps (under an SSRC
the receiver was sent before, going on from the last ones sent under it). A slot takes a
new source only where a VP8 key frame starts, and the bridge asks the source for one with a picture-loss
indication. A slot that a receiver locks to its own session carries another presenter (a receiver is never
sent its own video). Presenters are told which layers anybody wants (layer requests), on each change and
every second.
A receiver's picture-loss indication or full intra request becomes a picture-loss indication for the layer
that its slot carries. A receiver's generic NACK is answered from the bridge's history of each layer, the
packets sent again under the slot's numbering; what the bridge never got is asked of the presenter with a
NACK of its own in the layer's numbering, and comes on as any packet does. No other RTCP crosses the bridge.

Wire forms: a sender's layer SSRC carries the source type in the high nibble of its last byte on the wire; the
client configuration and the layer request are RTCP application packets named "ZORL" (subtypes 1 and 2)
whose 32-bit fields are least significant byte first.
"""

import asyncio
import collections
import logging
import secrets
import struct
import time

from . import srtp
from .faults import ADMIN_PREFIX
from .jsonreply import BadRequest, read_json_body, reply
from .mediabridge import (MAX_LEGS, RTCP, RTP, SUITE_NAMES, Leg, MediaBridge, _int32, add_leg_routes,
                          conference_of, decode_key, read_leg_body)

log = logging.getLogger("localservice.bridge.video")

TYPE_720P, TYPE_360P, TYPE_180P = 3, 9, 12
LAYER_ORDER = (TYPE_720P, TYPE_360P, TYPE_180P)  # best first
QUALITY_OF_TYPE = {TYPE_720P: 0, TYPE_360P: 1, TYPE_180P: 2}
MAX_SLOTS = 25
ZORL = b"ZORL"
RTCP_RR, RTCP_APP, RTCP_RTPFB, RTCP_PSFB = 201, 204, 205, 206
NACK_FORMAT = 1
PLI_FORMAT, FIR_FORMAT = 1, 4
HISTORY = 1024          # packets of each layer of a presenter kept to answer retransmission requests
NACK_MAX = 256          # sequence numbers one NACK of the bridge asks a presenter for, at most
NUMBERING_KEPT = 1024   # outgoing SSRCs of a receiver whose last sequence number and timestamp are kept
CONFIG_SUBTYPE, REQUEST_SUBTYPE = 1, 2
LAYER_STALE_S = 1.5     # a layer not seen for this long is no longer sent
TICK_S = 1.0            # layer requests and pending key-frame asks repeat this often
PLI_MIN_GAP_S = 0.25    # the bridge's own key-frame asks for one layer come no closer than this
SWITCH_TS_STEP = 3000   # 90 kHz ticks between the last packet of one source and the first of the next
BRIDGE_SSRC = 0x5A0B0001


def asked_type(value):
    """A source type as the client reads one back: 3 and 9 stand for themselves, anything else is 180p."""
    return value if value in (TYPE_720P, TYPE_360P) else TYPE_180P


def request_mask(types):
    """Layer bits as the client reads a request: 720p bit 0, 360p bit 1, 180p bit 2."""
    return sum(1 << QUALITY_OF_TYPE[t] for t in set(types))


def rtp_layout(plain):
    """(header length, payload end) of an RTP packet, or None when its lengths do not add up."""
    if len(plain) < 12 or plain[0] >> 6 != 2:
        return None
    header = 12 + 4 * (plain[0] & 0x0F)
    if plain[0] & 0x10:
        if len(plain) < header + 4:
            return None
        header += 4 + 4 * struct.unpack_from(">H", plain, header + 2)[0]
    end = len(plain)
    if plain[0] & 0x20:
        if end <= header:
            return None
        end -= plain[-1]
    if end < header:
        return None
    return header, end


def vp8_key_frame_start(payload):
    """Whether a VP8 RTP payload (RFC 7741) starts a key frame: S set, partition 0, and the VP8 payload
    header's inverse key-frame bit clear."""
    if not payload:
        return False
    first = payload[0]
    if not first & 0x10 or first & 0x0F:
        return False
    pos = 1
    if first & 0x80:
        if len(payload) < 2:
            return False
        x = payload[1]
        pos = 2
        if x & 0x80:
            if len(payload) < 3:
                return False
            pos += 2 if payload[2] & 0x80 else 1
        if x & 0x40:
            pos += 1
        if x & 0x30:
            pos += 1
    return len(payload) > pos and not payload[pos] & 0x01


def parse_client_config(block):
    """A ZORL subtype 1 block (from its first byte) as a dict; ValueError when it is too short."""
    if len(block) < 32:
        raise ValueError("client configuration shorter than 32 bytes")
    e, n = block[14], block[15]
    if n > MAX_SLOTS:
        raise ValueError(f"client configuration names {n} slots")
    if len(block) < 32 + 8 * n:
        raise ValueError("client configuration shorter than its slots")
    sequence, _, sent_layers = struct.unpack_from("<III", block, 16)
    slots = {}
    for j in range(n):
        word, lock = struct.unpack_from("<II", block, 32 + 8 * j)
        presenter = lock & 0x0FFFFFFF
        if presenter:
            slots[j] = {"ssrc_word": word, "presenter": presenter, "type": lock >> 28}
    # A slot's outgoing SSRC is made from its word's two low bytes: two shown slots with the same two would
    # send one presenter under one SSRC in two numberings.
    words = [s["ssrc_word"] & 0xFFFF for s in slots.values()]
    if len(set(words)) != len(words):
        raise ValueError("client configuration gives two slots one SSRC")
    return {"sequence": sequence, "tx": e & 0x0F, "num_slots": n, "sent_layers": sent_layers, "slots": slots}


def layer_request(types):
    """RR + ZORL subtype 2 with one entry 0x10 | type per wanted layer, padded as RFC 3550 pads."""
    entries = bytes([len(types)]) + bytes(0x10 | t for t in types)
    body = ZORL + entries
    size = 8 + len(body)
    pad = -size % 4
    app = bytearray(struct.pack(">BBHI", 0x80 | (0x20 if pad else 0) | REQUEST_SUBTYPE, RTCP_APP,
                                (size + pad) // 4 - 1, BRIDGE_SSRC) + body + bytes(pad))
    if pad:
        app[-1] = pad
    return receiver_report() + bytes(app)


def receiver_report():
    return struct.pack(">BBHI", 0x80, RTCP_RR, 1, BRIDGE_SSRC)


def picture_loss(media_ssrc):
    return receiver_report() + struct.pack(">BBHII", 0x80 | PLI_FORMAT, RTCP_PSFB, 2, BRIDGE_SSRC, media_ssrc)


def nack_sequences(block):
    """The sequence numbers a generic NACK block (RFC 4585: PID and bitmask pairs) asks for, in order."""
    out = []
    for at in range(12, len(block) - 3, 4):
        pid, mask = struct.unpack_from(">HH", block, at)
        out.append(pid)
        out.extend((pid + 1 + bit) & 0xFFFF for bit in range(16) if mask >> bit & 1)
    return out


def nack(media_ssrc, sequences):
    """RR + one generic NACK for the sequence numbers, in as few PID and bitmask pairs as they fit."""
    pairs = []
    for seq in sequences:
        if pairs and 0 < (seq - pairs[-1][0]) & 0xFFFF <= 16:
            pairs[-1][1] |= 1 << (((seq - pairs[-1][0]) & 0xFFFF) - 1)
        else:
            pairs.append([seq, 0])
    fci = b"".join(struct.pack(">HH", pid, mask) for pid, mask in pairs)
    return receiver_report() + struct.pack(">BBHII", 0x80 | NACK_FORMAT, RTCP_RTPFB, 2 + len(pairs), BRIDGE_SSRC,
                                           media_ssrc) + fci


class Slot:
    """One shown slot of a receiver: what it asks for and what it carries."""

    __slots__ = ("index", "presenter", "source", "asked", "ssrc_high", "out_ssrc", "current", "target",
                 "seq_offset", "ts_offset", "last_seq", "last_ts", "forwarded", "switches", "switch_seq", "resent")

    def __init__(self, index):
        self.index = index
        self.presenter = 0      # the session locked to the slot
        self.source = 0         # the session whose video the slot carries: the locked one, or a stand-in
        self.asked = TYPE_180P
        self.ssrc_high = 0      # the slot word as the wire carries it, in the SSRC's top two bytes
        self.out_ssrc = 0
        self.current = None     # source type of the presenter now carried, None before the first key frame
        self.target = None      # source type the slot should carry, None while the presenter sends nothing
        self.seq_offset = 0
        self.ts_offset = 0
        self.last_seq = secrets.randbelow(0x10000)
        self.last_ts = secrets.randbelow(0x100000000)
        self.forwarded = 0
        self.switches = 0
        self.switch_seq = 0     # the source's sequence number the slot's present source started at
        self.resent = 0         # packets sent again on the receiver's NACKs

    def as_json(self):
        return {"slot": self.index, "presenter": self.presenter, "source": self.source, "asked": self.asked,
                "ssrc": self.out_ssrc,
                "carries": self.current, "wants": self.target, "forwarded": self.forwarded,
                "switches": self.switches, "resent": self.resent}


class VideoLeg(Leg):
    def __init__(self, sid, rtp_key, conference, client_key, answer_key, suite, session_id=0, presents=True,
                 takes=True):
        super().__init__(sid, rtp_key, conference, client_key, answer_key, suite)
        self.session_id = session_id
        self.presents = presents    # the call sends video (its offer's direction)
        self.takes = takes          # the call receives video
        self.type_counts = {}       # source type -> RTP packets received
        self.type_ssrc = {}         # source type -> the layer's SSRC as read from the wire
        self.type_seen = {}         # source type -> monotonic time of its last packet
        self.config = None          # the last client configuration
        self.configs = 0
        self.slots = {}             # slot number -> Slot
        self.requested = None       # the source types of the last layer request, in order
        self.requests_sent = 0
        self.bad_rtcp = 0
        self.plis_received = 0      # picture-loss indications and full intra requests from this leg
        self.plis_sent = 0          # picture-loss indications the bridge sent this leg
        self.pli_at = {}            # source type -> monotonic time of the bridge's last ask
        self.history = {}           # source type -> {sequence number: plain packet}, the newest HISTORY
        self.history_order = {}     # source type -> deque of the sequence numbers kept, oldest first
        self.nacks_received = 0     # generic NACKs from this leg as a receiver
        self.nacks_sent = 0         # NACKs the bridge sent this leg as a presenter
        # Outgoing SSRC -> (sequence number, timestamp) last sent under it, the most recently used last. A slot
        # that starts sending under an SSRC this leg was sent before goes on from there, so that the leg's
        # SRTP never sees an index twice: a slot made again by a later configuration, or another slot under
        # that SSRC, would otherwise start at a number already sent.
        self.numbering = collections.OrderedDict()

    def sent_types(self, now):
        return {t for t, at in self.type_seen.items() if now - at <= LAYER_STALE_S}

    def as_json(self):
        out = super().as_json()
        out.update({
            "session_id": self.session_id, "presents": self.presents, "takes": self.takes,
            "source_types": {str(t): n for t, n in sorted(self.type_counts.items())},
            "config": None if self.config is None else {
                "sequence": self.config["sequence"], "tx": self.config["tx"],
                "num_slots": self.config["num_slots"],
                "slots": [{"slot": j, "ssrc_word": s["ssrc_word"], "presenter": s["presenter"], "type": s["type"]}
                          for j, s in sorted(self.config["slots"].items())]},
            "configs": self.configs,
            "slots": [s.as_json() for _, s in sorted(self.slots.items())],
            "requested": None if self.requested is None else {
                "types": list(self.requested), "mask": request_mask(self.requested)},
            "requests_sent": self.requests_sent, "bad_rtcp": self.bad_rtcp,
            "plis_received": self.plis_received, "plis_sent": self.plis_sent,
            "nacks_received": self.nacks_received, "nacks_sent": self.nacks_sent})
        return out


class VideoBridge(MediaBridge):
    """The video pair; legs, pings, flows and counters as on the audio pair."""

    def __init__(self):
        super().__init__()
        self._ticker = None
        # (sid, rtp_key) -> the video leg of a call whose video a re-offer ended. The client keeps its
        # video channel, and with it the channel's keys and SRTP state, for the rest of the call: video
        # offered again with the same key takes this leg back, so that the answer's key and what the
        # bridge sends under it (SRTCP indexes, each slot's numbering) go on where they stood.
        self.ended = {}

    def close(self):
        if self._ticker is not None:
            self._ticker.cancel()
            self._ticker = None
        super().close()

    def _start_ticking(self):
        """The ticks run while there are legs (a tick without legs has nothing to do): a bridge nobody
        calls through never wakes up."""
        if self._ticker is None and self.port is not None:
            self._ticker = asyncio.get_running_loop().create_task(self._tick_while_legs())

    async def _tick_while_legs(self):
        try:
            while self.legs:
                await asyncio.sleep(TICK_S)
                try:
                    self.tick()
                except Exception:  # the next second tries again
                    log.exception("video bridge: tick failed")
        finally:
            if self._ticker is asyncio.current_task():
                self._ticker = None

    # Legs.

    def make_leg(self, sid, rtp_key, conference, client_key, answer_key, suite, session_id=0, presents=True,
                 takes=True):
        return VideoLeg(sid, rtp_key, conference, client_key, answer_key, suite, session_id, presents, takes)

    def add_leg(self, sid, rtp_key, conference, client_key, answer_key, suite, **details):
        leg = super().add_leg(sid, rtp_key, conference, client_key, answer_key, suite, **details)
        self._refresh(leg.conference)
        self._start_ticking()
        return leg

    def remove_leg(self, sid, rtp_key):
        """Ends the call's video leg for good (the call is over)."""
        self.ended.pop((sid, rtp_key), None)
        return self._drop_leg(sid, rtp_key)

    def end_video(self, sid, rtp_key):
        """Ends the call's video leg while the call goes on; video offered again with its key takes it back."""
        leg = self.legs.get((sid, rtp_key))
        if leg is not None and len(self.ended) < MAX_LEGS:
            self.ended[(sid, rtp_key)] = leg
        return self._drop_leg(sid, rtp_key)

    def _take_back(self, leg, session_id, presents, takes):
        """Puts an ended video leg back as it stood; each of its slots starts again at a key frame (the
        client's receive streams went with its video)."""
        key = (leg.sid, leg.rtp_key)
        leg.session_id, leg.presents, leg.takes = session_id, presents, takes
        leg.sends, leg.receives = self.flows.get(key, (True, True))
        self.flows[key] = (leg.sends, leg.receives)
        leg.requested = None
        for slot in leg.slots.values():
            slot.current = None
        self.legs[key] = leg
        for path in (RTP, RTCP):
            address = leg.paths[path].address
            if address is not None:
                self.by_address[path][address] = leg
        self._refresh(leg.conference)
        self._start_ticking()
        log.info("video bridge: leg sid %u takes video again", leg.sid)
        return leg.answer_key

    def _drop_leg(self, sid, rtp_key):
        leg = self.legs.get((sid, rtp_key))
        removed = super().remove_leg(sid, rtp_key)
        if leg is not None:
            self._refresh(leg.conference)
        return removed

    def clear(self):
        self.ended.clear()
        super().clear()

    def set_flow(self, sid, rtp_key, send=True, receive=True):
        super().set_flow(sid, rtp_key, send, receive)
        leg = self.legs.get((sid, rtp_key))
        if leg is not None:
            self._refresh(leg.conference)

    def answer_key_for_video(self, sid, rtp_key, number, suite_name, offered_key_text, session_id, direction):
        """The key an SDP answer gives a call's video, the call's video leg registered (or updated) with it;
        None when the bridge cannot serve the offer. A re-offer with the leg's key keeps the leg and its
        answer key and takes the new direction (a camera started or stopped); video offered again with
        the key of the call's ended video leg takes that leg back, answer key and all."""
        suite = SUITE_NAMES.get(suite_name)
        if suite is None:
            return None
        try:
            client_key = decode_key(offered_key_text)
        except ValueError as e:
            log.info("video bridge: no leg for sid %u: offered key unusable (%s)", sid, e)
            return None
        presents = direction in (None, "sendrecv", "sendonly")
        takes = direction in (None, "sendrecv", "recvonly")
        leg = self.legs.get((sid, rtp_key))
        if leg is not None and leg.suite == suite and leg.client_key == client_key:
            leg.session_id, leg.presents, leg.takes = session_id, presents, takes
            self._refresh(leg.conference)
            return leg.answer_key
        ended = self.ended.pop((sid, rtp_key), None)
        if leg is None and ended is not None and ended.suite == suite and ended.client_key == client_key:
            return self._take_back(ended, session_id, presents, takes)
        answer_key = secrets.token_bytes(30)
        try:
            self.add_leg(sid, rtp_key, conference_of(number), client_key,
                         answer_key, suite, session_id=session_id, presents=presents, takes=takes)
        except ValueError as e:
            log.info("video bridge: no leg for sid %u: %s", sid, e)
            return None
        return answer_key

    # Who carries what.

    def _conference_legs(self, conference):
        return [leg for leg in self.legs.values() if leg.conference == conference]

    def _presenter(self, legs, session_id):
        for leg in legs:
            if leg.session_id == session_id and leg.presents and leg.sends:
                return leg
        return None

    def _stand_in(self, legs, receiver, slot, now):
        """Who a slot locked to its receiver's own session carries: a receiver is never sent its own video, so
        the slot shows another presenter of the conference. One that no other slot of the receiver is locked
        to comes first, then one whose video comes, then the one the slot already carries, then the order in
        which the legs were made."""
        others = [leg for leg in legs
                  if leg is not receiver and leg.session_id != receiver.session_id and leg.presents and leg.sends]
        if not others:
            return None
        shown = {s.presenter for s in receiver.slots.values() if s is not slot}
        return min(others, key=lambda leg: (leg.session_id in shown, not leg.sent_types(now),
                                            leg.session_id != slot.source))

    @staticmethod
    def _name_ssrc(slot):
        """The slot's outgoing SSRC from its word and what it carries; under a new SSRC the receiver sees a new
        stream, which starts at the next key frame."""
        ssrc = slot.ssrc_high | ((slot.source or slot.presenter) & 0xFFFF)
        if ssrc != slot.out_ssrc:
            slot.out_ssrc = ssrc
            slot.current = None

    def _carry(self, slot, presenter):
        """Makes `presenter` (a leg or None) the slot's source; a new source starts at its next key frame."""
        source = presenter.session_id if presenter is not None else 0
        if source != slot.source:
            slot.source = source
            slot.current = None
        self._name_ssrc(slot)

    def _refresh(self, conference, now=None):
        """Works out every slot's source and target in the conference, asks for the key frames that switches
        need and sends the layer requests that changed."""
        now = time.monotonic() if now is None else now
        legs = self._conference_legs(conference)
        wanted = {id(leg): set() for leg in legs}
        for receiver in legs:
            for slot in receiver.slots.values():
                if not (receiver.receives and receiver.takes):
                    presenter = None
                elif slot.presenter == receiver.session_id:
                    presenter = self._stand_in(legs, receiver, slot, now)
                else:
                    presenter = self._presenter(legs, slot.presenter)
                if presenter is receiver:
                    presenter = None
                self._carry(slot, presenter)
                if presenter is None:
                    slot.target = None
                    slot.current = None
                    continue
                wanted[id(presenter)].add(slot.asked)
                sent = presenter.sent_types(now)
                if slot.asked in sent or not sent:
                    slot.target = slot.asked if slot.asked in sent else None
                else:
                    # The nearest layer the presenter sends; a tie goes to the smaller picture.
                    ask = QUALITY_OF_TYPE[slot.asked]
                    slot.target = min(sent, key=lambda t: (abs(QUALITY_OF_TYPE[t] - ask), -QUALITY_OF_TYPE[t]))
                if slot.target is not None and slot.target != slot.current:
                    self._ask_key_frame(presenter, slot.target, now)
        for leg in legs:
            if leg.presents and leg.sends:
                types = tuple(t for t in LAYER_ORDER if t in wanted[id(leg)])
                if types != leg.requested:
                    self._send_request(leg, types)
            else:
                leg.requested = None

    def _ask_key_frame(self, presenter, source_type, now, force=False):
        ssrc = presenter.type_ssrc.get(source_type)
        if ssrc is None:
            return
        if not force and now - presenter.pli_at.get(source_type, -1e9) < PLI_MIN_GAP_S:
            return
        presenter.pli_at[source_type] = now
        if self._send_rtcp(presenter, picture_loss(ssrc)):
            presenter.plis_sent += 1

    def _send_request(self, leg, types):
        if self._send_rtcp(leg, layer_request(types)):
            leg.requested = types
            leg.requests_sent += 1

    def _send_rtcp(self, leg, plain):
        address = leg.paths[RTCP].address
        if address is None or self.transports[RTCP] is None:
            return False
        try:
            out = leg.outbound.protect_rtcp(plain)
        except (srtp.Error, ValueError):
            return False
        self.transports[RTCP].sendto(out, address)
        leg.paths[RTCP].sent += 1
        return True

    def tick(self, now=None):
        """Every second: layers that stopped count no more, waiting slots ask again, presenters hear again
        which layers are wanted."""
        now = time.monotonic() if now is None else now
        for conference in {leg.conference for leg in self.legs.values()}:
            # Refreshing asks again for every key frame a slot still waits for.
            self._refresh(conference, now)
            for leg in self._conference_legs(conference):
                if leg.presents and leg.sends and leg.requested is not None:
                    self._send_request(leg, leg.requested)

    # Datagrams.

    def _ping(self, data, addr, path):
        leg = self.legs.get(struct.unpack_from("<II", data, 4))
        before = leg.paths[path].address if leg is not None else None
        super()._ping(data, addr, path)
        if leg is not None and leg.paths[path].address != before:
            # A path just learnt: a presenter hears at once which layers are wanted.
            self._refresh(leg.conference)

    def _media(self, leg, data, path, arrival=None):
        counters = leg.paths[path]
        counters.received += 1
        if self.drop_media:
            return
        try:
            plain = leg.inbound.unprotect_rtcp(data) if path == RTCP else leg.inbound.unprotect(data)
        except (srtp.Error, ValueError):
            counters.unprotect_failures += 1
            if path == RTCP:
                leg.bad_rtcp += 1
            return
        if path == RTCP:
            self._rtcp(leg, plain)
        else:
            self._rtp(leg, plain, arrival)

    def _rtp(self, sender, plain, arrival):
        layout = rtp_layout(plain)
        if layout is None:
            return
        header, end = layout
        counters = sender.paths[RTP]
        pt = plain[1] & 0x7F
        sender.payload_types.add(pt)
        sender.payload_counts[pt] = sender.payload_counts.get(pt, 0) + 1
        source_type = plain[11] >> 4
        sender.type_counts[source_type] = sender.type_counts.get(source_type, 0) + 1
        sender.last_ssrc = struct.unpack_from(">I", plain, 8)[0]
        if not (sender.sends and sender.presents):
            counters.held_back += 1
            return
        if source_type not in QUALITY_OF_TYPE:
            return  # no layer of ours: counted, carried nowhere
        now = time.monotonic()
        known = now - sender.type_seen.get(source_type, -1e9) <= LAYER_STALE_S
        sender.type_seen[source_type] = now
        sender.type_ssrc[source_type] = sender.last_ssrc
        if not known:
            self._refresh(sender.conference, now)
        key_frame = None
        seq, ts = struct.unpack_from(">HI", plain, 2)
        self._keep(sender, source_type, seq, plain)
        forwarded = False
        for receiver in self.legs.values():
            if receiver is sender or receiver.conference != sender.conference or not receiver.receives \
                    or not receiver.takes:
                continue
            target = receiver.paths[RTP].address
            if target is None:
                continue
            for slot in receiver.slots.values():
                if slot.source != sender.session_id:
                    continue
                if slot.current != source_type:
                    if slot.target != source_type:
                        continue
                    if key_frame is None:
                        key_frame = vp8_key_frame_start(plain[header:end])
                    if not key_frame:
                        continue
                    # The switch: the numbering goes on from what was last sent under the slot's SSRC,
                    # or from where the slot stood.
                    slot.current = source_type
                    slot.switches += 1
                    slot.last_seq, slot.last_ts = receiver.numbering.get(slot.out_ssrc,
                                                                         (slot.last_seq, slot.last_ts))
                    slot.seq_offset = (slot.last_seq + 1 - seq) & 0xFFFF
                    slot.ts_offset = (slot.last_ts + SWITCH_TS_STEP - ts) & 0xFFFFFFFF
                    slot.switch_seq = seq
                out_seq = (seq + slot.seq_offset) & 0xFFFF
                if (out_seq - slot.last_seq) & 0xFFFF < 0x8000:
                    slot.last_seq = out_seq
                    slot.last_ts = (ts + slot.ts_offset) & 0xFFFFFFFF
                    self._note_numbering(receiver, slot)
                if self._send_in_slot(receiver, slot, sender, plain):
                    slot.forwarded += 1
                    forwarded = True
        if forwarded:
            counters.forwarded += 1
            if arrival is not None:
                self.times.append(time.perf_counter_ns() - arrival)

    @staticmethod
    def _note_numbering(receiver, slot):
        numbering = receiver.numbering
        numbering[slot.out_ssrc] = (slot.last_seq, slot.last_ts)
        numbering.move_to_end(slot.out_ssrc)
        if len(numbering) > NUMBERING_KEPT:
            numbering.popitem(last=False)

    def _keep(self, sender, source_type, seq, plain):
        """Keeps the packet in the layer's history (a packet sent again replaces its first copy)."""
        history = sender.history.setdefault(source_type, {})
        order = sender.history_order.setdefault(source_type, collections.deque())
        if seq not in history:
            order.append(seq)
            if len(order) > HISTORY:
                history.pop(order.popleft(), None)
        history[seq] = plain

    def _send_in_slot(self, receiver, slot, sender, plain):
        """Sends a presenter's packet to a receiver under the slot's SSRC and numbering, the presenter's session
        id the only CSRC; False when it could not go."""
        target = receiver.paths[RTP].address
        if target is None:
            return False
        seq, ts = struct.unpack_from(">HI", plain, 2)
        body = plain[12 + 4 * (plain[0] & 0x0F):]
        packet = struct.pack(">BBHIII", 0x81 | (plain[0] & 0x30), plain[1], (seq + slot.seq_offset) & 0xFFFF,
                             (ts + slot.ts_offset) & 0xFFFFFFFF, slot.out_ssrc, sender.session_id) + body
        try:
            out = receiver.outbound.protect(packet)
        except (srtp.Error, ValueError):
            return False
        self.transports[RTP].sendto(out, target)
        receiver.paths[RTP].sent += 1
        return True

    def _answer_nack(self, receiver, media_ssrc, sequences):
        """Sends again what the receiver's slot lost from the layer's history; asks the presenter for the rest
        (packets the bridge never got) in the layer's own numbering."""
        if not (receiver.receives and receiver.takes):
            return
        slot = next((s for s in receiver.slots.values() if s.out_ssrc == media_ssrc), None)
        if slot is None or slot.current is None:
            return
        presenter = self._presenter(self._conference_legs(receiver.conference), slot.source)
        if presenter is None:
            return
        history = presenter.history.get(slot.current, {})
        missing = []
        for out_seq in sequences:
            seq = (out_seq - slot.seq_offset) & 0xFFFF
            # Numbers from before the slot's present source started belong to another layer.
            if (seq - slot.switch_seq) & 0xFFFF >= 0x8000 or (slot.last_seq - out_seq) & 0xFFFF >= 0x8000:
                continue
            plain = history.get(seq)
            if plain is None:
                missing.append(seq)
            elif self._send_in_slot(receiver, slot, presenter, plain):
                slot.resent += 1
        ssrc = presenter.type_ssrc.get(slot.current)
        if missing and ssrc is not None and self._send_rtcp(presenter, nack(ssrc, missing[:NACK_MAX])):
            presenter.nacks_sent += 1

    def _rtcp(self, leg, plain):
        """Walks a compound packet: client configurations, key-frame requests and NACKs are taken, the rest is
        dropped; a malformed block stops the walk and counts as bad RTCP."""
        at = 0
        while at < len(plain):
            if len(plain) - at < 8 or plain[at] >> 6 != 2:
                leg.bad_rtcp += 1
                return
            count, kind, length = plain[at] & 0x1F, plain[at + 1], struct.unpack_from(">H", plain, at + 2)[0]
            size = (length + 1) * 4
            if len(plain) - at < size:
                leg.bad_rtcp += 1
                return
            block = plain[at:at + size]
            at += size
            if kind == RTCP_APP and count == CONFIG_SUBTYPE and block[8:12] == ZORL:
                try:
                    config = parse_client_config(block)
                except ValueError as e:
                    log.info("video bridge: sid %u: bad client configuration: %s", leg.sid, e)
                    leg.bad_rtcp += 1
                    return
                self._apply_config(leg, config)
            elif kind == RTCP_PSFB and count == PLI_FORMAT and length >= 2:
                leg.plis_received += 1
                self._forward_key_frame_request(leg, struct.unpack_from(">I", block, 8)[0])
            elif kind == RTCP_PSFB and count == FIR_FORMAT and length >= 4:
                leg.plis_received += 1
                for fci in range(12, size - 7, 8):
                    self._forward_key_frame_request(leg, struct.unpack_from(">I", block, fci)[0])
            elif kind == RTCP_RTPFB and count == NACK_FORMAT and length >= 3:
                leg.nacks_received += 1
                self._answer_nack(leg, struct.unpack_from(">I", block, 8)[0], nack_sequences(block))

    def _apply_config(self, leg, config):
        leg.config = config
        leg.configs += 1
        slots = {}
        for j, entry in config["slots"].items():
            slot = leg.slots.get(j) or Slot(j)
            slot.presenter = entry["presenter"]
            slot.asked = asked_type(entry["type"])
            # The slot's SSRC word read as the wire carries it: the slot in the top byte, the receiver's
            # session byte below it; the carried presenter's session id fills the low half (_carry). A new
            # lock keeps the slot's source when it names the one already carried.
            wire = int.from_bytes(entry["ssrc_word"].to_bytes(4, "little"), "big")
            slot.ssrc_high = wire & 0xFFFF0000
            self._name_ssrc(slot)
            slots[j] = slot
        leg.slots = slots
        self._refresh(leg.conference)

    def _forward_key_frame_request(self, receiver, media_ssrc):
        if not (receiver.receives and receiver.takes):
            return
        for slot in receiver.slots.values():
            if slot.out_ssrc != media_ssrc:
                continue
            layer = slot.current if slot.current is not None else slot.target
            if layer is None:
                return
            presenter = self._presenter(self._conference_legs(receiver.conference), slot.source)
            if presenter is not None:
                self._ask_key_frame(presenter, layer, time.monotonic(), force=True)
            return


def add_admin_routes(app, bridge):
    """Test controls of the video pair below /_admin/bridge/video/."""

    async def add_leg(request):
        body = await read_json_body(request)
        sid, rtp_key, conference, suite, client_key, answer_key = read_leg_body(body)
        session_id = _int32(body, "session_id")
        direction = body.get("direction", "sendrecv")
        if direction not in ("sendrecv", "sendonly", "recvonly", "inactive"):
            raise BadRequest('"direction" must be "sendrecv", "sendonly", "recvonly" or "inactive"')
        try:
            leg = bridge.add_leg(sid, rtp_key, conference, client_key, answer_key, suite, session_id=session_id,
                                 presents=direction in ("sendrecv", "sendonly"),
                                 takes=direction in ("sendrecv", "recvonly"))
        except ValueError as e:
            raise BadRequest(str(e)) from e
        return reply(leg.as_json())

    async def flow(request):
        body = await read_json_body(request)
        sid = _int32(body, "sid")
        rtp_key = _int32(body, "rtp_key")
        send, receive = body.get("send", True), body.get("receive", True)
        if not isinstance(send, bool) or not isinstance(receive, bool):
            raise BadRequest('"send" and "receive" must be booleans')
        bridge.set_flow(sid, rtp_key, send, receive)
        return reply({"sid": sid, "send": send, "receive": receive})

    prefix = ADMIN_PREFIX + "bridge/video/"
    add_leg_routes(app, bridge, prefix, add_leg)
    app.router.add_post(prefix + "flow", flow)
