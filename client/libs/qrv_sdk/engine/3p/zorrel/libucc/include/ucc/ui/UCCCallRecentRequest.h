// The requests for recent calls ("CallRecent") and for one peer's calls
// ("CallHistory"). Their answers become RecentCallsTasks queued to the
// resolver of the answer's channel.
//
// Threads: built and sent on the network worker, answers read there.
// Owned by the protocol client from send() on.
#pragma once

#include <cstdint>

#include "ucc/ui/ACallHistory.h"
#include "ucc/ui/UCPResolveRequest.h"

namespace UCC::UI {

class UCCCallRecentRequest : public UCCRequest {
 public:
  // Recent calls from ts; count 0 asks for every change since ts.
  UCCCallRecentRequest(NetClient& net, ClientImpl& client, uint32_t channel, uint64_t ts, uint32_t count);
  // One peer's calls.
  UCCCallRecentRequest(NetClient& net, ClientImpl& client, uint32_t channel, const CallGroupKey& key, uint64_t ts,
                       uint32_t count);

 protected:
  void onOk(UCP::PKT::BasePacket&) override {}
  void onError(UCP::PKT::BasePacket& packet) override;
  void onFailed(const ProgressStatus&) override {}
  void onOther(UCP::PKT::BasePacket& packet) override;
};

}  // namespace UCC::UI
