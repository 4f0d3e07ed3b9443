// The script object "PostMeetingPopup", handed out by the screen object's
// property "postMeetingPopup": the popup pages after a meeting read the
// session's state and send its answers through it. Without a session every
// method does nothing ("getState" gives undefined).
//
// Threading: UI thread, like every script object.
#pragma once

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Meeting {
struct PostMeetingPopupState;
}

namespace OM {

class PostMeetingPopup : public sciter::om::asset<PostMeetingPopup> {
 public:
  uie::Value getState();
  void copyRecordingURL();
  void sendPositiveFeedback();
  // The feedback form: "thumb", "missing_features" and "additional_comment"
  // as text, the six "issue_..." members as flags.
  void sendNegativeFeedback(uie::Value answer);

  // The state as the pages read it; addresses of images and links that are
  // not http(s) are left out.
  static uie::Value stateValue(const ::Meeting::PostMeetingPopupState& state);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~PostMeetingPopup() override = default;
};

}  // namespace OM
