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

void ShortcutsController::installShortcuts() {
  LOG_DBG("[shortcuts] installShortcuts, dial pad %d", dialpadAllowed_ ? 1 : 0);
}

}  // namespace Shortcuts
