// What the window layer's tray icon asks of the tray menu's model: the
// screen's tray implements it, and the icon sees only this.
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Screen {

// A shortcut command's key combination; all zero when it has none.
struct KeyCombination {
  uint32_t key = 0;
  uint32_t modifiers = 0;
  bool operator==(const KeyCombination&) const = default;
};

// Answers a menu's items; item 12 is a separator, item 4 the sub-menu of the
// in-meeting commands.
class MenuProvider {
 public:
  static constexpr int kSeparator = 12;
  static constexpr int kSubMenu = 4;

  virtual ~MenuProvider() = default;
  // The window layer's hook; nothing to do here.
  virtual void platformHook() {}
  virtual std::vector<int> getMenuItems() const = 0;
  // Always empty: only item 4 has a sub-menu, from getCommandItems.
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
