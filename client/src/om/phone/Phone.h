// The script object "Phone" that ScriptOM hands out: the softphone's state
// and actions for the phone windows. Stateless: it looks the softphone
// controller up at each call and converts its answers afresh.
//
// Threading: UI thread, like every script object.
#pragma once

#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Phone {
struct PhoneState;
}

namespace OM {

class Phone : public sciter::om::asset<Phone> {
 public:
  // The whole controller state as the pages read it on "phone-change";
  // undefined without a controller.
  uie::Value getState();
  bool startCall(std::string number);
  bool dropCall();
  void playDialPadKeySound(std::string key);
  void copyPhoneNumber(std::string text);
  void upgradePhone();
  void setPostCallPopupState(bool enabled);
  void sendValidationEmail(int32_t startCountdown);
  bool isPhoneVerified();
  // The dial pad's text as the windows show a number.
  std::string formatNumber(std::string text);
  // A new object on every read while the controller has such a call.
  uie::Value incomingCall();
  uie::Value currentCall();
  // The phone screen's lists, counters and panel; a new object on every read.
  uie::Value screen();

  const uie::Passport* asset_get_passport() const override;

  // The state map of a state record, keys in the pages' order.
  static uie::Value stateMap(const ::Phone::PhoneState& state);

 protected:
  ~Phone() override = default;
};

}  // namespace OM
