/*
 * Gives the general, profile, video, meeting settings, security and advanced tabs their behaviour.
 * A page calls isValid, reads errors and calls save once the form passes; save does not check the
 * form again. Changes go to the settings controller, the account, the devices or the running
 * conference, and a panel notice tells listeners that the getters may answer differently. Error
 * flags, the pending language, the proxy choice and the camera use live in the panels between
 * calls. Account, preferences and subscription may be missing at any call, and the getters then
 * give neutral answers.
 */
#include "om/settings/SettingsPanels.h"

#include "meeting/MeetingTypes.h"
#include "video/VirtualBackgroundController.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "account/AccountController.h"
#include "account/SubscriptionQuery.h"
#include "registry/AppRegistry.h"
#include "application/ServiceSettings.h"
#include "common/Logger.h"
#include "i18n/I18nController.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meetingclient/Types.h"
#include "om/home/Home.h"
#include "preferences/Preferences.h"
#include "screen/HomeScreenController.h"
#include "screen/ScreenController.h"
#include "settings/ResourcePasswordScope.h"
#include "settings/SettingsController.h"
#include "shortcuts/Shortcut.h"
#include "shortcuts/ShortcutsController.h"
#include "streams/IStreamsController.h"
#include "streams/Stream.h"
#include "ui/UIEvents.h"
#include "utils/TextUtils.h"
#include "video/VideoDevicesController.h"
#include "webapi/webdata/Subscription.h"

