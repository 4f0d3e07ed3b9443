// The update manager's neighbours: the configuration server and the
// program's version, the update preferences, the add-on's record and the
// application's close.
#include "application/App.h"
#include "application/ServiceSettings.h"
#include "application/wiring/Wiring.h"
#include "platform/PlatformLinux.h"
#include "preferences/Preferences.h"
#include "update/UpdateManager.h"

namespace Application {

void wireUpdateManager(Program& app) {
  // The slot is dereferenced without a test, so it has to be filled before this wiring runs.
  Update::UpdateManager& updates = *app.controllers.updateManager;
  // The server address and the two versions are read once, here. The answers further down read the
  // preferences at each call instead.
  Update::WebConfig::Environment environment;
  environment.configServerUrl = serviceSettings().configServerUrl;
  environment.osVersion = PlatformLinux::instance().getOSVersion();
  environment.programVersion = app.getVersion();
  updates.setWebConfigEnvironment(environment);
  updates.setDataFolder(PlatformLinux::getAppDataFolder());
  Update::UpdateManager::Neighbours neighbours;
  // Without preferences the settings keep the defaults of their own type.
  neighbours.settingsSource = [] {
    Update::UpdateManager::Settings settings;
    if (auto* p = App::getPreferences()) {
      settings.checkOnStart = p->update.check_on_start;
      settings.checkTimeout = p->update.check_timeout;
      settings.language = p->general.lang;
    }
    return settings;
  };
  // The program is captured by reference, so it has to outlive the update manager's use of this
  // function.
  neighbours.closeApplication = [&app] { app.close(true, false); };
  // The four functions are matched by position: read installed, read downloaded, write installed,
  // write downloaded. Both readers have the same shape, as do both writers, so a swapped pair
  // would still compile.
  neighbours.addonRecord = {[] {
                              auto* p = App::getPreferences();
                              return p ? p->vb_addon.installed_version : std::string();
                            },
                            [] {
                              auto* p = App::getPreferences();
                              return p ? p->vb_addon.downloaded_version : std::string();
                            },
                            [](const std::string& version) {
                              if (auto* p = App::getPreferences()) p->vb_addon.installed_version = version;
                            },
                            [](const std::string& version) {
                              if (auto* p = App::getPreferences()) p->vb_addon.downloaded_version = version;
                              // A new downloaded version is saved right away.
                              savePreferences();
                            }};
  updates.setNeighbours(std::move(neighbours));
}

}  // namespace Application
