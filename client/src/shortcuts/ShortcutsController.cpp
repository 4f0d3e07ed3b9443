#include "shortcuts/ShortcutsController.h"

#include "common/Logger.h"

namespace Shortcuts {

void ShortcutsController::start(const ::Controllers::Preferences::Shortcuts& settings) {
  LOG_DBG("[shortcuts] ShortcutsController::start");
  settings_ = settings;
}

void ShortcutsController::stop(::Controllers::Preferences::Shortcuts& settings) {
  LOG_DBG("[shortcuts] ShortcutsController::stop");
  settings = settings_;
}

}  // namespace Shortcuts
