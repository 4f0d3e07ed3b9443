// The direct path to the peer's address on the local network (type 80000,
// "LAN"): bound at its first start when the signalling connection's local
// IPv4 address is known, its candidate follows that address on every tick,
// and it takes only the peer's LAN candidates. ZV_P2P_LOCAL_IP replaces the
// announced address.
//
// Threads: the transport's event loop.
#pragma once

#include "voip/mte/p2p/DirectRTPChannel.h"

namespace gn::MTE::P2P {

class LANRTPChannel : public DirectRTPChannel {
 public:
  explicit LANRTPChannel(DirectRTPTransport* transport);

  void start(int32_t startIndex) override;
  void onTimer() override;
  bool offerRemoteCandidate(ICECandidate* candidate, ICECandidate* replaced) override;

  void updateLocalCandidate();
};

}  // namespace gn::MTE::P2P
