// The script object "VideoCall": the local video of the running conference and
// the choice to receive no video. It binds no controller: every member looks
// the running conference's controller up at the moment of the call, so one
// object serves every meeting. That controller is not built yet, so the object
// answers as it does outside a meeting: "getState" is undefined and the other
// members do nothing.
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

}  // namespace OM
