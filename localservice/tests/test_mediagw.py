"""The media gateway's tunnel (tcp.gw) to the data-protocol server, over ws and wss, and what it refuses."""

import socket
import ssl
import struct
import urllib.parse

import pytest
from support.service import Service
from support.dp import HELLO, READY, WELCOME, hello_body, port_of
from support.ws import WsClient, make_cert


@pytest.fixture(scope="module")
def mgw(tmp_path_factory):
    ca, cert, key = make_cert(tmp_path_factory.mktemp("mgwpki"), "mgw")
    svc = Service(tmp_path_factory.mktemp("mgwstate"), ["--mediagw-cert", cert, "--mediagw-key", key])
    svc.ca = ca
    yield svc
    assert svc.stop() == 0


class WSClient(WsClient):
    """The gateway tests' WebSocket client on the tunnel: frames go and come raw."""

    def __init__(self, url, ca=None, resource="tcp.gw", expect=101):
        super().__init__(url, resource, cafile=ca, expect=expect)

    def send(self, opcode, payload):
        self.send_raw(opcode, payload)

    def read(self):
        return self.recv_raw()

    def at_eof(self):
        try:
            while True:
                self.recv_raw()
        except (EOFError, ConnectionError, ssl.SSLError, OSError):
            return True


def mgw_state(svc):
    return svc.web.get("/_admin/mediagw/state").json()


@pytest.mark.parametrize("scheme", ["ws", "wss"])
def test_a_tunnel_reaches_the_data_protocol_server(mgw, scheme):
    url = mgw.urls["media_gateway" if scheme == "ws" else "media_gateway_tls"]
    c = WSClient(url, mgw.ca)
    try:
        assert c.status == 101
        c.send(1, f"CONNECT 127.0.0.1:{port_of(mgw)}".encode())
        assert c.read() == (1, b"CONNECTED")
        c.send(1, b"FORWARD_MY_IP")
        # The server's Ready comes through the tunnel; a Hello is answered with a Welcome.
        opcode, data = c.read()
        assert opcode == 2 and struct.unpack("<II", data[:8]) == (8, READY)
        body = hello_body(b"tunnelled")
        c.send(2, struct.pack("<II", 8 + len(body), HELLO) + body)
        got = b""
        while len(got) < 8 or len(got) < struct.unpack_from("<I", got)[0]:
            opcode, data = c.read()
            assert opcode == 2
            got += data
        assert struct.unpack_from("<II", got)[1] == WELCOME
        tunnel = mgw_state(mgw)["tunnels"][-1]
        assert tunnel["forward_my_ip"] and tunnel["target"] == f"127.0.0.1:{port_of(mgw)}"
        assert tunnel["sent"] == 8 + len(body)
    finally:
        c.close()


@pytest.mark.parametrize("label, first, reason", [
    ("not HTTP", b"\x16\x03\x01\x00\xa5\x01\x00\x00\xa1", None),
    ("garbage line", b"HELLO THERE\r\n\r\n", "not a tcp.gw upgrade"),
    ("plain GET", b"GET /media/tcp.gw HTTP/1.1\r\nHost: x\r\n\r\n", "not a tcp.gw upgrade"),
    ("endless header", b"GET / HTTP/1.1\r\nX: " + b"a" * 70000, None),
])
def test_hostile_first_bytes_close_the_connection(mgw, label, first, reason):
    before = len(mgw_state(mgw)["tunnels"])
    sock = socket.create_connection(("127.0.0.1", urllib.parse.urlsplit(mgw.urls["media_gateway"]).port), timeout=10)
    try:
        sock.sendall(first)
        if reason is None:
            sock.shutdown(socket.SHUT_WR)
        data = b""
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
        assert not data.startswith(b"HTTP/1.1 101"), label
    except ConnectionError:
        pass
    finally:
        sock.close()
    tunnels = mgw_state(mgw)["tunnels"][before:]
    assert tunnels and not tunnels[-1]["open"]
    if reason:
        assert tunnels[-1]["reason"] == reason


def test_no_open_relay_and_scripted_refusals(mgw):
    url = mgw.urls["media_gateway"]
    # Only the service's own data-protocol ports.
    for target in ("127.0.0.1:22", "10.1.2.3:4000", "example.com:80", "127.0.0.1"):
        c = WSClient(url)
        c.send(1, f"CONNECT {target}".encode())
        assert c.read()[1].startswith(b"ERROR"), target
        assert c.at_eof()
    # A first frame that is not CONNECT, and another resource.
    c = WSClient(url)
    c.send(2, b"binary first")
    assert c.at_eof()
    assert WSClient(url, resource="other.gw", expect=404).status == 404

    mgw.web.post("/_admin/mediagw/script", json_body={"refuse_upgrade": True})
    try:
        assert WSClient(url, expect=403).status == 403
    finally:
        mgw.web.post("/_admin/mediagw/script", json_body={"refuse_upgrade": False})
    mgw.web.post("/_admin/mediagw/script", json_body={"bad_connect_reply": True})
    c = WSClient(url)
    c.send(1, f"CONNECT 127.0.0.1:{port_of(mgw)}".encode())
    assert c.read() == (1, b"CONNECTED ")
    assert c.at_eof()

    # A dropped tunnel ends at once.
    c = WSClient(url)
    c.send(1, f"CONNECT 127.0.0.1:{port_of(mgw)}".encode())
    assert c.read() == (1, b"CONNECTED")
    assert mgw.web.post("/_admin/mediagw/drop", json_body={}).json()["dropped"] >= 1
    assert c.at_eof()


