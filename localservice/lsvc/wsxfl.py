"""The answering role of a WebSocket carrying numbered XML frames (XFL), shared by the SIP gateway and the
phone service: the upgrade, frame reading and writing (ours unmasked and whole, the client's masked), and
the numbered-frame bookkeeping of one session (ours numbered from 1 and kept until acknowledged, the
client's taken in order once, duplicates dropped)."""

import asyncio
import base64
import hashlib
import logging
import ssl
import urllib.parse
import xml.etree.ElementTree as ET

from .jsonreply import BadRequest, read_json_body, reply

WS_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
MAX_HEADER = 16 * 1024
HEADER_TIMEOUT = 30


# Close statuses (RFC 6455 7.4.1) that say why we end a connection.
CLOSE_NORMAL = 1000  # the session ended as asked, or went on over a newer connection
CLOSE_PROTOCOL = 1002  # a frame that breaks the protocol: unmasked, reserved bits or opcode, a stray continuation
CLOSE_DATA_TYPE = 1003  # a binary message where only text is taken
CLOSE_NOT_UTF8 = 1007  # a text message that is not UTF-8
CLOSE_POLICY = 1008  # a message we do not take: a broken XML frame, a message split over frames
CLOSE_TOO_BIG = 1009  # a frame over the size we take


class ProtocolError(Exception):
    """A frame or request we do not take; with close_code the connection is closed with a close frame of
    that status, else it just ends."""

    def __init__(self, message, close_code=None):
        super().__init__(message)
        self.close_code = close_code


def encode_frame(opcode, payload, fin=True):
    head = bytearray([(0x80 if fin else 0) | opcode])
    n = len(payload)
    if n < 126:
        head.append(n)
    elif n < 65536:
        head.append(126)
        head += n.to_bytes(2, "big")
    else:
        head.append(127)
        head += n.to_bytes(8, "big")
    return bytes(head) + payload


