"""A WebSocket test client with TLS, and the SIP gateway's offers and certificates."""

import base64
import hashlib
import os
import socket
import ssl
import subprocess
import time
import urllib.parse
import xml.etree.ElementTree as ET


GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
OFFER = ("i=userAgentCapabilities: 1,Private,AS,RT\nc=IN IP4 127.0.0.2\na=x-ActiveSpeaker=on\n"
         "m=audio 65535 RTP/SAVP 111 9 0 101\na=rtpmap:111 opus/48000/2\na=rtpmap:9 G722/8000/1\n"
         "a=rtpmap:0 PCMU/8000/1\na=rtpmap:101 telephone-event/8000\na=fmtp:101 0-11\n"
         "a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0NTY3\n"
         "a=crypto:1 AES_CM_128_HMAC_SHA1_32 inline:QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0NTY3\n"
         "a=sendrecv\nm=video 0 RTP/AVP 19\n")
SECRET_KEY_TEXT = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0NTY3"
USER_TOKEN = "tok-5ec7e7-user"


class WsClient:
    """A client of the gateway: masked frames, XFL frames numbered from 1."""

    def __init__(self, base, path, cafile=None, expect=101):
        url = urllib.parse.urlsplit(base)
        raw = socket.create_connection((url.hostname, url.port), timeout=10)
        if url.scheme == "wss":
            ctx = ssl.create_default_context(cafile=cafile)
            raw = ctx.wrap_socket(raw, server_hostname=url.hostname)
        self.sock = raw
        self.buf = b""
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {url.path}{path} HTTP/1.1\r\nHost: {url.netloc}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        while b"\r\n\r\n" not in self.buf:
            self._fill()
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        lines = head.decode().split("\r\n")
        self.status = int(lines[0].split()[1])
        self.headers = {k.lower(): v.strip() for k, _, v in (ln.partition(":") for ln in lines[1:])}
        assert self.status == expect, lines
        if expect == 101:
            want = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
            assert self.headers["sec-websocket-accept"] == want
        self.out_id = 0
        self.in_id = 0
        self.messages = []  # RT texts set aside while waiting for something else

    def _fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError
        self.buf += data

    def _need(self, n):
        while len(self.buf) < n:
            self._fill()
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def send_raw(self, opcode, payload, fin=True):
        mask = os.urandom(4)
        n = len(payload)
        head = bytes([(0x80 if fin else 0) | opcode])
        head += bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + n.to_bytes(2, "big")
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def send_text(self, text):
        self.send_raw(1, text.encode())

    def send_frame(self, body, frame_id=None):
        if frame_id is None:
            self.out_id += 1
            frame_id = self.out_id
        self.send_text(f'<frame id="{frame_id}" ack="{self.in_id}">{body}</frame>')

    def recv_raw(self):
        b0, b1 = self._need(2)
        assert not b1 & 0x80, "the gateway's frames are unmasked"
        assert b0 & 0x80, "the gateway's frames are unfragmented"
        n = b1 & 0x7F
        if n == 126:
            n = int.from_bytes(self._need(2), "big")
        elif n == 127:
            n = int.from_bytes(self._need(8), "big")
        return b0 & 0x0F, self._need(n)

    def recv_xml(self):
        opcode, payload = self.recv_raw()
        assert opcode == 1, (opcode, payload)
        root = ET.fromstring(payload.decode())
        if root.tag == "frame":
            self.in_id = int(root.get("id"))
        return root

    def commands(self, count, keep_messages=False):
        """The next count commands of numbered frames (with keep_messages, not counting <message>s, whose
        texts go to self.messages)."""
        out = []
        while len(out) < count:
            root = self.recv_xml()
            assert root.tag == "frame", ET.tostring(root)
            for command in root:
                if keep_messages and command.tag == "message":
                    self.messages.append(command.text)
                else:
                    out.append(command)
        return out

    def hello(self, to="123456_7890", older=False, **extra):
        if older:  # no user number: the older attributes and version 65543
            attrs = {"to": to, "fromName": "Ann", "fromNumber": "ann@x.test", "version": "65543"}
        else:
            attrs = {"toNumber": to, "userName": "Ann", "userNumber": "5551234", "userToken": USER_TOKEN,
                     "version": "65545"}
        attrs.update(ua="Quorvane_1.0/Linux", **extra)
        self.send_frame("<hello " + " ".join(f'{k}="{v}"' for k, v in attrs.items()) + " />")
        (welcome,) = self.commands(1)
        assert welcome.tag == "welcome"
        return welcome

    def invite(self, offer=OFFER):
        """The answer to an offer; RT messages that come in between (the conference's) are set aside."""
        self.send_frame(f"<invite>{offer}</invite>")
        self.offers = getattr(self, "offers", 0) + 1
        if self.offers == 1:  # ringing answers the first offer only
            ringing, ok = self.commands(2, keep_messages=True)
            assert (ringing.tag, ringing.get("status")) == ("response", "180")
        else:
            (ok,) = self.commands(1, keep_messages=True)
        assert (ok.tag, ok.get("status")) == ("response", "200")
        return ok.text

    def closed(self):
        try:
            self.sock.settimeout(10)
            while True:
                opcode, _ = self.recv_raw()
                if opcode == 8:
                    return True
        except (EOFError, ConnectionError):
            return True

    def close(self):
        self.sock.close()


def make_cert(folder, name):
    """A CA of its own and a certificate for 127.0.0.1 signed by it; (ca file, cert file, key file)."""
    folder.mkdir(parents=True, exist_ok=True)
    ca_key, ca, key, csr, cert = (folder / f"{name}-{n}" for n in ("ca.key", "ca.pem", "key.pem", "csr", "cert.pem"))
    ext = folder / f"{name}-ext.cnf"
    ext.write_text("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run = lambda *a: subprocess.run(["openssl", *a], check=True, capture_output=True)  # noqa: E731
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "2",
        "-subj", f"/CN={name} test CA")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert, "-days", "2",
        "-extfile", ext)
    return str(ca), str(cert), str(key)


def wait_for(predicate, timeout=10):
    deadline = time.monotonic() + timeout
    while not predicate():
        assert time.monotonic() < deadline, "condition not reached"
        time.sleep(0.02)


def _offer(payloads, rtpmaps, transport="RTP/SAVP", crypto=("AES_CM_128_HMAC_SHA1_80",)):
    lines = [f"m=audio 65535 {transport} {' '.join(map(str, payloads))}"]
    lines += [f"a=rtpmap:{pt} {enc}" for pt, enc in rtpmaps]
    lines += [f"a=crypto:{i + 3} {s} inline:{SECRET_KEY_TEXT}" for i, s in enumerate(crypto)]
    return "\n".join(lines) + "\n"
