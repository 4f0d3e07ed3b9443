// The script object "AudioControl": the meeting audio of the running
// conference: computer audio on and off, mute, soft mute and temporary unmute.
// It binds no controller: every member looks the running conference's
// controller up at the moment of the call, so one object serves every meeting.
// Without a running conference "getState" is undefined,
// "isTemporarilyUnmuteAllowed" false and the other members do nothing.
//
// Threading: UI thread, like every script object. Made and kept by the
// meeting script object.
#pragma once

#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace OM {

class AudioControl : public sciter::om::asset<AudioControl> {
 public:
  uie::Value getState();
  void startAudioCall();
  void stopAudioCall();
  void toggleMute();
  void setSoftMuteMode(uie::Value mode);
  void toggleTemporarilyUnmute();
  bool isTemporarilyUnmuteAllowed();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~AudioControl() override = default;
};

}  // namespace OM
