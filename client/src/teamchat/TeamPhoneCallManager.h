// The team-chat client's phone-call manager: the chat account's phone calls
// and phone meetings as the network side and the chat calls report them,
// run on the client root's loop (the UI thread). Its posts go through the
// network client, which drops them once the client root has gone.
//
// Thread: the UI thread; post from any.
#pragma once

#include <functional>

#include "ucc/ui/APhoneCallManager.h"

namespace Team {

class TeamPhoneCallManager : public UCC::UI::APhoneCallManager {
 public:
  explicit TeamPhoneCallManager(UCC::UI::NetClient* net) : UCC::UI::APhoneCallManager(net) {}

  void post(std::function<void()> fn) override;

 protected:
  ~TeamPhoneCallManager() override = default;
};

}  // namespace Team
