// The script object "Statistic": the video-statistics window of the running
// conference. It binds no controller: every member looks the running
// conference's statistics controller up at the moment of the call, so one
// object serves every meeting; outside a meeting "getState" is undefined and
// the other members do nothing.
//
// Threading: UI thread, like every script object. Made and kept by the
// meeting script object.
#pragma once

#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace OM {

class Statistic : public sciter::om::asset<Statistic> {
 public:
  uie::Value getState();
  void show();
  void close();
  // On when the value's integer reading is non-zero; off without one.
  void setSimulateOveruse(uie::Value value);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Statistic() override = default;
};

}  // namespace OM
