// The softphone controller's state record: what the phone screens read after
// every "phone-change".
#pragma once

#include <optional>
#include <string>

namespace Phone {

struct PhoneState {
  struct LastCall {
    std::string primaryName;
    std::string secondaryName;
    std::string duration;
    std::string number;
    bool blocked = false;
    // Why it ended when not by either party: "lost" (the phone service lost
    // the call with its connection); empty otherwise.
    std::string reason;
  };
  struct Verification {
    bool initiated = false;
    bool disabled = false;
    int timeout = 0;  // seconds left before the e-mail may be sent again
  };

  bool phoneEnabled = false;
  bool ready = false;
  bool connecting = false;
  // The phone service was reached and is away now, the client reconnecting
  // to it: the phone is unavailable until it is back.
  bool lost = false;
  // 0 before any account data and after a disabled number, 1 no softphone,
  // 2 another plan, 3 "domestic" or "international".
  int level = 0;
  std::string number;  // the own number as displayed; empty while disabled
  std::string peerNumber;
  std::string peerName;
  std::string rate;
  bool canStartCall = false;
  bool audioEnabled = false;
  bool smsEnabled = false;
  bool contactsEnabled = false;
  bool freePlusEnabled = false;
  bool progress = false;  // a call start or an accept is in progress
  bool incomingCall = false;
  bool currentCall = false;
  bool outgoingCall = false;
  std::optional<LastCall> lastCall;
  Verification verification;
  bool postCallDialogEnabled = false;
};

}  // namespace Phone
