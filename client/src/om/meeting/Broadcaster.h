// The script object "Broadcaster" (the meeting object's property
// "broadcaster"): the pages' way to the media broadcaster. It keeps nothing:
// every call looks the meeting controller's broadcaster up again, and the
// player calls act on the running session's broadcast feature. Without a
// broadcaster the methods do nothing and the properties give their empty
// answers.
//
// Files are named by the tokens of this run's file dialogs: "uploadFile"
// and "cancelUpload" take a token, never a path, so a page cannot upload a
// file the user did not pick.
//
// Threading: UI thread, like every script object.
#pragma once

#include <cstdint>
#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace OM {

class Broadcaster : public sciter::om::asset<Broadcaster> {
 public:
  uie::Value getState();
  void resetUploadingError();
  void closeNotification(uie::Value id);
  void cancelUpload(uie::Value token);
  void loadResources(uie::Value options);
  uie::Value resourceByID(uie::Value id);
  void uploadFile(uie::Value options);
  void deleteFile(uie::Value options);
  void updateFile(uie::Value options);
  void start(uie::Value resource);
  void stop();
  void seek(uie::Value options);
  void play();
  void pause();
  void buyMoreStorageSpace();

  uie::Value files();
  uie::Value recordings();
  bool isUploading();
  uie::Value broadcastingResource();
  int32_t broadcastingProgress();
  int32_t broadcastingDuration();
  std::string broadcastingState();
  uie::Value broadcasterStorageDescription();
  uie::Value notifications();

  // The player state's text; "error" for a number outside the table.
  static const char* stateText(int32_t state);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Broadcaster() override = default;
};

}  // namespace OM
