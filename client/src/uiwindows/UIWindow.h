// The "ui-window" behaviour: put on the root element of a tracked page, it
// reports the page's window to the UI windows controller under the root's
// "window-id" attribute once the document has loaded, and again when the
// behaviour is detached (the window goes away).
//
// Threading: UI thread only, like every behaviour.
#pragma once

#include <string>

#include "ui/engine/Behavior.h"

namespace sciter {

class UIWindow : public event_handler {
 public:
  void attached(uie::Element* he) override;
  void detached(uie::Element* he) override;
  uint32_t subscription() override { return uie::kHandleBehaviorEvent; }
  bool handleEvent(uie::Element* he, uie::BehaviorEvent& event) override;

  const std::string& windowId() const { return id_; }

 private:
  std::string id_;
  uie::NativeHandle handle_ = 0;
  bool openedReported_ = false;
};

class UIWindowFactory : public behavior_factory {
 public:
  UIWindowFactory() : behavior_factory("ui-window") {}
  event_handler* create(uie::Element* he) override;
};

}  // namespace sciter
