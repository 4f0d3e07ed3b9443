// The media transport's registrations for the debug console: the open
// streams, the started peer-to-peer transports and the open dual transports.
// The console commands that list and drive them come with the console.
//
// Threads: the transports' loops and the console's thread; one lock guards
// the three sets. Objects are always removed before they go away.
#pragma once

#include <mutex>
#include <set>

namespace gn::MTE {

class RTPStats;
class DualRTPTransport;
namespace P2P {
class DirectRTPTransport;
}

class MTEDebugPlugin {
 public:
  // The process-wide registry; made on first use, lives to the process end.
  static MTEDebugPlugin& instance();

  void addStream(RTPStats* stats);
  void removeStream(RTPStats* stats);
  void addP2PTransport(P2P::DirectRTPTransport* transport);
  void removeP2PTransport(P2P::DirectRTPTransport* transport);
  void addDualTransport(DualRTPTransport* transport);
  void removeDualTransport(DualRTPTransport* transport);

  bool hasStream(RTPStats* stats) const;
  bool hasDualTransport(DualRTPTransport* transport) const;
  bool hasP2PTransport(P2P::DirectRTPTransport* transport) const;

 private:
  mutable std::mutex m_lock;
  std::set<RTPStats*> m_streams;
  std::set<P2P::DirectRTPTransport*> m_p2pTransports;
  std::set<DualRTPTransport*> m_dualTransports;
};

}  // namespace gn::MTE
