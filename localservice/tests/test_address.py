"""--address: every server binds the given address and every announcement names it (services.json, the
welcome's gateway URL and STUN reflector, the SDP answer)."""

import socket
import struct
import subprocess
import urllib.parse

from support.conference import OPEN, Caller
from support.service import RUN, Service
from support.ws import WsClient

ADDRESS = "127.0.0.2"  # another loopback address: reachable here, yet not 127.0.0.1


def test_every_server_binds_and_announces_the_address(tmp_path):
    svc = Service(tmp_path / "state", extra_args=("--address", ADDRESS))
    try:
        urls = svc.urls
        for name in ("web_api", "storage", "sip_gateway", "media_gateway", "chat", "phone"):
            assert urllib.parse.urlsplit(urls[name]).hostname == ADDRESS, (name, urls[name])
        assert urls["media_bridge"]["address"] == ADDRESS
        assert urls["dp_server"]["address"] == ADDRESS
        stun_host, _, stun_port = urls["stun"].rpartition(":")
        assert stun_host == ADDRESS

        # The reflector answers on the address only, with the sender's address.
        request = struct.pack("<9I", 0, 2, 1, 0, 0, 1, 2, 3, 0)
        for target, answered in ((ADDRESS, True), ("127.0.0.1", False)):
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                s.bind((ADDRESS, 0))
                s.settimeout(0.5 if not answered else 3)
                s.sendto(request, (target, int(stun_port)))
                try:
                    answer = s.recv(64)
                except (socket.timeout, ConnectionRefusedError):
                    answer = None
            assert (answer is not None) == answered, target
            if answer:
                assert struct.unpack_from("<I", answer, 12)[0] == 0x7F000002

        hello = WsClient(urls["sip_gateway"], "ws2sip.new")
        hello.send_frame('<hello toNumber="1" userName="A" version="65545" ua="Quorvane_1.0/Linux" />')
        (welcome,) = hello.commands(1)
        assert urllib.parse.urlsplit(welcome.get("gwURL")).hostname == ADDRESS
        assert welcome.get("stun") == urls["stun"]
        hello.close()

        caller = Caller(svc, f"{OPEN[0]}_en")
        answer = caller.join()
        assert f"c=IN IP4 {ADDRESS}" in answer
        caller.close()
    finally:
        assert svc.stop() == 0


def test_an_address_that_is_not_ipv4_is_refused(tmp_path):
    done = subprocess.run(["/usr/bin/python3", str(RUN), "--state", str(tmp_path), "--address", "example.test"],
                          capture_output=True, text=True, timeout=30)
    assert done.returncode == 2 and "--address must be an IPv4 address" in done.stderr
