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

class ShareWindows;
class Si2s;
class SoundSharing;
class Director;
class Whiteboard;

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
  // The whiteboard, the windows over a shared monitor, the sound sharing and
  // the remote control, each made on the first read and kept.
  uie::Value whiteboard();
  uie::Value shareWindows();
  uie::Value soundSharing();
  uie::Value director();

  // The script name of a sharing mode.
  static std::string modeName(int32_t mode);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~ScreenSharing() override;

 private:
  uie::AssetHolder<Si2s> si2s_;
  uie::AssetHolder<Whiteboard> whiteboard_;
  uie::AssetHolder<ShareWindows> shareWindows_;
  uie::AssetHolder<SoundSharing> soundSharing_;
  uie::AssetHolder<Director> director_;
};

}  // namespace OM
