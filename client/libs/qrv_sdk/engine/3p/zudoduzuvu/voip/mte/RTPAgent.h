// Receiver of a media transport's packets and events: the media engine that
// owns the transport.
//
// Threads: every call comes from the transport's event loop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gn {
namespace MTE {

class RTPAgent {
 public:
  virtual ~RTPAgent() = default;
  virtual void onP2PStarted() {}
  virtual void onP2PStopped() {}
  // The transport of the type (1 bridge, 2 peer to peer) was selected for
  // sending, or deselected.
  virtual void onTransportSelected(int32_t transportType, bool selected) {
    (void)transportType, (void)selected;
  }
  // Channel types; 0 stands for none.
  virtual void onActiveChannelChanged(uint32_t previousType, uint32_t newType) {
    (void)previousType, (void)newType;
  }
  // Incoming packets, already decrypted.
  virtual void onRTP(const uint8_t* data, size_t length) = 0;
  virtual void onRTCP(const uint8_t* data, size_t length) = 0;
};

}  // namespace MTE
}  // namespace gn
