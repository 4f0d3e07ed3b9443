#include "uiwindows/UIWindowsController.h"

#include "common/Logger.h"

namespace Controllers {

void UIWindowsController::addListener(UIWindowsControllerListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void UIWindowsController::removeListener(UIWindowsControllerListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

bool UIWindowsController::hasListener(UIWindowsControllerListener* listener) const {
  return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
}

}  // namespace Controllers
