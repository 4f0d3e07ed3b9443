// The settings controller.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Settings {

class SettingsController : public std::enable_shared_from_this<SettingsController> {
 public:
  void init();

  const std::string uiEventName = "settings-change";
  const std::string panelEventName = "settings-panel-change";
};

}  // namespace Settings
