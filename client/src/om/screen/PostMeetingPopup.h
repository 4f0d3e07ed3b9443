// The script object "PostMeetingPopup", handed out by the screen object's
// property "postMeetingPopup"; neutral until its members are built:
// "getState" gives undefined.
//
// Threading: UI thread, like every script object.
#pragma once

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace OM {

class PostMeetingPopup : public sciter::om::asset<PostMeetingPopup> {
 public:
  uie::Value getState() { return uie::Value(); }

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~PostMeetingPopup() override = default;
};

}  // namespace OM
