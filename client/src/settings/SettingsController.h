// The settings controller.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Settings {

class SettingsController : public std::enable_shared_from_this<SettingsController> {
 public:
  void init();
  // Selects the panel the dialog shows (0: "updates" when an update is
  // available, otherwise "general").
  void showPanel(int panel);
  void selectPanel(int panel) { showPanel(panel); }
  int panel() const { return panel_; }
  // The update checker reports an available update.
  bool hasUpdate = false;

  const std::string uiEventName = "settings-change";
  const std::string panelEventName = "settings-panel-change";

 private:
  int panel_ = 0;
};

}  // namespace Settings
