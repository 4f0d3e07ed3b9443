// What the window layer's tray icon asks of the tray menu's model: the
// screen's tray implements it, and the icon sees only this.
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Screen {

// The menu's own items, by the number that the menu's calls take; the
// keyboard-shortcut commands join them under their own numbers.
namespace TrayItem {
inline constexpr int kLeaveMeeting = 0;
inline constexpr int kHostMeetingAsk = 1;  // signed out: asks for the account first
inline constexpr int kHostMeeting = 2;  // signed in
inline constexpr int kJoinMeeting = 3;
inline constexpr int kInMeetingCommands = 4;  // the sub-menu of the in-meeting commands
inline constexpr int kPreferences = 5;
inline constexpr int kViewWall = 6;
inline constexpr int kReportProblem = 7;
inline constexpr int kTermsOfService = 8;
inline constexpr int kPrivacyPolicy = 9;
inline constexpr int kAbout = 10;
inline constexpr int kQuit = 11;
inline constexpr int kSeparator = 12;
inline constexpr int kMeeting = 13;
inline constexpr int kHelp = 14;
inline constexpr int kMain = 15;
inline constexpr int kCheckForUpdates = 16;
inline constexpr int kVideoStatistics = 17;
inline constexpr int kContactSupport = 18;
inline constexpr int kShowTeamChat = 19;
inline constexpr int kEditShortcuts = 20;
inline constexpr int kHide = 21;
inline constexpr int kHideOthers = 22;
inline constexpr int kShowAll = 23;
}  // namespace TrayItem

// A shortcut command's key combination; all zero when it has none.
struct KeyCombination {
  uint32_t key = 0;
  uint32_t modifiers = 0;
  bool operator==(const KeyCombination&) const = default;
};

// Answers a menu's items (TrayItem and the shortcut commands).
class MenuProvider {
 public:
  static constexpr int kSeparator = TrayItem::kSeparator;
  static constexpr int kSubMenu = TrayItem::kInMeetingCommands;

  virtual ~MenuProvider() = default;
  // The window layer's hook; nothing to do here.
  virtual void platformHook() {}
  virtual std::vector<int> getMenuItems() const = 0;
  // Always empty: only the in-meeting commands have a sub-menu, from
  // getCommandItems.
  virtual std::vector<int> getSubMenuItems(int item) const = 0;
  virtual std::vector<int> getCommandItems() const = 0;
  virtual std::string getLabel(int item) const = 0;  // UTF-8
  virtual bool isEnabled(int item) const = 0;
  virtual KeyCombination getShortcut(int item) const = 0;
  virtual void execute(int item) = 0;
  virtual bool isInMeeting() const = 0;
  // 0 idle, 1 in a meeting with the own audio off, 2 with it on.
  virtual void setTrayState(int state) = 0;

  // The names the tray icon builds its menu with.
  std::vector<int> menuItems() const { return getMenuItems(); }
  std::string itemText(int item) const { return getLabel(item); }
  std::vector<int> subItems() const { return getCommandItems(); }
  void onCommand(int item) { execute(item); }
};

}  // namespace Screen
