"""Bandwidth measurement on the media gateway ("<path>bwm.gw"), written from the measurement service's wire table.

All commands are text frames; the client's frames are masked, ours are not.
- "PING <t>" is answered "PONG <t>" (the client's number echoed as it came).
- "START_SEND", the client's binary frames, then "STOP_SEND": the payload bytes between the two are counted and
  answered "UPLOAD_STAT <bytes> <ms>", ms the time between the two commands (at least 1).
- "UPLOAD_REQUEST": "START_SEND", then binary frames for the download time (2 s unless set), then "STOP_SEND".
- Ping is answered with pong, close with close; other texts are recorded and ignored; any other frame (a binary
  frame outside an upload) closes the connection.

Script (`POST /_admin/mediagw/bwm`): `throttle_kbps` (the download's rate, 50,000 unless set; null for as fast
as the socket takes),
`upload_kbps` (the rate the upload is read at, 50,000 unless set; null for as fast as the client sends),
`upload_stat` (the text answered to every later STOP_SEND instead, e.g. "UPLOAD_STAT 1000000 0"; null restores),
`drop_after` ("ping", "upload" or "download": the connection is aborted once that phase is over, before its answer
is sent: the upload's UPLOAD_STAT or the download's STOP_SEND; null: never), `download_ms`. `GET /_admin/mediagw/state`
lists the sessions under `bwm` (pings, upload bytes and ms, download bytes, commands, open flag, end reason).
"""

import asyncio
import logging
import time

from . import wsxfl

log = logging.getLogger("localservice.bwmgw")

OP_TEXT, OP_BINARY, OP_CLOSE, OP_PING, OP_PONG = 1, 2, 8, 9, 10
DOWNLOAD_FRAME = 16 * 1024
DEFAULT_DOWNLOAD_MS = 2000
# The rates the upload is read at and the download sent at, as a link of that
# speed would carry them: a client measures for seconds, and unpaced each
# would push gigabytes through the loopback in that time (two processors busy
# for the whole measurement).
DEFAULT_UPLOAD_KBPS = 50000
DEFAULT_DOWNLOAD_KBPS = 50000
PHASES = ("ping", "upload", "download")
MAX_SESSIONS = 200  # sessions kept for the admin state


class Session:
    def __init__(self, number):
        self.number = number
        self.pings = 0
        self.upload_bytes = 0
        self.upload_ms = None
        self.download_bytes = 0
        self.commands = []
        self.open = True
        self.reason = None

    def summary(self):
        return {"number": self.number, "pings": self.pings, "upload_bytes": self.upload_bytes,
                "upload_ms": self.upload_ms, "download_bytes": self.download_bytes,
                "commands": self.commands[-50:], "open": self.open, "reason": self.reason}


