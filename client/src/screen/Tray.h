// The tray icon's menu model: which items the menu has, their labels (with
// the key combination of a shortcut command), which are enabled and what each
// one does; and the icon's state, which follows the running meeting.
// The window layer owns the icon and builds its menu from this model.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "screen/MenuProvider.h"

namespace Shortcuts {
class ShortcutCommands;
}

namespace Screen {

class Tray : public MenuProvider {
 public:
  // What leaves the program; tests put recorders here, the defaults are the
  // real ones (the browser or mail program, the application's close).
  struct Actions {
    std::function<void(const std::string& url)> openUrl;
    std::function<void()> closeApplication;
    // The keyboard-shortcut commands; by default the shortcuts controller.
    std::function<Shortcuts::ShortcutCommands*()> shortcuts;
  };

  Tray();
  ~Tray() override;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  void setActions(Actions actions);

  // Follows the meeting controller's running signal from here on.
  void start();

  std::vector<int> getMenuItems() const override;
  std::vector<int> getSubMenuItems(int item) const override;
  std::vector<int> getCommandItems() const override;
  std::string getLabel(int item) const override;
  bool isEnabled(int item) const override;
  KeyCombination getShortcut(int item) const override;
  void execute(int item) override;
  bool isInMeeting() const override { return sessionId_ != kNoSession; }
  void setTrayState(int state) override;

  void onMeetingStarted(bool started);
  // An attendee of the followed conference changed (reason 2: its flags).
  void onAttendeeChanged(uint32_t sessionId, int reason);
  void refreshState();

  // Where the chosen icon state goes (the window layer's setTrayIconState).
  void setIconStateSink(std::function<int(int)> sink) { iconStateSink_ = std::move(sink); }
  int setTrayIconState(int state) { return iconStateSink_ ? iconStateSink_(state) : 0; }
  // The last state handed to the icon; -1 before the first.
  int trayState() const { return trayState_; }

  // The items or their states changed: the menu is to be built again.
  boost::signals2::signal<void()> changed;

  // The session id of nobody.
  static constexpr uint32_t kNoSession = 0;

 private:
  Shortcuts::ShortcutCommands* shortcuts() const;
  void showMainWindow();

  Actions actions_;
  uint32_t sessionId_ = kNoSession;
  int trayState_ = -1;
  boost::signals2::scoped_connection meetingConnection_;
  boost::signals2::scoped_connection attendeeConnection_;
  std::function<int(int)> iconStateSink_;
};

}  // namespace Screen
