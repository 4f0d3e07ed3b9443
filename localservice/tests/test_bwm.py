"""The media gateway's bandwidth measurement (bwm.gw): pings, the measured upload, the timed download, and the
scripted throttle, upload answer and drops."""

import socket
import time

import pytest
from support.ws import WsClient


def client(service):
    return WsClient(service.urls["media_gateway"], "bwm.gw")


def script(service, **body):
    r = service.web.post("/_admin/mediagw/bwm", json_body=body)
    assert r.status == 200, r.body
    return r.json()


@pytest.fixture
def bwm(service):
    yield service
    script(service, throttle_kbps=50000, upload_kbps=50000, upload_stat=None, drop_after=None, download_ms=2000)


def at_eof(c):
    try:
        while True:
            c.recv_raw()
    except (EOFError, ConnectionError, OSError):
        return True


def download(c):
    """Frames after UPLOAD_REQUEST up to STOP_SEND: (payload bytes, seconds from START_SEND)."""
    c.send_text("UPLOAD_REQUEST")
    assert c.recv_raw() == (1, b"START_SEND")
    start, total = time.monotonic(), 0
    while True:
        opcode, payload = c.recv_raw()
        if opcode == 1:
            assert payload == b"STOP_SEND"
            return total, time.monotonic() - start
        assert opcode == 2
        total += len(payload)


def test_the_whole_exchange_in_order(bwm):
    script(bwm, download_ms=300)
    c = client(bwm)
    for t in (5, 4294967295, 0):
        c.send_text(f"PING {t}")
        assert c.recv_raw() == (1, f"PONG {t}".encode())
    c.send_text("START_SEND")
    for _ in range(100):
        c.send_raw(2, bytes(2048))
    c.send_text("STOP_SEND")
    opcode, stat = c.recv_raw()
    words = stat.decode().split(" ")
    assert opcode == 1 and words[0] == "UPLOAD_STAT" and len(words) == 3
    assert int(words[1]) == 204800 and int(words[2]) >= 1
    total, seconds = download(c)
    assert total > 0 and 0.25 <= seconds < 5
    c.send_raw(9, b"keep")
    assert c.recv_raw() == (10, b"keep")
    c.send_raw(8, b"")
    assert c.recv_raw()[0] == 8
    state = bwm.web.get("/_admin/mediagw/state").json()["bwm"]["sessions"][-1]
    assert state["pings"] == 3 and state["upload_bytes"] == 204800 and state["download_bytes"] == total
    assert state["reason"] == "closed by the client"


@pytest.mark.parametrize("kbps, least_ms", [(8000, 180), (None, 1)])
def test_the_upload_is_read_at_its_rate(bwm, kbps, least_ms):
    # 8,000 kbit/s reads 204,800 bytes in about 205 ms; unpaced as fast as they come.
    script(bwm, upload_kbps=kbps)
    c = client(bwm)
    c.send_text("START_SEND")
    for _ in range(100):
        c.send_raw(2, bytes(2048))
    c.send_text("STOP_SEND")
    words = c.recv_raw()[1].decode().split(" ")
    assert int(words[1]) == 204800 and int(words[2]) >= least_ms, words
    if kbps:
        assert int(words[1]) * 8 / int(words[2]) <= kbps * 1.05


def test_a_throttled_download_keeps_to_its_rate(bwm):
    script(bwm, throttle_kbps=800, download_ms=1000)
    total, seconds = download(client(bwm))
    # 800 kbit/s is 100,000 bytes a second, sent in 16 KiB frames never ahead of the rate.
    assert 50000 <= total <= 100000
    assert total * 8 / 1000 / seconds <= 800 * 1.1


@pytest.mark.parametrize("phase, then", [("upload", "STOP_SEND"), ("download", "UPLOAD_REQUEST"),
                                         ("ping", "START_SEND")])
def test_a_scripted_drop_ends_the_connection_after_its_phase(bwm, phase, then):
    script(bwm, drop_after=phase, download_ms=100)
    c = client(bwm)
    c.send_text("PING 1")
    assert c.recv_raw() == (1, b"PONG 1")
    if phase != "ping":
        c.send_text("START_SEND")
    c.send_text(then)
    if phase == "download":
        assert c.recv_raw() == (1, b"START_SEND")
    seen = []
    try:
        while True:
            seen.append(c.recv_raw())
    except (EOFError, ConnectionError, OSError):
        pass
    # No answer of the dropped phase: neither an upload stat nor the end of the download.
    assert all(op == 2 for op, _ in seen), seen[:3]
    if phase == "download":
        assert seen  # the data came, its STOP_SEND did not


def test_the_upload_answer_can_be_scripted_and_bad_frames_close(bwm):
    script(bwm, upload_stat="UPLOAD_STAT 1000000 0")
    c = client(bwm)
    c.send_text("START_SEND")
    c.send_text("STOP_SEND")
    assert c.recv_raw() == (1, b"UPLOAD_STAT 1000000 0")
    c.send_text("SOMETHING ELSE")  # ignored
    c.send_raw(2, b"data outside an upload")
    assert at_eof(c)
    for bad in ({"throttle_kbps": 0}, {"upload_kbps": -5}, {"drop_after": "lunch"}, {"upload_stat": 5},
                {"download_ms": -1}):
        assert bwm.web.post("/_admin/mediagw/bwm", json_body=bad).status == 400, bad


