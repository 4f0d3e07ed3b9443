"""Media gateway: a TCP tunnel inside a WebSocket, to the service's own data-protocol ports only.

Written from the tunnel's wire summary alone. The client upgrades for "<path>tcp.gw" (any path), sends the text
frame "CONNECT host:port", gets the text "CONNECTED" once the gateway has reached that target, may send the text
"FORWARD_MY_IP" (recorded), and then binary frames carry the tunnelled bytes both ways (the gateway's at most 64 KiB
each, unmasked; the client's masked, at most 64 KiB). A target that is not one of the service's data-protocol
ports on loopback, or that cannot be reached, gets a text "ERROR ..." and the connection closes: this is no open
relay. Anything else first (no HTTP, another resource, a binary frame before CONNECT) closes the connection.

RTP tunnels: an upgrade for "<path>rtp.gw?ses=&strm=&ch=" takes the text "SETDST host:port" first, which must name
the RTP port of the media bridge's audio or video pair (anything else closes the connection), and answers the text
"READY". Then the client's frames of opcode 3 (RTP) and 4 (RTCP) go as datagrams to that port and the next one from
a UDP pair of the tunnel's own, and the bridge's datagrams to that pair come back in unmasked frames of the same
opcodes. The texts "ACTIVATE" and "DEACTIVATE" are recorded. These opcodes are reserved in RFC 6455, so the frames
are read and written here rather than by a WebSocket library.

Admin on the web API: `GET /_admin/mediagw/state`, `POST /_admin/mediagw/script` (`refuse_upgrade`: the next
upgrades get 403; `bad_connect_reply`: the next CONNECT is answered "CONNECTED " with a blank; `ready_reply`: the
text every later SETDST is answered with, null for "READY"), `POST /_admin/mediagw/drop` (every open tunnel, TCP or
RTP, ends at once).
"""

import asyncio
import logging

from . import bwmgw, wsxfl
from .faults import ADMIN_PREFIX
from .jsonreply import BadRequest, read_json_body, reply

log = logging.getLogger("localservice.mediagw")

MAX_FRAME = 64 * 1024
OP_TEXT, OP_BINARY, OP_CLOSE, OP_PING, OP_PONG = 1, 2, 8, 9, 10
OP_RTP, OP_RTCP = 3, 4
MAX_QUEUED = 1 << 20  # bytes waiting for the client beyond which the bridge's datagrams are dropped


async def read_client_frame(reader):
    """(opcode, payload) of the client's next frame; ProtocolError for one we do not take."""
    b0, b1 = await reader.readexactly(2)
    opcode, masked, n = b0 & 0x0F, bool(b1 & 0x80), b1 & 0x7F
    if n == 126:
        n = int.from_bytes(await reader.readexactly(2), "big")
    elif n == 127:
        n = int.from_bytes(await reader.readexactly(8), "big")
    if n > MAX_FRAME:
        raise wsxfl.ProtocolError(f"frame of {n} bytes")
    if not masked:
        raise wsxfl.ProtocolError("unmasked client frame")
    key = await reader.readexactly(4)
    return opcode, wsxfl.unmask(await reader.readexactly(n), key)


class Tunnel:
    def __init__(self, number):
        self.number = number
        self.target = None
        self.forward_my_ip = False
        self.sent = 0  # bytes to the target
        self.received = 0  # bytes from the target
        self.open = True
        self.reason = None
        self.writer = None

    def summary(self):
        return {"number": self.number, "target": self.target, "forward_my_ip": self.forward_my_ip,
                "sent": self.sent, "received": self.received, "open": self.open, "reason": self.reason}


class RTPTunnel:
    def __init__(self, number, upgrade):
        self.number = number
        self.ses, self.strm, self.ch = (upgrade.param(k) for k in ("ses", "strm", "ch"))
        self.destination = None  # (host, rtp port)
        self.commands = []  # ACTIVATE / DEACTIVATE in order
        self.to_bridge = [0, 0]  # datagrams per path (RTP, RTCP)
        self.from_bridge = [0, 0]
        self.dropped = 0
        self.open = True
        self.reason = None
        self.writer = None
        self.udp = [None, None]

    def summary(self):
        return {"number": self.number, "ses": self.ses, "strm": self.strm, "ch": self.ch,
                "destination": f"{self.destination[0]}:{self.destination[1]}" if self.destination else None,
                "commands": self.commands, "to_bridge": {"rtp": self.to_bridge[0], "rtcp": self.to_bridge[1]},
                "from_bridge": {"rtp": self.from_bridge[0], "rtcp": self.from_bridge[1]}, "dropped": self.dropped,
                "open": self.open, "reason": self.reason}


class _TunnelPath(asyncio.DatagramProtocol):
    """One of a tunnel's UDP sockets: what the bridge sends to it goes back to the client."""

    def __init__(self, tunnel, path):
        self.tunnel, self.path = tunnel, path

    def datagram_received(self, data, addr):
        tunnel = self.tunnel
        host, port = tunnel.destination
        if not tunnel.open or addr != (host, port + self.path):
            return  # only the bridge's own port on this path
        writer = tunnel.writer
        if writer.transport.is_closing() or writer.transport.get_write_buffer_size() > MAX_QUEUED:
            tunnel.dropped += 1
            return
        tunnel.from_bridge[self.path] += 1
        writer.write(wsxfl.encode_frame(OP_RTP + self.path, data))


