"""STUN reflector: tells a client the address and port its UDP datagrams come from, for the direct media path.

Written from the request's word table alone; it is the service's own reflector, not RFC 5389. A request is 36 bytes
of little-endian 32-bit words: 0, packet type 2, 1, 0, 0, the client's id, key and stream number, 0. The answer has
the same layout: 0, 2, 1, the sender's IPv4 address (first octet in the high byte), the sender's port, the id, key
and stream number echoed, 0. Any other datagram is counted and dropped.

Admin on the web API: `GET /_admin/stun/state` (requests answered and dropped, the fault), `POST /_admin/stun/faults`
with `{"fault": "other_strm"}` (answers echo the stream number plus one), `{"fault": "silence"}` (no answers) or
`{"fault": null}`.
"""

import asyncio
import ipaddress
import logging
import struct

from .faults import ADMIN_PREFIX
from .jsonreply import BadRequest, read_json_body, reply

log = logging.getLogger("localservice.stun")

SIZE = 36
FAULTS = (None, "other_strm", "silence")


class StunReflector(asyncio.DatagramProtocol):
    def __init__(self):
        self.transport = None
        self.port = 0
        self.answered = 0
        self.dropped = 0
        self.fault = None

    async def start(self, host, port=0):
        loop = asyncio.get_running_loop()
        self.transport, _ = await loop.create_datagram_endpoint(lambda: self, local_addr=(host, port))
        self.port = self.transport.get_extra_info("sockname")[1]
        return self.port

    def close(self):
        if self.transport is not None:
            self.transport.close()

    def datagram_received(self, data, addr):
        if len(data) != SIZE:
            self.dropped += 1
            return
        words = struct.unpack("<9I", data)
        if words[0] != 0 or words[1] != 2:
            self.dropped += 1
            return
        if self.fault == "silence":
            self.dropped += 1
            return
        host, port = addr[0], addr[1]
        try:
            address = int(ipaddress.IPv4Address(host))
        except ValueError:
            self.dropped += 1
            return
        strm = (words[7] + 1) & 0xFFFFFFFF if self.fault == "other_strm" else words[7]
        self.answered += 1
        self.transport.sendto(struct.pack("<9I", 0, 2, 1, address, port, words[5], words[6], strm, 0), addr)

    def add_admin_routes(self, app):
        prefix = ADMIN_PREFIX + "stun/"
        app.router.add_get(prefix + "state", self._admin_state)
        app.router.add_post(prefix + "faults", self._admin_faults)

    async def _admin_state(self, request):
        return reply({"port": self.port, "answered": self.answered, "dropped": self.dropped, "fault": self.fault})

    async def _admin_faults(self, request):
        body = await read_json_body(request)
        fault = body.get("fault")
        if fault not in FAULTS:
            raise BadRequest("fault: other_strm, silence or null")
        self.fault = fault
        return reply({})
