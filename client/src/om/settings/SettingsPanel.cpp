#include "om/settings/SettingsPanel.h"

#include <utility>

#include "application/AppRegistry.h"
#include "settings/SettingsController.h"
#include "update/Changelog.h"
#include "update/Installer.h"
#include "update/UpdateManager.h"
#include "update/WebConfig.h"
#include "ui/engine/Binding.h"

namespace OM {

SettingsPanel::SettingsPanel(std::shared_ptr<::Settings::SettingsController> c) : controller(std::move(c)) {}

SettingsPanel::~SettingsPanel() = default;

bool SettingsPanel::isValid(uie::Value) { return true; }
void SettingsPanel::save(uie::Value) {}
void SettingsPanel::clearErrors() {}

template <class Tag>
const uie::Passport* BasicPanel<Tag>::asset_get_passport() const {
  static const uie::Passport p = basePassport<BasicPanel<Tag>>(Tag::name).build();
  return &p;
}

template class BasicPanel<AudioTag>;
template class BasicPanel<PhoneTag>;
template class BasicPanel<MessagesTag>;

namespace {

Update::UpdateManager* updates() { return Application::App::getUpdateManager(); }

std::string offeredVersion() {
  auto* u = updates();
  auto config = u ? u->webConfig() : nullptr;
  return config ? config->data.package.version : std::string();
}

}  // namespace

void UpdatesPanel::checkUpdates() {
  auto* u = updates();
  if (auto config = u ? u->webConfig() : nullptr) config->request("check_update", u->isDisableUpdate(), "");
}

void UpdatesPanel::update() {
  if (auto* u = updates()) u->installUpdate({});
}

std::string UpdatesPanel::changelogContent() {
  auto* u = updates();
  auto log = u ? u->changelog() : nullptr;
  return log ? log->changelogText : std::string();
}

std::string UpdatesPanel::previousChangelogContent() {
  auto* u = updates();
  auto log = u ? u->changelog() : nullptr;
  return log ? log->sectionsAfter(offeredVersion()) : std::string();
}

std::string UpdatesPanel::newAppChangelogContent() {
  auto* u = updates();
  auto log = u ? u->changelog() : nullptr;
  return log ? log->versionSection(offeredVersion()) : std::string();
}

std::string UpdatesPanel::appVersion() {
  const Utils::Version v = Application::App::instance().getVersion();
  return std::to_string(static_cast<unsigned long>(v.major)) + "." + std::to_string(static_cast<unsigned long>(v.minor)) +
         "." + std::to_string(static_cast<unsigned long>(v.build));
}

std::string UpdatesPanel::newAppVersion() { return offeredVersion(); }

bool UpdatesPanel::checkingUpdates() {
  auto* u = updates();
  auto config = u ? u->webConfig() : nullptr;
  return config && config->inFlight;
}

bool UpdatesPanel::hasUpdate() {
  auto* u = updates();
  auto config = u ? u->webConfig() : nullptr;
  return config && Update::WebConfig::hasUpdate(config->data.action);
}

bool UpdatesPanel::installerLoading() {
  auto* u = updates();
  auto installer = u ? u->programInstaller() : nullptr;
  return installer && installer->loading;
}

bool UpdatesPanel::installerLaunching() {
  auto* u = updates();
  if (!u) return false;
  auto installer = u->programInstaller();
  return u->installerState().launching || (installer && (installer->launching || installer->launched));
}

int32_t UpdatesPanel::percent(double fraction) {
  if (!(fraction > 0)) return 0;
  if (fraction >= 1) return 100;
  return static_cast<int32_t>(fraction * 100);
}

int32_t UpdatesPanel::installerLoadingProgress() {
  auto* u = updates();
  auto installer = u ? u->programInstaller() : nullptr;
  return installer ? percent(installer->progressFraction) : 0;
}

bool UpdatesPanel::addonInstallerLoading() {
  auto* u = updates();
  auto installer = u ? u->addonInstaller() : nullptr;
  return installer && installer->loading;
}

bool UpdatesPanel::addonInstallerLaunching() {
  auto* u = updates();
  auto installer = u ? u->addonInstaller() : nullptr;
  return installer && installer->launching;
}

int32_t UpdatesPanel::addonInstallerLoadingProgress() {
  auto* u = updates();
  auto installer = u ? u->addonInstaller() : nullptr;
  return installer ? percent(installer->progressFraction) : 0;
}

const uie::Passport* UpdatesPanel::asset_get_passport() const {
  static const uie::Passport p =
      basePassport<UpdatesPanel>("UpdatesPanel")
          .method<&UpdatesPanel::checkUpdates>("checkUpdates")
          .method<&UpdatesPanel::update>("update")
          .property<&UpdatesPanel::changelogContent>("changelogContent")
          .property<&UpdatesPanel::previousChangelogContent>("previousChangelogContent")
          .property<&UpdatesPanel::appFullName>("appFullName")
          .property<&UpdatesPanel::appVersion>("appVersion")
          .property<&UpdatesPanel::newAppVersion>("newAppVersion")
          .property<&UpdatesPanel::newAppChangelogContent>("newAppChangelogContent")
          .property<&UpdatesPanel::checkingUpdates>("checkingUpdates")
          .property<&UpdatesPanel::hasUpdate>("hasUpdate")
          .property<&UpdatesPanel::installerLoading>("installerLoading")
          .property<&UpdatesPanel::installerLaunching>("installerLaunching")
          .property<&UpdatesPanel::installerLoadingProgress>("installerLoadingProgress")
          .property<&UpdatesPanel::addonInstallerLoading>("addonInstallerLoading")
          .property<&UpdatesPanel::addonInstallerLaunching>("addonInstallerLaunching")
          .property<&UpdatesPanel::addonInstallerLoadingProgress>("addonInstallerLoadingProgress")
          .build();
  return &p;
}

}  // namespace OM
