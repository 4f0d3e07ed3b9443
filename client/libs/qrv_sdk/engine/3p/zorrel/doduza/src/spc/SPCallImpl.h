// The phone service's call implementation: turns each action of a call into
// one call command posted to the network client, and applies the CALL
// records the service sends for the call. UI thread.
#pragma once

#include "libws2sip/spp/Misc.h"
#include "spc/ACallImpl.h"

namespace SPC {

class SPCallImpl : public ACallImpl {
 public:
  static const char kKind[];

  explicit SPCallImpl(const SPP::CallInfo& info);

  void answer(NetClient* netClient, bool ttd, const std::string& destination) override;
  void transfer(NetClient* netClient, const std::string& number) override;
  void transferToCall(NetClient* netClient, uint64_t otherId) override;
  void acceptTo(NetClient* netClient, const std::string& destination) override;
  void setMaster(NetClient* netClient, bool master) override;
  void connect(NetClient* netClient) override;
  void detach(NetClient* netClient, bool session) override;
  void drop(NetClient* netClient) override;

  // Applies a CALL record; true when anything changed. Empty texts and a
  // status of 0 never erase what the call has.
  bool update(const SPP::CallInfo& info);

  static bool isSPCallImpl(const ACallImpl* impl);
};

}  // namespace SPC
