// The audio engine of an echo-test call: no microphone or speaker, a fixed
// 172-byte RTP packet (PCMU, 20 ms) every 20 ms, and a count of the packets
// that come back with their payload unchanged. The ratio of echoed to sent
// goes to the session; once 100 or more have come back and more than half of
// those sent, the call is ended and sending stops.
//
// Threads: start, close and onTick run on the VoIP service's loop;
// onRTPPacket comes from the transport's receive path. The counters are
// atomics because both sides touch them; the header and the packet are only
// written on the loop (the receive path reads the payload, which never
// changes after construction).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "voip/mte/RTPHeader.h"
#include "voip/src/MediaEngine.h"

namespace gn {

class MediaEchoEngine : public MediaEngine {
 public:
  static constexpr size_t kHeaderSize = 12;
  static constexpr size_t kPayloadSize = 160;  // 20 ms of PCMU at 8 kHz
  static constexpr size_t kPacketSize = kHeaderSize + kPayloadSize;
  static constexpr uint32_t kIntervalMs = 20;
  // Echoes needed before the ratio is judged.
  static constexpr uint32_t kEnoughEchoes = 100;

  MediaEchoEngine();
  ~MediaEchoEngine() override;

  void onRTPPacket(const uint8_t* data, size_t size) override;
  void start(const Endpoint& endpoint) override;
  void close() override;
  void onTick() override;

  uint32_t sent() const { return m_sent.load(); }
  uint32_t echoed() const { return m_echoed.load(); }
  bool hasPassed() const { return m_passed.load(); }
  // The packet last sent (header of the last tick, the fixed payload).
  const std::array<uint8_t, kPacketSize>& packet() const { return m_packet; }

 private:
  // Ends the call once: the echo test has passed.
  void passed();

  MTE::RTPHeader m_header;
  std::array<uint8_t, kPacketSize> m_packet{};
  std::atomic<uint32_t> m_sent{0};
  std::atomic<uint32_t> m_echoed{0};
  // Set once the call has been ended; no packet is sent after it.
  std::atomic<bool> m_passed{false};
};

}  // namespace gn
