// The script object "InMeetingBubble": the hint bubbles of the meeting screen.
// It binds no controller: every member looks the running conference's
// bubble controller up at the moment of the call, so one object serves every
// meeting; outside a meeting "getState" is undefined and "action" does
// nothing. The pages read the state again after "meeting-bubble-change".
//
// Threading: UI thread, like every script object. Made and kept by the
// meeting script object.
#pragma once

#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace OM {

class InMeetingBubble : public sciter::om::asset<InMeetingBubble> {
 public:
  uie::Value getState();
  void action(uie::Value bubble, uie::Value action);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~InMeetingBubble() override = default;
};

}  // namespace OM
