"""The system proxy's relay of one screen stream (type 2): the current screen for viewers that come late or lag.

Written from the wire tables alone. A P2PStrmData body is conference id, stream id, u16 data type, u16 block
count, u32 data index, then the payload. Data types: 1 META (a new one resets the blocks), 2 BLOCK and 3
BLOCK_EOF (one block's bytes then its u32 number), 4 RING (the last 64 kept), 5 LATEST (the newest kept), 6
KEYED (the newest of each key, the payload's last u32), 8 BLOCKS and 9 BLOCKS_EOF (entries of u16 number, u16
size and the bytes; the packet's index is its last block's, the blocks' indexes run up to it). Types 3 and 9 end
a frame.

The relay keeps, in order of last update, the META, the newest version of each block (by data index), the
companions and the BLOCKS packets of the frame in progress. A new subscriber gets that state after the index it
asks for: stored blocks merged into BLOCKS packets of under 2,000 bytes, packets as they came. Then it gets live
packets while its link keeps up; a link still holding data at a frame's end gets nothing live until it drains,
and then the state it has not seen. A P2PStrmPing follows each frame end sent.
"""

import struct
import time
from collections import OrderedDict, deque

from .dpwire import KV_UINT32, P2P_STAT, P2P_STRM_DATA, P2P_STRM_PING

DT_META, DT_BLOCK, DT_BLOCK_EOF, DT_RING, DT_LATEST, DT_KEYED, DT_BLOCKS, DT_BLOCKS_EOF = 1, 2, 3, 4, 5, 6, 8, 9
RING_KEEPS = 64
MERGE_LIMIT = 2000  # payload bytes a merged BLOCKS packet stays under
KEY_DROPPED_FRAMES = 0x10001
HEAD = struct.Struct("<IIIIHHI")  # length, type, conference, stream, data type, block count, data index


def now_ms():
    return int(time.monotonic() * 1000) & 0xFFFFFFFF


def block_entries(payload):
    """(number, bytes) of the BLOCKS entries that fit; a cut entry ends the list."""
    out = []
    at = 0
    while at + 4 <= len(payload):
        number, size = struct.unpack_from("<HH", payload, at)
        if at + 4 + size > len(payload):
            break
        out.append((number, payload[at + 4:at + 4 + size]))
        at += 4 + size
    return out


MAX_TIMES = 100000  # forwarding times kept, newest last


class Viewer:
    """One proxy link that receives the stream."""

    def __init__(self, link):
        self.link = link
        self.last_sent = 0
        self.ready = True
        self.last_eof_frame = 0
        self.dropped = 0
        self.draining = False


