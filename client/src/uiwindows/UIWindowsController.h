// The registry of the program's open windows.
// Thread: UI thread only.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>


namespace Controllers {
class UIWindowsControllerListener;
}

namespace Controllers {

class UIWindowsController : public std::enable_shared_from_this<UIWindowsController> {
 public:
  void addListener(UIWindowsControllerListener* listener);
  void removeListener(UIWindowsControllerListener* listener);
  bool hasListener(UIWindowsControllerListener* listener) const;

 private:
  std::vector<UIWindowsControllerListener*> listeners_;  // not owned
};

}  // namespace Controllers
