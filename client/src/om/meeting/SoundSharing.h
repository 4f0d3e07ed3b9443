// The script object "SoundSharing": the sound-sharing state of the running
// conference's screen sharing, for the share-item selection window. It holds
// nothing; getState looks the controller up at each call and is undefined
// while no conference runs.
//
// Threading: UI thread. Made and kept by the screen-sharing script object.
#pragma once

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace OM {

class SoundSharing : public sciter::om::asset<SoundSharing> {
 public:
  uie::Value getState();
  const uie::Passport* asset_get_passport() const override;

 protected:
  ~SoundSharing() override = default;
};

}  // namespace OM
