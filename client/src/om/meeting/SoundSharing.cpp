/*
 * Turns the sound-sharing controller's five state flags into a script map read afresh at each
 * call, so a script must call again to see a change.
 */
#include "om/meeting/SoundSharing.h"

#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/SoundSharingController.h"
#include "ui/engine/Binding.h"

namespace OM {

uie::Value SoundSharing::getState() {
  auto sharing = ::Meeting::currentScreenSharingController();
  // Either controller may be missing, and both cases end in the same undefined answer.
  auto sound = sharing ? sharing->soundSharingController() : nullptr;
  if (!sound) return uie::Value();
  const auto& s = sound->state;
  uie::Value v = uie::Value::map();
  v.set("supported", uie::Value(s.supported));
  v.set("installationInProgress", uie::Value(s.installationInProgress));
  v.set("canBeStarted", uie::Value(s.canBeStarted));
  v.set("started", uie::Value(s.started));
  v.set("paused", uie::Value(s.paused));
  return v;
}

const uie::Passport* SoundSharing::asset_get_passport() const {
  // Built on the first call and kept, so the returned address stays good.
  static const uie::Passport p =
      uie::PassportBuilder<SoundSharing>("SoundSharing").method<&SoundSharing::getState>("getState").build();
  return &p;
}

}  // namespace OM
