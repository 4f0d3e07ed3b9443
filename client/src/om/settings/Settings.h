// The script object "Settings" that ScriptOM hands out, over the settings
// controller: the controller's state as one map, the shown panel, and the ten
// panel objects, made once with it and the same for the whole run (a panel's
// unsaved flags survive a closed dialog).
//
// Threading: UI thread, like every script object.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "om/ControllerAdaptor.h"
#include "om/settings/SettingsPanel.h"
#include "om/settings/SettingsPanels.h"
#include "ui/engine/Value.h"

namespace Settings {
class SettingsController;
}

namespace OM {

class Settings : public ControllerAdaptor<Settings, ::Settings::SettingsController> {
 public:
  explicit Settings(std::shared_ptr<::Settings::SettingsController> controller);

  // Without a controller the state is undefined.
  uie::Value getState();
  void show(std::string name);
  // The panel of that name; undefined for an unknown name.
  uie::Value panel(std::string name);

  static uie::Value stateToValue(const ::Settings::SettingsController& controller);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Settings() override;

 private:
  // General ... Updates, one reference each, under their panel numbers.
  std::map<int, uie::AssetHolder<SettingsPanel>> panels_;
};

}  // namespace OM
