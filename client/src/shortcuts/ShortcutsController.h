// The keyboard shortcuts.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>

#include "preferences/Preferences.h"

namespace Shortcuts {

class ShortcutsController : public std::enable_shared_from_this<ShortcutsController> {
 public:
  void start(const ::Controllers::Preferences::Shortcuts& settings);
  void stop(::Controllers::Preferences::Shortcuts& settings);
  // The dial-pad shortcut works only while the meeting's audio is connected.
  void setDialpadAllowed(bool allowed) { dialpadAllowed_ = allowed; }
  bool dialpadAllowed() const { return dialpadAllowed_; }
  void installShortcuts();

 private:
  // What stop writes back: the enabled flag and the shortcuts 150, 151 and 152.
  ::Controllers::Preferences::Shortcuts settings_;
  bool dialpadAllowed_ = false;
};

}  // namespace Shortcuts
