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

 private:
  // What stop writes back: the enabled flag and the shortcuts 150, 151 and 152.
  ::Controllers::Preferences::Shortcuts settings_;
};

}  // namespace Shortcuts
