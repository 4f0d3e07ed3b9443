// Receiver of a media transport's events and packets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gn {
namespace MTE {

class RTPAgent {
 public:
  virtual ~RTPAgent() = default;
  virtual void onTransportReady() = 0;
  virtual void onTransportClosed() = 0;
  virtual void onP2PStateChanged(int32_t state) = 0;
  virtual void onTransportEvent(int32_t event, int32_t value) = 0;
  virtual void onRTPPacket(const uint8_t* data, size_t size) = 0;
  virtual void onRTCPPacket(const uint8_t* data, size_t size) = 0;
};

}  // namespace MTE
}  // namespace gn