class MediaGateway:
    def __init__(self, allowed_targets, allowed_media=lambda: set(), address="127.0.0.1"):
        # () -> set of "host:port" the tunnel may reach (the data-protocol ports, known once they listen).
        self.allowed_targets = allowed_targets
        # () -> set of (host, rtp port) of the media bridge's pairs an RTP tunnel may name.
        self.allowed_media = allowed_media
        self.address = address
        self.tunnels = []
        self.rtp_tunnels = []
        self.count = 0
        self.refuse_upgrade = False
        self.bad_connect_reply = False
        self.ready_reply = None
        self.bwm = bwmgw.BandwidthService()

    async def start(self, host, port, ssl_context=None):
        server = await asyncio.start_server(self._serve, host, port, ssl=ssl_context, reuse_address=True)
        return server, server.sockets[0].getsockname()[1]

    def _end(self, tunnel, reason):
        if tunnel.open:
            tunnel.open = False
            tunnel.reason = reason
            log.info("tunnel %d closed: %s", tunnel.number, reason)

    async def _serve(self, reader, writer):
        self.count += 1
        tunnel = Tunnel(self.count)
        tunnel.writer = writer
        self.tunnels.append(tunnel)
        target_writer = None
        try:
            upgrade = await wsxfl.read_upgrade(reader)
            if upgrade.is_websocket() and upgrade.path.endswith("rtp.gw"):
                self.tunnels.remove(tunnel)
                if self.refuse_upgrade:
                    wsxfl.refuse_upgrade(writer, 403, "Forbidden")
                    return
                await self._serve_rtp(reader, writer, upgrade)
                return
            if upgrade.is_websocket() and upgrade.path.endswith("bwm.gw"):
                self.tunnels.remove(tunnel)
                if self.refuse_upgrade:
                    wsxfl.refuse_upgrade(writer, 403, "Forbidden")
                    return
                wsxfl.accept_upgrade(writer, upgrade)
                await self.bwm.serve(reader, writer, read_client_frame)
                return
            if not upgrade.is_websocket() or not upgrade.path.endswith("tcp.gw"):
                wsxfl.refuse_upgrade(writer, 404, "Not Found")
                self._end(tunnel, "not a tcp.gw upgrade")
                return
            if self.refuse_upgrade:
                wsxfl.refuse_upgrade(writer, 403, "Forbidden")
                self._end(tunnel, "upgrade refused (scripted)")
                return
            wsxfl.accept_upgrade(writer, upgrade)
            opcode, payload = await read_client_frame(reader)
            text = payload.decode("latin-1") if opcode == OP_TEXT else ""
            if not text.startswith("CONNECT "):
                raise wsxfl.ProtocolError("first frame is no CONNECT")
            tunnel.target = text[len("CONNECT "):]
            if self.bad_connect_reply:
                self.bad_connect_reply = False
                writer.write(wsxfl.encode_frame(OP_TEXT, b"CONNECTED "))
                await writer.drain()
                raise wsxfl.ProtocolError("bad CONNECT reply (scripted)")
            if tunnel.target not in self.allowed_targets():
                writer.write(wsxfl.encode_frame(OP_TEXT, b"ERROR target not allowed"))
                raise wsxfl.ProtocolError(f"target {tunnel.target!r} not allowed")
            host, _, port = tunnel.target.rpartition(":")
            try:
                target_reader, target_writer = await asyncio.open_connection(host, int(port))
            except OSError as e:
                writer.write(wsxfl.encode_frame(OP_TEXT, b"ERROR target unreachable"))
                raise wsxfl.ProtocolError(f"target unreachable: {e}") from None
            writer.write(wsxfl.encode_frame(OP_TEXT, b"CONNECTED"))
            await self._pump(tunnel, reader, writer, target_reader, target_writer)
        except wsxfl.ProtocolError as e:
            self._end(tunnel, str(e))
        except (asyncio.IncompleteReadError, ConnectionError, asyncio.TimeoutError, asyncio.LimitOverrunError,
                ValueError):
            self._end(tunnel, "connection ended")
        finally:
            self._end(tunnel, "connection ended")
            if target_writer is not None:
                target_writer.close()
            writer.close()

    async def _pump(self, tunnel, reader, writer, target_reader, target_writer):
        async def from_target():
            while True:
                data = await target_reader.read(MAX_FRAME)
                if not data:
                    writer.write(wsxfl.encode_frame(OP_CLOSE, b""))
                    return
                tunnel.received += len(data)
                writer.write(wsxfl.encode_frame(OP_BINARY, data))
                await writer.drain()

        async def from_client():
            while True:
                opcode, payload = await read_client_frame(reader)
                if opcode == OP_BINARY:
                    tunnel.sent += len(payload)
                    target_writer.write(payload)
                    await target_writer.drain()
                elif opcode == OP_TEXT and payload == b"FORWARD_MY_IP":
                    tunnel.forward_my_ip = True
                elif opcode == OP_PING:
                    writer.write(wsxfl.encode_frame(OP_PONG, payload))
                elif opcode == OP_CLOSE:
                    writer.write(wsxfl.encode_frame(OP_CLOSE, b""))
                    return
                elif opcode != OP_PONG:
                    raise wsxfl.ProtocolError(f"unexpected frame {opcode}")

        tasks = [asyncio.ensure_future(from_target()), asyncio.ensure_future(from_client())]
        try:
            done, _ = await asyncio.wait(tasks, return_when=asyncio.FIRST_COMPLETED)
            for task in done:
                task.result()
        finally:
            for task in tasks:
                task.cancel()

    async def _serve_rtp(self, reader, writer, upgrade):
        self.count += 1
        tunnel = RTPTunnel(self.count, upgrade)
        tunnel.writer = writer
        self.rtp_tunnels.append(tunnel)
        try:
            wsxfl.accept_upgrade(writer, upgrade)
            opcode, payload = await read_client_frame(reader)
            text = payload.decode("latin-1") if opcode == OP_TEXT else ""
            if not text.startswith("SETDST "):
                raise wsxfl.ProtocolError("first frame is no SETDST")
            host, _, port = text[len("SETDST "):].rpartition(":")
            destination = (host, int(port)) if port.isdigit() else None
            if destination not in self.allowed_media():
                raise wsxfl.ProtocolError(f"destination {text[len('SETDST '):]!r} is no bridge pair")
            tunnel.destination = destination
            loop = asyncio.get_running_loop()
            for path in (0, 1):
                tunnel.udp[path], _ = await loop.create_datagram_endpoint(
                    lambda p=path: _TunnelPath(tunnel, p), local_addr=(self.address, 0))
            reply_text = "READY" if self.ready_reply is None else self.ready_reply
            writer.write(wsxfl.encode_frame(OP_TEXT, reply_text.encode("latin-1")))
            while True:
                opcode, payload = await read_client_frame(reader)
                if opcode in (OP_RTP, OP_RTCP):
                    path = opcode - OP_RTP
                    tunnel.to_bridge[path] += 1
                    tunnel.udp[path].sendto(payload, (host, destination[1] + path))
                elif opcode == OP_TEXT and payload in (b"ACTIVATE", b"DEACTIVATE"):
                    tunnel.commands.append(payload.decode())
                elif opcode == OP_PING:
                    writer.write(wsxfl.encode_frame(OP_PONG, payload))
                elif opcode == OP_CLOSE:
                    writer.write(wsxfl.encode_frame(OP_CLOSE, b""))
                    self._end(tunnel, "closed by the client")
                    return
                elif opcode != OP_PONG:
                    raise wsxfl.ProtocolError(f"unexpected frame {opcode}")
                await writer.drain()
        except wsxfl.ProtocolError as e:
            self._end(tunnel, str(e))
        except (asyncio.IncompleteReadError, ConnectionError, asyncio.TimeoutError, asyncio.LimitOverrunError,
                ValueError):
            self._end(tunnel, "connection ended")
        finally:
            self._end(tunnel, "connection ended")
            for udp in tunnel.udp:
                if udp is not None:
                    udp.close()
            writer.close()

    # --- admin routes ---------------------------------------------------------------------------------

    def add_admin_routes(self, app):
        prefix = ADMIN_PREFIX + "mediagw/"
        app.router.add_get(prefix + "state", self._admin_state)
        app.router.add_post(prefix + "script", self._admin_script)
        app.router.add_post(prefix + "drop", self._admin_drop)
        app.router.add_post(prefix + "bwm", self._admin_bwm)

    async def _admin_state(self, request):
        return reply({"tunnels": [t.summary() for t in self.tunnels], "refuse_upgrade": self.refuse_upgrade,
                      "allowed": sorted(self.allowed_targets()),
                      "rtp_tunnels": [t.summary() for t in self.rtp_tunnels], "ready_reply": self.ready_reply,
                      "bwm": self.bwm.state()})

    async def _admin_bwm(self, request):
        body = await read_json_body(request)
        try:
            self.bwm.script(body)
        except ValueError as e:
            raise BadRequest(str(e)) from None
        return reply(self.bwm.state())

    async def _admin_script(self, request):
        body = await read_json_body(request)
        if "refuse_upgrade" in body:
            self.refuse_upgrade = bool(body["refuse_upgrade"])
        if "bad_connect_reply" in body:
            self.bad_connect_reply = bool(body["bad_connect_reply"])
        if "ready_reply" in body:
            value = body["ready_reply"]
            if value is not None and not isinstance(value, str):
                raise BadRequest("ready_reply: a text or null")
            self.ready_reply = value
        return reply({})

    async def _admin_drop(self, request):
        dropped = 0
        for tunnel in self.tunnels + self.rtp_tunnels:
            if tunnel.open and tunnel.writer is not None:
                tunnel.writer.transport.abort()
                self._end(tunnel, "dropped")
                dropped += 1
        return reply({"dropped": dropped})
