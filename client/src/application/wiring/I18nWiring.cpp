// The language controller's sources: the preference, and the system's
// language.
#include "application/App.h"
#include "application/wiring/Wiring.h"
#include "i18n/I18nController.h"
#include "platform/PlatformLinux.h"
#include "preferences/Preferences.h"

namespace Application {

// The three callbacks are, in order, the reader and the writer of the language preference and the
// source of the system's language. The preferences are fetched on each call: without them a read
// gives an empty string and a write is dropped.
void wireI18n(Program& app) {
  app.controllers.i18n->setNeighbours({[] {
                                      auto* p = App::getPreferences();
                                      return p ? p->general.lang : std::string();
                                    },
                                    [](const std::string& name) {
                                      if (auto* p = App::getPreferences()) p->general.lang = name;
                                    },
                                    [] { return PlatformLinux::getOSLanguage(); }});
}

}  // namespace Application
