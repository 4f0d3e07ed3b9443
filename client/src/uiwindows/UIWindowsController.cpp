/*
 * Maps window ids to native handles and announces each change first to the native listeners, then
 * as a UI event. The map is updated before either, so a listener that calls findWindow sees the
 * new state. The current instance is held weakly: current() returns null once the owner has
 * dropped it.
 */
#include "uiwindows/UIWindowsController.h"

#include <utility>

#include "common/Logger.h"
#include "ui/UIEvents.h"
#include "uiwindows/WindowNames.h"

namespace Controllers {
namespace {

std::weak_ptr<UIWindowsController>& currentController() {
  static std::weak_ptr<UIWindowsController> c;
  return c;
}

}  // namespace

UIWindowsController::~UIWindowsController() { windows_.clear(); }

void UIWindowsController::windowOpened(const std::string& id, uie::NativeHandle handle) {
  windows_[id] = handle;
  notify([&id, handle](UIWindowsControllerListener* l) { l->onWindowOpened(std::string(id), handle); });
  postUIEventValue(std::string(windowOpenedEvent), uie::Value(id));
}

void UIWindowsController::windowClosed(const std::string& id, uie::NativeHandle handle) {
  auto it = windows_.find(id);
  if (it == windows_.end()) {
    LOG_WRN("Closing non-existent window %s", id.c_str());
    return;
  }
  // After opens of one id with handles 5 and then 9, a close with 5 stops here and 9 stays
  // registered, with no notification.
  if (it->second != handle) return;
  windows_.erase(it);
  notify([&id](UIWindowsControllerListener* l) { l->onWindowClosed(std::string(id)); });
  postUIEventValue(std::string(windowClosedEvent), uie::Value(id));
}

uie::NativeHandle UIWindowsController::findWindow(const std::string& id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? 0 : it->second;
}

void UIWindowsController::setCurrent(std::weak_ptr<UIWindowsController> controller) {
  currentController() = std::move(controller);
}

std::shared_ptr<UIWindowsController> UIWindowsController::current() {
  return currentController().lock();
}

}  // namespace Controllers
