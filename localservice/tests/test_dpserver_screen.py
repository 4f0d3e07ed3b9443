"""The system proxy's screen relay and reliable data, with raw clients written from the wire tables."""

import struct

from support.dp import (P2P_STRM_DATA, P2P_STRM_PING, P2P_STRM_PONG, P2P_SUBSCRIBE, P2P_SUBSCRIBED, P2P_WELCOME, PING,
                        PONG, READY, STRM_JOINED, STRM_STARTED, Member, kv_entries, script, state, strm_start)

P2P_STAT, P2P_RDATA, P2P_RDATA_ACK = 0x100B, 0x100F, 0x1010
DT_META, DT_BLOCK, DT_BLOCK_EOF, DT_RING, DT_LATEST, DT_BLOCKS, DT_BLOCKS_EOF = 1, 2, 3, 4, 5, 8, 9


def data(cid, sid, dtype, index, payload, count=0):
    return struct.pack("<IIHHI", cid, sid, dtype, count, index) + payload


def blocks(cid, sid, dtype, index, numbers, size=300):
    payload = b"".join(struct.pack("<HH", n, size) + bytes([n]) * size for n in numbers)
    return data(cid, sid, dtype, index, payload, len(numbers))


def entries(payload):
    out, at = [], 0
    while at + 4 <= len(payload):
        number, size = struct.unpack_from("<HH", payload, at)
        out.append((number, payload[at + 4:at + 4 + size]))
        at += 4 + size
    return out


def screen_stream(a, b):
    """A screen stream of a that the proxy takes; b's link subscribes to nothing yet."""
    pa, pb = a.linked(), b.linked()
    strm_start(a.server, a.cid, 2, b"screen")
    sid, = struct.unpack_from("<I", a.server.expect(STRM_STARTED))
    b.server.expect(STRM_STARTED)
    a.server.send(STRM_JOINED, struct.pack("<IIIIiI", sid, a.cid, a.did, 0, 0, 0))
    assert pa.expect(P2P_SUBSCRIBE) == struct.pack("<III", a.cid, sid, 0)
    pa.send(P2P_SUBSCRIBED, struct.pack("<IIIiI", a.cid, sid, 0xFFFFFFFF, 0, 0))
    return pa, pb, sid


def until_pong(link):
    """Every packet before the answer to a Ping: (kind, body). What the proxy took from another link before
    it took this Ping is in it."""
    link.send(PING, struct.pack("<I", 5))
    out = []
    while True:
        kind, body = link.read()
        if kind == PONG:
            return out
        out.append((kind, body))


def described(packets):
    """'TYPE index [numbers]' per data packet, 'ping' per P2PStrmPing."""
    out = []
    for kind, body in packets:
        if kind == P2P_STRM_PING:
            out.append("ping")
            continue
        assert kind == P2P_STRM_DATA, kind
        _, _, dtype, count, index = struct.unpack_from("<IIHHI", body)
        line = f"{dtype} {index}"
        if dtype in (DT_BLOCKS, DT_BLOCKS_EOF):
            numbers = [n for n, _ in entries(body[16:])]
            assert len(numbers) == count
            assert len(body) - 16 < 2000
            line += " " + ",".join(map(str, numbers))
        out.append(line)
    return out