def unmask(payload, key):
    """XOR with the repeated key, a machine word at a time rather than a byte at a time."""
    n = len(payload)
    if n == 0:
        return payload
    stream = (key * (n // 4 + 1))[:n]
    return (int.from_bytes(payload, "little") ^ int.from_bytes(stream, "little")).to_bytes(n, "little")


async def read_frame(reader, max_payload):
    """(fin, opcode, payload) of the next frame; raises ProtocolError on a frame we do not take."""
    b0, b1 = await reader.readexactly(2)
    fin, opcode, masked, n = bool(b0 & 0x80), b0 & 0x0F, bool(b1 & 0x80), b1 & 0x7F
    if b0 & 0x70:
        # No extension was agreed on, so no reserved bit may be set (RFC 6455 5.2).
        raise ProtocolError(f"reserved bits 0x{b0 & 0x70:02x} set", close_code=CLOSE_PROTOCOL)
    if not masked:
        # RFC 6455 5.1: a server closes the connection on a client frame that is not masked.
        raise ProtocolError("unmasked client frame", close_code=CLOSE_PROTOCOL)
    if n == 126:
        n = int.from_bytes(await reader.readexactly(2), "big")
    elif n == 127:
        n = int.from_bytes(await reader.readexactly(8), "big")
    if opcode >= 8 and (n > 125 or not fin):
        # RFC 6455 5.5: a control frame carries at most 125 bytes and is never fragmented.
        raise ProtocolError(f"control frame (opcode {opcode}) of {n} bytes, fin {fin}", close_code=CLOSE_PROTOCOL)
    if n > max_payload:
        raise ProtocolError(f"frame of {n} bytes", close_code=CLOSE_TOO_BIG)
    key = await reader.readexactly(4)
    return fin, opcode, unmask(await reader.readexactly(n), key)


def _echoed_status(payload):
    """Our answer to the client's close frame: the status it gave (RFC 6455 5.5.1), none when it gave none,
    1002 for one that no endpoint may send (RFC 6455 7.4)."""
    if len(payload) < 2:
        return None
    status = int.from_bytes(payload[:2], "big")
    sendable = status in (1000, 1001, 1002, 1003) or 1007 <= status <= 1011 or 3000 <= status <= 4999
    return status if sendable else CLOSE_PROTOCOL


def _refusal_code(opcode):
    """The close status for a frame text_frames does not take."""
    if opcode == 2:
        return CLOSE_DATA_TYPE
    if opcode == 1:
        return CLOSE_POLICY  # a text message split over frames: ours and the client's come whole
    return CLOSE_PROTOCOL  # a continuation with nothing to continue, or a reserved opcode


async def text_frames(conn, max_payload):
    """The connection's text frames, each decoded once read whole, until the client's close frame (answered
    with ours); pings are answered and pongs passed over, and any other frame breaks the protocol."""
    while not conn.closed:
        fin, opcode, payload = await read_frame(conn.reader, max_payload)
        if opcode == 8:
            conn.close_received = True
            conn.close(_echoed_status(payload))
            return
        if opcode == 9:
            conn.send(10, payload)
            continue
        if opcode == 10:
            continue
        if opcode != 1 or not fin:
            raise ProtocolError(f"unexpected frame (opcode {opcode}, fin {fin})", close_code=_refusal_code(opcode))
        try:
            text = payload.decode("utf-8")
        except UnicodeDecodeError as e:
            raise ProtocolError(f"text frame not UTF-8 ({e.reason} at byte {e.start})",
                                close_code=CLOSE_NOT_UTF8) from None
        yield text


def tls_context(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    return ctx


class Connection:
    """One accepted connection of a listener: raw frames out, an abort or a closing handshake."""

    def __init__(self, service, reader, writer, number):
        self.service = service
        self.reader = reader
        self.writer = writer
        self.number = number
        self.session = None
        self.closed = False
        self.close_received = False  # the client said goodbye with a close frame

    def send(self, opcode, payload, fragments=1):
        """One message; with fragments > 1 cut into that many frames (the first carries the opcode, the
        others are continuations), as peers may send long messages."""
        if self.closed:
            return
        if fragments <= 1 or len(payload) < 2:
            self.writer.write(encode_frame(opcode, payload))
            return
        step = -(-len(payload) // fragments)
        parts = [payload[i:i + step] for i in range(0, len(payload), step)]
        for i, part in enumerate(parts):
            self.writer.write(encode_frame(opcode if i == 0 else 0, part, fin=i == len(parts) - 1))

    def drop(self):
        """Ends the TCP connection without a close frame."""
        self.closed = True
        self.writer.transport.abort()

    def close(self, code=None):
        if not self.closed:
            self.send(8, code.to_bytes(2, "big") if code else b"")
            self.closed = True
            self.writer.close()


class Listener:
    """The accepting side of a service: a plain or TLS listener whose connections each go through the
    service's `_handshake` and `_frames`. A subclass sets `connection_class`, `log` and `log_name`, keeps
    `sessions` (id to session, oldest first) and `connections` (a count), and says in
    `_connection_ended` what a session's connection ending means."""

    connection_class = Connection
    log = logging.getLogger("localservice.wsxfl")
    log_name = "conn"

    def _session_id(self, sid):
        return sid

    def _drop_sessions(self):
        """Each session's loss timer stopped and its connection dropped: the first step of a reset."""
        for session in getattr(self, "sessions", {}).values():
            session.cancel_loss_timer()
            if session.connection is not None:
                session.connection.drop()

    def latest(self, sid=None):
        if sid is not None:
            return self.sessions.get(self._session_id(sid))
        return next(reversed(self.sessions.values()), None) if self.sessions else None

    async def start(self, host, port, ssl_context=None):
        server = await asyncio.start_server(lambda r, w: self._serve(r, w, ssl_context is not None),
                                            host, port, ssl=ssl_context, reuse_address=True)
        return server, server.sockets[0].getsockname()[1]

    async def _serve(self, reader, writer, secure):
        self.connections += 1
        conn = self.connection_class(self, reader, writer, self.connections)
        try:
            if await self._handshake(conn, secure):
                await self._frames(conn)
        except (asyncio.IncompleteReadError, ConnectionError, asyncio.TimeoutError, ssl.SSLError):
            pass
        except ProtocolError as e:
            self.log.info("%s %d closed: %s", self.log_name, conn.number, e)
            if e.close_code:
                conn.close(e.close_code)
        finally:
            conn.closed = True
            session = conn.session
            if session is not None and session.connection is conn:
                session.connection = None
                self._connection_ended(conn, session)
            writer.close()

    def _connection_ended(self, conn, session):
        raise NotImplementedError

    async def _admin_drop(self, request):
        """The drop admin route: breaks the newest (or the given) session's connection without a close frame;
        the subclass's `_connection_lost` says what that means for the session."""
        body = await read_json_body(request)
        session = self.latest(body.get("sid"))
        if session is None or session.connection is None:
            raise BadRequest("no connected session")
        session.connection.drop()
        session.connection = None
        self._connection_lost(session)
        return reply({})


class Upgrade:
    """One upgrade request as read: method, target (path and query split), lower-case headers."""

    def __init__(self, method, target, headers):
        self.method = method
        self.raw_target = target
        split = urllib.parse.urlsplit(target)
        self.path = split.path
        self.query = urllib.parse.parse_qs(split.query, keep_blank_values=True)
        self.headers = headers

    def param(self, name):
        values = self.query.get(name)
        return values[0] if values else None

    def is_websocket(self):
        return (self.method == "GET" and self.headers.get("upgrade", "").lower() == "websocket"
                and bool(self.headers.get("sec-websocket-key"))
                and self.headers.get("sec-websocket-version") == "13")


async def read_head(reader):
    """An HTTP request head: its request line cut at blanks, and its headers (names in lower case)."""
    head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), HEADER_TIMEOUT)
    if len(head) > MAX_HEADER:
        raise ProtocolError("header too long")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, sep, value = line.partition(":")
        if sep:
            headers[name.strip().lower()] = value.strip()
    return lines[0].split(" "), headers


async def read_upgrade(reader):
    """The request head, or None when it is not an HTTP/1.1 request line."""
    parts, headers = await read_head(reader)
    if len(parts) != 3:
        return Upgrade("", "", headers)
    return Upgrade(parts[0], parts[1], headers)


def accept_upgrade(writer, upgrade):
    key = upgrade.headers.get("sec-websocket-key", "")
    accept = base64.b64encode(hashlib.sha1((key + WS_GUID).encode()).digest()).decode()
    writer.write(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  f"Sec-WebSocket-Accept: {accept}\r\n\r\n").encode())


def refuse_upgrade(writer, status, reason, extra=""):
    # No "Connection: close": the client takes any Connection header but "Upgrade" as a broken answer.
    writer.write(f"HTTP/1.1 {status} {reason}\r\n{extra}Content-Length: 0\r\n\r\n".encode())


def parse_xml(text):
    """The root element of a frame's text; ProtocolError for malformed XML or a document type."""
    if "<!DOCTYPE" in text.upper():
        raise ProtocolError("document type in a frame", close_code=CLOSE_POLICY)
    try:
        return ET.fromstring(text)
    except ET.ParseError as e:
        raise ProtocolError(f"malformed frame: {e}", close_code=CLOSE_POLICY) from None


def uint_attr(element, name):
    value = element.get(name)
    if value is None or not value.isdigit():
        raise ProtocolError(f"{element.tag}: attribute {name} missing or not a number", close_code=CLOSE_POLICY)
    return int(value)


class Numbering:
    """The numbered-frame state of one session in the answering role."""

    def __init__(self, max_frame=None):
        self.last_out = 0
        self.last_in = 0
        self.queue = []  # (id, text), oldest first, until acknowledged
        self.duplicates = 0
        self.max_frame = max_frame

    def frames(self, commands):
        """Our frames for the command texts, in order, each at most max_frame bytes when a limit is set
        (a command never splits); numbered and queued."""
        out = []
        body = ""
        for command in commands:
            if body and self.max_frame and len(self._frame(self.last_out + 1, body + command)) > self.max_frame:
                out.append(self._number(body))
                body = ""
            body += command
        if body or not commands:
            out.append(self._number(body))
        return out

    def _frame(self, frame_id, body):
        return f'<frame id="{frame_id}" ack="{self.last_in}">{body}</frame>'.encode()

    def _number(self, body):
        self.last_out += 1
        text = self._frame(self.last_out, body).decode()
        self.queue.append((self.last_out, text))
        return text

    def on_ack(self, ack_id):
        self.queue = [(i, t) for i, t in self.queue if i > ack_id]

    def unacknowledged(self):
        return [t for _, t in self.queue]

    def take(self, frame_id, ack_id):
        """Whether a numbered frame counts (not seen before); acknowledges ours up to ack_id."""
        self.on_ack(ack_id)
        if frame_id <= self.last_in:
            self.duplicates += 1
            return False
        return True

    def taken(self, frame_id):
        """The frame was read whole: it is acknowledged from now on."""
        self.last_in = frame_id

    def reset(self):
        self.last_in = self.last_out = 0
        self.queue = []
