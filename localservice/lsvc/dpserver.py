"""Data-protocol server: the far end of a data-protocol session's server link.

One TCP listener. Every packet is a u32 total length (header included) and a u32 type, both little-endian,
then the body. The server says Ready as soon as a client connects; the client's Hello is answered with a
Welcome (its node id, a random key and the network id all nodes here share); conferences are joined by name
and numbered from 1. Ping is answered with Pong, an idle link gets a KeepAlive and a silent one is closed.

Written from the wire tables alone; the client's own packet code is never used here. Every check of the
framing is our own: a link that breaks one is closed with a log line and the others carry on. The admin
routes (on the web API's port, under /_admin/dp/) show the state and script what the real server would do.
Conference names and their ids are kept in SQLite, so a restart hands out the same id for a name; a node and
its memberships last as long as its link.
"""

import asyncio
import logging
import secrets
import socket
import ssl
import struct
import time
from collections import Counter

from .dpwire import (BEFORE_HELLO, BYE, CLIENT_PACKETS, CNF_DECLINED, CNF_JOIN, CNF_JOINED, CNF_KICKED, CNF_LEAVE,
                     FORWARDED, HEADER, HEADER_SIZE, HELLO, HELLO_DECLINED, KEEPALIVE, KEY_CONFERENCE,
                     KEY_DC_DESTINATION, KEY_FINGERPRINT, KEY_FLAGS, KEY_KEY, KEY_LOCAL_IP, KEY_LOCAL_PORT, KEY_NAME,
                     KEY_NET_ID, KEY_NODE_TEXT, KEY_REASON, KEY_SEED_PRIORITY, LOOPBACK_IP, MAX_PACKET, N2N_INFO,
                     NODE_INFO, P2P_DC_NODE_DATA, P2P_DECLINE, P2P_HELLO, P2P_NODE_DATA, P2P_RDATA, P2P_RDATA_ACK,
                     P2P_STRM_DATA, P2P_STRM_PING, P2P_STRM_PONG, P2P_SUBSCRIBE, P2P_SUBSCRIBED, P2P_UNSUBSCRIBE,
                     P2P_WELCOME, PEER_PACKETS, PING, PONG, PROXY_DID, PROXY_FLAGS, PROXY_KEEPS, READY, START_TLS,
                     STREAM_TYPES, STRM_DECLINED, STRM_INFO, STRM_JOINED, STRM_START, STRM_STARTED, STRM_STOPED,
                     VERSION, WELCOME, FramingError, checked_header, ip_text, kv_cstring, kv_snm, kv_text, kv_u16,
                     kv_u32, name_of, packet, parse_kv)
from .faults import ADMIN_PREFIX
from .jsonreply import BadRequest, read_json_body, reply
from .screenrelay import ScreenRelay
from .stores import open_store

log = logging.getLogger("localservice.dpserver")

KEEPALIVE_AFTER = 10.0  # seconds without writing before a KeepAlive
IDLE_TIMEOUT = 20.0  # seconds without reading before the link is closed


class Stream:
    """A stream of a conference: its publisher (node0) and the tree its members reported (ln -> (sn, level,
    delay))."""

    def __init__(self, stream_id, conference_id, kind, name, node0):
        self.id = stream_id
        self.conference_id = conference_id
        self.kind = kind
        self.name = name
        self.node0 = node0
        self.tree = {}
        self.kept = []  # the proxy's last indexed packets (index, bytes), oldest first; type 1 only
        self.last_index = 0
        self.subscribers = set()  # proxy links served
        # The publisher has reported its own place in the tree (its StrmJoined), so it holds the stream and
        # can answer the proxy's subscribe; StrmStarted and the subscribe travel on different links.
        self.publisher_ready = False
        # The current screen of a screen stream, for the proxy's viewers.
        self.screen = ScreenRelay(conference_id, stream_id) if kind == 2 else None

    def summary(self):
        extra = {"screen": self.screen.summary()} if self.screen is not None else {}
        return {**extra, "id": self.id, "conference": self.conference_id, "type": self.kind, "name": self.name,
                "node0": self.node0,
                "tree": {str(ln): {"sn": sn, "level": level, "delay": delay}
                         for ln, (sn, level, delay) in sorted(self.tree.items())},
                "kept": [index for index, _ in self.kept]}


class ConferenceBook:
    """Conference ids by name, from 1, kept in SQLite so that a restart keeps them."""

    def __init__(self, path):
        self.db = open_store(path)
        self.db.execute("CREATE TABLE IF NOT EXISTS conferences (id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL)")
        self.db.commit()

    def id_of(self, name):
        row = self.db.execute("SELECT id FROM conferences WHERE name = ?", (name,)).fetchone()
        if row:
            return row[0]
        cursor = self.db.execute("INSERT INTO conferences (name) VALUES (?)", (name,))
        self.db.commit()
        return cursor.lastrowid

    def name_of(self, conference_id):
        row = self.db.execute("SELECT name FROM conferences WHERE id = ?", (conference_id,)).fetchone()
        return row[0] if row else None

    def close(self):
        self.db.close()


