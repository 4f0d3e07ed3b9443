// Tells a listening process about a few VoIP events: one record per event,
// sent as one datagram to the sequenced-packet socket "zazevov.events" in
// $XDG_RUNTIME_DIR. Nothing here creates or reads the socket; with no
// listener the event is dropped silently.
//
// Record (little-endian): marker 1, the event code's low byte, the payload
// length as u16, the payload.
//
// Threads: any; no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gn {

class EventsBroadcaster {
 public:
  static constexpr int32_t kCaptureState = 1;

  // Never throws; a failed send is logged (FLT). The length field keeps the
  // low 16 bits of `size`, and that many bytes are sent.
  static void sendEvent(int32_t code, const uint8_t* data, size_t size);
  static void send(int32_t code, const uint8_t* data, size_t size) { sendEvent(code, data, size); }
  // 1: a capture module has been started, 0: stopped.
  static void sendCaptureState(uint8_t state) { sendEvent(kCaptureState, &state, 1); }
  // The socket's path; empty without $XDG_RUNTIME_DIR.
  static std::string socketPath();
};

}  // namespace gn
