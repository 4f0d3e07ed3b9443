// The script object "ScreenSharing": presenting, pausing, the sharing policy
// and the preview of the running conference. It binds no controller: every
// member looks the running conference's controller up at the moment of the
// call, so one object serves every meeting. That controller is not built yet,
// so the object answers as it does outside a meeting: "getState" is undefined
// and the other members do nothing.
//
// Threading: UI thread, like every script object. Made and kept by the
// meeting script object.
#pragma once

#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace OM {

class ScreenSharing : public sciter::om::asset<ScreenSharing> {
 public:
  uie::Value getState();
  void showSi2s();
  void stopPresenting();
  void pausePresenting();
  void resumePresenting();
  void stopRemotePresenting();
  void setSSPolicy(std::string policy);
  void enablePreview(bool enable);

  // The sharing sub-objects (share selection, whiteboard, sound sharing,
  // window sharing, remote control) are not built: they read as undefined.
  uie::Value si2s() { return uie::Value(); }
  uie::Value whiteboard() { return uie::Value(); }
  uie::Value soundSharing() { return uie::Value(); }
  uie::Value shareWindows() { return uie::Value(); }
  uie::Value director() { return uie::Value(); }

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~ScreenSharing() override = default;
};

}  // namespace OM
