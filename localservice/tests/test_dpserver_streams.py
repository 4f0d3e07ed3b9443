"""Conference members, node information and stream control on the data-protocol server, with raw clients
written from the wire tables."""

import struct

from support.dp import (CNF_JOIN, CNF_JOINED, CNF_LEAVE, P2P_DECLINE, P2P_STRM_DATA, P2P_STRM_PING, P2P_STRM_PONG,
                        P2P_SUBSCRIBE, P2P_SUBSCRIBED, PING, PONG, STRM_DECLINED, STRM_INFO, STRM_JOINED, STRM_STARTED,
                        STRM_STOPED, DPClient, Member, infos_until_quiet, joined, kv_entries, port_of, script, state,
                        strm_start, wait_for)


def sync(client):
    """Everything the server sent the client before now, as (kind, body), KeepAlives dropped."""
    client.send(PING, struct.pack("<I", 78))
    out = []
    while True:
        kind, body = client.read()
        if kind == PONG:
            return out
        if kind != 1:
            out.append((kind, body))


def test_members_learn_each_other_and_a_leaver_is_announced(service):
    a, b = DPClient(port_of(service)), DPClient(port_of(service))
    try:
        did_a, _, net = a.welcome(b"alpha", flags=0, ip=0x0A000001, port=0)
        did_b, _, _ = b.welcome(b"beta", flags=1, ip=0x0A000002, port=0)
        cid = joined(a)
        mine = infos_until_quiet(a)
        proxy = state(service)["proxy"]
        assert [i[:2] for i in mine] == [(did_a, cid), (proxy["did"], cid)], "itself and the system proxy"
        key_a = next(n["key"] for n in state(service)["nodes"] if n["did"] == did_a)
        assert mine[0][2] == {1: "alpha", 2: 0, 3: key_a, 4: net, 6: 0x0A000001, 7: 0, 12: 0}, "peers learn the KEY"
        proxy_kv = mine[1][2]
        assert proxy_kv[2] == 2 and proxy_kv[4] == net and proxy_kv[6] == 0x7F000001
        assert proxy_kv[7] == proxy["port"] == service.urls["dp_server"]["proxy_port"] and proxy_kv[3]

        cid_b = joined(b)
        assert cid_b == cid
        assert sorted(i[0] for i in infos_until_quiet(b)) == sorted([did_a, did_b, proxy["did"]])
        assert [(i[0], i[2][1], i[2][2]) for i in infos_until_quiet(a)] == [(did_b, "beta", 1)]

        b.send(CNF_LEAVE, struct.pack("<II", cid, did_b))
        assert a.expect(CNF_LEAVE) == struct.pack("<II", cid, did_b)
        b.send(CNF_JOIN, b"room\0")
        b.expect(CNF_JOINED)
        sync(a)
        b.close()
        assert a.expect(CNF_LEAVE) == struct.pack("<II", cid, did_b), "a closed link leaves"
    finally:
        a.close(), b.close()


def test_streams_are_announced_joined_described_to_late_joiners_and_stopped(service):
    a, b, c = (DPClient(port_of(service)) for _ in range(3))
    try:
        did_a = a.welcome(b"alpha")[0]
        did_b = b.welcome(b"beta")[0]
        did_c = c.welcome(b"gamma")[0]
        cid = joined(a)
        joined(b)
        strm_start(a, cid, 1, b"test")
        started = a.expect(STRM_STARTED)
        sid, = struct.unpack_from("<I", started)
        assert started == struct.pack("<IIII", sid, cid, 1, did_a) + b"test\0"
        assert b.expect(STRM_STARTED) == started

        # B reports its place in the tree; the others see it with B as ln.
        b.send(STRM_JOINED, struct.pack("<IIIIiI", sid, cid, did_a, 0, 1, 25))
        assert a.expect(STRM_JOINED) == struct.pack("<IIIIiI", sid, cid, did_a, did_b, 1, 25)
        assert STRM_JOINED not in [k for k, _ in sync(b)], "not echoed to the sender"

        # A late joiner learns the stream with its tree.
        joined(c)
        body = c.expect(STRM_INFO)
        assert struct.unpack_from("<IIII", body) == (cid, sid, 1, did_a)
        entries = kv_entries(body[16:])
        assert (1, "test") in entries
        assert sorted(v for k, v in entries if k == 9) == [(did_a, 0, 0, 0), (did_b, did_a, 1, 25)]
        assert state(service)["streams"][0]["tree"][str(did_b)] == {"sn": did_a, "level": 1, "delay": 25}

        # Only the publisher stops it; then everyone hears.
        b.send(STRM_STOPED, struct.pack("<II", cid, sid))
        assert STRM_STOPED not in [k for k, _ in sync(a)]
        a.send(STRM_STOPED, struct.pack("<II", cid, sid))
        for client in (a, b, c):
            assert client.expect(STRM_STOPED) == struct.pack("<II", cid, sid)
        assert state(service)["streams"] == []

        # A publisher whose link ends stops its streams.
        strm_start(c, cid, 2, b"screen")
        sid2, = struct.unpack_from("<I", a.expect(STRM_STARTED))
        b.expect(STRM_STARTED)
        c.close()
        for client in (a, b):
            assert client.expect(STRM_STOPED) == struct.pack("<II", cid, sid2)
            assert client.expect(CNF_LEAVE) == struct.pack("<II", cid, did_c)
    finally:
        a.close(), b.close(), c.close()


