"""The yardstick of the video bridge bench: a bare pylibsrtp relay on loopback.

Every datagram that reaches its port is unprotected with the presenter's key and protected again, unchanged,
for each viewer with that viewer's key, then sent to the viewer: the SRTP work the bridge cannot avoid, with
nothing of its own around it. The libsrtp setup is the client's (80-bit tags, replay window 32,767).

Usage: python3 VideoBridgeBareRelay.py IN_KEY_HEX KEY_HEX@PORT ... ; prints "port N" once it listens and runs
until it is terminated.
"""

import signal
import socket
import sys

from pylibsrtp import Policy, Session


def policy(key, ssrc_type):
    p = Policy(key=key, ssrc_type=ssrc_type, srtp_profile=Policy.SRTP_PROFILE_AES128_CM_SHA1_80)
    p.window_size = 32767
    p.allow_repeat_tx = True
    return p


def main(argv):
    inbound = Session(policy(bytes.fromhex(argv[1]), Policy.SSRC_ANY_INBOUND))
    viewers = []
    for spec in argv[2:]:
        key, _, port = spec.partition("@")
        viewers.append((Session(policy(bytes.fromhex(key), Policy.SSRC_ANY_OUTBOUND)), ("127.0.0.1", int(port))))
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print(f"port {sock.getsockname()[1]}", flush=True)
    while True:
        data = sock.recv(2048)
        try:
            plain = inbound.unprotect(data)
        except Exception:
            continue
        for session, address in viewers:
            sock.sendto(session.protect(plain), address)


if __name__ == "__main__":
    main(sys.argv)