class _Connection:
    """What both kinds of link share: one TCP connection of a node."""

    # How the close line names the link.
    what = "link"

    def __init__(self, server, reader, writer, number):
        self.server = server
        self.reader = reader
        self.writer = writer
        self.number = number
        self.did = None
        self.packets = Counter()
        self.closed = False
        self.reason = None

    def send(self, data):
        if self.closed or self.server.silent:
            return
        self.writer.write(data)

    def close(self, reason):
        if self.closed:
            return
        self.closed = True
        self.reason = reason
        log.info("%s %d closed: %s", self.what, self.number, reason)
        self.writer.close()

    def drop(self):
        """Ends the TCP connection at once, without flushing."""
        self.closed = True
        self.reason = "dropped"
        self.writer.transport.abort()


class Link(_Connection):
    def __init__(self, server, reader, writer, number):
        super().__init__(server, reader, writer, number)
        self.key = None
        self.name = None
        self.text = None
        self.flags = 0
        self.local_ip = 0
        self.p2p_port = 0
        self.conferences = set()
        self.last_pong = None
        self.last_read = time.monotonic()
        self.last_write = time.monotonic()

    def send(self, data):
        if self.closed or self.server.silent:
            return
        super().send(data)
        self.last_write = time.monotonic()

    def summary(self):
        return {"link": self.number, "did": self.did, "key": self.key, "name": self.name, "text": self.text,
                "flags": self.flags, "local_ip": ip_text(self.local_ip), "p2p_port": self.p2p_port,
                "conferences": sorted(self.conferences), "packets": dict(self.packets),
                "last_pong": self.last_pong, "connected": not self.closed}


class ProxyLink(_Connection):
    """A peer-to-peer link of a node to the system proxy."""

    what = "proxy link"

    def __init__(self, server, reader, writer, number):
        super().__init__(server, reader, writer, number)
        self.ready = False
        self.tls = False
        # drain() waits until everything is written: a screen viewer that lags is served again then.
        writer.transport.set_write_buffer_limits(high=0, low=0)

    def send(self, data):
        # What the proxy relays from other nodes, by packet name, per node: a test sees whether a viewer
        # still takes a stream through the proxy or from a peer.
        if not self.closed and not self.server.silent and self.did is not None and len(data) >= HEADER_SIZE:
            _length, kind = HEADER.unpack_from(data)
            if kind in FORWARDED:
                self.server.proxy_forwarded.setdefault(self.did, Counter())[PEER_PACKETS[kind][0]] += 1
        super().send(data)

    def write_buffer_size(self):
        return 0 if self.closed else self.writer.transport.get_write_buffer_size()

    def when_drained(self, callback):
        asyncio.get_running_loop().create_task(self._drained(callback))

    async def _drained(self, callback):
        try:
            await self.writer.drain()
        except ConnectionError:
            return
        if not self.closed:
            callback()

    def summary(self):
        return {"link": self.number, "did": self.did, "ready": self.ready, "tls": self.tls,
                "packets": dict(self.packets),
                "connected": not self.closed}


