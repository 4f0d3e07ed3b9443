// The script object "Statistic": the media statistics panel of the running
// conference. It binds no controller: every member looks the running
// conference's controller up at the moment of the call, so one object serves
// every meeting. That controller is not built yet, so the object answers as it
// does outside a meeting: "getState" is undefined and the other members do
// nothing.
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
  void setSimulateOveruse(bool on);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Statistic() override = default;
};

}  // namespace OM
