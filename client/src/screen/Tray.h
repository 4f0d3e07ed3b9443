// The tray icon's menu provider and the choice of the tray icon's state.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <functional>
#include <string>
#include <vector>

namespace Screen {

// Answers a menu's items; item 12 is a separator, item 4 a sub-menu.
class MenuProvider {
 public:
  static constexpr int kSeparator = 12;
  static constexpr int kSubMenu = 4;

  virtual ~MenuProvider() = default;
  virtual std::vector<int> menuItems() const = 0;
  virtual std::string itemText(int item) const = 0;  // UTF-8
  virtual bool isEnabled(int item) const = 0;
  virtual std::vector<int> subItems() const = 0;
  virtual void onCommand(int item) = 0;
};

// Until the tray's menu model is built: no items, icon state 0.
class Tray : public MenuProvider {
 public:
  std::vector<int> menuItems() const override { return {}; }
  std::string itemText(int) const override { return {}; }
  bool isEnabled(int) const override { return true; }
  std::vector<int> subItems() const override { return {}; }
  void onCommand(int item) override { lastCommand = item; }

  // Where the chosen icon state goes (the window layer's setTrayIconState).
  void setIconStateSink(std::function<int(int)> sink) { iconStateSink_ = std::move(sink); }
  int setTrayIconState(int state) { return iconStateSink_ ? iconStateSink_(state) : 0; }

  // The items or their states changed: the menu is to be built again.
  boost::signals2::signal<void()> changed;
  int lastCommand = 0;

 private:
  std::function<int(int)> iconStateSink_;
};

}  // namespace Screen
