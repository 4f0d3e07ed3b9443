// The chat's call events as the team-chat controller forwards them to the
// running chat call, and the mark the call's entry and leave go by.
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ucc/ConfInvite.h"
#include "ucc/ui/AChat.h"

namespace Meeting {

// Whether the call of a call event was placed by this client's own user.
inline bool isOwnCall(const UCC::UI::ACallInfo* call) { return call && call->invite().own; }

class IChatCall {
 public:
  virtual ~IChatCall() = default;
  virtual UCC::UI::AChat* chat() const = 0;
  virtual void onCallFailed(UCC::UI::ACallInfo* call, int32_t code, const std::string& text) = 0;
  virtual void onCallBusy(UCC::UI::ACallInfo* call, UCC::UI::AChat* chat) = 0;
  virtual void onCallStarted(UCC::UI::ACallInfo* call, UCC::UI::AChat* chat) = 0;
  virtual void onCallRestart(UCC::UI::ACallInfo* call, UCC::UI::AChat* chat) = 0;
  virtual void onCallUpdated(UCC::UI::ACallInfo* call, UCC::UI::AChat* chat) = 0;
  virtual void onCallFinished(UCC::UI::ACallInfo* call, UCC::UI::AChat* chat) = 0;
  virtual void onCallTransferred(UCC::UI::ACallInfo* call, UCC::UI::AChat* chat) = 0;
};

}  // namespace Meeting
