"""The media bridge's test parties: SRTP policies, RTP packets and the legs' state."""

import base64
import os
import socket
import struct

from pylibsrtp import Policy, Session
from pylibsrtp._binding import ffi, lib


TIMEOUT = 10


def key_text(raw):
    return base64.b64encode(raw).decode().rstrip("=")


def client_policy(key, suite, ssrc_type):
    """Written apart from the bridge's helper, from the client's setup: suite 2 has 32-bit tags on RTP and RTCP."""
    profile = Policy.SRTP_PROFILE_AES128_CM_SHA1_32 if suite == 2 else Policy.SRTP_PROFILE_AES128_CM_SHA1_80
    policy = Policy(key=key, ssrc_type=ssrc_type, srtp_profile=profile)
    assert lib.srtp_crypto_policy_set_from_profile_for_rtp(ffi.addressof(policy._policy.rtcp), profile) == 0
    policy.window_size = 32767
    policy.allow_repeat_tx = True
    return policy


class Party:
    """One leg as a client sees it: a socket per path, its own keys and the bridge's admin record."""

    def __init__(self, service, sid, rtp_key, number, suite=1, keys=None, opus_type=None):
        self.service = service
        self.sid = sid
        self.rtp_key = rtp_key
        # Given keys: a leg the gateway made for an answered call, nothing to register.
        self.client_key, self.answer_key = keys or (os.urandom(30), os.urandom(30))
        bridge = service.urls["media_bridge"]
        self.targets = ((bridge["address"], bridge["rtp_port"]), (bridge["address"], bridge["rtcp_port"]))
        self.socks = []
        for target in self.targets:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.1", 0))
            s.connect(target)
            s.settimeout(TIMEOUT)
            self.socks.append(s)
        self.send_srtp = Session(client_policy(self.client_key, suite, Policy.SSRC_ANY_OUTBOUND))
        self.recv_srtp = Session(client_policy(self.answer_key, suite, Policy.SSRC_ANY_INBOUND))
        if keys:
            return
        body = {"sid": sid, "rtp_key": rtp_key, "number": number, "suite": suite,
                "client_key": key_text(self.client_key), "answer_key": key_text(self.answer_key)}
        if opus_type is not None:
            body["opus_type"] = opus_type
        r = service.web.post("/_admin/bridge/legs", json_body=body)
        assert r.status == 200, r.body

    def ping(self, path, send_time=1234, length=52, sid=None, rtp_key=None, flags=1, stream=7):
        record = bytearray(length)
        struct.pack_into("<IIIIII", record, 0, 0, self.sid if sid is None else sid,
                         self.rtp_key if rtp_key is None else rtp_key, flags, stream, send_time)
        self.socks[path].send(bytes(record))

    def recv(self, path):
        return self.socks[path].recv(2048)

    def join(self):
        """Pings both paths and takes both replies: the bridge now knows the leg's addresses."""
        for path in (0, 1):
            self.ping(path)
            assert self.recv(path)[:4] == b"\0\0\0\0"

    def close(self):
        for s in self.socks:
            s.close()


def legs(service):
    r = service.web.get("/_admin/bridge/legs")
    assert r.status == 200
    return {leg["sid"]: leg for leg in r.json()["legs"]}


def rtp(seq, payload, pt=111, ssrc=0x11223344):
    return struct.pack(">BBHII", 0x80, pt, seq, 1000 + seq * 960, ssrc) + payload
