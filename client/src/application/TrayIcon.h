// The tray icon: an AppIndicator (StatusNotifierItem) with three icons of
// ours and a menu built from the tray's menu provider; where no tray host
// watches the session bus but an X tray (XEmbed) runs, an icon docked there
// instead, which a left click brings forward and a right click opens the
// same menu on. An AppIndicator's menu
// is handed over before it is opened, so it is built again whenever the
// items, their states or the busy flag change. The host's secondary
// activation (a middle click; the left click opens the menu there) stands
// for the left click: it brings the main window forward.
// Thread: UI thread, with GTK running.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Screen {
class MenuProvider;
}

namespace Application {

// One entry of the tray's menu.
struct TrayMenuEntry {
  int id = 0;
  std::string text;
  bool separator = false;
  bool enabled = true;
  std::vector<TrayMenuEntry> sub;  // the sub-menu of item 4
};

// The provider's items: separators for item 12, item 4 as a sub-menu of the
// provider's sub-items whose entries are disabled when the provider says so;
// top-level entries are enabled; while busy every entry is disabled.
std::vector<TrayMenuEntry> buildTrayMenu(const Screen::MenuProvider& provider, bool busy);

class TrayIcon {
 public:
  struct Hooks {
    std::function<bool()> busy;
    std::function<void()> showFromTray;
    // The icon's title, which hosts show as its tool tip ("Quorvane : 1.2.3").
    std::string title = "Quorvane";
  };

  TrayIcon(Screen::MenuProvider& provider, Hooks hooks, std::filesystem::path iconFolder);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Shows the icon once a tray host is found on the session bus, else in
  // an X tray. The look-up
  // runs on a worker thread (where no session bus runs it can take a while),
  // so the icon appears on a later turn of the loop; done(true) then. Without
  // a display or a tray host done(false), after "[tray] Failed to install
  // tray icon" at WRN. done is not called when the icon goes first. Once the
  // icon is shown a call answers done(true) at once; while the look-up runs,
  // done(false) and nothing else happens.
  void install(std::function<void(bool)> done = {});
  // Whether the icon is shown.
  bool installed() const;

  // States 0, 1 and 2 choose the icons 200, 202 and 201; any other state
  // changes nothing. Answers whether the icon changed.
  int setTrayIconState(int state);
  int setTrayState(int state) { return setTrayIconState(state); }

  // The unread count beside the icon: an indicator's label, a docked icon's
  // tool tip ("99+" past 99); 0 or less shows none. Kept for an icon shown
  // later.
  void setCount(int count);
  int count() const;

  void rebuildMenu();
  // The docked icon's menu, opened as its right click opens it (button and
  // time of the click); nothing for an indicator, whose host opens it.
  void popUpDockedMenu(unsigned button, unsigned time);

 private:
  // False where the indicator library cannot be loaded.
  bool showIndicator();
  bool showDocked();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Application
