// One way of carrying a media stream (UDP to the bridge, a gateway, a LAN or
// STUN path to a peer). Its type is also its rank: a larger type is
// preferred.
//
// Threads: selection, start, stop, ticks and status changes run on the owning
// transport's event loop; the send operations also run on WebRTC's threads,
// and each concrete channel guards what its send path reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/RefObj.h"

namespace gn::MTE {

class ARTPChannel : public RefObj {
 public:
  enum Status : int32_t { DOWN = 0, PENDING = 1, ESTABLISHED = 2 };
  enum Type : uint32_t {
    UDP = 80000,
    DIRECT_GW = 40000,
    PROXY_GW = 20000,
    LAN = 80000,
    STUN = 60000,
  };

  explicit ARTPChannel(uint32_t type, const char* name = "ARTP") : m_type(type), m_name(name) {}

  // This established channel beats best (null, not established, or of a
  // smaller type); a tie keeps the earlier channel.
  virtual bool isBetterThan(const ARTPChannel* best) const;
  // Keeps running while no channel is established, as the best one, or while
  // ranked above the established best (it goes on probing).
  virtual bool shouldRun(const ARTPChannel* best) const;
  virtual void start(int32_t startIndex) {
    (void)startIndex;
    m_started = true;
  }
  virtual void stop() { m_started = m_active = false; }
  virtual void onTimer() {}
  virtual void close() { m_started = m_active = false; }
  virtual void activate() { m_active = true; }
  virtual void deactivate() { m_active = false; }
  // True when the packet was handed to the network.
  virtual bool sendRTP(const uint8_t* data, size_t length) = 0;
  virtual bool sendRTCP(const uint8_t* data, size_t length) = 0;
  virtual bool sendRTPPing(const uint8_t* data, size_t length) = 0;
  virtual bool sendRTCPPing(const uint8_t* data, size_t length) = 0;

  uint32_t type() const { return m_type; }
  bool started() const { return m_started; }
  bool active() const { return m_active; }
  int32_t status() const { return m_status; }
  bool established() const { return m_status == ESTABLISHED; }
  const char* name() const { return m_name; }

 protected:
  const uint32_t m_type;
  bool m_started = false;
  bool m_active = false;
  int32_t m_status = DOWN;
  const char* m_name;
};

}  // namespace gn::MTE