def test_stream_declines(service):
    a = DPClient(port_of(service))
    try:
        a.welcome(b"alpha")
        cid = joined(a)
        strm_start(a, cid, 3, b"odd")
        assert kv_entries(a.expect(STRM_DECLINED)) == [(14, cid), (1, "odd"), (13, "unsupported stream type 3")]
        script(service, decline_stream="busy")
        strm_start(a, cid, 1, b"test")
        assert kv_entries(a.expect(STRM_DECLINED)) == [(14, cid), (1, "test"), (13, "busy")]
        strm_start(a, cid, 1, b"test")
        assert a.expect(STRM_STARTED)[4:8] == struct.pack("<I", cid), "a script serves once"
        strm_start(a, cid + 50, 1, b"elsewhere")
        assert STRM_STARTED not in [k for k, _ in sync(a)], "not a member there"
    finally:
        a.close()
    wait_for(lambda: not state(service)["streams"], "the stream to stop with its link")


# --- the system proxy ------------------------------------------------------------------------------------

P2P_NODE_DATA, P2P_DC_NODE_DATA = 0x100D, 0x100E


def strm_data(cid, sid, index, payload=b"unit"):
    return struct.pack("<IIHHI", cid, sid, 0, 0, index) + payload


def indexes(client, count):
    out = []
    for _ in range(count):
        body = client.expect(P2P_STRM_DATA)
        out.append(struct.unpack_from("<I", body, 12)[0])
    return out


def test_proxy_handshake_is_checked(service):
    a = Member(service, b"alpha")
    try:
        a.link(key=a.proxy_key ^ 1)
        assert a.proxy.at_eof(), "a wrong KEY gets no Welcome"
        assert "wrong DID or KEY" in state(service)["proxy"]["closed"][-1]["reason"]
        p = a.linked()
        p.send(P2P_STRM_PING, struct.pack("<III", 5, 6, 1000))
        assert p.expect(P2P_STRM_PONG) == struct.pack("<III", 5, 6, 1000)
        p.send(PING, struct.pack("<I", 9))
        assert p.expect(PONG) == struct.pack("<I", 9)
        p.send(P2P_SUBSCRIBE, struct.pack("<III", a.cid, 999, 0))
        assert p.expect(P2P_DECLINE) == struct.pack("<III", a.cid, 999, 3), "an unknown stream"
        p.send_raw(struct.pack("<II", 8, 0x7777))
        assert p.at_eof()
        assert "unknown type 0x7777" in state(service)["proxy"]["closed"][-1]["reason"]
    finally:
        a.close()


