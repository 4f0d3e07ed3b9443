// The send interface that the media engines' streams call for every outgoing
// packet. The voice and video channels bridge it to their engine's own
// transport interface; nothing here includes an engine header.
//
// Threads: called from the engines' threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gn::MTE {

// What the engine tells with an RTP packet; the transports do not read it.
struct PacketOptions {
  int64_t packetId = -1;
  bool includedInFeedback = false;
  bool includedInAllocation = false;
};

class SendTransport {
 public:
  virtual bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions& options) = 0;
  virtual bool SendRtcp(const uint8_t* packet, size_t length) = 0;
  virtual ~SendTransport() = default;
};

}  // namespace gn::MTE
