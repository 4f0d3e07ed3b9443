// The owner of the in-memory preferences and the writer of the preferences
// file.
//
// Thread: UI thread only. Made first among the controllers, so that the
// record holds every default from then on; destroying it does not save.
#pragma once

#include <memory>

#include "preferences/Preferences.h"

namespace Controllers {

class PreferencesController : public std::enable_shared_from_this<PreferencesController> {
 public:
  // Read and assigned in place by UI-thread code; saved only on request.
  Preferences preferences;

  // Writes the whole record to the preferences file. The new text goes to a
  // temporary file that is flushed to disk and then renamed over the old
  // one, so a crash or a full disk keeps the previous file whole. A file
  // that the last load rejected is first kept beside it as
  // "QRV.json.rejected". Failures are logged ("Failed to save preferences !")
  // and change nothing else.
  void save();
};

}  // namespace Controllers
