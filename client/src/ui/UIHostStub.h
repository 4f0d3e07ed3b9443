// Stand-ins for the UI host and the window registry, holding only what the
// application's start and stop call. UI thread only.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace Controllers {

class UIHost {
 public:
  virtual ~UIHost() = default;
  virtual void connectSignals() {}
  virtual void openMainWindow() { mainWindowOpen = true; }
  virtual void closeMainWindow() { mainWindowOpen = false; }
  virtual void closeReportIssueWindow() {}
  // The program's arguments as UTF-8, the program path first.
  virtual std::vector<std::string> getArguments() const;

  bool mainWindowOpen = false;
};

class SciterUIHost : public UIHost {};

class UIWindowsControllerListener {
 public:
  virtual ~UIWindowsControllerListener() = default;
  virtual void onWindowOpened(const std::string& windowId) = 0;
  virtual void onWindowClosed(const std::string& windowId) { (void)windowId; }
};

class UIWindowsController {
 public:
  void addListener(UIWindowsControllerListener* listener);
  void removeListener(UIWindowsControllerListener* listener);
  bool hasListener(UIWindowsControllerListener* listener) const;

  // A tracked window's page has loaded or gone; the listeners hear of it.
  void windowOpened(const std::string& id);
  void windowClosed(const std::string& id);
  bool isWindowOpen(const std::string& id) const;

 private:
  std::vector<UIWindowsControllerListener*> listeners_;  // not owned
  std::set<std::string> open_;
};

}  // namespace Controllers
