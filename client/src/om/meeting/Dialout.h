// The script object "Dialout": the meeting's dial-out form. The pages check
// a number with "isValidNumber", start a call with "dialout" (an invitation,
// or a call to the user's own phone) and follow it through "getState" after
// each "dialout-change". A controller adaptor over the dial-out controller
// the meeting controller held when the object was made.
//
// Threading: UI thread, like every script object. Made by the meeting
// script object on the first read of "dialout" and dropped at the meeting's
// end.
#pragma once

#include <string>

#include "om/ControllerAdaptor.h"
#include "ui/engine/Value.h"

namespace Meeting {
class DialoutController;
}

namespace OM {

class Dialout : public ControllerAdaptor<Dialout, ::Meeting::DialoutController> {
 public:
  using ControllerAdaptor::ControllerAdaptor;

  // {"error", "progress", "dialout_progress"}; undefined without a controller.
  uie::Value getState();
  bool dialout(bool invite, std::string number);
  bool isValidNumber(std::string number);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Dialout() override = default;
};

}  // namespace OM