def test_a_late_viewer_gets_one_screen_and_live_frames_after_it(service):
    a, b, c = Member(service, b"alpha"), Member(service, b"beta"), None
    try:
        pa, pb, sid = screen_stream(a, b)
        pb.send(P2P_SUBSCRIBE, struct.pack("<III", b.cid, sid, 0))
        assert pb.expect(P2P_SUBSCRIBED) == struct.pack("<IIIiI", b.cid, sid, 0xFFFFFFFF, 1, 0)
        meta = b"\x0c\x00\x00\x00" + b"\x01\x00\x00\x01" + b"\x02\x00\x40\x00" + b"\x03\x00\x20\x00" + bytes(12)
        sent = [data(a.cid, sid, DT_META, 1, meta),
                blocks(a.cid, sid, DT_BLOCKS, 7, [0, 1, 2, 3, 4, 5]),
                blocks(a.cid, sid, DT_BLOCKS, 13, [6, 7, 8, 9, 10, 11]),
                blocks(a.cid, sid, DT_BLOCKS_EOF, 17, [12, 13, 14, 15]),
                data(a.cid, sid, DT_RING, 18, b"r"),
                blocks(a.cid, sid, DT_BLOCKS_EOF, 20, [0, 1], size=10),
                data(a.cid, sid, DT_LATEST, 21, b"l")]
        for body in sent:
            pa.send(P2P_STRM_DATA, body)
        until_pong(pa)  # the proxy has taken them all
        live = until_pong(pb)
        assert [body for kind, body in live if kind == P2P_STRM_DATA] == sent, "live packets unchanged"
        assert described(live).count("ping") == 2, "a ping after each frame end"

        # A Pong for the ping: the viewer's statistics, no frame dropped.
        ping = next(body for kind, body in live if kind == P2P_STRM_PING)
        pb.send(P2P_STRM_PONG, ping)
        stat = pb.expect(P2P_STAT)
        assert struct.unpack_from("<II", stat) == (b.cid, sid)
        assert dict(kv_entries(stat[12:])) == {0x10001: 0}

        c = Member(service, b"gamma")
        pc = c.linked()
        pc.send(P2P_SUBSCRIBE, struct.pack("<III", c.cid, sid, 0))
        assert pc.expect(P2P_SUBSCRIBED) == struct.pack("<IIIiI", c.cid, sid, 1, 1, 0)
        late = until_pong(pc)
        assert described(late) == ["1 1", "8 9 2,3,4,5,6,7", "8 15 8,9,10,11,12,13", "8 17 14,15", "4 18",
                                   "9 20 0,1", "ping", "5 21"]
        got = {}
        for kind, body in late:
            if kind == P2P_STRM_DATA and struct.unpack_from("<H", body, 8)[0] in (DT_BLOCKS, DT_BLOCKS_EOF):
                for number, block in entries(body[16:]):
                    assert number not in got, f"block {number} twice"
                    got[number] = block
        assert got == {n: bytes([n]) * (10 if n < 2 else 300) for n in range(16)}
        assert state(service)["streams"][0]["screen"]["blocks"] == 16
    finally:
        for m in (a, b, c):
            if m:
                m.close()


def test_old_single_blocks_are_kept_and_merged_when_the_proxy_announces_an_older_version(service):
    script(service, proxy_version=0x00010001)
    a, b = Member(service, b"alpha"), Member(service, b"beta")
    try:
        pa = a.link()
        welcome = pa.expect(P2P_WELCOME)
        assert struct.unpack_from("<I", welcome)[0] == 0x00010001
        pa.send(READY)
        a.proxy = pa
        pb = b.link()
        pb.expect(P2P_WELCOME)
        pb.send(READY)
        strm_start(a.server, a.cid, 2, b"screen")
        sid, = struct.unpack_from("<I", a.server.expect(STRM_STARTED))
        a.server.send(STRM_JOINED, struct.pack("<IIIIiI", sid, a.cid, a.did, 0, 0, 0))
        pa.expect(P2P_SUBSCRIBE)
        pa.send(P2P_SUBSCRIBED, struct.pack("<IIIiI", a.cid, sid, 0xFFFFFFFF, 0, 0))
        meta = b"\x0c\x00\x00\x00" + b"\x01\x00\x40\x00" + b"\x02\x00\x20\x00" + b"\x03\x00\x20\x00" + bytes(12)
        pa.send(P2P_STRM_DATA, data(a.cid, sid, DT_META, 1, meta))
        for index, (number, dtype) in enumerate([(0, DT_BLOCK), (1, DT_BLOCK_EOF), (1, DT_BLOCK_EOF)], start=2):
            pa.send(P2P_STRM_DATA, data(a.cid, sid, dtype, index, bytes([index]) * 5 + struct.pack("<I", number)))
        until_pong(pa)
        pb.send(P2P_SUBSCRIBE, struct.pack("<III", b.cid, sid, 0))
        pb.expect(P2P_SUBSCRIBED)
        late = until_pong(pb)
        assert described(late) == ["1 1", "9 4 0,1", "ping"], "the newest block 1 closes the frame"
        merged = next(body for kind, body in late if kind == P2P_STRM_DATA and body[8] == DT_BLOCKS_EOF)
        assert entries(merged[16:]) == [(0, b"\x02" * 5), (1, b"\x04" * 5)]
    finally:
        script(service, proxy_version=0x00010002)
        a.close(), b.close()


