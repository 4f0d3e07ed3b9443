// The screens of the main window.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>


namespace Controllers {
class UIHost;
}
namespace Phone {
class PhoneScreenController;
}
namespace Screen {
class HomeScreenController;
}

namespace Screen {

class ScreenController : public std::enable_shared_from_this<ScreenController> {
 public:
  void init();
  void start(const std::shared_ptr<::Controllers::UIHost>& uiHost);
  void stop();
  bool isBusy(int mode) const;
  void showMainWindow(bool show);
  bool mainWindowShown() const;
  void setBusy(bool busy);
  std::shared_ptr<HomeScreenController> homeScreen() const;
  // A plain message box.
  void showModalBox(const std::string& text, const std::string& title);
  // A question; answered with the name of the button ("yes", "no", ...).
  void showModal(const std::string& text, const std::string& title,
                 std::function<void(const std::string& answer)> onAnswer);

  // Until the boxes are built: the last box asked for, its answer callback
  // kept so that whoever drives the stand-in can answer it.
  struct Box {
    std::string text;
    std::string title;
    std::function<void(const std::string&)> onAnswer;
  };
  std::vector<Box> boxes;

  // The current screen: 0 "home", 1 "contacts", 2 "meeting", 3 "phone",
  // 4 "messages", 5 "security_code", 6 "update", 7 "progress",
  // 8 "contact_unavailable".
  int currentScreen() const { return currentScreen_; }
  void setCurrentScreen(int screen) { currentScreen_ = screen; }
  // Opens the settings on a panel (2 "profile", 10 "updates", ...).
  void showSettings(int panel);
  // Until the settings are built: the panel last asked for, 0 for none.
  int settingsPanel = 0;
  // A click on the tray icon: brings the main window forward.
  void showFromTray();
  void openApp() { showFromTray(); }

  const std::string uiEventName = "screen-change";
  boost::signals2::signal<void()> stateChanged;

 private:
  bool mainWindowShown_ = false;
  bool busy_ = false;
  int currentScreen_ = 0;
  std::shared_ptr<HomeScreenController> home_;
  std::shared_ptr<Phone::PhoneScreenController> phoneScreen_;
};

}  // namespace Screen
