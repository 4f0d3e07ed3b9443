"""The STUN reflector: the sender's address and port with the id, key and stream echoed; its faults; the welcome."""

import socket
import struct

import pytest


def request(ident=11, key=22, strm=33):
    return struct.pack("<9I", 0, 2, 1, 0, 0, ident, key, strm, 0)


def stun_port(service):
    return int(service.urls["stun"].rpartition(":")[2])


def exchange(service, data, timeout=2.0):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        s.settimeout(timeout)
        s.sendto(data, ("127.0.0.1", stun_port(service)))
        try:
            return s.recv(2048), s.getsockname()[1]
        except socket.timeout:
            return None, s.getsockname()[1]


def test_a_request_learns_its_own_address_and_port(service):
    answer, port = exchange(service, request(7, 0xDEADBEEF, 3))
    assert answer is not None and len(answer) == 36
    assert struct.unpack("<9I", answer) == (0, 2, 1, 0x7F000001, port, 7, 0xDEADBEEF, 3, 0)


@pytest.mark.parametrize("label, data", [
    ("short", request()[:35]),
    ("long", request() + b"\0"),
    ("another type", struct.pack("<9I", 0, 1, 1, 0, 0, 1, 2, 3, 0)),
    ("media", b"\x80" + request()[1:]),
])
def test_anything_else_is_dropped(service, label, data):
    before = service.web.get("/_admin/stun/state").json()["dropped"]
    assert exchange(service, data, timeout=0.3)[0] is None, label
    assert service.web.get("/_admin/stun/state").json()["dropped"] == before + 1


def test_faults_echo_another_stream_or_answer_nothing(service):
    try:
        service.web.post("/_admin/stun/faults", json_body={"fault": "other_strm"})
        answer, _ = exchange(service, request(strm=41))
        assert struct.unpack("<9I", answer)[7] == 42
        service.web.post("/_admin/stun/faults", json_body={"fault": "silence"})
        assert exchange(service, request(), timeout=0.3)[0] is None
        assert service.web.post("/_admin/stun/faults", json_body={"fault": "loud"}).status == 400
    finally:
        service.web.post("/_admin/stun/faults", json_body={"fault": None})
    assert exchange(service, request())[0] is not None
