/*
 * Keeps the state shown by the settings panels and passes the user's changes on to the
 * preferences, the account and a running meeting. init() connects to the account, the update
 * manager and the phone; their signals change `state` and then notify the UI. Edits go the other
 * way: a setter stores or sends the value and notifies, and for account attributes a flag stays
 * set until the account's signal clears it. The neighbours are reached through functions that may
 * be unset, so they are checked before use. The controller must be owned by a shared_ptr before
 * init() is called.
 */
#include "settings/SettingsController.h"

#include <algorithm>

#include "account/IAccount.h"
#include "common/Logger.h"
#include "registry/AppRegistry.h"
#include "i18n/Translate.h"
#include "phone/PhoneController.h"
#include "preferences/Preferences.h"
#include "settings/MeetingSettingAttributes.h"
#include "settings/ResourcePasswordScope.h"
#include "ui/UIEvents.h"
#include "update/UpdateManager.h"
#include "utils/TextUtils.h"
#include "webapi/webdata/Subscription.h"

namespace Settings {

namespace {

// The position decides the panel number, counted from 1: "phone" is 4 and "updates" is 10.
// connectPhone and showPanel use these numbers directly, and the two functions below rely on there
// being ten names, so a change of order or length has to be made in all of them.
constexpr const char* kPanelNames[] = {"general",  "profile",  "audio",    "phone",    "video",
                                       "meeting_settings", "security", "advanced", "messages", "updates"};

bool offers(const std::string& action) { return Update::WebConfig::hasUpdate(action); }

}  // namespace

// "audio" at index 2 gives 3. An unknown name gives 0, which showPanel takes as a request to
// choose the panel itself.
int panelNumber(const std::string& name) {
  for (int i = 0; i < 10; ++i)
    if (name == kPanelNames[i]) return i + 1;
  return 0;
}

// The reverse of panelNumber. Outside 1 to 10 the answer is null, so check it before building a
// string from it.
const char* panelName(int number) { return number >= 1 && number <= 10 ? kPanelNames[number - 1] : nullptr; }

SettingsController::SettingsController() : WithStateChangedSignal("settings-change") {}

void SettingsController::init() {
  LOG_DBG("[settings] SettingsController::init");
  // Throws bad_weak_ptr without a shared owner, as it must.
  std::weak_ptr<SettingsController> weak = shared_from_this();
  (void)weak;
  // Emptying the list first means that a repeated init() holds one set of connections and not two.
  connections_.clear();
  // A neighbour can be missing in two ways: the function is unset, or it answers null. Either way
  // its signals are skipped and the others are still connected.
  if (neighbours_.account)
    if (auto account = neighbours_.account()) connectAccount(*account);
  if (neighbours_.updates)
    if (auto* updates = neighbours_.updates()) connectUpdates(*updates);
  if (neighbours_.phone)
    if (auto* phone = neighbours_.phone()) connectPhone(*phone);
}

void SettingsController::connectAccount(::Controllers::IAccount& account) {
  std::weak_ptr<SettingsController> weak = weak_from_this();
  // Wraps a handler so that the signal holds just a weak reference. The controller is not kept
  // alive by its own connections, and a signal that comes after its end does nothing; during a
  // call the lock keeps it alive.
  auto bind = [weak](auto f) {
    return [weak, f](auto... values) {
      if (auto self = weak.lock()) f(*self, values...);
    };
  };
  // Asks for the account again at each signal instead of capturing it, so a handler reads the
  // subscription of the account that is current then.
  auto subscription = [](SettingsController& c) -> std::shared_ptr<web::Subscription> {
    auto account = c.neighbours_.account ? c.neighbours_.account() : nullptr;
    return account ? account->subscription() : nullptr;
  };
  // Ends the wait that updateAudioAttribute began. The number that comes with the signal is not
  // looked at, so the flag is cleared whatever it says.
  connections_.emplace_back(account.audioAttrsUpdated.connect(bind([](SettingsController& c, int) {
    c.state.subscriptionUpdating = false;
    c.notifyStateChanged();
  })));
  connections_.emplace_back(account.customizationsUpdated.connect(bind([](SettingsController& c, int) {
    c.state.subscriptionUpdating = false;
    c.notifyStateChanged();
  })));
  connections_.emplace_back(account.resourcePasswordUpdated.connect(
      bind([](SettingsController& c, int error) { c.onSecurityCodeAnswer(error); })));
  connections_.emplace_back(account.resourcePasswordScopeUpdated.connect(bind([subscription](SettingsController& c, int) {
    if (auto s = subscription(c)) c.state.security.resource_password_scope = s->resource_password_scope;
    c.notifyStateChanged();
  })));
  // Fills the security state just while both fields are unset; after that, later subscription
  // changes leave it alone. What counts is whether the optional holds a value: an empty code
  // counts as loaded.
  connections_.emplace_back(account.subscriptionChanged.connect(bind([subscription](SettingsController& c) {
    SecurityState& security = c.state.security;
    if (security.resource_password || security.resource_password_scope) return;
    auto s = subscription(c);
    if (!s) return;
    security.resource_password = s->resource_password;
    security.resource_password_scope = s->resource_password_scope;
    c.notifyStateChanged();
  })));
  // The account itself is asked, not the signal's flag. Resetting both fields at sign-out is what
  // lets subscriptionChanged load them afresh for the next sign-in.
  connections_.emplace_back(account.loggedInChanged.connect(bind([](SettingsController& c, bool) {
    auto account = c.neighbours_.account ? c.neighbours_.account() : nullptr;
    if (!account || !account->isSignedIn()) {
      c.state.security.resource_password.reset();
      c.state.security.resource_password_scope.reset();
    }
    c.notifyStateChanged();
  })));
  // This signal sets `logoutDisabled`; the state's own `subscriptionUpdating` is a separate flag,
  // set by updateAudioAttribute.
  connections_.emplace_back(account.subscriptionUpdating.connect(bind([](SettingsController& c, bool running) {
    c.state.logoutDisabled = running;
    c.notifyStateChanged();
  })));
}

void SettingsController::connectUpdates(Update::UpdateManager& updates) {
  std::weak_ptr<SettingsController> weak = weak_from_this();
  auto bind = [weak](auto f) {
    return [weak, f](auto... values) {
      if (auto self = weak.lock()) f(*self, values...);
    };
  };
  // Installer and add-on signals post the lighter "update-change" event and leave `state` as it
  // is. The lambdas below drop the signals' arguments, and nothing is posted once the controller
  // is gone.
  auto updateChange = bind([](SettingsController&, auto...) { postUIEvent("update-change"); });
  connections_.emplace_back(updates.checkStarted.connect(bind([](SettingsController& c) { c.notifyStateChanged(); })));
  // The result is worked out from the update configuration; the signal's flag is ignored.
  connections_.emplace_back(updates.checkFinished.connect(bind([](SettingsController& c, bool) {
    c.state.hasUpdate = c.updateOffered();
    c.notifyStateChanged();
  })));
  connections_.emplace_back(updates.changelogLoaded.connect(bind([](SettingsController& c, bool ok) {
    if (ok) c.notifyStateChanged();
  })));
  connections_.emplace_back(updates.installerLaunching.connect([updateChange] { updateChange(); }));
  connections_.emplace_back(
      updates.installerProgress.connect([updateChange](uint64_t, uint64_t) { updateChange(); }));
  connections_.emplace_back(updates.installerDownloaded.connect([updateChange](bool) { updateChange(); }));
  connections_.emplace_back(updates.addonInstallerLaunching.connect([updateChange] { updateChange(); }));
  connections_.emplace_back(updates.addonProgress.connect([updateChange](uint64_t, uint64_t) { updateChange(); }));
  connections_.emplace_back(updates.addonDownloaded.connect([updateChange](bool) { updateChange(); }));
}

void SettingsController::connectPhone(Phone::PhoneController& phone) {
  std::weak_ptr<SettingsController> weak = weak_from_this();
  // The connection, the phone account and the country list concern the
  // Phone panel.
  connections_.emplace_back(phone.stateChanged.connect([weak] {
    if (auto self = weak.lock())
      if (self->state.panel == 4) self->notifyStateChanged();
  }));
  // Unlike the two signals around it, readiness is reported whichever panel is open.
  connections_.emplace_back(phone.phoneReadyChanged.connect([weak](bool) {
    if (auto self = weak.lock()) self->notifyStateChanged();
  }));
  connections_.emplace_back(phone.countriesChanged.connect([weak] {
    if (auto self = weak.lock())
      if (self->state.panel == 4) self->notifyStateChanged();
  }));
}

// With an update manager the answer is read from its current configuration; without one the last
// value kept in the state has to do.
bool SettingsController::updateOffered() const {
  Update::UpdateManager* updates = neighbours_.updates ? neighbours_.updates() : nullptr;
  if (!updates) return state.hasUpdate;
  return offers(updates->webConfig()->data.action);
}

void SettingsController::showPanel(int panel) {
  // 0 means "choose": panel 10 if an update is offered, otherwise 1. Other numbers are stored as
  // given, without a range check, so showPanel(4) opens 4.
  state.panel = panel != 0 ? panel : (updateOffered() ? 10 : 1);
  LOG_DBG("[settings] showPanel %d", state.panel);
  notifyStateChanged();
}

void SettingsController::setName(const std::string& name) {
  if (auto* p = Application::App::getPreferences()) p->general.name = name;
  // The running meeting is told as well, with an empty string in the email's place; setEmail does
  // the reverse. This happens even when there are no preferences to store the name in.
  if (neighbours_.inMeeting && neighbours_.inMeeting() && neighbours_.localAttendeeChanged)
    neighbours_.localAttendeeChanged(name, std::string());
  notifyStateChanged();
}

void SettingsController::setEmail(const std::string& email) {
  if (auto* p = Application::App::getPreferences()) p->general.email = email;
  if (neighbours_.inMeeting && neighbours_.inMeeting() && neighbours_.localAttendeeChanged)
    neighbours_.localAttendeeChanged(std::string(), email);
  notifyStateChanged();
}

// Checks the name without storing it. The panel event goes out for valid and invalid names alike.
bool SettingsController::isNameValid(const std::string& name) {
  const bool valid = Utils::isValidName(name);
  notifyPanelChanged();
  return valid;
}

void SettingsController::setProxy(int type, const std::string& host, int port) {
  if (auto* p = Application::App::getPreferences()) {
    p->connection.proxy_type = type;
    p->connection.host = host;
    p->connection.port = port;
  }
  // Called after the preferences are written: it passes no values, so whoever reacts has to read
  // them from there.
  if (neighbours_.proxyChanged) neighbours_.proxyChanged();
  notifyStateChanged();
}

void SettingsController::setCaptureMethod(const std::string& method) {
  std::string stored = method;
  if (auto* p = Application::App::getPreferences()) {
    p->screen_sharing.capture_method = method;
    // Read back after the assignment, so the neighbour gets what the preference now holds. Without
    // preferences it gets the argument itself.
    stored = p->screen_sharing.capture_method;
  }
  if (neighbours_.captureMethodChanged) neighbours_.captureMethodChanged(stored);
  notifyStateChanged();
}

// True means the name was added. It is false when no scope is loaded or the name is already in it,
// so repeated calls make no duplicates. Just the local state changes: the account is not told and
// no event is posted.
bool SettingsController::protectResource(const std::string& name) {
  auto& scope = state.security.resource_password_scope;
  if (!scope || std::find(scope->begin(), scope->end(), name) != scope->end()) return false;
  scope->push_back(name);
  return true;
}

void SettingsController::updateAudioAttribute(const std::string& name, const std::string& value) {
  // Set before the account is asked: an answer that arrives during that call can then clear the
  // flag, and it is not set again afterwards.
  state.subscriptionUpdating = true;
  if (neighbours_.account)
    if (auto account = neighbours_.account()) account->setAudioAttribute(name, value);
  // The account gets the setting's own name and value, the conference the translated ones:
  // "conference_ss_policy" with "all" goes to the conference as "hp". A setting without a mapping
  // is just logged, and the notification still follows.
  if (neighbours_.inMeeting && neighbours_.inMeeting() && neighbours_.setConferenceAttribute)
    applyMeetingSetting(name, value, neighbours_.setConferenceAttribute);
  notifyStateChanged();
}

void SettingsController::notifyPanelChanged() { postUIEvent(panelEventName); }

// Ends both waits and takes over what the subscription now says, whether or not there was an
// error; `error` decides nothing but the text of the message. Without a subscription the security
// state stays as it was.
void SettingsController::onSecurityCodeAnswer(int error) {
  state.subscriptionUpdating = false;
  state.security.passwordUpdating = false;
  auto account = neighbours_.account ? neighbours_.account() : nullptr;
  if (auto s = account ? account->subscription() : nullptr) {
    SecurityState& security = state.security;
    // The new code is compared with the one held so far. If the new one is empty, the scope is
    // copied from the subscription. If the old one was loaded and empty, a code was just made: a
    // scope of {"meeting"} grows to all five names. If there was a code before, the scope stays.
    if (s->resource_password.empty()) {
      security.resource_password_scope = s->resource_password_scope;
    } else if (security.resource_password && security.resource_password->empty()) {
      // A code was just made: it protects everything not yet protected.
      for (std::string_view resource : resourcePasswordScopeNames) protectResource(std::string(resource));
    }
    // Has to come after the comparison above, which needs the old code to tell a new one from a
    // changed one.
    security.resource_password = s->resource_password;
  }
  if (neighbours_.notify)
    neighbours_.notify(I18n::translate(error == 0 ? "Security code updated" : "Couldn't update security code"));
  notifyStateChanged();
}

}  // namespace Settings
