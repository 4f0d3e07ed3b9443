// The engine under both data-protocol links (to the server and between
// peers): builds the packet object for each received header, verifies and
// applies every packet with one error path, keeps an idle link alive, answers
// Pings and keeps round-trip statistics.
//
// Threads: everything runs on the loop of the stream the protocol is attached
// to. The stream owns the protocol.
#pragma once

#include <cstdint>

#include "common/LPProtocol.h"

namespace DP {

namespace Packets {
class BasePacket;
}

class BaseProtocol : public Protocols::LPProtocol {
 public:
  // The idle time-out of a link: no data received for this long fails it,
  // checked in this many ticks.
  static constexpr uint32_t kIOTimeOutSec = 20;
  static constexpr uint32_t kIOTicks = 4;
  static constexpr uint32_t kRttRing = 10;

  // name: used in log lines and protocol errors; a literal.
  explicit BaseProtocol(const char* name = "DP::BaseProtocol");
  ~BaseProtocol() override;

  // Starts reading headers and arms the stream's idle time-out.
  void onConnected(ASIO::IOStream* stream) override;
  // Sends a KeepAlive when nothing has been written for the last 2 ticks.
  bool onIOTick(uint32_t readTicksLeft, uint32_t writeTicksLeft) override;
  // The packet newPacket makes for the header; null after a protocol error.
  Protocols::LPPacket* createPacket(const uint8_t* header) override;
  // Verifies and applies a complete packet; any error fails the connection.
  bool onPacket(Protocols::LPPacket* packet) override;

  // Takes a round-trip sample in milliseconds; true for the first one.
  virtual bool onRoundTrip(uint32_t sample);
  // The object that receives a packet of this type and length, or null for
  // a type this link does not know.
  virtual Packets::BasePacket* newPacket(uint32_t type, uint32_t length);
  // Acts on a verified packet; throws for a type it cannot apply.
  virtual void applyPacket(Packets::BasePacket* packet);

  // Takes the packet over: the stream sends it, or it is released when there
  // is no stream.
  void send(Packets::BasePacket* packet);
  void sendKeepAlive();
  // The stream closes the connection once the Bye is written.
  void sendBye();
  // Only while no Ping waits for its Pong.
  void sendPing();

  // Shortens the idle time-out (tests); the product keeps 20 s in 4 ticks.
  // Applies to the next onConnected.
  void setIOTimeOut(uint32_t seconds, uint32_t ticks) {
    m_ioTimeOutSec = seconds;
    m_ioTicks = ticks;
  }

  const char* name() const { return m_name; }
  uint32_t peerVersion() const { return m_peerVersion; }
  uint32_t rttMin() const { return m_rttMin; }
  uint32_t rttMax() const { return m_rttMax; }
  uint32_t rttLast() const { return m_rttLast; }
  uint32_t rttAvg() const { return m_rttAvg; }
  uint32_t rttFirstAvg() const { return m_rttFirstAvg; }
  uint32_t rttSamples() const { return m_rttSamples; }
  int32_t pendingPings() const { return m_pendingPings; }

 protected:
  const char* m_name;
  uint32_t m_peerVersion = 0;
  int32_t m_pendingPings = 1;

 private:
  uint32_t m_rttMin = 0;
  uint32_t m_rttMax = 0;
  uint32_t m_rttLast = 0;
  uint32_t m_rttAvg = 0;
  uint32_t m_rttFirstAvg = 0;
  uint32_t m_rttSamples = 0;
  uint64_t m_rttSum = 0;
  uint32_t m_rttRing[kRttRing] = {};
  uint32_t m_ioTimeOutSec = kIOTimeOutSec;
  uint32_t m_ioTicks = kIOTicks;
};

}  // namespace DP
