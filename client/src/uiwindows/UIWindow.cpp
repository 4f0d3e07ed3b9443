#include "uiwindows/UIWindow.h"

#include "uiwindows/UIWindowsController.h"

namespace sciter {

void UIWindow::attached(uie::Element* he) {
  // The attribute is ASCII by convention; it is kept as given.
  id_ = he->root()->attribute("window-id").value_or(std::string());
  handle_ = he->nativeWindow();
}

bool UIWindow::handleEvent(uie::Element*, uie::BehaviorEvent& event) {
  if (event.cmd != uie::kDocumentComplete || openedReported_ || id_.empty()) return false;
  openedReported_ = true;
  if (auto controller = Controllers::UIWindowsController::current())
    controller->windowOpened(id_, handle_);
  return false;
}

void UIWindow::detached(uie::Element*) {
  if (!id_.empty()) {
    if (auto controller = Controllers::UIWindowsController::current())
      controller->windowClosed(id_, handle_);
  }
  // The element held its own reference; this gives back the creation one,
  // so the behaviour goes with its element.
  asset_release();
}

event_handler* UIWindowFactory::create(uie::Element*) { return new UIWindow; }

}  // namespace sciter
