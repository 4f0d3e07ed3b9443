// The receive side's playout delay, chosen from the jitter measured on the
// link. The media engine's receiver holds each frame for its jitter
// estimate, made for the open internet; the estimate takes in how unevenly
// the sender's frames leave it (a busy encoder) as well as the network, so
// even a link without jitter of its own gets a buffer of ten milliseconds
// and more. The link's own jitter is measured apart: each packet carries
// the time it left the sender (the abs-send-time header extension), and the
// variation of its transit time is the link's. A stream whose link jitter
// stays low is shown as soon as each frame is complete; once it rises the
// engine's adaptive buffer takes over again. The engine takes a frame's
// playout delay range from an RTP header extension only, which the sender
// does not send: the receive side adds it to each packet it hands on.
//
// Threading: PlayoutDelayChooser on one thread (the call's, with the
// stream's statistics); LinkJitter from any (it has its own lock); the
// functions anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace gn {
namespace ViE {

// The ids of the one-byte header extensions: the send time that send
// streams write, and the playout delay under which receive streams take it
// (the sender sends none).
inline constexpr int kAbsSendTimeExtensionId = 3;
inline constexpr int kPlayoutDelayExtensionId = 5;

// The link's own jitter, RFC 3550's estimate over the packets' transit
// times from their send time to their arrival.
class LinkJitter {
 public:
  // A received packet at arrivalUs (any monotonic clock); one without a
  // send time is left out.
  void onPacket(const uint8_t* packet, size_t size, int64_t arrivalUs);
  // In ms; negative while no packet carried a send time.
  double ms() const;

 private:
  mutable std::mutex m_lock;
  bool m_started = false;
  uint32_t m_lastSend = 0;
  int64_t m_lastArrivalUs = 0;
  double m_jitterUs = 0;
};

// The send time in a packet's one-byte header extension (24 bits, units of
// 2^-18 s), or -1 when it carries none.
int64_t absSendTime(const uint8_t* packet, size_t size);
// Where a packet's payload starts, past its contributing sources and header
// extension; 0 when the lengths do not add up.
size_t rtpPayloadOffset(const uint8_t* packet, size_t size);

// A frame's playout delay range in ms (multiples of 10 travel exactly);
// -1 for the engine's own.
struct PlayoutDelayLimits {
  int minMs = -1;
  int maxMs = -1;
  bool engineOwn() const { return minMs < 0 && maxMs < 0; }
  bool operator==(const PlayoutDelayLimits&) const = default;
};

class PlayoutDelayChooser {
 public:
  // Below this the link is taken as one without jitter ...
  static constexpr double kLowJitterMs = 4;
  // ... and above this as one that needs the adaptive buffer again.
  static constexpr double kHighJitterMs = 8;
  // What the adaptive buffer may grow to: the engine's own default.
  static constexpr int kAdaptiveMaxMs = 10000;

  // The stream's interarrival jitter in ms, as its statistics give it;
  // answers the limits for the packets that follow.
  PlayoutDelayLimits update(double jitterMs);
  // The engine's own until the first update; then {0, 0} (each frame
  // decoded and shown once complete) or {0, kAdaptiveMaxMs} (the engine's
  // adaptive buffer, stated, since the engine keeps the last range a frame
  // carried).
  PlayoutDelayLimits limits() const { return m_limits; }

 private:
  PlayoutDelayLimits m_limits;
};

// Copies an RTP packet into `out` with a playout delay element added under
// kPlayoutDelayExtensionId: to the packet's one-byte header extension block,
// or in a new one. Answers the new size; 0 (nothing written) for a packet too
// short for its header, one whose extension is in the two-byte form or
// already holds that id, engine-own limits, or too little room in `out`
// (the packet grows by at most 8 bytes).
size_t addPlayoutDelay(const uint8_t* packet, size_t size, PlayoutDelayLimits limits, uint8_t* out, size_t capacity);

}  // namespace ViE
}  // namespace gn
