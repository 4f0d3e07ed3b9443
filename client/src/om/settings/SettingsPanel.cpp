/*
 * Gives the phone, messages and updates tabs their behaviour, and the panel base its defaults. The
 * getters take their values at call time from the application's phone controller, preferences,
 * update manager or service settings, so the panels keep no copies. A missing source gives empty
 * text, zero, false or undefined. Actions go to the same sources and do nothing without one,
 * except that a change on the messages tab still notifies the settings controller. Each section
 * ends with the passport that binds its functions to the names pages use.
 */
#include "om/settings/SettingsPanel.h"

#include <utility>

#include "registry/AppRegistry.h"
#include "application/ServiceSettings.h"
#include "phone/PhoneController.h"
#include "preferences/Preferences.h"
#include "webapi/webdata/RateRecords.h"
#include "settings/SettingsController.h"
#include "update/Changelog.h"
#include "update/Installer.h"
#include "update/UpdateManager.h"
#include "update/WebConfig.h"
#include "ui/engine/Binding.h"

namespace OM {

SettingsPanel::SettingsPanel(std::shared_ptr<::Settings::SettingsController> c) : controller(std::move(c)) {}

SettingsPanel::~SettingsPanel() = default;

// A panel that overrides none of the three accepts every form and stores nothing from it; the
// phone, messages and updates panels rely on that.
bool SettingsPanel::isValid(uie::Value) { return true; }
void SettingsPanel::save(uie::Value) {}
void SettingsPanel::clearErrors() {}

template <class Tag>
const uie::Passport* BasicPanel<Tag>::asset_get_passport() const {
  // Built on the first call and kept to the end of the program, so the returned pointer stays
  // valid. Each Tag has its own instance and with it its own name.
  static const uie::Passport p = basePassport<BasicPanel<Tag>>(Tag::name).build();
  return &p;
}

// The template's body is visible in this source only, so it is instantiated here; another tag used
// with BasicPanel needs a line of its own to link.
template class BasicPanel<AudioTag>;

// ---- Phone ------------------------------------------------------------------

namespace {

::Phone::PhoneController* phoneController() { return Application::App::getPhoneController(); }

// An empty list gives an empty array, not undefined. Each country map is moved into its item, so
// its keys have to be set before that.
uie::Value countriesValue(const std::vector<web::SoftphoneCountry>& list) {
  uie::Value out = uie::Value::array();
  for (const web::SoftphoneCountry& entry : list) {
    uie::Value country = uie::Value::map();
    country.set("name", uie::Value(entry.country.name));
    country.set("code", uie::Value(entry.country.code));
    uie::Value item = uie::Value::map();
    item.set("country", std::move(country));
    item.set("type", uie::Value(entry.type));
    out.append(std::move(item));
  }
  return out;
}

}  // namespace

void PhonePanel::copyNumberToClipboard() {
  if (auto* p = phoneController()) p->copyPhoneNumber(std::string());
}

void PhonePanel::enableRinging(bool on) {
  if (auto* p = phoneController()) p->setAcceptIncomingCalls(on);
}

void PhonePanel::upgradePhone() {
  if (auto* p = phoneController()) p->upgradePhone();
}

void PhonePanel::loadCountryList() {
  if (auto* p = phoneController()) p->getSoftphoneCountries();
}

std::string PhonePanel::phoneNumber() {
  auto* p = phoneController();
  return p ? p->getState().number : std::string();
}

int32_t PhonePanel::level() {
  auto* p = phoneController();
  return p ? p->getLevel() : 0;
}

std::string PhonePanel::rate() {
  auto* p = phoneController();
  return p ? p->getState().rate : std::string();
}

bool PhonePanel::ringingEnabled() {
  auto* p = phoneController();
  return p && p->acceptIncomingCalls();
}

std::string PhonePanel::settingURL() {
  auto* p = phoneController();
  return p ? p->getUpgradeUrl() : std::string();
}

// The parts are simply joined, so webSiteUrl has to come without a trailing slash or the link gets
// two.
std::string PhonePanel::userPolicyURL() { return Application::serviceSettings().webSiteUrl + "/phone/acceptableuse"; }

std::string PhonePanel::termsOfServiceURL() { return Application::serviceSettings().webSiteUrl + "/terms-of-service"; }

uie::Value PhonePanel::countryList() {
  auto* p = phoneController();
  // Holding the shared pointer keeps both lists alive while they are copied. Undefined tells a
  // page that nothing is loaded, unlike two empty arrays.
  std::shared_ptr<web::SoftphoneCountries> countries = p ? p->getCountries() : nullptr;
  if (!countries) return uie::Value();
  uie::Value out = uie::Value::map();
  out.set("domestic", countriesValue(countries->domestic));
  out.set("international", countriesValue(countries->international));
  return out;
}

const uie::Passport* PhonePanel::asset_get_passport() const {
  // The text beside each function is the name pages use: changing it breaks them, while renaming
  // the function does not.
  static const uie::Passport p = basePassport<PhonePanel>("PhonePanel")
                                     .method<&PhonePanel::copyNumberToClipboard>("copyNumberToClipboard")
                                     .method<&PhonePanel::enableRinging>("enableRinging")
                                     .method<&PhonePanel::upgradePhone>("upgradePhone")
                                     .method<&PhonePanel::loadCountryList>("loadCountryList")
                                     .property<&PhonePanel::phoneNumber>("phoneNumber")
                                     .property<&PhonePanel::level>("level")
                                     .property<&PhonePanel::rate>("rate")
                                     .property<&PhonePanel::ringingEnabled>("ringingEnabled")
                                     .property<&PhonePanel::settingURL>("settingURL")
                                     .property<&PhonePanel::userPolicyURL>("userPolicyURL")
                                     .property<&PhonePanel::termsOfServiceURL>("termsOfServiceURL")
                                     .property<&PhonePanel::countryList>("countryList")
                                     .build();
  return &p;
}

// ---- Messages ---------------------------------------------------------------

namespace {

::Controllers::Preferences::Presence::ChatSettings* messagesPreferences() {
  // The pointer reaches inside the preferences object, so it is fetched anew for each call and not
  // kept.
  auto* prefs = Application::App::getPreferences();
  return prefs ? &prefs->presence.settings : nullptr;
}

}  // namespace

void MessagesPanel::updateMessagesAttribute(std::string notification, bool mute, bool avatars, bool previews) {
  // Each of the four fields is overwritten, so a page has to pass the unchanged ones too; one save
  // then covers the whole change.
  if (auto* s = messagesPreferences()) {
    s->chat_notifications = std::move(notification);
    s->disable_in_conference_audio_notifications = mute;
    s->show_avatars = avatars;
    s->show_link_previews = previews;
    Application::savePreferences();
  }
  // The notice goes out even when there were no preferences to change, so a page that reads the
  // getters again sees what really holds.
  if (controller) controller->notifyStateChanged();
}

std::string MessagesPanel::chatNotification() {
  auto* s = messagesPreferences();
  return s ? s->chat_notifications : std::string();
}

bool MessagesPanel::inMeetingAudioNotification() {
  auto* s = messagesPreferences();
  // True means that the sounds are switched off: the stored flag is a disable flag and is passed
  // on as it stands.
  return s && s->disable_in_conference_audio_notifications;
}

bool MessagesPanel::userAvatarsShown() {
  auto* s = messagesPreferences();
  return s && s->show_avatars;
}

bool MessagesPanel::linkPreviewShown() {
  auto* s = messagesPreferences();
  return s && s->show_link_previews;
}

const uie::Passport* MessagesPanel::asset_get_passport() const {
  static const uie::Passport p =
      basePassport<MessagesPanel>("MessagesPanel")
          .method<&MessagesPanel::updateMessagesAttribute>("updateMessagesAttribute")
          .property<&MessagesPanel::inMeetingAudioNotification>("inMeetingAudioNotification")
          .property<&MessagesPanel::chatNotification>("chatNotification")
          .property<&MessagesPanel::linkPreviewShown>("linkPreviewShown")
          .property<&MessagesPanel::userAvatarsShown>("userAvatarsShown")
          .build();
  return &p;
}

namespace {

Update::UpdateManager* updates() { return Application::App::getUpdateManager(); }

std::string offeredVersion() {
  // newAppVersion and both changelog queries take the version from here, so they speak of the same
  // offer. It is empty when the manager or the configuration is missing.
  auto* u = updates();
  auto config = u ? u->webConfig() : nullptr;
  return config ? config->data.package.version : std::string();
}

}  // namespace

void UpdatesPanel::checkUpdates() {
  auto* u = updates();
  // The configuration object makes the request, so without one no check starts. Its inFlight flag
  // is what checkingUpdates reads.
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
  // Major 3, minor 12 and build 4 read "3.12.4".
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
  // The action in the configuration decides, not a comparison of appVersion with the offered
  // version.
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
  // The manager's own state is asked too, so a launch is reported even without an installer
  // object. An installer that has finished launching still counts here, whereas the addon's getter
  // looks at launching alone.
  return u->installerState().launching || (installer && (installer->launching || installer->launched));
}

int32_t UpdatesPanel::percent(double fraction) {
  // The negated test also catches NaN, which fails every comparison, and gives 0. The cast then
  // sees only numbers from 0 to 100: 0.999 becomes 99.9 and then 99, so 100 appears only for a
  // full download.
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
  // The addon has its own installer and progress; the shared percent keeps both figures within 0
  // to 100.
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
