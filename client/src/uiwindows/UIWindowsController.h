// The registry of the program's tracked windows: each page that carries the
// "ui-window" behaviour reports its "window-id" and native window when its
// document has loaded and when it goes away. Native code asks it which of
// the program's windows exist (command-line processor, attention, screen
// sharing) and hears about them as a listener.
//
// Threading: UI thread only, apart from the observer set, which has its own
// lock. The application object owns the one instance.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "common/Observable.h"
#include "ui/engine/Element.h"
#include "uiwindows/UIWindowsControllerListener.h"

namespace Controllers {

class UIWindowsController : public gn::Observable<UIWindowsControllerListener>,
                            public std::enable_shared_from_this<UIWindowsController> {
 public:
  UIWindowsController() = default;
  virtual ~UIWindowsController();

  // Records (or re-records with a new handle) the id, tells the listeners and
  // posts "window-opened" with the id.
  void windowOpened(const std::string& id, uie::NativeHandle handle);
  // Forgets the id when it is recorded with this handle, tells the listeners
  // and posts "window-closed"; a stale handle means another window has taken
  // the id since and changes nothing.
  void windowClosed(const std::string& id, uie::NativeHandle handle);

  // Other names of the observer registration, for callers that use them.
  void addListener(UIWindowsControllerListener* l) { addObserver(l); }
  void removeListener(UIWindowsControllerListener* l) { removeObserver(l); }
  bool hasListener(UIWindowsControllerListener* l) const { return hasObserver(l); }

  // The native window registered under the id; 0 when none is (a window
  // registered without a handle counts as not open).
  uie::NativeHandle findWindow(const std::string& id) const;
  bool isWindowOpen(const std::string& id) const { return findWindow(id) != 0; }

  // The instance that the "ui-window" behaviour reports to. The owner sets
  // it after making the controller and clears it before dropping it;
  // without one, reports go nowhere.
  static void setCurrent(std::weak_ptr<UIWindowsController> controller);
  static std::shared_ptr<UIWindowsController> current();

 private:
  std::map<std::string, uie::NativeHandle> windows_;
};

}  // namespace Controllers
