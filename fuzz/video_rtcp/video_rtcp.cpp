// The video channel's RTCP input and the VP8 key-frame probe: byte 0 picks
// the reader (bit 0: the probe, else a compound RTCP packet; bit 1: peer to
// peer); the rest is the packet or the RTP payload as it came off the wire.
#include <cstddef>
#include <cstdint>

#include "voip/mte/SendTransport.h"
#include "voip/vie/RtcpObserver.h"
#include "voip/vie/VoIPException.h"

namespace fuzz_video_rtcp {

class NullTransport : public gn::MTE::SendTransport {
 public:
  bool SendRtp(const uint8_t*, size_t, const gn::MTE::PacketOptions&) override { return true; }
  bool SendRtcp(const uint8_t*, size_t) override { return true; }
};

class Observer : public gn::ViE::RtcpObserver {
 public:
  void onPictureLoss(uint32_t ssrc) override { sink ^= ssrc; }
  void onLayersFlowChanged(uint32_t mask) override { sink ^= mask; }
  void onStreamsMaskChanged(uint32_t mask) override { sink ^= mask; }
  uint32_t sink = 0;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  if (mode & 1) {
    try {
      (void)gn::ViE::Vp8PayloadInfo::parse(data, size);
    } catch (const gn::VoIPException&) {
    }
    return 0;
  }
  NullTransport transport;
  Observer observer;
  observer.setSsrc(0x03000001, 0x0100);
  observer.setTransport(&transport, (mode & 2) != 0);
  observer.onRtcp(data, size);
  return 0;
}

}  // namespace fuzz_video_rtcp
