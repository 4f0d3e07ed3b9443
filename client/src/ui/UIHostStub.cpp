/*
 * Keeps a listener list without duplicates and a set of open window ids, and tells the listeners
 * after the set has changed, so isWindowOpen already gives the new answer inside a callback.
 */
#include "ui/UIHostStub.h"

#include <algorithm>

#include "application/CommandLineArguments.h"

namespace Controllers {

std::vector<std::string> UIHost::getArguments() const { return Application::commandLineArguments(); }

void UIWindowsController::addListener(UIWindowsControllerListener* listener) {
  if (!hasListener(listener)) listeners_.push_back(listener);
}

void UIWindowsController::removeListener(UIWindowsControllerListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

bool UIWindowsController::hasListener(UIWindowsControllerListener* listener) const {
  return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
}

void UIWindowsController::windowOpened(const std::string& id) {
  open_.insert(id);
  // Loops over a copy of the list, because a callback may add or remove listeners; one removed
  // during the round is still called in it.
  for (UIWindowsControllerListener* l : std::vector<UIWindowsControllerListener*>(listeners_)) l->onWindowOpened(id);
}

void UIWindowsController::windowClosed(const std::string& id) {
  open_.erase(id);
  for (UIWindowsControllerListener* l : std::vector<UIWindowsControllerListener*>(listeners_)) l->onWindowClosed(id);
}

bool UIWindowsController::isWindowOpen(const std::string& id) const { return open_.count(id) != 0; }

}  // namespace Controllers
