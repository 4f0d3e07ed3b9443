// One keyboard shortcut: a command and its key combination (a Windows
// virtual-key code and the modifier bits 8 Shift, 4 Ctrl, 2 Alt, 1 Win),
// shared between the shortcuts controller and the native service; and the
// key rules: which keys may carry a shortcut, the combinations the system
// keeps for itself, the default set, and the text of a combination.
//
// Threads: any for the rules; a Shortcut belongs to the UI thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Shortcuts {

enum Modifier : uint32_t { kWin = 1, kAlt = 2, kCtrl = 4, kShift = 8 };

class Shortcut {
 public:
  Shortcut(uint32_t command, uint32_t key, uint32_t modifiers, bool enabled = true)
      : command(command), key(key), modifiers(modifiers), enabled(enabled) {}
  virtual ~Shortcut() = default;

  // Hooks for a live registration; none here, so a change is a plain field
  // update.
  virtual bool isLive() const { return false; }
  virtual void remove() {}
  virtual void apply() {}

  // "Alt+", "Ctrl+", "Shift+", "Win+" as set, then the key's name (nothing
  // for a key without one).
  static std::string toString(uint32_t key, uint32_t modifiers);
  std::string toString() const { return toString(key, modifiers); }
  // The command's label, translated; "Missing Shortcut label" for others.
  static std::string label(uint32_t command);

  uint32_t command;
  uint32_t key;
  uint32_t modifiers;
  bool enabled;
};

using ShortcutMap = std::map<uint32_t, std::shared_ptr<Shortcut>>;

// The key may be a shortcut's main key.
bool isValidKey(uint32_t key);
// Not one of the combinations the system or common editing owns, nor a Win
// key itself.
bool isAllowed(uint32_t key, uint32_t modifiers);
// A fresh copy of the default set (150 to 152, 160 to 164).
ShortcutMap defaultShortcuts();

}  // namespace Shortcuts
