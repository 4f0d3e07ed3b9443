#include "preferences/PreferencesController.h"

#include "common/Logger.h"

namespace Controllers {

Preferences Preferences::fromJson(const std::string& text) {
  LOG_DBG("[preferences] Preferences::fromJson %zu bytes", text.size());
  return Preferences();
}

void PreferencesController::save() { LOG_DBG("[preferences] PreferencesController::save"); }

}  // namespace Controllers