def test_reliable_data_goes_to_the_publisher_and_its_ack_back_to_the_source(service):
    a, b = Member(service, b"alpha"), Member(service, b"beta")
    try:
        pa, pb, sid = screen_stream(a, b)
        rdata = struct.pack("<IIIIII", a.cid, sid, b.did, 3, 0x80000007, 1) + b"draw"
        pb.send(P2P_RDATA, rdata)
        assert pa.expect(P2P_RDATA) == rdata, "unchanged"
        ack = struct.pack("<IIIII", a.cid, sid, b.did, 0, 1)
        pa.send(P2P_RDATA_ACK, ack)
        assert pb.expect(P2P_RDATA_ACK) == ack
        # To a node without a proxy link: dropped, the publisher's link stays.
        pa.send(P2P_RDATA_ACK, struct.pack("<IIIII", a.cid, sid, 999, 0, 1))
        assert until_pong(pa) == []
    finally:
        a.close(), b.close()


def test_admin_declines_the_next_start_stops_a_named_stream_and_the_relay_times_its_forwarding(service):
    from test_dpserver_streams import STRM_DECLINED, STRM_STOPED
    a, b = Member(service, b"alpha"), Member(service, b"beta")
    try:
        r = service.web.post("/_admin/dp/decline_stream", json_body={"reason": "not now"})
        assert r.status == 200, r.body
        strm_start(a.server, a.cid, 2, b"screen")
        assert kv_entries(a.server.expect(STRM_DECLINED)) == [(14, a.cid), (1, "screen"), (13, "not now")]
        assert service.web.post("/_admin/dp/decline_stream", json_body={"reason": 5}).status == 400

        pa, pb, sid = screen_stream(a, b)
        assert state(service)["streams"][0]["screen"]["forwarding"] == {"count": 0}
        pb.send(P2P_SUBSCRIBE, struct.pack("<III", b.cid, sid, 0))
        pb.expect(P2P_SUBSCRIBED)
        # Two frames of three packets and one: per packet, and per frame summed over its packets.
        before = state(service)["streams"][0]["screen"]["bytes_in"]
        sent = 0
        for index, dtype in enumerate([DT_BLOCKS, DT_BLOCKS, DT_BLOCKS_EOF, DT_BLOCKS_EOF], start=1):
            body = blocks(a.cid, sid, dtype, index, [index], size=10)
            pa.send(P2P_STRM_DATA, body)
            sent += 8 + len(body)
        until_pong(pa)
        screen = state(service)["streams"][0]["screen"]
        assert screen["bytes_in"] - before == sent, "every packet of the publisher is counted, header and all"
        forwarding, frames = screen["forwarding"], screen["frame_forwarding"]
        assert forwarding["count"] == 4 and frames["count"] == 2
        assert 0 <= forwarding["median_us"] <= forwarding["p90_us"]
        total = screen["forwarding_total_us"]
        assert abs(forwarding["mean_us"] * 4 - total) <= 0.5 and abs(frames["mean_us"] * 2 - total) <= 0.5
        assert frames["max_us"] >= forwarding["min_us"] * 3, "the three-packet frame holds three packets' times"

        assert service.web.post("/_admin/dp/stop_stream", json_body={"name": "other"}).status == 400
        r = service.web.post("/_admin/dp/stop_stream", json_body={"name": "screen"})
        assert r.status == 200 and r.json() == {"stream": sid}
        for member in (a, b):
            kind, body = member.server.read()
            while kind == STRM_JOINED:  # the tree's news on the way
                kind, body = member.server.read()
            assert (kind, body) == (STRM_STOPED, struct.pack("<II", a.cid, sid))
        assert state(service)["streams"] == []
    finally:
        a.close()
        b.close()