# --- RTP tunnels (rtp.gw) ----------------------------------------------------------------------------------


def rtp_client(svc, scheme="ws", query="ses=7&strm=3&ch=1"):
    url = svc.urls["media_gateway" if scheme == "ws" else "media_gateway_tls"]
    return WSClient(url, svc.ca, resource="rtp.gw?" + query)


def bridge_ping(sid, rtp_key, send_time=1234):
    return struct.pack("<IIIIII", 0, sid, rtp_key, 1, 3, send_time) + bytes(28)


@pytest.mark.parametrize("scheme", ["ws", "wss"])
def test_an_rtp_tunnel_carries_pings_to_the_bridge_and_its_replies_back_on_their_path(mgw, scheme):
    bridge = mgw.urls["media_bridge"]
    sid = 9100 if scheme == "ws" else 9101
    mgw.web.post("/_admin/bridge/legs", json_body={"sid": sid, "rtp_key": 5, "conference": "gw-1", "suite": 1,
                                                    "client_key": "A" * 40, "answer_key": "B" * 40})
    c = rtp_client(mgw, scheme)
    try:
        c.send(1, f"SETDST {bridge['address']}:{bridge['rtp_port']}".encode())
        assert c.read() == (1, b"READY")
        c.send(1, b"ACTIVATE")
        for opcode in (3, 4):
            c.send(opcode, bridge_ping(sid, 5))
            got_opcode, reply = c.read()
            assert got_opcode == opcode
            assert len(reply) == 52 and reply[:24] == bridge_ping(sid, 5)[:24]
        c.send(1, b"DEACTIVATE")
        c.send(3, bridge_ping(sid, 5))
        assert c.read()[0] == 3
        tunnel = mgw_state(mgw)["rtp_tunnels"][-1]
        assert (tunnel["ses"], tunnel["strm"], tunnel["ch"]) == ("7", "3", "1")
        assert tunnel["commands"] == ["ACTIVATE", "DEACTIVATE"]
        assert tunnel["to_bridge"] == {"rtp": 2, "rtcp": 1} and tunnel["from_bridge"] == {"rtp": 2, "rtcp": 1}
        legs = {leg["sid"]: leg for leg in mgw.web.get("/_admin/bridge/legs").json()["legs"]}
        assert legs[sid]["rtp"]["pings"] == 2 and legs[sid]["rtcp"]["pings"] == 1
    finally:
        c.close()
        mgw.web.delete("/_admin/bridge/legs")


def test_an_rtp_tunnel_takes_only_a_bridge_pair_and_a_scripted_reply(mgw):
    bridge = mgw.urls["media_bridge"]
    rtp, video = bridge["rtp_port"], bridge["video_rtp_port"]
    for first in (f"SETDST 127.0.0.1:{rtp + 1}", f"SETDST 127.0.0.1:{port_of(mgw)}", "SETDST 10.0.0.1:" + str(rtp),
                  "SETDST nonsense", "READY"):
        c = rtp_client(mgw)
        c.send(1, first.encode())
        assert c.at_eof(), first
    c = rtp_client(mgw)
    c.send(3, bridge_ping(1, 1))
    assert c.at_eof()
    # The video pair is a destination too.
    c = rtp_client(mgw)
    c.send(1, f"SETDST 127.0.0.1:{video}".encode())
    assert c.read() == (1, b"READY")
    c.close()

    mgw.web.post("/_admin/mediagw/script", json_body={"ready_reply": "READY "})
    try:
        c = rtp_client(mgw)
        c.send(1, f"SETDST 127.0.0.1:{rtp}".encode())
        assert c.read() == (1, b"READY ")
        assert mgw_state(mgw)["ready_reply"] == "READY "
        c.close()
    finally:
        mgw.web.post("/_admin/mediagw/script", json_body={"ready_reply": None})
    assert mgw.web.post("/_admin/mediagw/script", json_body={"ready_reply": 5}).status == 400

    c = rtp_client(mgw)
    c.send(1, f"SETDST 127.0.0.1:{rtp}".encode())
    assert c.read() == (1, b"READY")
    assert mgw.web.post("/_admin/mediagw/drop", json_body={}).json()["dropped"] >= 1
    assert c.at_eof()
    assert mgw_state(mgw)["rtp_tunnels"][-1]["reason"] == "dropped"
