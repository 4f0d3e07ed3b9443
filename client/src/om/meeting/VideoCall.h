// The script object "VideoCall": the local video of the running conference
// and the "Disable All Video" mode. It binds no controller: every member
// looks the running conference's video call controller up at the moment of
// the call, so one object serves every meeting and does nothing between
// meetings ("getState" is then undefined).
//
// Threading: UI thread, like every script object. Made and kept by the
// meeting script object.
#pragma once

#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace OM {

class VideoCall : public sciter::om::asset<VideoCall> {
 public:
  uie::Value getState();
  void toggleCall();
  void disableInMeetingVideo(uie::Value disable);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~VideoCall() override = default;
};

// The script texts of the disabled reasons: "no-device" for 1 to
// "by-service" for 5, "none" for any other value.
const char* disabledReasonWord(int32_t reason);

}  // namespace OM