class DPServer:
    def __init__(self, db_path, keepalive=KEEPALIVE_AFTER, idle_timeout=IDLE_TIMEOUT):
        self.book = ConferenceBook(db_path)
        self.keepalive = keepalive
        self.idle_timeout = idle_timeout
        self.my_net = secrets.randbelow(0xFFFFFFFE) + 1
        self.links = []
        self.link_count = 0
        self.members = {}  # conference id -> set of DIDs
        self.streams = {}  # stream id -> Stream
        self.next_stream_id = 1
        self.proxy_key = secrets.randbelow(0xFFFFFFFF) + 1
        self.proxy_port = None
        self.proxy_server = None
        self.proxy_links = []
        self.proxy_forwarded = {}  # DID -> Counter of what the proxy relayed to its links, by packet name
        self.proxy_link_count = 0
        self.proxy_closed = []
        self.packets = Counter()
        self.closed = []  # (link number, reason) of links that ended
        # Set before start: the proxy then takes StartTLS as a link's first packet and announces the
        # certificate's fingerprint (KV 15) in its NodeInfo.
        self.tls_context = None
        self.fingerprint = None
        self._proxy_sock = None
        self._proxy_accept = None
        self.reset()

    def reset(self):
        self.next_did = 1
        self.decline_hello = None
        self.decline_join = None
        self.decline_stream = None
        self.refuse_proxy = False
        self.silent = False
        self.proxy_version = VERSION
        self.hold_rdata = False
        # DID -> the NetId its Welcome and its NodeInfo carry instead of MyNet.
        self.net_ids = {}

    def net_of(self, did):
        return self.net_ids.get(did, self.my_net)

    async def start(self, host, port, proxy_port=0):
        """Binds the server and its system proxy (port 0: a free one); when the proxy's port cannot be had,
        the server's is let go too."""
        server = await asyncio.start_server(self._serve, host, port, reuse_address=True)
        try:
            if self.tls_context is None:
                self.proxy_server = await asyncio.start_server(self._serve_proxy, host, proxy_port,
                                                               reuse_address=True)
                self.proxy_port = self.proxy_server.sockets[0].getsockname()[1]
            else:
                self._proxy_sock = socket.create_server((host, proxy_port), reuse_port=False)
                self._proxy_sock.setblocking(False)
                self.proxy_port = self._proxy_sock.getsockname()[1]
                self._proxy_accept = asyncio.ensure_future(self._accept_proxy())
        except OSError:
            server.close()
            await server.wait_closed()
            raise
        return server, server.sockets[0].getsockname()[1]

    async def _accept_proxy(self):
        """With TLS: each link's first packet is read straight from the socket, so that a TLS hello right
        behind StartTLS is left for the handshake; Ready follows StartTLS and the handshake, or the first packet
        of a plain link."""
        loop = asyncio.get_running_loop()
        while True:
            conn, _ = await loop.sock_accept(self._proxy_sock)
            asyncio.ensure_future(self._first_proxy_packet(loop, conn))

    async def _first_proxy_packet(self, loop, conn):
        conn.setblocking(False)
        first = b""
        try:
            while len(first) < HEADER_SIZE:
                chunk = await asyncio.wait_for(loop.sock_recv(conn, HEADER_SIZE - len(first)), IDLE_TIMEOUT)
                if not chunk:
                    conn.close()
                    return
                first += chunk
            tls = HEADER.unpack(first) == (HEADER_SIZE, START_TLS)
            reader = asyncio.StreamReader()
            protocol = asyncio.StreamReaderProtocol(reader)
            transport, _ = await loop.connect_accepted_socket(lambda: protocol, conn,
                                                              ssl=self.tls_context if tls else None)
        except (OSError, asyncio.TimeoutError, ssl.SSLError, ConnectionError):
            conn.close()
            return
        writer = asyncio.StreamWriter(transport, protocol, reader, loop)
        if not tls:
            reader.feed_data(first)
        await self._serve_proxy(reader, writer, tls)

    def close(self):
        for link in list(self.links):
            link.drop()
        for link in list(self.proxy_links):
            link.writer.transport.abort()
        if self.proxy_server is not None:
            self.proxy_server.close()
        if self._proxy_accept is not None:
            self._proxy_accept.cancel()
            self._proxy_sock.close()
        self.book.close()

    def link(self, did=None, number=None):
        """The link of a node, a link by number, or the newest open link."""
        for link in reversed(self.links):
            if link.closed:
                continue
            if (did is None or link.did == did) and (number is None or link.number == number):
                return link
        return None

    # --- a link ----------------------------------------------------------------------------------------

    async def _serve(self, reader, writer):
        self.link_count += 1
        link = Link(self, reader, writer, self.link_count)
        self.links.append(link)
        ticker = asyncio.ensure_future(self._tick(link))
        log.info("link %d accepted", link.number)
        try:
            link.send(packet(READY))
            while not link.closed:
                await self._read_packet(link)
        except FramingError as e:
            link.close(str(e))
        except (asyncio.IncompleteReadError, ConnectionError):
            link.close(link.reason or "connection ended")
        finally:
            ticker.cancel()
            link.closed = True
            self._forget(link)
            writer.close()

    async def _tick(self, link):
        step = min(self.keepalive, self.idle_timeout) / 4
        while not link.closed:
            await asyncio.sleep(step)
            now = time.monotonic()
            if now - link.last_read >= self.idle_timeout:
                link.close("silent for %g s" % self.idle_timeout)
                return
            if now - link.last_write >= self.keepalive:
                link.send(packet(KEEPALIVE))

    def _forget(self, link):
        if link in self.links:
            self.links.remove(link)
            self.closed.append({"link": link.number, "did": link.did, "reason": link.reason})
        for conference_id in sorted(link.conferences):
            self._leave(link, conference_id)

    async def _read_packet(self, link):
        length, kind = HEADER.unpack(await link.reader.readexactly(HEADER_SIZE))
        name, body_size = checked_header(length, kind, CLIENT_PACKETS)
        body = await link.reader.readexactly(body_size)
        link.last_read = time.monotonic()
        link.packets[name] += 1
        self.packets[name] += 1
        if link.did is None and kind not in BEFORE_HELLO and kind != HELLO:
            raise FramingError(f"{name} before Hello")
        await self._apply(link, kind, body)

    async def _apply(self, link, kind, body):
        if kind == KEEPALIVE:
            return
        if kind == BYE:
            link.close("Bye")
        elif kind == PING:
            link.send(packet(PONG, body))
        elif kind == PONG:
            link.last_pong, = struct.unpack("<I", body)
        elif kind == HELLO:
            await self._on_hello(link, body)
        elif kind == CNF_JOIN:
            self._on_join(link, body)
        elif kind == CNF_LEAVE:
            self._on_leave(link, body)
        elif kind == STRM_START:
            self._on_strm_start(link, body)
        elif kind == STRM_JOINED:
            self._on_strm_joined(link, body)
        elif kind == STRM_STOPED:
            self._on_strm_stoped(link, body)
        elif kind == N2N_INFO:
            log.debug("link %d: N2NInfo not served here", link.number)

    async def _on_hello(self, link, body):
        if link.did is not None:
            raise FramingError("second Hello")
        version, flags, local_ip, p2p_port = struct.unpack_from("<IIIH", body, 0)
        entries = parse_kv(body[24:])
        raw_name = kv_text(entries, KEY_NAME)
        if raw_name is None:
            raise FramingError("Hello without a node name")
        node_name = name_of(raw_name, "node name")
        raw_text = kv_text(entries, KEY_NODE_TEXT)
        reason = self.decline_hello
        self.decline_hello = None
        if reason is None and version != VERSION:
            reason = f"unsupported version 0x{version:08x}"
        if reason is not None:
            link.send(packet(HELLO_DECLINED, kv_cstring(KEY_REASON, reason)))
            await link.writer.drain()
            link.close(f"Hello declined: {reason}")
            return
        link.did = self.next_did
        self.next_did += 1
        link.key = secrets.randbelow(0xFFFFFFFF) + 1
        link.name = node_name
        link.text = raw_text.decode("utf-8", "replace") if raw_text is not None else None
        link.flags, link.local_ip, link.p2p_port = flags, local_ip, p2p_port
        link.send(packet(WELCOME, struct.pack("<III", link.did, link.key, self.net_of(link.did))))
        log.info("link %d: node '%s' is DID %d, KEY 0x********, MyNet 0x%08X", link.number, node_name, link.did,
                 self.net_of(link.did))

    def _on_join(self, link, body):
        if body[-1] != 0:
            raise FramingError("CnfJoin name without its terminating zero")
        name = name_of(body[:-1], "conference name")
        reason = self.decline_join
        self.decline_join = None
        if reason is not None:
            link.send(packet(CNF_DECLINED, kv_cstring(KEY_NAME, name) + kv_cstring(KEY_REASON, reason)))
            log.info("link %d: join to '%s' declined: %s", link.number, name, reason)
            return
        conference_id = self.book.id_of(name)
        if conference_id in link.conferences:
            log.info("link %d: DID %d is in '%s' already", link.number, link.did, name)
            return
        members = self.members.setdefault(conference_id, set())
        members.add(link.did)
        link.conferences.add(conference_id)
        link.send(packet(CNF_JOINED, struct.pack("<II", conference_id, 0) + name.encode() + b"\0"))
        log.info("link %d: DID %d joined '%s' (%d)", link.number, link.did, name, conference_id)
        # The newcomer learns every member, itself included; the others learn the newcomer.
        for did in sorted(members):
            member = self.link(did=did)
            if member is not None:
                link.send(self._node_info(member, conference_id))
                if member is not link:
                    member.send(self._node_info(link, conference_id))
        link.send(self._proxy_info(conference_id))
        for stream in self._streams_of(conference_id):
            link.send(self._strm_info(stream))

    def _node_info(self, member, conference_id):
        body = struct.pack("<II", member.did, conference_id) + kv_cstring(KEY_NAME, member.name)
        # Peers present the callee's KEY in their P2PHello: members of a conference learn each other's.
        body += kv_u32(KEY_FLAGS, member.flags) + kv_u32(KEY_KEY, member.key) + kv_u32(KEY_NET_ID, self.net_of(member.did))
        body += kv_u32(KEY_LOCAL_IP, member.local_ip) + kv_u16(KEY_LOCAL_PORT, member.p2p_port)
        return packet(NODE_INFO, body + kv_u32(KEY_SEED_PRIORITY, 0))

    def _proxy_info(self, conference_id):
        body = struct.pack("<II", PROXY_DID, conference_id) + kv_cstring(KEY_NAME, "system proxy")
        body += kv_u32(KEY_FLAGS, PROXY_FLAGS) + kv_u32(KEY_KEY, self.proxy_key) + kv_u32(KEY_NET_ID, self.my_net)
        body += kv_u32(KEY_LOCAL_IP, LOOPBACK_IP) + kv_u16(KEY_LOCAL_PORT, self.proxy_port or 0)
        if self.fingerprint:
            body += kv_cstring(KEY_FINGERPRINT, self.fingerprint)
        return packet(NODE_INFO, body + kv_u32(KEY_SEED_PRIORITY, 0))

    def _strm_info(self, stream):
        body = struct.pack("<IIII", stream.conference_id, stream.id, stream.kind, stream.node0)
        body += kv_cstring(KEY_NAME, stream.name)
        for ln, (sn, level, delay) in sorted(stream.tree.items()):
            body += kv_snm(ln, sn, level, delay)
        return packet(STRM_INFO, body)

    def _streams_of(self, conference_id):
        return [s for _, s in sorted(self.streams.items()) if s.conference_id == conference_id]

    def _to_members(self, conference_id, data, but=None):
        for did in sorted(self.members.get(conference_id, ())):
            member = self.link(did=did)
            if member is not None and member is not but:
                member.send(data)

    def _leave(self, link, conference_id):
        """The node leaves: its streams stop and the others are told."""
        for stream in self._streams_of(conference_id):
            if stream.node0 == link.did:
                self._stop_stream(stream)
            else:
                stream.tree.pop(link.did, None)
        link.conferences.discard(conference_id)
        self.members.get(conference_id, set()).discard(link.did)
        self._to_members(conference_id, packet(CNF_LEAVE, struct.pack("<II", conference_id, link.did)))

    def _stop_stream(self, stream):
        self.streams.pop(stream.id, None)
        stream.kept.clear()
        stream.subscribers.clear()
        self._to_members(stream.conference_id, packet(STRM_STOPED, struct.pack("<II", stream.conference_id,
                                                                                 stream.id)))
        log.info("stream %d '%s' of %d stopped", stream.id, stream.name, stream.conference_id)

    def _on_strm_start(self, link, body):
        if body[-1] != 0:
            raise FramingError("StrmStart name without its terminating zero")
        conference_id, kind = struct.unpack_from("<II", body, 0)
        name = name_of(body[8:-1], "stream name")
        if conference_id not in link.conferences:
            log.info("link %d: StrmStart in %d, which it is not in", link.number, conference_id)
            return
        reason = self.decline_stream
        self.decline_stream = None
        if reason is None and kind not in STREAM_TYPES:
            reason = f"unsupported stream type {kind}"
        if reason is not None:
            link.send(packet(STRM_DECLINED, kv_u32(KEY_CONFERENCE, conference_id) + kv_cstring(KEY_NAME, name)
                             + kv_cstring(KEY_REASON, reason)))
            log.info("link %d: stream '%s' declined: %s", link.number, name, reason)
            return
        stream = Stream(self.next_stream_id, conference_id, kind, name, link.did)
        self.next_stream_id += 1
        self.streams[stream.id] = stream
        stream.tree[link.did] = (0, 0, 0)
        started = struct.pack("<IIII", stream.id, conference_id, kind, link.did) + name.encode() + b"\0"
        self._to_members(conference_id, packet(STRM_STARTED, started))
        log.info("link %d: DID %d started stream %d '%s' (type %d) in %d", link.number, link.did, stream.id, name,
                 kind, conference_id)

    def _on_strm_joined(self, link, body):
        stream_id, conference_id, sn, _ln, level, delay = struct.unpack("<IIIIiI", body)
        stream = self.streams.get(stream_id)
        if stream is None or stream.conference_id != conference_id or conference_id not in link.conferences:
            log.info("link %d: StrmJoined for unknown stream %d of %d", link.number, stream_id, conference_id)
            return
        stream.tree[link.did] = (sn, level, delay)
        relayed = struct.pack("<IIIIiI", stream_id, conference_id, sn, link.did, level, delay)
        self._to_members(conference_id, packet(STRM_JOINED, relayed), but=link)
        if link.did == stream.node0 and not stream.publisher_ready:
            stream.publisher_ready = True
            self._proxy_subscribe(stream)

    def _on_strm_stoped(self, link, body):
        conference_id, stream_id = struct.unpack("<II", body)
        stream = self.streams.get(stream_id)
        if stream is None or stream.conference_id != conference_id or stream.node0 != link.did:
            log.info("link %d: StrmStoped of %d in %d ignored (not its publisher)", link.number, stream_id,
                     conference_id)
            return
        self._stop_stream(stream)

    def _on_leave(self, link, body):
        conference_id, node_id = struct.unpack("<II", body)
        if node_id != link.did or conference_id not in link.conferences:
            log.info("link %d: CnfLeave of %d from %d ignored", link.number, node_id, conference_id)
            return
        self._leave(link, conference_id)
        log.info("link %d: DID %d left %d", link.number, link.did, conference_id)

    # --- the system proxy -------------------------------------------------------------------------------

    def proxy_link(self, did):
        for link in reversed(self.proxy_links):
            if not link.closed and link.did == did:
                return link
        return None

    async def _serve_proxy(self, reader, writer, tls=False):
        self.proxy_link_count += 1
        link = ProxyLink(self, reader, writer, self.proxy_link_count)
        link.tls = tls
        self.proxy_links.append(link)
        log.info("proxy link %d accepted", link.number)
        try:
            if self.refuse_proxy:
                link.close("proxy links refused")
                return
            link.send(packet(READY))
            while not link.closed:
                await self._read_proxy_packet(link)
        except FramingError as e:
            link.close(str(e))
        except (asyncio.IncompleteReadError, ConnectionError):
            link.close(link.reason or "connection ended")
        finally:
            link.closed = True
            if link in self.proxy_links:
                self.proxy_links.remove(link)
                self.proxy_closed.append({"link": link.number, "did": link.did, "reason": link.reason})
            for stream in self.streams.values():
                stream.subscribers.discard(link)
                if stream.screen is not None:
                    stream.screen.unsubscribe(link)
            writer.close()

    async def _read_proxy_packet(self, link):
        length, kind = HEADER.unpack(await link.reader.readexactly(HEADER_SIZE))
        arrival = time.perf_counter_ns()  # the relay's forwarding times start here
        name, body_size = checked_header(length, kind, PEER_PACKETS)
        body = await link.reader.readexactly(body_size)
        link.packets[name] += 1
        if link.did is None and kind not in BEFORE_HELLO and kind != P2P_HELLO:
            raise FramingError(f"{name} before P2PHello")
        self._apply_proxy(link, kind, body, HEADER.pack(length, kind) + body, arrival)

    def _apply_proxy(self, link, kind, body, raw, arrival=None):
        if kind == BYE:
            link.close("Bye")
        elif kind == PING:
            link.send(packet(PONG, body))
        elif kind == READY:
            link.ready = True
        elif kind == P2P_HELLO:
            self._on_p2p_hello(link, body)
        elif kind == P2P_STRM_PING:
            link.send(packet(P2P_STRM_PONG, body))
        elif kind == P2P_SUBSCRIBE:
            self._on_p2p_subscribe(link, body)
        elif kind == P2P_UNSUBSCRIBE:
            stream = self._proxy_stream(*struct.unpack("<II", body))
            if stream is not None:
                stream.subscribers.discard(link)
                if stream.screen is not None:
                    stream.screen.unsubscribe(link)
        elif kind == P2P_STRM_PONG:
            conference_id, stream_id, sent_ms = struct.unpack("<III", body)
            stream = self._proxy_stream(conference_id, stream_id)
            if stream is not None and stream.screen is not None:
                stream.screen.on_pong(link, sent_ms)
        elif kind == P2P_RDATA:
            # A viewer's reliable data goes to the publisher unchanged.
            if self.hold_rdata:
                log.info("proxy link %d: P2PStrmRData dropped (scripted)", link.number)
                return
            stream = self._proxy_stream(*struct.unpack_from("<II", body))
            self._relay(link, stream.node0 if stream is not None else None, raw, "P2PStrmRData")
        elif kind == P2P_RDATA_ACK:
            # The publisher's acknowledgement goes back to the node that sent the data.
            source, = struct.unpack_from("<I", body, 8)
            self._relay(link, source, raw, "P2PStrmRDataAck")
        elif kind == P2P_SUBSCRIBED:
            self._on_p2p_subscribed(link, body)
        elif kind == P2P_STRM_DATA:
            self._on_p2p_data(link, body, raw, arrival)
        elif kind == P2P_NODE_DATA:
            conference_id, sender, receiver = struct.unpack_from("<III", body)
            self._relay(link, receiver, raw, "P2PNodeData")
        elif kind == P2P_DC_NODE_DATA:
            conference_id, = struct.unpack_from("<I", body)
            name = kv_text(parse_kv(body[4:]), KEY_DC_DESTINATION)
            target = None
            wanted = name.decode("utf-8", "replace") if name is not None else None
            for other in self.links:
                # Clients address each other by the name up to its first ':'.
                if (not other.closed and wanted is not None and other.name is not None
                        and wanted in (other.name, other.name.split(":", 1)[0])
                        and conference_id in other.conferences):
                    target = other.did
            self._relay(link, target, raw, "P2PDCNodeData")

    def _on_p2p_hello(self, link, body):
        if link.did is not None:
            raise FramingError("second P2PHello")
        version, callee, callee_key, caller, caller_key = struct.unpack("<IIIII", body)
        node = self.link(did=caller)
        if callee != PROXY_DID or callee_key != self.proxy_key:
            raise FramingError(f"P2PHello for DID {callee} with a wrong DID or KEY")
        if node is None or node.key != caller_key:
            raise FramingError(f"P2PHello from DID {caller} with an unknown DID or a wrong KEY")
        link.did = caller
        link.send(packet(P2P_WELCOME, struct.pack("<IIIII", self.proxy_version, caller, caller_key, PROXY_DID,
                                                  self.proxy_key)))
        log.info("proxy link %d: DID %d linked", link.number, caller)
        for stream in self.streams.values():
            if stream.node0 == caller and stream.publisher_ready:
                self._proxy_subscribe(stream)

    def _proxy_stream(self, conference_id, stream_id):
        stream = self.streams.get(stream_id)
        return stream if stream is not None and stream.conference_id == conference_id else None

    def _proxy_subscribe(self, stream):
        """The proxy takes the stream from its publisher's link, from after the newest index it keeps."""
        publisher = self.proxy_link(stream.node0)
        if publisher is not None:
            publisher.send(packet(P2P_SUBSCRIBE, struct.pack("<III", stream.conference_id, stream.id,
                                                             stream.last_index)))

    def _on_p2p_subscribed(self, link, body):
        conference_id, stream_id, _first, _level, _delay = struct.unpack("<IIIiI", body)
        stream = self._proxy_stream(conference_id, stream_id)
        if stream is None or link.did != stream.node0:
            return
        stream.tree[PROXY_DID] = (stream.node0, 1, 0)
        self._to_members(conference_id, packet(STRM_JOINED, struct.pack("<IIIIiI", stream_id, conference_id,
                                                                         stream.node0, PROXY_DID, 1, 0)))

    def _on_p2p_subscribe(self, link, body):
        conference_id, stream_id, from_index = struct.unpack("<III", body)
        stream = self._proxy_stream(conference_id, stream_id)
        member = self.link(did=link.did)
        if stream is None or member is None or conference_id not in member.conferences:
            link.send(packet(P2P_DECLINE, struct.pack("<III", conference_id, stream_id, 3)))
            return
        if stream.screen is not None:
            link.send(packet(P2P_SUBSCRIBED, struct.pack("<IIIiI", conference_id, stream_id,
                                                         stream.screen.first_index(), 1, 0)))
            stream.subscribers.add(link)
            stream.screen.subscribe(link, from_index)
            return
        first = stream.kept[0][0] if stream.kept else 0xFFFFFFFF
        link.send(packet(P2P_SUBSCRIBED, struct.pack("<IIIiI", conference_id, stream_id, first, 1, 0)))
        for index, raw in stream.kept:
            if index > from_index:
                link.send(raw)
        stream.subscribers.add(link)

    def _on_p2p_data(self, link, body, raw, arrival=None):
        conference_id, stream_id, _type_word, index = struct.unpack_from("<IIII", body)
        stream = self._proxy_stream(conference_id, stream_id)
        if stream is None or link.did != stream.node0:
            return
        if index != 0:
            if index <= stream.last_index:
                return
            stream.last_index = index
            if stream.kind == 1:
                stream.kept.append((index, raw))
                del stream.kept[:-PROXY_KEEPS]
            elif stream.screen is not None:
                stream.screen.on_data(raw, arrival)
                return
        for subscriber in sorted(stream.subscribers, key=lambda s: s.number):
            subscriber.send(raw)

    def _relay(self, link, did, raw, what):
        target = self.proxy_link(did) if did is not None else None
        if target is None:
            log.info("proxy link %d: %s for %s dropped (no link)", link.number, what, did)
            return
        target.send(raw)

    # --- admin routes ---------------------------------------------------------------------------------

    def add_admin_routes(self, app):
        prefix = ADMIN_PREFIX + "dp/"
        app.router.add_get(prefix + "state", self._admin_state)
        app.router.add_post(prefix + "script", self._admin_script)
        app.router.add_post(prefix + "send", self._admin_send)
        app.router.add_post(prefix + "drop", self._admin_drop)
        app.router.add_post(prefix + "reset", self._admin_reset)
        app.router.add_post(prefix + "decline_stream", self._admin_decline_stream)
        app.router.add_post(prefix + "stop_stream", self._admin_stop_stream)

    def state(self):
        conferences = [{"id": cid, "name": self.book.name_of(cid), "members": sorted(members)}
                       for cid, members in sorted(self.members.items()) if members]
        return {"nodes": [link.summary() for link in self.links], "conferences": conferences,
                "streams": [s.summary() for _, s in sorted(self.streams.items())],
                "proxy": {"did": PROXY_DID, "port": self.proxy_port, "refused": self.refuse_proxy,
                          "links": [link.summary() for link in self.proxy_links], "closed": self.proxy_closed,
                          "forwarded": {str(did): dict(c) for did, c in sorted(self.proxy_forwarded.items())}},
                "packets": dict(self.packets), "closed": self.closed, "my_net": self.my_net,
                "next_did": self.next_did, "silent": self.silent}

    async def _admin_state(self, request):
        return reply(self.state())

    async def _admin_script(self, request):
        """{"next_did": n}, {"decline_hello": reason}, {"decline_join": reason}, {"decline_stream": reason} (each
        for the next one),
        {"stop_writing": true or false} (every link), {"refuse_proxy": true or false} (the system proxy closes
        new links at once), {"proxy_version": n} (the version the proxy's P2PWelcome announces),
        {"hold_rdata": true or false} (the proxy drops members' reliable data, as a lost link would)."""
        body = await read_json_body(request)
        if "next_did" in body:
            did = body["next_did"]
            if isinstance(did, bool) or not isinstance(did, int) or not 0 < did <= 0xFFFFFFFF:
                raise BadRequest("next_did: a node id from 1 to 4294967295")
            self.next_did = did
        for name in ("decline_hello", "decline_join", "decline_stream"):
            if name in body:
                if not isinstance(body[name], str) or "\0" in body[name]:
                    raise BadRequest(f"{name}: a reason text")
                setattr(self, name, body[name])
        if "stop_writing" in body:
            self.silent = bool(body["stop_writing"])
        if "refuse_proxy" in body:
            self.refuse_proxy = bool(body["refuse_proxy"])
        if "proxy_version" in body:
            version = body["proxy_version"]
            if isinstance(version, bool) or not isinstance(version, int) or not 0 < version <= 0xFFFFFFFF:
                raise BadRequest("proxy_version: a protocol version from 1 to 4294967295")
            self.proxy_version = version
        if "hold_rdata" in body:
            self.hold_rdata = bool(body["hold_rdata"])
        if "net_id" in body:
            net_ids = body["net_id"]
            if not isinstance(net_ids, dict):
                raise BadRequest("net_id: an object of node ids and NetIds")
            parsed = {}
            for did, net in net_ids.items():
                if (not did.isdigit() or not 0 < int(did) <= 0xFFFFFFFF or isinstance(net, bool)
                        or not isinstance(net, int) or not 0 <= net <= 0xFFFFFFFF):
                    raise BadRequest("net_id: node ids and NetIds from 0 to 4294967295")
                parsed[int(did)] = net
            self.net_ids.update(parsed)
        return reply({})

    def _target(self, body):
        if body.get("proxy"):
            link = self.proxy_link(body.get("did"))
            if link is None:
                raise BadRequest("no open proxy link of that node")
            return link
        link = self.link(body.get("did"), body.get("link"))
        if link is None:
            raise BadRequest("no such open link")
        return link

    async def _admin_send(self, request):
        """{"kind": "ping", "value": n} | "bye" | "cnf_kicked" with "cid" | "raw" with "hex" and optionally
        "zeros" (that many zero bytes after it); "did" or "link" picks the link (default: the newest); with
        "proxy": true, "did" picks that node's link to the system proxy (not for cnf_kicked)."""
        body = await read_json_body(request)
        link = self._target(body)
        kind = body.get("kind")
        if isinstance(link, ProxyLink) and kind == "cnf_kicked":
            raise BadRequest("cnf_kicked goes on a server link")
        if kind == "ping":
            data = packet(PING, struct.pack("<I", int(body.get("value", 0)) & 0xFFFFFFFF))
        elif kind == "bye":
            data = packet(BYE)
        elif kind == "cnf_kicked":
            cid = int(body.get("cid", 0))
            data = packet(CNF_KICKED, struct.pack("<I", cid))
            if cid in link.conferences:
                self._leave(link, cid)
        elif kind == "raw":
            try:
                data = bytes.fromhex(str(body.get("hex", "")))
            except ValueError:
                raise BadRequest("hex: pairs of hexadecimal digits") from None
            zeros = body.get("zeros", 0)
            if isinstance(zeros, bool) or not isinstance(zeros, int) or not 0 <= zeros <= MAX_PACKET:
                raise BadRequest(f"zeros: 0 to {MAX_PACKET}")
            data += bytes(zeros)
        else:
            raise BadRequest("kind: ping, bye, cnf_kicked or raw")
        link.send(data)
        return reply({"link": link.number, "bytes": len(data)})

    async def _admin_drop(self, request):
        body = await read_json_body(request)
        link = self._target(body)
        link.drop()
        return reply({"link": link.number})

    async def _admin_decline_stream(self, request):
        """{"reason": text}: the next stream start of any member is declined with it."""
        body = await read_json_body(request)
        reason = body.get("reason")
        if not isinstance(reason, str) or "\0" in reason:
            raise BadRequest("reason: a reason text")
        self.decline_stream = reason
        return reply({})

    async def _admin_stop_stream(self, request):
        """{"name": text} and optionally {"cid": n}: that stream stops as if its publisher stopped it."""
        body = await read_json_body(request)
        name = body.get("name")
        if not isinstance(name, str):
            raise BadRequest("name: a stream name")
        cid = body.get("cid")
        for _, stream in sorted(self.streams.items()):
            if stream.name == name and (cid is None or stream.conference_id == cid):
                self._stop_stream(stream)
                return reply({"stream": stream.id})
        raise BadRequest("no such stream")

    async def _admin_reset(self, request):
        self.reset()
        return reply({})