class ScreenRelay:
    def __init__(self, conference_id, stream_id):
        self.conference_id = conference_id
        self.stream_id = stream_id
        # Stored items in order of last update: key -> (index, raw packet or None, block bytes or None).
        self.items = OrderedDict()
        self.ring_slot = 0
        self.frame_packets = 0  # keys ("frame", n) of the frame in progress
        self.eof_seen = False
        self.eof_index = 0
        self.frames = 0
        self.viewers = {}  # link -> Viewer
        self.merged = 0
        # Nanoseconds from a publisher's packet being read to its last copy handed to a viewer's link.
        self.times = deque(maxlen=MAX_TIMES)
        # Per frame: those times summed over the packets since the previous frame end, up to its own end.
        self.frame_times = deque(maxlen=MAX_TIMES)
        self.frame_ns = 0
        self.total_ns = 0  # every forwarding time so far, summed
        self.bytes_in = 0  # the publisher's packets so far, headers included

    # --- storing ------------------------------------------------------------------------------------------

    def _put(self, key, index, raw=None, block=None):
        self.items.pop(key, None)
        self.items[key] = (index, raw, block)

    def _new_frame_if_ended(self):
        if self.eof_seen:
            for n in range(self.frame_packets):
                self.items.pop(("frame", n), None)
            self.frame_packets = 0
            self.eof_seen = False

    def _block(self, number, index, data):
        stored = self.items.get(("block", number))
        if stored is not None and stored[0] > index:
            return
        self._put(("block", number), index, block=bytes(data))

    def _end_frame(self, index):
        self.frames += 1
        self.eof_seen = True
        self.eof_index = index

    def store(self, raw):
        _, _, _, _, dtype, count, index = HEAD.unpack_from(raw)
        payload = raw[HEAD.size:]
        if dtype == DT_META:
            for key in [k for k in self.items if k == "meta" or k[0] in ("block", "frame")]:
                del self.items[key]
            self.frame_packets = 0
            self.eof_seen = False
            self._put("meta", index, raw=raw)
        elif dtype in (DT_BLOCK, DT_BLOCK_EOF):
            if "meta" not in self.items or len(payload) < 4:
                return
            self._new_frame_if_ended()
            self._block(struct.unpack_from("<I", payload, len(payload) - 4)[0] & 0xFFFF, index, payload[:-4])
            if dtype == DT_BLOCK_EOF:
                self._end_frame(index)
        elif dtype in (DT_BLOCKS, DT_BLOCKS_EOF):
            if "meta" not in self.items:
                return
            self._new_frame_if_ended()
            self._put(("frame", self.frame_packets), index, raw=raw)
            self.frame_packets += 1
            first = index - count
            for n, (number, data) in enumerate(block_entries(payload)):
                self._block(number, (first + n + 1) & 0xFFFFFFFF, data)
            if dtype == DT_BLOCKS_EOF:
                self._end_frame(index)
        elif dtype == DT_RING:
            self._put(("ring", self.ring_slot), index, raw=raw)
            self.ring_slot = (self.ring_slot + 1) % RING_KEEPS
        elif dtype == DT_LATEST:
            self._put("latest", index, raw=raw)
        elif dtype == DT_KEYED and len(payload) >= 4:
            self._put(("keyed", struct.unpack_from("<I", payload, len(payload) - 4)[0]), index, raw=raw)

    # --- sending ------------------------------------------------------------------------------------------

    def _merged(self, blocks):
        """One BLOCKS packet of (index, number, bytes) entries."""
        payload = b"".join(struct.pack("<HH", number, len(data)) + data for _, number, data in blocks)
        last = blocks[-1][0]
        dtype = DT_BLOCKS_EOF if self.eof_seen and last == self.eof_index else DT_BLOCKS
        self.merged += 1
        return HEAD.pack(HEAD.size + len(payload), P2P_STRM_DATA, self.conference_id, self.stream_id, dtype,
                         len(blocks), last) + payload

    def state_after(self, from_index):
        """The stored state newer than from_index, as packets in list order."""
        out = []
        pending = []
        size = 0
        last = from_index  # what a viewer has once the packets so far are sent
        for key, (index, raw, block) in self.items.items():
            is_block = block is not None
            if pending and (not is_block or size + len(block) + 4 >= MERGE_LIMIT):
                out.append(self._merged(pending))
                pending, size = [], 0
            if index <= last:
                continue
            last = index
            if is_block:
                pending.append((index, key[1], block))
                size += len(block) + 4
            else:
                out.append(raw)
        if pending:
            out.append(self._merged(pending))
        return out

    def first_index(self):
        return next(iter(self.items.values()))[0] if self.items else 0xFFFFFFFF

    def _send(self, viewer, raw):
        """False when the viewer lags and gets nothing now."""
        if not viewer.ready:
            return False
        _, _, _, _, dtype, _, index = HEAD.unpack_from(raw)
        viewer.link.send(raw)
        if index:
            viewer.last_sent = index
        if dtype in (DT_BLOCK_EOF, DT_BLOCKS_EOF):
            if viewer.last_eof_frame and self.frames - viewer.last_eof_frame > 1:
                viewer.dropped += self.frames - viewer.last_eof_frame - 1
            viewer.last_eof_frame = self.frames
            viewer.link.send(struct.pack("<IIIII", 20, P2P_STRM_PING, self.conference_id, self.stream_id, now_ms()))
            if viewer.link.write_buffer_size() > 0:
                viewer.ready = False
                viewer.link.when_drained(lambda: self._drained(viewer))
        return True

    def _drained(self, viewer):
        if viewer.link not in self.viewers or viewer.link.closed:
            return
        viewer.ready = True
        for raw in self.state_after(viewer.last_sent):
            if not self._send(viewer, raw):
                return

    def subscribe(self, link, from_index):
        viewer = Viewer(link)
        viewer.last_sent = from_index
        self.viewers[link] = viewer
        for raw in self.state_after(from_index):
            if not self._send(viewer, raw):
                break

    def unsubscribe(self, link):
        self.viewers.pop(link, None)

    def on_data(self, raw, arrival=None):
        """A packet from the publisher: stored, then to every viewer that keeps up. arrival: when it was read
        (perf_counter_ns), for the forwarding times."""
        if arrival is None:
            arrival = time.perf_counter_ns()
        self.bytes_in += len(raw)
        self.store(raw)
        sent = False
        for link in sorted(self.viewers, key=lambda link: link.number):
            sent = self._send(self.viewers[link], raw) or sent
        if sent:
            spent = time.perf_counter_ns() - arrival
            self.times.append(spent)
            self.total_ns += spent
            self.frame_ns += spent
        if HEAD.unpack_from(raw)[4] in (DT_BLOCK_EOF, DT_BLOCKS_EOF) and self.frame_ns:
            self.frame_times.append(self.frame_ns)
            self.frame_ns = 0

    @staticmethod
    def time_summary(times):
        """Times (ns) in microseconds: count, mean and percentiles."""
        times = sorted(times)
        if not times:
            return {"count": 0}

        def at(q):
            return round(times[min(len(times) - 1, int(q * len(times)))] / 1000, 1)

        return {"count": len(times), "mean_us": round(sum(times) / len(times) / 1000, 1), "min_us": at(0),
                "median_us": at(0.5), "p90_us": at(0.9), "p99_us": at(0.99), "max_us": round(times[-1] / 1000, 1)}

    def on_pong(self, link, sent_ms):
        """A viewer's P2PStrmPong: its delay and dropped frames in a P2PStrmStat."""
        viewer = self.viewers.get(link)
        if viewer is None:
            return
        rtt = (now_ms() - sent_ms) & 0xFFFFFFFF
        body = struct.pack("<III", self.conference_id, self.stream_id, rtt)
        body += struct.pack("<II", KV_UINT32 << 24 | KEY_DROPPED_FRAMES, viewer.dropped)
        viewer.dropped = 0
        link.send(struct.pack("<II", 8 + len(body), P2P_STAT) + body)

    def summary(self):
        blocks = sorted(key[1] for key in self.items if isinstance(key, tuple) and key[0] == "block")
        return {"frames": self.frames, "blocks": len(blocks), "items": len(self.items), "merged": self.merged,
                "meta": "meta" in self.items, "forwarding": self.time_summary(self.times),
                "frame_forwarding": self.time_summary(self.frame_times),
                "forwarding_total_us": round(self.total_ns / 1000, 1), "bytes_in": self.bytes_in}