def test_a_test_stream_through_the_proxy_with_a_late_joiner(service):
    a, b = Member(service, b"alpha"), Member(service, b"beta")
    c = None
    try:
        pa, pb = a.linked(), b.linked()
        strm_start(a.server, a.cid, 1, b"test")
        sid, = struct.unpack_from("<I", a.server.expect(STRM_STARTED))
        b.server.expect(STRM_STARTED)
        # Not before the publisher has reported itself: it may not hold the stream yet.
        pa.send(PING, struct.pack("<I", 3))
        assert pa.read() == (PONG, struct.pack("<I", 3))
        a.server.send(STRM_JOINED, struct.pack("<IIIIiI", sid, a.cid, a.did, 0, 0, 0))
        # The proxy takes the stream from its publisher and announces itself at level 1.
        assert pa.expect(P2P_SUBSCRIBE) == struct.pack("<III", a.cid, sid, 0)
        assert b.server.expect(STRM_JOINED) == struct.pack("<IIIIiI", sid, a.cid, a.did, a.did, 0, 0)
        pa.send(P2P_SUBSCRIBED, struct.pack("<IIIiI", a.cid, sid, 0xFFFFFFFF, 0, 0))
        assert b.server.expect(STRM_JOINED) == struct.pack("<IIIIiI", sid, a.cid, a.did, a.proxy_did, 1, 0)

        pb.send(P2P_SUBSCRIBE, struct.pack("<III", b.cid, sid, 0))
        assert pb.expect(P2P_SUBSCRIBED) == struct.pack("<IIIiI", b.cid, sid, 0xFFFFFFFF, 1, 0)
        for index in range(1, 8):
            pa.send(P2P_STRM_DATA, strm_data(a.cid, sid, index))
        assert indexes(pb, 7) == list(range(1, 8))

        c = Member(service, b"gamma")
        pc = c.linked()
        pc.send(P2P_SUBSCRIBE, struct.pack("<III", c.cid, sid, 0))
        assert pc.expect(P2P_SUBSCRIBED) == struct.pack("<IIIiI", c.cid, sid, 3, 1, 0)
        assert indexes(pc, 5) == [3, 4, 5, 6, 7]
        for index in range(8, 11):
            pa.send(P2P_STRM_DATA, strm_data(a.cid, sid, index, b"x" * 1000))
        assert indexes(pb, 3) == indexes(pc, 3) == [8, 9, 10]

        # The publisher's proxy link ends and comes back: the proxy resumes after its newest index.
        pa.close()
        wait_for(lambda: len(state(service)["proxy"]["links"]) == 2, "the publisher's link to go")
        pa = a.linked()
        assert pa.expect(P2P_SUBSCRIBE) == struct.pack("<III", a.cid, sid, 10)
        assert state(service)["streams"][0]["kept"] == [6, 7, 8, 9, 10]
        pa.send(P2P_STRM_DATA, strm_data(a.cid, sid, 11))
        assert indexes(pb, 1) == indexes(pc, 1) == [11]
        forwarded = state(service)["proxy"]["forwarded"]
        assert forwarded[str(b.did)] == {"P2PStrmData": 11} and forwarded[str(c.did)] == {"P2PStrmData": 9}
        assert str(a.did) not in forwarded, "the publisher is sent nothing"

        a.server.send(STRM_STOPED, struct.pack("<II", a.cid, sid))
        for m in (a, b, c):
            m.server.incidental |= {STRM_STARTED, STRM_JOINED, STRM_INFO}
            assert m.server.expect(STRM_STOPED) == struct.pack("<II", a.cid, sid)
    finally:
        a.close(), b.close()
        if c:
            c.close()


def test_a_scripted_net_id_reaches_the_node_and_the_others(service):
    script(service, next_did=40, net_id={"41": 77})
    a, b = DPClient(port_of(service)), DPClient(port_of(service))
    try:
        _, _, net = a.welcome(b"alpha")
        assert b.welcome(b"beta")[2] == 77
        assert net == state(service)["my_net"] != 77
        joined(a)
        infos_until_quiet(a)
        joined(b)
        nets = {i[0]: i[2][4] for i in infos_until_quiet(b)}
        assert nets[40] == net and nets[41] == 77 and nets[state(service)["proxy"]["did"]] == net
        assert [(i[0], i[2][4]) for i in infos_until_quiet(a)] == [(41, 77)]
    finally:
        a.close(), b.close()
    for body in ({"net_id": [41]}, {"net_id": {"x": 1}}, {"net_id": {"41": -1}}, {"net_id": {"41": True}}):
        assert service.web.post("/_admin/dp/script", json_body=body).status == 400, body


def test_node_data_is_relayed_by_id_and_by_name(service):
    a, b = Member(service, b"alpha"), Member(service, b"beta:7")
    try:
        pa, pb = a.linked(), b.linked()
        data = struct.pack("<IIII", a.cid, a.did, b.did, 0) + b"hello"
        pa.send(P2P_NODE_DATA, data)
        assert pb.expect(P2P_NODE_DATA) == data, "forwarded as received"
        dc = struct.pack("<I", a.cid) + struct.pack("<I", 1 << 24 | 16) + b"alpha\0"
        dc += struct.pack("<I", 1 << 24 | 17) + b"beta:7\0" + struct.pack("<II", 6 << 24 | 18, 3) + b"abc"
        pa.send(P2P_DC_NODE_DATA, dc)
        assert pb.expect(P2P_DC_NODE_DATA) == dc
        by_prefix = dc.replace(b"beta:7\0", b"beta\0")
        pa.send(P2P_DC_NODE_DATA, by_prefix)
        assert pb.expect(P2P_DC_NODE_DATA) == by_prefix, "the name up to its ':' reaches the node too"

        script(service, refuse_proxy=True)
        refused = DPClient(a.proxy_port)
        assert refused.at_eof()
        assert state(service)["proxy"]["closed"][-1]["reason"] == "proxy links refused"
        script(service, refuse_proxy=False)
    finally:
        a.close(), b.close()
