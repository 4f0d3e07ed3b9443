#include "settings/SettingsController.h"

#include "common/Logger.h"

namespace Settings {

void SettingsController::init() {
  LOG_DBG("[settings] SettingsController::init");
}

void SettingsController::showPanel(int panel) {
  panel_ = panel != 0 ? panel : (hasUpdate ? 10 : 1);
  LOG_DBG("[settings] showPanel %d", panel_);
}

}  // namespace Settings
