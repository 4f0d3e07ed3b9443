// QoS marking of the audio sockets to the media bridge: DSCP 46 (expedited
// forwarding) set on the socket itself. One process-wide instance, made and
// destroyed by the static-object manager; without it sockets stay unmarked.
//
// Threads: addSocket and removeSocket run on the transports' loops; the
// instance has no state they change but the flow counter, which is atomic.
#pragma once

#include <atomic>
#include <cstdint>

namespace gn::MTE {

class WinTOS {
 public:
  static constexpr int kDscpVoice = 46;

  WinTOS();
  ~WinTOS();

  // Marks the socket; its flow id, or 0 (logged) when the socket could not
  // be marked, which leaves it working unmarked.
  uint32_t addSocket(int socket);
  void removeSocket(uint32_t flowId);

  // The process-wide instance, or null.
  static WinTOS* instance();

 private:
  std::atomic<uint32_t> m_nextFlow{0};
};

// For tests: the instance the static-object manager keeps.
extern WinTOS* g_winTOS;

}  // namespace gn::MTE
