"""The media bridge's side of the audio mix bench: the local service's own bridge, in this process, mixing one
conference room of N legs that all speak (each its own tone, so every leg's mix differs).

Each tick every leg's next 20 ms Opus packet, protected with its key, is handed to the bridge as a datagram
from the leg's address (unprotection, the jitter queue), then the bridge mixes the room once (decoding,
summing, encoding, protection). What the bridge sends is counted and dropped instead of reaching a socket.
The packets are made beforehand; only the bridge's work is timed, as processor time of this process.

Usage: python3 AudioMixBridgeLoad.py LOCALSERVICE_DIR LEGS TICKS ; prints "cpu_us_per_tick X sent N".
"""

import array
import math
import os
import struct
import sys
import time


def main(argv):
    sys.path.insert(0, argv[1])
    from lsvc import mediabridge, opus, srtp
    from lsvc.mediabridge import RTP, MediaBridge, make_policy

    legs, ticks = int(argv[2]), int(argv[3])
    bridge = MediaBridge()

    class Counted:
        sent = 0

        def sendto(self, data, addr):
            Counted.sent += 1

    packets = []
    for n in range(legs):
        sid = 1000 + n
        client_key = os.urandom(mediabridge.KEY_SIZE)
        bridge.add_leg(sid, sid, "bench", client_key, os.urandom(mediabridge.KEY_SIZE), mediabridge.SUITE_80)
        bridge.set_opus_type(sid, sid, 111)
        leg = bridge.legs[(sid, sid)]
        address = ("127.0.0.1", 20000 + n)
        leg.paths[RTP].address = address
        bridge.by_address[RTP][address] = leg
        sender = srtp.Session(make_policy(client_key, mediabridge.SUITE_80, srtp.Policy.SSRC_ANY_OUTBOUND))
        encoder = opus.Encoder()
        hz = 300 + 37 * n
        own = []
        for t in range(ticks):
            pcm = array.array("h", [int(6000 * math.sin(2 * math.pi * hz * (t * opus.FRAME + i) / opus.RATE))
                                    for i in range(opus.FRAME)]).tobytes()
            header = struct.pack(">BBHII", 0x80, 111, t & 0xFFFF, t * opus.FRAME, 0x50000000 + n)
            own.append(sender.protect(header + encoder.encode(pcm)))
        packets.append((address, own))
    assert len(bridge.mixes) == 1, "the bench's room is not mixed"
    # Set only now: the bench drives the mix's ticks itself, so the bridge's clock never starts.
    bridge.transports = [Counted(), Counted()]

    start = time.process_time()
    for t in range(ticks):
        for address, own in packets:
            bridge.datagram(own[t], address, RTP)
        bridge.mix_all(t)
    spent = time.process_time() - start
    print(f"cpu_us_per_tick {spent / ticks * 1e6:.1f} sent {Counted.sent}", flush=True)


if __name__ == "__main__":
    main(sys.argv)
