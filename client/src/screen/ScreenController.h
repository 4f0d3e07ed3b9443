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

  const std::string uiEventName = "screen-change";
  boost::signals2::signal<void()> stateChanged;

 private:
  bool mainWindowShown_ = false;
  bool busy_ = false;
  std::shared_ptr<HomeScreenController> home_;
  std::shared_ptr<Phone::PhoneScreenController> phoneScreen_;
};

}  // namespace Screen