namespace OM {

namespace {

// Reads one form field as text. A missing key, undefined, null and a form that is no map all give
// empty text, so callers need only one test. Other values are converted, which lets "port" arrive
// as a number or as text.
std::string entryText(const uie::Value& value, const char* key) {
  if (!value.isMap()) return {};
  const uie::Value* entry = value.get(key);
  return entry && !entry->isUndefined() && !entry->isNull() ? uie::valueToUtf8String(*entry) : std::string();
}

std::string trimmed(const std::string& text) {
  // The parameter is unsigned because std::isspace is undefined for negative values, which the
  // bytes of non-ASCII text become where char is signed.
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  auto first = std::find_if_not(text.begin(), text.end(), blank);
  // base() gives the position just after the last character kept: "  a b " has first at 2 and last
  // at 5 and yields "a b". In a text of blanks alone, first stands at the end and last at the
  // beginning, so the comparison below returns empty text instead of using an inverted range.
  auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  return first < last ? std::string(first, last) : std::string();
}

void panelChanged(const std::shared_ptr<::Settings::SettingsController>& c) {
  if (c) c->notifyPanelChanged();
}

std::string webLoginUrl() {
  auto account = Application::App::getAccountController();
  return account ? account->getWebLink("") : std::string();
}

bool meetingRuns() {
  auto meeting = Application::App::getMeetingController();
  // The conference is tested as well, because updateChatPolicyAttribute uses it right after this
  // answer without a check of its own.
  return meeting && Application::App::getMeetingState() == ::Meeting::kMeetingRunning && meeting->conference();
}

}  // namespace

std::shared_ptr<web::Subscription> currentSubscription() {
  // Shared ownership keeps the record alive for a caller that reads several fields, even if the
  // account replaces it meanwhile. Empty means no account or no subscription, and each caller
  // picks its own neutral answer.
  auto account = Application::App::getAccountController();
  return account ? account->subscription() : nullptr;
}

// ---- General ---------------------------------------------------------------

bool GeneralPanel::isValid(uie::Value value) {
  const std::string name = entryText(value, "name");
  const std::string address = entryText(value, "email");
  // The controller's rule for names comes first; the one in Utils serves only when there is no
  // controller.
  const bool nameOk = controller ? controller->isNameValid(name) : Utils::isValidName(name);
  // The address may be left out: empty passes, and only a non-empty one has to be a valid address.
  const bool addressBad = !address.empty() && !Utils::isValidEmail(address);
  panelChanged(controller);
  emailError = addressBad;
  nameError = !nameOk;
  return nameOk && !addressBad;
}

void GeneralPanel::save(uie::Value value) {
  // Surrounding blanks are cut before the comparison, so "Guest " typed over "Guest" is no change.
  const std::string name = trimmed(entryText(value, "name"));
  const std::string address = trimmed(entryText(value, "email"));
  nameError = emailError = false;
  // Compared with what the tab showed: the account's own name and address,
  // shown while none of the user's is kept, are not copied into the
  // preferences unchanged.
  if (auto* p = Application::App::getPreferences(); p && controller) {
    // Taken once before the setters run, so both comparisons use the identity as it was before
    // this save.
    const ::Controllers::CallingIdentity shown = joinIdentity();
    if (name != shown.name) controller->setName(name);
    if (address != shown.email) controller->setEmail(address);
  }
  // Saving drops a language that was chosen but not applied. A page that wants it has to call
  // switchLanguage first, which otherwise finds nothing pending.
  pendingLanguage.clear();
}

void GeneralPanel::clearErrors() { nameError = emailError = false; }

void GeneralPanel::switchLanguage() {
  if (pendingLanguage.empty()) return;
  if (auto i18n = Application::App::getI18nController()) i18n->setLocale(pendingLanguage, true);
}

void GeneralPanel::selectLanguage(std::string locale) {
  auto i18n = Application::App::getI18nController();
  // Picking the running language again withdraws the choice: with "en" running, "de" becomes
  // pending and a later "en" empties it. Without a language controller any choice is kept as
  // pending.
  if (i18n && locale == i18n->locale())
    pendingLanguage.clear();
  else
    pendingLanguage = std::move(locale);
}

void GeneralPanel::setShortcutsEnabled(bool enabled) {
  auto shortcuts = Application::App::getShortcutsController();
  // A repeat of the current value touches neither the preferences nor the controller.
  if (!shortcuts || shortcuts->flags().enabled == enabled) return;
  if (auto* p = Application::App::getPreferences()) p->shortcuts.enabled = enabled;
  shortcuts->setEnabled(enabled);
}

std::string GeneralPanel::getShortcutKeyLabel(int32_t command) {
  auto shortcuts = Application::App::getShortcutsController();
  // A negative command is refused before the cast, which would turn -1 into 4294967295.
  auto shortcut = shortcuts && command >= 0 ? shortcuts->getShortcut(static_cast<uint32_t>(command)) : nullptr;
  return shortcut ? shortcut->toString() : std::string();
}

uie::Value GeneralPanel::assignShortcutKey(int32_t command, int32_t key, int32_t modifiers, bool force) {
  uie::Value answer = uie::Value::map();
  auto shortcuts = Application::App::getShortcutsController();
  // Without a shortcuts controller the map stays empty, so a page finds neither "result" nor
  // "keyLabel" in it.
  if (!shortcuts) return answer;
  // Script numbers are signed and the controller's are unsigned, so negative ones become 0 instead
  // of wrapping to huge values. The controller decides about the key and answers a result code and
  // a label.
  auto [code, label] = shortcuts->setShortcut(static_cast<uint32_t>(std::max(command, 0)),
                                              static_cast<uint32_t>(std::max(key, 0)),
                                              static_cast<uint32_t>(std::max(modifiers, 0)), force);
  const char* text = ::Shortcuts::ShortcutsController::resultText(code);
  // A code without a text reads as undefined; the label is passed on in either case.
  answer.set("result", text ? uie::Value(text) : uie::Value());
  answer.set("keyLabel", uie::Value(label));
  return answer;
}

void GeneralPanel::setConfigurationProgress(bool inProgress) {
  auto shortcuts = Application::App::getShortcutsController();
  if (!shortcuts || shortcuts->flags().configuring == inProgress) return;
  shortcuts->setConfiguring(inProgress);
}

::Controllers::CallingIdentity GeneralPanel::joinIdentity() {
  // A logged-in account decides who the user joins as. Without a login the two preference fields
  // count, and without preferences both parts are empty. The name and email getters and save all
  // come through here, so save compares with what the tab showed.
  auto account = Application::App::getAccountController();
  if (account && account->isLoggedIn()) return account->getCallingIdentity(nullptr);
  auto* p = Application::App::getPreferences();
  return p ? ::Controllers::CallingIdentity{p->general.name, p->general.email} : ::Controllers::CallingIdentity{};
}

std::string GeneralPanel::name() { return joinIdentity().name; }

std::string GeneralPanel::email() { return joinIdentity().email; }

uie::Value GeneralPanel::errors() {
  uie::Value e = uie::Value::map();
  e.set("name", uie::Value(nameError));
  e.set("email", uie::Value(emailError));
  return e;
}

uie::Value GeneralPanel::languages() {
  uie::Value list = uie::Value::array();
  for (const std::string& locale : ::I18n::supportedLocales()) list.append(uie::Value(locale));
  return list;
}

std::string GeneralPanel::language() {
  // The unapplied choice comes first, so the tab keeps showing the user's pick while the running
  // locale is still the old one.
  if (!pendingLanguage.empty()) return pendingLanguage;
  auto i18n = Application::App::getI18nController();
  return i18n ? i18n->locale() : std::string();
}

bool GeneralPanel::shortcutsEnabled() {
  auto shortcuts = Application::App::getShortcutsController();
  return shortcuts && shortcuts->flags().enabled;
}

const uie::Passport* GeneralPanel::asset_get_passport() const {
  static const uie::Passport p = basePassport<GeneralPanel>("GeneralPanel")
                                     .method<&GeneralPanel::switchLanguage>("switchLanguage")
                                     .method<&GeneralPanel::selectLanguage>("selectLanguage")
                                     .method<&GeneralPanel::setShortcutsEnabled>("setShortcutsEnabled")
                                     .method<&GeneralPanel::getShortcutKeyLabel>("getShortcutKeyLabel")
                                     .method<&GeneralPanel::assignShortcutKey>("assignShortcutKey")
                                     .method<&GeneralPanel::setConfigurationProgress>("setConfigurationProgress")
                                     .property<&GeneralPanel::name>("name")
                                     .property<&GeneralPanel::email>("email")
                                     .property<&GeneralPanel::errors>("errors")
                                     .property<&GeneralPanel::languages>("languages")
                                     .property<&GeneralPanel::language>("language")
                                     .property<&GeneralPanel::isNewLanguage>("isNewLanguage")
                                     .property<&GeneralPanel::shortcutsEnabled>("shortcutsEnabled")
                                     .build();
  return &p;
}

// ---- Profile ---------------------------------------------------------------

void ProfilePanel::showPin() {
  // The flag lives in the controller's state, which Settings::getState shows too. showPin and
  // hidePin return early when nothing would change, so their notice stands for a real change.
  if (!controller || controller->state.pinVisible) return;
  controller->state.pinVisible = true;
  controller->notifyPanelChanged();
}

void ProfilePanel::hidePin() {
  if (!controller || !controller->state.pinVisible) return;
  controller->state.pinVisible = false;
  controller->notifyPanelChanged();
}

void ProfilePanel::togglePin() {
  if (!controller) return;
  controller->state.pinVisible = !controller->state.pinVisible;
  controller->notifyPanelChanged();
}

void ProfilePanel::login(uie::Value form) {
  ::Screen::LoginForm credentials;
  credentials.persist = true;
  const uie::Value* brand = form.isMap() ? form.get("sso_brand") : nullptr;
  // An "sso_brand" entry decides the way in: with one, login and password stay empty whatever the
  // form holds. Only a missing or undefined entry counts as none, so null still selects the brand.
  if (brand && !brand->isUndefined()) {
    credentials.ssoBrand = ssoProviderType(*brand);
  } else {
    // The login is trimmed, but the password is taken as typed, since blanks can be part of it.
    credentials.login = trimmed(entryText(form, "login"));
    credentials.password = entryText(form, "password");
  }
  auto screen = Application::App::getScreenController();
  if (auto home = screen ? screen->homeScreen() : nullptr) home->loginWithCredentials(credentials);
}

void ProfilePanel::logout() {
  auto screen = Application::App::getScreenController();
  if (auto home = screen ? screen->homeScreen() : nullptr) home->logoutFromHome();
}

void ProfilePanel::showSupportBadge(bool show) {
  if (!controller) return;
  // Raised before the notice below, so a page that reads the state then sees the change as under
  // way.
  controller->state.subscriptionUpdating = true;
  // The customization says suppress, so the choice is turned round: showing sends "off" and hiding
  // sends "on". supportBadgeVisible reads it back the same way.
  if (auto account = Application::App::getAccountController())
    account->setCustomization("suppress_heart_badge", show ? "off" : "on");
  controller->notifyStateChanged();
}

void ProfilePanel::forgotPassword() {
  auto screen = Application::App::getScreenController();
  if (auto home = screen ? screen->homeScreen() : nullptr) home->forgotPassword();
}

void ProfilePanel::updateAudioAttribute(std::string name, std::string value) {
  if (controller) controller->updateAudioAttribute(name, value);
}

uie::Value ProfilePanel::meeting() {
  auto s = currentSubscription();
  if (!s) return uie::Value();
  uie::Value m = uie::Value::map();
  m.set("id", uie::Value(s->meeting_url));
  // Points into the subscription's own list, which s keeps alive until the map is filled.
  const web::DialInNumber* chosen = nullptr;
  // Two rounds: the subscription's country first, then "us" as the fallback. With country "de" and
  // numbers for "us", "fr" and "de", the first round takes "de"; without that entry the second
  // takes "us". Within a round the first match in list order wins. If neither matches, the map has
  // no "number".
  for (const char* country : {s->country_code.c_str(), "us"}) {
    for (const auto& n : s->toll_numbers)
      if (n.country_code == country) {
        chosen = &n;
        break;
      }
    if (chosen) break;
  }
  if (chosen) {
    uie::Value number = uie::Value::map();
    number.set("id", uie::Value(chosen->id));
    number.set("country_code", uie::Value(chosen->country_code));
    number.set("country_name", uie::Value(chosen->country_name));
    number.set("dial_in_number", uie::Value(chosen->dial_in_number));
    number.set("in_country_format", uie::Value(chosen->in_country_format));
    number.set("international_format", uie::Value(chosen->international_format));
    m.set("number", std::move(number));
  }
  m.set("access_code", uie::Value(s->access_code));
  m.set("pin", uie::Value(s->subscriber_pin));
  return m;
}

bool ProfilePanel::pinVisible() { return controller && controller->state.pinVisible; }

bool ProfilePanel::supportBadgeVisible() {
  auto s = currentSubscription();
  // Only the exact text "on" hides the badge; an empty or unfamiliar value shows it. Without a
  // subscription the answer is false.
  return s && s->customizations.suppress_heart_badge != "on";
}

bool ProfilePanel::hasPWYC() { return Controllers::SubscriptionQuery::isPayWhatYouCan(currentSubscription()); }

std::string ProfilePanel::wallURL() { return webLoginUrl(); }

std::string ProfilePanel::pwycURL() { return Application::serviceSettings().webSiteUrl + "/pricing"; }

std::string ProfilePanel::internationalNumbersURL() {
  auto s = currentSubscription();
  // A meeting_url of "abc" gives the path "/wall/abc/international". Without a subscription there
  // is no meeting to name, so the whole link is empty.
  return s ? Application::serviceSettings().webSiteUrl + "/wall/" + s->meeting_url + "/international"
           : std::string();
}

std::string ProfilePanel::invite() {
  auto account = Application::App::getAccountController();
  auto invitation = account ? account->getInvitation() : nullptr;
  return invitation ? invitation->email_template : std::string();
}

std::string ProfilePanel::inviteShowInternationalNumbers() {
  // getAttribute knows this name besides the meeting tab's fourteen; it is not in
  // kMeetingAttributes, so that tab has no such property.
  return MeetingSettingsPanel::getAttribute("invite_show_international_numbers");
}

const uie::Passport* ProfilePanel::asset_get_passport() const {
  static const uie::Passport p =
      basePassport<ProfilePanel>("ProfilePanel")
          .method<&ProfilePanel::showPin>("showPin")
          .method<&ProfilePanel::hidePin>("hidePin")
          .method<&ProfilePanel::togglePin>("togglePin")
          .method<&ProfilePanel::login>("login")
          .method<&ProfilePanel::logout>("logout")
          .method<&ProfilePanel::showSupportBadge>("showSupportBadge")
          .method<&ProfilePanel::forgotPassword>("forgotPassword")
          .method<&ProfilePanel::updateAudioAttribute>("updateAudioAttribute")
          .property<&ProfilePanel::meeting>("meeting")
          .property<&ProfilePanel::pinVisible>("pinVisible")
          .property<&ProfilePanel::supportBadgeVisible>("supportBadgeVisible")
          .property<&ProfilePanel::hasPWYC>("hasPWYC")
          .property<&ProfilePanel::wallURL>("wallURL")
          .property<&ProfilePanel::pwycURL>("pwycURL")
          .property<&ProfilePanel::internationalNumbersURL>("internationalNumbersURL")
          .property<&ProfilePanel::invite>("invite")
          .property<&ProfilePanel::inviteShowInternationalNumbers>("invite_show_international_numbers")
          .build();
  return &p;
}

// ---- Video -----------------------------------------------------------------

VideoPanel::VideoPanel(std::shared_ptr<::Settings::SettingsController> c)
    : SettingsPanel(std::move(c)), devicesController(Application::App::getVideoDevicesController()) {
  // The controller is looked up once, at construction. A panel made before there is one stays
  // without it: its camera calls only log, and no failure reports reach it.
  if (!devicesController) {
    LOG_FLT("No valid video devices controller");
    return;
  }
  // The panel lives as long as the settings object, which goes before the
  // camera controller; the connection ends with the panel.
  startFailedConnection = devicesController->captureStartFailed.connect(
      [this](Video::VideoDevicesController::StartFailedReason reason) {
        onCaptureStartFailed(static_cast<int32_t>(reason));
      });
}

VideoPanel::~VideoPanel() {
  // Disconnected first, because the callback holds this and must not run while the panel is being
  // taken apart.
  startFailedConnection.disconnect();
  releaseCapture();
}

void VideoPanel::releaseCapture() {
  // captureHeld records the one use this panel has taken, so hiding twice, or hiding after a
  // failed start, does not release a use the panel no longer has.
  if (!captureHeld) return;
  if (devicesController) devicesController->releaseCapture();
  captureHeld = false;
}

void VideoPanel::panelShown(bool show) {
  // Set before the camera is asked for, because onCaptureStartFailed ignores reports while shown
  // is false.
  shown = show;
  captureUnknown = captureAlreadyUsed = false;
  if (shown) {
    if (!devicesController) {
      LOG_FLT("No valid video devices controller");
    } else {
      devicesController->checkPermission();
      // A second show without a hide in between keeps the use already held, so a single release is
      // still enough. If acquiring fails, captureHeld stays false and selectDevice or
      // refreshCapture can try again.
      if (!captureHeld) captureHeld = devicesController->acquireCapture();
    }
  } else {
    releaseCapture();
  }
  // Before a meeting runs, this stream starts and stops with the panel; from the running state on
  // it is left alone.
  if (Application::App::getMeetingState() < ::Meeting::kMeetingRunning)
    if (auto* streams = Application::App::getStreamsController())
      if (auto stream = streams->getStream(256)) shown ? stream->start() : stream->stop();
  // The background choice is wanted while the panel shows the camera.
  if (auto backgrounds = Application::App::getVirtualBackgroundController()) {
    if (shown) {
      backgrounds->setUiStarted(true);
      backgrounds->onSettingsShown();
    } else {
      backgrounds->onSettingsHidden();
    }
  }
}

void VideoPanel::selectDevice(std::string device) {
  captureUnknown = captureAlreadyUsed = false;
  if (devicesController) {
    devicesController->setCurrentDevice(device);
    // Needed after a failed start, which cleared captureHeld; a use still held is not taken a
    // second time.
    if (!captureHeld) captureHeld = devicesController->acquireCapture();
  } else {
    LOG_FLT("No valid video devices controller");
  }
  panelChanged(controller);
}

void VideoPanel::refreshCapture() {
  // Serves as a retry: after a failure the camera is asked for again, while with a use in hand
  // only the error flags are cleared.
  captureUnknown = captureAlreadyUsed = false;
  if (!devicesController)
    LOG_FLT("No valid video devices controller");
  else if (!captureHeld)
    captureHeld = devicesController->acquireCapture();
  panelChanged(controller);
}

void VideoPanel::onCaptureStartFailed(int32_t reason) {
  if (!shown) return;
  // The failed start took the use with it.
  captureHeld = false;
  // Reason 0 sets the first flag and reason 1 the second, so at most one is true; any other number
  // leaves both false.
  captureUnknown = reason == 0;
  captureAlreadyUsed = reason == 1;
  panelChanged(controller);
}

uie::Value VideoPanel::errors() {
  uie::Value e = uie::Value::map();
  e.set("capture_unknown", uie::Value(captureUnknown));
  e.set("capture_already_used", uie::Value(captureAlreadyUsed));
  return e;
}

const uie::Passport* VideoPanel::asset_get_passport() const {
  static const uie::Passport p = basePassport<VideoPanel>("VideoPanel")
                                     .method<&VideoPanel::panelShown>("panelShown")
                                     .method<&VideoPanel::selectDevice>("selectDevice")
                                     .method<&VideoPanel::refreshCapture>("refreshCapture")
                                     .property<&VideoPanel::errors>("errors")
                                     .build();
  return &p;
}

// ---- Meeting settings ------------------------------------------------------

void MeetingSettingsPanel::updateAudioAttribute(std::string name, std::string value) {
  if (controller) controller->updateAudioAttribute(name, value);
}

void MeetingSettingsPanel::updateChatPolicyAttribute(bool isPublic, bool host, bool isPrivate) {
  if (!meetingRuns()) return;
  auto conference = Application::App::getMeetingController()->conference();
  constexpr int32_t kChatPolicy = 1;  // "conference_chat_policy"
  // A negative value is taken as 0, because -1 kept as it is would have every bit set.
  int32_t policy = std::max(conference->conferenceAttribute(kChatPolicy).getValue(), 0);
  // Only the three bits of this choice are cleared, so the other bits of the policy survive. From
  // 0x600, a call with isPublic and host true and isPrivate false goes to 0, then to 0xA00, and
  // with the two fixed bits to 0xA24. Mind the argument order: host stands between public and
  // private.
  policy &= ~(0x200 | 0x400 | 0x800);
  if (isPublic) policy |= 0x200;
  if (isPrivate) policy |= 0x400;
  if (host) policy |= 0x800;
  // These two bits are set whatever the arguments say, even if they were clear before.
  policy |= 0x04 | 0x20;
  // Attribute turns the numeric pair into the name and the text value that the conference takes.
  tb::meeting::Attribute attribute(kChatPolicy, policy);
  conference->setConferenceAttribute(attribute.getName(), attribute.getValueString());
}

std::string MeetingSettingsPanel::getAttribute(const std::string& name) {
  auto s = currentSubscription();
  if (!s) return {};
  const web::AudioAttributes& a = s->audio_attrs;
  // Each name is paired with a pointer to its field, so nothing is copied before the match. The
  // pointers are good while s lives, and the answer is a copy. An attribute missing from this
  // table reads as empty text, just like an unknown name or no subscription.
  const std::pair<const char*, const std::string*> fields[] = {
      {"entry_and_exit_tone", &a.entry_and_exit_tone},
      {"announce_caller_count", &a.announce_caller_count},
      {"ask_job_code", &a.ask_job_code},
      {"wait_for_host", &a.wait_for_host},
      {"conference_lobby", &a.conference_lobby},
      {"continue_without_host", &a.continue_without_host},
      {"conference_recording", &a.conference_recording},
      {"display_al", &a.display_al},
      {"chat", &a.chat},
      {"conference_ss_policy", &a.conference_ss_policy},
      {"conference_video_policy", &a.conference_video_policy},
      {"conference_chat_message_host", &a.conference_chat_message_host},
      {"conference_chat_message_public", &a.conference_chat_message_public},
      {"conference_chat_message_private", &a.conference_chat_message_private},
      {"invite_show_international_numbers", &a.invite_show_international_numbers},
  };
  for (const auto& [key, field] : fields)
    if (name == key) return *field;
  return {};
}

// The subscription belongs to an organisation when it is managed.
bool MeetingSettingsPanel::hasTeammates() {
  auto s = currentSubscription();
  return s && s->managed;
}

bool MeetingSettingsPanel::abilityToChange() {
  auto s = currentSubscription();
  // Changes are allowed without a subscription and with an unmanaged one; a managed one follows
  // its audio_settings_change flag.
  return !s || !s->managed || s->audio_settings_change;
}

namespace {

// The fourteen meeting-room attributes, in the order the tab shows them.
constexpr const char* kMeetingAttributes[] = {
    "entry_and_exit_tone",   "announce_caller_count",        "ask_job_code",
    "wait_for_host",         "conference_lobby",             "continue_without_host",
    "conference_recording",  "display_al",                   "chat",
    "conference_ss_policy",  "conference_video_policy",      "conference_chat_message_host",
    "conference_chat_message_public", "conference_chat_message_private"};

}  // namespace

// A property is bound to a member function that takes no arguments, so the index is a template
// argument and each name gets a getter of its own.
template <int I>
std::string MeetingSettingsPanel::attributeAt() {
  return getAttribute(kMeetingAttributes[I]);
}

// The fold adds one property per index, in order. Getter and script name come from the same array
// entry, so the spelling there also has to match the table in getAttribute.
template <int... I>
static void addAttributes(uie::PassportBuilder<MeetingSettingsPanel>& builder, std::integer_sequence<int, I...>) {
  (builder.property<&MeetingSettingsPanel::attributeAt<I>>(kMeetingAttributes[I]), ...);
}

const uie::Passport* MeetingSettingsPanel::asset_get_passport() const {
  // The lambda gives the builder a name, so that addAttributes can extend it before the passport
  // is built, and it runs only on the first call.
  static const uie::Passport p = [] {
    auto builder = basePassport<MeetingSettingsPanel>("MeetingSettingsPanel");
    builder.method<&MeetingSettingsPanel::updateAudioAttribute>("updateAudioAttribute")
        .method<&MeetingSettingsPanel::updateChatPolicyAttribute>("updateChatPolicyAttribute");
    // This number has to match the length of kMeetingAttributes; if the array grows and the number
    // does not, pages miss the last names.
    addAttributes(builder, std::make_integer_sequence<int, 14>());
    builder.property<&MeetingSettingsPanel::hasTeammates>("has_teammates")
        .property<&MeetingSettingsPanel::abilityToChange>("abilityToChange");
    return builder.build();
  }();
  return &p;
}

// ---- Security --------------------------------------------------------------

void SecurityPanel::updateResourcePassword(std::string code) {
  // size() counts bytes, so a non-ASCII letter takes two or more in UTF-8. Empty text passes, and
  // so do lengths from 6 to 32: "12345" is refused and "123456" accepted.
  const size_t length = code.size();
  const bool valid = length == 0 || (length >= 6 && length <= 32);
  if (valid && controller) {
    // Both flags are raised before the account is called and before the notice, so a page that
    // reads the state then sees the update as pending.
    controller->state.security.passwordUpdating = true;
    controller->state.subscriptionUpdating = true;
    if (auto account = Application::App::getAccountController()) account->setResourcePassword(code);
  }
  if (controller) controller->notifyStateChanged();
  passwordError = !valid;
  // A refused code leaves the editing mode as it was and sets the error, so the user can correct
  // the input.
  if (valid) codeEditing = false;
  panelChanged(controller);
}

void SecurityPanel::setCodeEditingMode(bool editing) {
  codeEditing = editing;
  // Entering and leaving the editing mode both drop the error of the last attempt.
  passwordError = false;
  panelChanged(controller);
}

bool SecurityPanel::protectResource(std::string name) { return controller && controller->protectResource(name); }

bool SecurityPanel::unprotectResource(std::string name) {
  if (!controller) return false;
  // Taken by reference, so the erase changes the controller's own list; the account gets the list
  // when save sends it. False means that nothing was removed. A name held twice loses only its
  // first entry.
  auto& scope = controller->state.security.resource_password_scope;
  if (!scope) return false;
  auto it = std::find(scope->begin(), scope->end(), name);
  if (it == scope->end()) return false;
  scope->erase(it);
  return true;
}

// The form is ignored: the names to send come from the controller's state.
void SecurityPanel::save(uie::Value) {
  codeEditing = passwordError = false;
  panelChanged(controller);
  std::vector<std::string> scope;
  if (controller && controller->state.security.resource_password_scope)
    scope = *controller->state.security.resource_password_scope;
  if (auto account = Application::App::getAccountController()) account->setResourcePasswordScope(scope);
}

std::string SecurityPanel::wallURL() { return webLoginUrl(); }

std::string SecurityPanel::resourcePassword() {
  // An unset password and an empty one look alike here; getState tells them apart by leaving the
  // key out.
  return controller && controller->state.security.resource_password ? *controller->state.security.resource_password
                                                                     : std::string();
}

uie::Value SecurityPanel::resourcePasswordScope() {
  uie::Value map = uie::Value::map();
  const auto* scope = controller && controller->state.security.resource_password_scope
                          ? &*controller->state.security.resource_password_scope
                          : nullptr;
  // Each known name gets an entry, true or false, so a page can draw all its boxes from this map.
  // A held name outside resourcePasswordScopeNames does not appear.
  for (std::string_view name : ::Settings::resourcePasswordScopeNames) {
    const bool held = scope && std::find(scope->begin(), scope->end(), name) != scope->end();
    map.set(name, uie::Value(held));
  }
  return map;
}

uie::Value SecurityPanel::errors() {
  uie::Value e = uie::Value::map();
  e.set("password", uie::Value(passwordError));
  return e;
}

const uie::Passport* SecurityPanel::asset_get_passport() const {
  static const uie::Passport p = basePassport<SecurityPanel>("SecurityPanel")
                                     .method<&SecurityPanel::updateResourcePassword>("updateResourcePassword")
                                     .method<&SecurityPanel::setCodeEditingMode>("setCodeEditingMode")
                                     .method<&SecurityPanel::protectResource>("protectResource")
                                     .method<&SecurityPanel::unprotectResource>("unprotectResource")
                                     .property<&SecurityPanel::wallURL>("wallURL")
                                     .property<&SecurityPanel::codeEditingProperty>("codeEditing")
                                     .property<&SecurityPanel::resourcePassword>("resourcePassword")
                                     .property<&SecurityPanel::resourcePasswordScope>("resourcePasswordScope")
                                     .property<&SecurityPanel::errors>("errors")
                                     .build();
  return &p;
}

// ---- Advanced --------------------------------------------------------------

namespace {

// The port as the tab's field gives it: empty reads 0; otherwise the
// leading number (white space and a sign allowed); no digits, or a number
// outside 32 bits, throws.
int32_t portOf(const uie::Value& value) {
  const std::string text = entryText(value, "port");
  if (text.empty()) return 0;
  // Reading stops at the first character that does not belong to the number, so "8080x" gives
  // 8080.
  return std::stoi(text);
}

}  // namespace

AdvancedPanel::AdvancedPanel(std::shared_ptr<::Settings::SettingsController> c) : SettingsPanel(std::move(c)) {
  if (auto* p = Application::App::getPreferences()) {
    // Both choices start from the preferences and then live in the panel as a draft until save
    // hands them to the controller. Without preferences the members keep their initial values.
    proxyType = p->connection.proxy_type;
    captureMethod = p->screen_sharing.capture_method;
  }
}

bool AdvancedPanel::isValid(uie::Value value) {
  const std::string host = entryText(value, "host");
  const int32_t port = portOf(value);
  // Host and port are checked for proxy type 1 only; with any other type both flags become false.
  // Under type 1 an empty port reads 0 and fails, as does 70000, while 1 and 65535 are the allowed
  // ends.
  hostError = proxyType == 1 && host.empty();
  portError = proxyType == 1 && (port < 1 || port > 65535);
  panelChanged(controller);
  return !hostError && !portError;
}

void AdvancedPanel::save(uie::Value value) {
  const std::string host = entryText(value, "host");
  const int32_t port = portOf(value);
  if (!controller) return;
  // Host and port are passed on for every type, not only for type 1.
  controller->setProxy(proxyType, host, port);
  controller->setCaptureMethod(captureMethod);
}

void AdvancedPanel::clearErrors() { hostError = portError = false; }

void AdvancedPanel::setProxyType(int32_t type) {
  proxyType = type;
  // The checks depend on the type, so errors found under the old type no longer apply.
  hostError = portError = false;
  panelChanged(controller);
}

void AdvancedPanel::setCaptureMethod(std::string method) {
  captureMethod = std::move(method);
  panelChanged(controller);
}

std::string AdvancedPanel::proxyHost() {
  auto* p = Application::App::getPreferences();
  // This is the stored host: unlike the proxyType member, it does not follow a choice that has not
  // been saved.
  return p ? p->connection.host : std::string();
}

int32_t AdvancedPanel::proxyPort() {
  auto* p = Application::App::getPreferences();
  return p ? p->connection.port : 0;
}

uie::Value AdvancedPanel::errors() {
  uie::Value e = uie::Value::map();
  e.set("host", uie::Value(hostError));
  e.set("port", uie::Value(portError));
  return e;
}

const uie::Passport* AdvancedPanel::asset_get_passport() const {
  static const uie::Passport p = basePassport<AdvancedPanel>("AdvancedPanel")
                                     .method<&AdvancedPanel::setProxyType>("setProxyType")
                                     .method<&AdvancedPanel::setCaptureMethod>("setCaptureMethod")
                                     .property<&AdvancedPanel::proxyTypeProperty>("proxyType")
                                     .property<&AdvancedPanel::proxyHost>("proxyHost")
                                     .property<&AdvancedPanel::proxyPort>("proxyPort")
                                     .property<&AdvancedPanel::captureMethodProperty>("captureMethod")
                                     .property<&AdvancedPanel::errors>("errors")
                                     .build();
  return &p;
}

}  // namespace OM
