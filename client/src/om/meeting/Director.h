// The script object "Director": the remote-control role of this attendee in
// the running conference, for the shared screen's view (which forwards mouse
// and keyboard only while this attendee directs). It holds nothing; getState
// looks the controller up at each call and is undefined while no conference
// runs.
//
// Threading: UI thread. Made and kept by the screen-sharing script object.
#pragma once

#include <cstdint>
#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace OM {

class Director : public sciter::om::asset<Director> {
 public:
  uie::Value getState();
  // "dependant" 1, "director" 2, "none" for anything else.
  static std::string modeName(int32_t mode);
  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Director() override = default;
};

}  // namespace OM