class BandwidthService:
    def __init__(self):
        self.sessions = []
        self.count = 0
        self.throttle_kbps = DEFAULT_DOWNLOAD_KBPS
        self.upload_kbps = DEFAULT_UPLOAD_KBPS
        self.upload_stat = None
        self.drop_after = None
        self.download_ms = DEFAULT_DOWNLOAD_MS

    def script(self, body):
        """Applies an admin script; ValueError names a bad field."""
        if "throttle_kbps" in body:
            v = body["throttle_kbps"]
            if v is not None and (not isinstance(v, int) or isinstance(v, bool) or v <= 0):
                raise ValueError("throttle_kbps: a positive number or null")
            self.throttle_kbps = v
        if "upload_kbps" in body:
            v = body["upload_kbps"]
            if v is not None and (not isinstance(v, int) or isinstance(v, bool) or v <= 0):
                raise ValueError("upload_kbps: a positive number or null")
            self.upload_kbps = v
        if "upload_stat" in body:
            v = body["upload_stat"]
            if v is not None and not isinstance(v, str):
                raise ValueError("upload_stat: a text or null")
            self.upload_stat = v
        if "drop_after" in body:
            v = body["drop_after"]
            if v is not None and v not in PHASES:
                raise ValueError("drop_after: ping, upload, download or null")
            self.drop_after = v
        if "download_ms" in body:
            v = body["download_ms"]
            if not isinstance(v, int) or isinstance(v, bool) or not 0 <= v <= 60000:
                raise ValueError("download_ms: 0 to 60000")
            self.download_ms = v

    def state(self):
        return {"sessions": [s.summary() for s in self.sessions], "throttle_kbps": self.throttle_kbps,
                "upload_kbps": self.upload_kbps,
                "upload_stat": self.upload_stat, "drop_after": self.drop_after, "download_ms": self.download_ms}

    async def serve(self, reader, writer, read_frame):
        """Runs one upgraded connection; read_frame(reader) gives the client's next (opcode, payload)."""
        self.count += 1
        session = Session(self.count)
        self.sessions.append(session)
        del self.sessions[:-MAX_SESSIONS]
        uploading = None  # start time while the client uploads
        pings_done = False
        try:
            while True:
                opcode, payload = await read_frame(reader)
                if opcode == OP_PING:
                    writer.write(wsxfl.encode_frame(OP_PONG, payload))
                elif opcode == OP_PONG:
                    pass
                elif opcode == OP_CLOSE:
                    writer.write(wsxfl.encode_frame(OP_CLOSE, b""))
                    self._end(session, "closed by the client")
                    return
                elif opcode == OP_BINARY and uploading is not None:
                    session.upload_bytes += len(payload)
                    if self.upload_kbps:
                        # Read no faster than the rate since START_SEND: the client's sending waits meanwhile.
                        due = uploading + session.upload_bytes * 8 / (self.upload_kbps * 1000)
                        if due > time.monotonic():
                            await asyncio.sleep(due - time.monotonic())
                elif opcode == OP_TEXT:
                    text = payload.decode("latin-1")
                    session.commands.append(text[:64])
                    if text.startswith("PING "):
                        session.pings += 1
                        writer.write(wsxfl.encode_frame(OP_TEXT, b"PONG " + payload[5:]))
                        continue
                    if session.pings and not pings_done:
                        pings_done = True
                        if self._drops(writer, session, "ping"):
                            return
                    if text == "START_SEND":
                        uploading = time.monotonic()
                        session.upload_bytes = 0
                    elif text == "STOP_SEND" and uploading is not None:
                        session.upload_ms = max(1, int((time.monotonic() - uploading) * 1000))
                        uploading = None
                        if self._drops(writer, session, "upload"):
                            return
                        answer = self.upload_stat or f"UPLOAD_STAT {session.upload_bytes} {session.upload_ms}"
                        writer.write(wsxfl.encode_frame(OP_TEXT, answer.encode("latin-1")))
                    elif text == "UPLOAD_REQUEST":
                        await self._download(writer, session)
                        if self._drops(writer, session, "download"):
                            return
                        writer.write(wsxfl.encode_frame(OP_TEXT, b"STOP_SEND"))
                else:
                    raise wsxfl.ProtocolError(f"unexpected frame {opcode}")
                await writer.drain()
        except wsxfl.ProtocolError as e:
            self._end(session, str(e))
        except (asyncio.IncompleteReadError, ConnectionError, asyncio.TimeoutError, ValueError):
            self._end(session, "connection ended")
        finally:
            self._end(session, "connection ended")

    async def _download(self, writer, session):
        writer.write(wsxfl.encode_frame(OP_TEXT, b"START_SEND"))
        block = bytes(i % 251 for i in range(DOWNLOAD_FRAME))
        start = time.monotonic()
        end = start + self.download_ms / 1000
        while time.monotonic() < end:
            if self.throttle_kbps:
                # Paced: never ahead of the rate since the start.
                due = start + (session.download_bytes + len(block)) * 8 / (self.throttle_kbps * 1000)
                if due > end:
                    break
                await asyncio.sleep(max(0.0, due - time.monotonic()))
            writer.write(wsxfl.encode_frame(OP_BINARY, block))
            session.download_bytes += len(block)
            await writer.drain()

    def _drops(self, writer, session, phase):
        if self.drop_after != phase:
            return False
        writer.transport.abort()
        self._end(session, f"dropped after {phase} (scripted)")
        return True

    def _end(self, session, reason):
        if session.open:
            session.open = False
            session.reason = reason
            log.info("bwm session %d closed: %s", session.number, reason)
