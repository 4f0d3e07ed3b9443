// The script object "ScreenSharing": presenting, pausing, the sharing policy
// and the preview of the running conference, and the share-item selection
// object. It binds no controller: every member looks the running
// conference's controller up at the moment of the call, so one object
// serves every meeting; outside a meeting "getState" is undefined and the
// other members do nothing.
//
// Threading: UI thread, like every script object. Made and kept by the
// meeting script object.
#pragma once

#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace OM {

class Si2s;
class SoundSharing;
class Director;

class ScreenSharing : public sciter::om::asset<ScreenSharing> {
 public:
  ScreenSharing();

  uie::Value getState();
  void showSi2s();
  void stopPresenting();
  void pausePresenting();
  void resumePresenting();
  void stopRemotePresenting();
  void setSSPolicy(std::string policy);
  void enablePreview(bool enable);

  // The share selection, made on the first read and kept.
  uie::Value si2s();
  // The whiteboard and window sharing objects are not built: they read as
  // undefined.
  uie::Value whiteboard() { return uie::Value(); }
  uie::Value soundSharing();
  uie::Value shareWindows() { return uie::Value(); }
  uie::Value director();

  // The script name of a sharing mode.
  static std::string modeName(int32_t mode);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~ScreenSharing() override;

 private:
  uie::AssetHolder<Si2s> si2s_;
  uie::AssetHolder<SoundSharing> soundSharing_;
  uie::AssetHolder<Director> director_;
};

}  // namespace OM
