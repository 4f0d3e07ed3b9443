// The script object "Settings" that ScriptOM hands out
// (a controller adaptor over Settings::SettingsController).
// Until its members are built it answers the neutral values that pages get
// without a running controller: "getState" gives undefined.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <utility>

#include "om/ControllerAdaptor.h"
#include "ui/engine/Value.h"

namespace Settings {
class SettingsController;
}

namespace OM {

class Settings : public ControllerAdaptor<Settings, ::Settings::SettingsController> {
 public:
  using ControllerAdaptor::ControllerAdaptor;

  uie::Value getState() { return uie::Value(); }

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Settings() override = default;
};

}  // namespace OM
