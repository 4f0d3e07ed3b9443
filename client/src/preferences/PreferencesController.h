// The owner of the preferences record.
#pragma once

#include <memory>

#include "preferences/Preferences.h"

namespace Controllers {

// Thread: UI thread only.
class PreferencesController : public std::enable_shared_from_this<PreferencesController> {
 public:
  // Writes the preferences file.
  void save();

  Preferences preferences;
};

}  // namespace Controllers
