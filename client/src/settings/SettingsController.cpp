#include "settings/SettingsController.h"

#include "common/Logger.h"

namespace Settings {

void SettingsController::init() {
  LOG_DBG("[settings] SettingsController::init");
}

}  // namespace Settings
