// Told when a program window opens.
#pragma once

#include <string>

namespace Controllers {

// Called on the UI thread.
class UIWindowsControllerListener {
 public:
  virtual ~UIWindowsControllerListener() = default;
  virtual void onWindowOpened(const std::string& windowId) = 0;
  virtual void onWindowClosed(const std::string& windowId) { (void)windowId; }
};

}  // namespace Controllers
