/*
 * Keeps the signed-in account: its identity and tokens, the host profile, the loaded subscription,
 * and the tasks that sign in, sign up, load and update them. Requests put a task on the task list
 * and attach a completion, which changes the state and then tells the rest of the program through
 * signals and UI events. Most slots hold one running task, so a repeated request joins it, while
 * subscription updates queue behind the running one. connectSignals() and startup() need the
 * object to be owned by a shared_ptr, and shutdown() undoes what they connected.
 */
#include "account/AccountController.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "account/AdhocController.h"
#include "account/SubscriptionQuery.h"
#include "account/TaskLoadSubscription.h"
#include "account/TaskLogin.h"
#include "account/TaskUpdatePersonalNumber.h"
#include "registry/AppRegistry.h"
#include "application/ServiceSettings.h"
#include "async/CompletionCallbackTask.h"
#include "async/DeferTask.h"
#include "async/TaskList.h"
#include "common/JSONTree.h"
#include "common/Logger.h"
#include "i18n/I18nController.h"
#include "i18n/Translate.h"
#include "notifications/Notification.h"
#include "notifications/NotificationController.h"
#include "phone/PhoneController.h"
#include "preferences/Preferences.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "ui/UIEvents.h"
#include "webapi/TaskWSCall.h"
#include "webservices/TextHelpers.h"

namespace Controllers {

namespace {

// Copies the identity into the preferences in memory; Application::savePreferences() is a separate
// step that callers take once their changes are complete. The fields must match those in
// readStored(), or one of them would not come back at the next start.
void storeIdentity(const AccountIdentity& identity) {
  Preferences* preferences = Application::App::getPreferences();
  if (!preferences) return;
  auto& stored = preferences->identity;
  stored.access_token = identity.access_token;
  stored.refresh_token = identity.refresh_token;
  stored.version = identity.version;
  stored.ws_token = identity.ws_token;
  stored.subscription_id = identity.subscription_id;
  stored.managed = identity.managed;
}

void storeHostProfile(const HostProfile& profile) {
  Preferences* preferences = Application::App::getPreferences();
  if (!preferences) return;
  preferences->hostprofile.first_name = profile.first_name;
  preferences->hostprofile.last_name = profile.last_name;
  preferences->hostprofile.email = profile.email;
}

void readStored(AccountIdentity& identity, HostProfile& profile) {
  Preferences* preferences = Application::App::getPreferences();
  // Without preferences both outputs stay as they were. At startup that means empty, so the
  // account counts as signed out.
  if (!preferences) return;
  const auto& stored = preferences->identity;
  identity.access_token = stored.access_token;
  identity.refresh_token = stored.refresh_token;
  identity.version = stored.version;
  identity.ws_token = stored.ws_token;
  identity.subscription_id = stored.subscription_id;
  identity.managed = stored.managed;
  profile.first_name = preferences->hostprofile.first_name;
  profile.last_name = preferences->hostprofile.last_name;
  profile.email = preferences->hostprofile.email;
}

void handToService(const AccountIdentity& identity) {
  if (auto service = Application::App::getWebService()) service->setAccessTokens(identity);
}

}  // namespace

// A cached invitation text is dropped this long after it arrived.
constexpr uint32_t kInvitationLifetimeMs = 60000;

AccountController::AccountController() : adhoc_(std::make_shared<AdhocController>()) {}
AccountController::~AccountController() = default;

void AccountController::connectSignals() {
  // shared_from_this() throws when no shared_ptr owns the object yet, so this cannot be done in
  // the constructor. A strong reference in the handlers would let the controller's own connections
  // keep it alive.
  LOG_DBG("[account] AccountController::connectSignals");
  // Handlers hold a weak reference: the controller must be shared-owned.
  std::weak_ptr<AccountController> weak = shared_from_this();
  if (RemoteFile::IRemoteFileContainer* files = Application::App::getRemoteFileContainer())
    connections_.push_back(files->avatarChanged.connect([weak](uint64_t subscriptionId) {
      if (auto self = weak.lock()) self->onAvatarChanged(subscriptionId);
    }));
  if (auto i18n = Application::App::getI18nController())
    connections_.push_back(i18n->localeChanged.connect([weak] {
      if (auto self = weak.lock()) self->onLocaleChanged();
    }));
}

// Restores the stored account and starts the work that depends on it. The service gets the tokens
// before the subscription load and the contacts refresh, which may need them.
void AccountController::startup() {
  readStored(identity_, hostProfile_);
  const bool signedIn = isLoggedIn();
  LOG_EVT("[account] startup, will load subscription: %d", signedIn ? 1 : 0);
  if (signedIn) {
    handToService(identity_);
    (void)loadSubscription();
    refreshContacts();
  }
  // Signed out, the country code and the personal number wait for a
  // sign-in: without an account there is nothing to ask the service for,
  // unless a personal number is stored and must stay bound.
  if (signedIn) loadCountryCode();
  if (adhoc_) adhoc_->startup();
  const Preferences* preferences = Application::App::getPreferences();
  if (signedIn || (preferences && !preferences->personal_number.number.empty())) startPersonalNumber();
  if (Phone::PhoneController* phone = Application::App::getPhoneController()) {
    std::weak_ptr<AccountController> weak = weak_from_this();
    // Connected last, so a change reported by the phone controller finds the personal number's
    // task already decided on. shutdown() disconnects it with the others.
    connections_.push_back(phone->subscriptionChanged.connect([weak] {
      if (auto self = weak.lock()) self->restartPersonalNumber();
    }));
  }
}

// Ends the controller's work and disconnects its handlers. Completions that are still outstanding
// hold weak references, apart from the country code's, so they do nothing once the controller is
// gone.
void AccountController::shutdown() {
  LOG_DBG("[account] AccountController::shutdown");
  if (personalNumberTask_) {
    personalNumberTask_->stop();
    personalNumberTask_->step();
    personalNumberTask_.reset();
  }
  if (adhoc_) {
    adhoc_->shutdown();
    adhoc_.reset();
  }
  cancelInvitationExpiry();
  // A country-code load still retrying ends with the task list.
  countryCodeTask_.reset();
  for (auto& connection : connections_) connection.disconnect();
  // Emptied as well as disconnected, so a second shutdown() finds nothing to do here.
  connections_.clear();
}

void AccountController::startPersonalNumber() {
  personalNumberTask_ = std::make_shared<TaskUpdatePersonalNumber>();
  async::task_list::add(personalNumberTask_);
}

void AccountController::restartPersonalNumber() {
  // A running task is restarted even when signed out, since logout() calls this too. A new one is
  // created only for a signed-in account.
  if (personalNumberTask_)
    personalNumberTask_->restart();
  else if (isLoggedIn())
    startPersonalNumber();
}

void AccountController::loadCountryCode() {
  // Skips the request while a load is running or once a code is known. logout() does not clear the
  // code, so a second sign-in in the same run reuses it.
  if (countryCodeTask_ || !countryCode_.empty()) return;
  // The completion holds the controller; the task retries until it has an
  // answer.
  auto task = std::make_shared<TaskLoadCountryCode>();
  countryCodeTask_ = task;
  async::task_list::add(task);
  auto self = shared_from_this();
  async::addCompletionCallback(task, [self, task] {
    self->countryCode_ = task->countryCode();
    LOG_EVT("[account] Got country code: %s", self->countryCode_.c_str());
    // shutdown() may have cleared the slot in the meantime, so it is emptied only if it still
    // holds this task.
    if (self->countryCodeTask_ == task) self->countryCodeTask_.reset();
  });
}

void AccountController::refreshContacts() {
  if (contactsRefresh_) contactsRefresh_();
}

bool AccountController::isLoggedIn() const {
  // All three parts are required: an identity with tokens but no subscription id counts as signed
  // out.
  return !identity_.access_token.empty() && !identity_.refresh_token.empty() && !identity_.subscription_id.empty();
}

std::shared_ptr<TaskLogin> AccountController::login(const LoginCredentials& credentials, int mode) {
  // While a login is running, its task is returned and the new credentials and mode are ignored.
  // Callers that need their own credentials used must wait for it to end or cancel it first.
  if (loginTask_) return loginTask_;
  auto task = std::make_shared<TaskLogin>(credentials, mode);
  loginTask_ = task;
  loginBusy(true);
  async::task_list::add(task);
  std::weak_ptr<AccountController> weak = weak_from_this();
  async::addCompletionCallback(task, [weak, task] {
    if (auto self = weak.lock()) self->onLoginDone(task);
  });
  return task;
}

void AccountController::onLoginDone(const std::shared_ptr<TaskLogin>& task) {
  if (task->succeeded()) {
    // The earlier account's work still running ends or is ignored from here.
    ++generation_;
    // References the task's own data; the completion holds the task, so it stays valid through all
    // the signals below.
    const LoginCredentials& credentials = task->credentials();
    const bool persist = credentials.persist;
    auto loaded = task->loadSubscription.result().value;
    // A load still running holds the earlier tokens: its result is dropped,
    // and whoever waited for it gets this sign-in's subscription.
    subscriptionTask_.reset();
    // With persist this also fills the identity and the profile from the subscription. The block
    // for sign-ins that are not kept does the same in memory alone. `loaded` may be null, which
    // setSubscription() accepts.
    setSubscription(loaded, persist);
    answerSubscriptionWaiters(subscription_);
    LOG_EVT("[account] Logged on OK subscription_id=%s", loaded ? loaded->id.c_str() : "");
    if (!persist && loaded) {
      // Signed in for this run only: the identity in memory takes the keys
      // (so the account counts as signed in) and the profile its names (the
      // own user's in the chats) but nothing is stored.
      identity_.managed = !loaded->user_id.empty();
      identity_.subscription_id = loaded->id;
      identity_.ws_token = loaded->ws_token;
      hostProfile_.first_name = loaded->first_name;
      hostProfile_.last_name = loaded->last_name;
      hostProfile_.email = loaded->email;
    }
    // Tokens that came with the credentials win over those of the authorize step, but only as a
    // complete pair; with just one of them the authorize result is used.
    if (!credentials.access_token.empty() && !credentials.refresh_token.empty())
      setAccessTokens({credentials.access_token, credentials.refresh_token}, persist);
    else if (task->authorize.result().value)
      setAccessTokens(*task->authorize.result().value, persist);
    // Saved once, after both the subscription and the tokens are in the preferences, so the file
    // does not get the new subscription id with the earlier tokens.
    if (persist) Application::savePreferences();
    // Announced once identity and tokens are both in place, so a handler that calls isLoggedIn()
    // or starts a request sees the new account.
    loggedInChanged(true);
    accountChanged();
    restartPersonalNumber();
    refreshContacts();
    loadCountryCode();
  } else {
    LOG_EVT("[account] Login failure: %d", task->result());
  }
  loginBusy(false);
  // The slot stays taken while the signals above run, so a login() from one of their handlers gets
  // this task back and does not start a second one.
  if (loginTask_ == task) loginTask_.reset();
}

std::shared_ptr<WebAPI::TaskWSCall_signup> AccountController::signup(const LoginCredentials& credentials) {
  // As with login(), a running sign-up is shared and the second call's credentials are ignored.
  // The two have separate slots but report through the same loginBusy signal.
  if (signupTask_) return signupTask_;
  auto task = std::make_shared<WebAPI::TaskWSCall_signup>();
  signupTask_ = task;
  task->params.email = credentials.login;
  task->params.password = credentials.password;
  if (!credentials.site_tag.empty()) task->params.siteTag = credentials.site_tag;
  // The parameters have to be complete before this first step.
  task->step();
  loginBusy(true);
  async::task_list::add(task);
  std::weak_ptr<AccountController> weak = weak_from_this();
  async::addCompletionCallback(task, [weak, task] {
    if (auto self = weak.lock()) self->onSignupDone(task);
  });
  return task;
}

void AccountController::onSignupDone(const std::shared_ptr<WebAPI::TaskWSCall_signup>& task) {
  const auto& result = task->result();
  // Ok alone is not enough: the answer must also carry a value, since the subscription and the
  // tokens are read from it.
  if (result.status == WebAPI::Ok && result.value) {
    ++generation_;
    // Unlike after a login, those waiting for the earlier subscription get null and not the new
    // account's.
    dropSubscriptionLoad();
    setSubscription(std::make_shared<web::Subscription>(result.value->subscription), true);
    // A new account is always stored; credentials.persist is not consulted here.
    setAccessTokens({result.value->access_token, result.value->refresh_token}, true);
    Application::savePreferences();
    LOG_EVT("[account] Created with subscription_id=%s", subscription_ ? subscription_->id.c_str() : "");
    loggedInChanged(true);
    accountChanged();
    restartPersonalNumber();
    refreshContacts();
    loadCountryCode();
  } else {
    LOG_EVT("[account] creating account failure: %d", static_cast<int>(result.status));
  }
  loginBusy(false);
  if (signupTask_ == task) signupTask_.reset();
}

// Forgets the account in memory, in the preferences and in the service, then announces it. The
// generation goes up first, so work started afterwards carries a new number.
void AccountController::logout() {
  LOG_EVT("[account] logout");
  ++generation_;
  dropSubscriptionLoad();
  // Must come before the subscription is cleared: markOwnAvatar() finds the avatar through
  // subscription_ and returns at once without one.
  markOwnAvatar(false);
  // Not stored at this point, because identity_ still holds the old account; the emptied identity
  // and profile are stored below.
  setSubscription(nullptr, false);
  dropInvitation();
  identity_ = AccountIdentity{};
  hostProfile_ = HostProfile{};
  storeIdentity(identity_);
  storeHostProfile(hostProfile_);
  // The SDK store forgets the tokens, and the file forgets the account now:
  // a crash before the stop must not sign the account in again.
  handToService(identity_);
  Application::savePreferences();
  loggedInChanged(false);
  accountChanged();
  restartPersonalNumber();
}

// Replaces the current subscription and tells its followers. With `store` the identity and the
// profile are also taken from it and copied to the preferences. Without it they stay untouched, as
// after a reload, where only the subscription itself is new. A null subscription with `store`
// writes the identity back unchanged.
void AccountController::setSubscription(std::shared_ptr<web::Subscription> subscription, bool store) {
  if (subscription)
    LOG_EVT("[account] setSubscription, id=%s ws_token=***", subscription->id.c_str());
  else
    LOG_EVT("[account] setSubscription to (null)");
  subscription_ = subscription;
  if (store && subscription_) {
    identity_.managed = !subscription_->user_id.empty();
    identity_.subscription_id = subscription_->id;
    identity_.ws_token = subscription_->ws_token;
    hostProfile_.first_name = subscription_->first_name;
    hostProfile_.last_name = subscription_->last_name;
    hostProfile_.email = subscription_->email;
  }
  if (store) {
    storeIdentity(identity_);
    storeHostProfile(hostProfile_);
  }
  // Clearing the subscription does not raise subscriptionChanged, so its handlers can count on a
  // subscription being there. The UI event below goes out in both cases.
  if (subscription_) {
    markOwnAvatar(true);
    subscriptionChanged();
  }
  postUIEvent("account-change");
}

void AccountController::setAccessTokens(const tb::web::AccessTokenCache& tokens, bool store) {
  LOG_EVT("[account] setAccessTokens sub=%s", identity_.subscription_id.c_str());
  // Half a pair would leave the account signed in with a token the service
  // cannot use; it changes nothing.
  if (tokens.access_token.empty() || tokens.refresh_token.empty()) {
    LOG_WRN("[account] setAccessTokens: incomplete token pair ignored");
    return;
  }
  identity_.access_token = tokens.access_token;
  identity_.refresh_token = tokens.refresh_token;
  if (store) storeIdentity(identity_);
  // Handed on even when nothing is stored: a sign-in for this run needs the service to have the
  // tokens just the same.
  handToService(identity_);
}

void AccountController::updateTokens(const std::string& accessToken, const std::string& refreshToken) {
  LOG_EVT("[account] updateTokens. sub=%s", identity_.subscription_id.c_str());
  // Signed out, there is no pair to renew: the renewal was of a call made for
  // an account that is gone, and nothing may sign the account in again.
  if (!isLoggedIn()) {
    LOG_EVT("[account] updateTokens: signed out, renewed pair ignored");
    return;
  }
  if (accessToken.empty() || refreshToken.empty()) {
    LOG_WRN("[account] updateTokens: incomplete token pair ignored");
    return;
  }
  // Both tokens are replaced together and saved at once, so the next start reads the renewed pair
  // and not the one it replaced.
  identity_.access_token = accessToken;
  identity_.refresh_token = refreshToken;
  storeIdentity(identity_);
  Application::savePreferences();
}

// Starts a load, or returns the one already running. Null means signed out. The task gets copies
// of the tokens, so a later change to identity_ does not reach a load under way.
std::shared_ptr<TaskLoadSubscription> AccountController::loadSubscription() {
  if (subscriptionTask_) return subscriptionTask_;
  if (!isLoggedIn()) return nullptr;
  auto task = std::make_shared<TaskLoadSubscription>(true);
  // Marks which sign-in the load belongs to. onSubscriptionLoaded() tells a stale load by
  // comparing task pointers.
  task->generation = generation_;
  task->parameters.access_token = identity_.access_token;
  task->parameters.refresh_token = identity_.refresh_token;
  subscriptionTask_ = task;
  async::task_list::add(task);
  std::weak_ptr<AccountController> weak = weak_from_this();
  async::addCompletionCallback(task, [weak, task] {
    if (auto self = weak.lock()) self->onSubscriptionLoaded(task);
  });
  return task;
}

void AccountController::onSubscriptionLoaded(const std::shared_ptr<TaskLoadSubscription>& task) {
  // Each sign-in, sign-up and logout empties subscriptionTask_, and a later load puts another task
  // there, so a task that no longer matches is out of date.
  if (subscriptionTask_ != task) {
    // Started for an earlier sign-in (signed out or signed in again since):
    // its subscription belongs to that account, not to the current one.
    LOG_EVT("[account] Dropping a subscription loaded for an earlier sign-in");
    return;
  }
  // Stays null on any failure. An error other than BadToken, such as a lost connection, gives the
  // waiters null but leaves the account signed in.
  std::shared_ptr<web::Subscription> result;
  if (task->result().status == WebAPI::Ok && task->result().value) {
    // Not stored: the identity keeps the id and ws_token it had, and nothing is written to the
    // preferences.
    setSubscription(task->result().value, false);
    result = subscription_;
  } else if (task->result().status == WebAPI::BadToken) {
    LOG_EVT("[account] BadToken on load subscription. Logout.");
    // The sign-in form offers the account again: logging out forgets it.
    const std::string email = hostProfile_.email;
    if (auto notifications = Application::App::getNotificationController()) {
      Notifications::Notification notification;
      notification.kind = Notifications::kindProfile;
      notification.text = I18n::translate("The password on your account has changed. Please log in to continue.");
      notification.sound = true;
      notifications->post(notification);
    }
    logout();
    // The desktop's notice may not show (no notification daemon): the
    // window says it too.
    signedOutByService(WebAPI::BadToken, email);
  }
  subscriptionTask_.reset();
  // After a logout above the list is already empty, since dropSubscriptionLoad() has answered the
  // waiters with null.
  answerSubscriptionWaiters(result);
}

void AccountController::dropSubscriptionLoad() {
  subscriptionTask_.reset();
  // Whoever waited for it asked for the account that is gone.
  answerSubscriptionWaiters(nullptr);
}

void AccountController::answerSubscriptionWaiters(const std::shared_ptr<web::Subscription>& subscription) {
  // The list is taken out before the calls, so a callback that asks for the subscription again
  // joins a fresh list and does not change the one being walked. Each callback is thus answered
  // once.
  auto callbacks = std::move(pendingSubscriptionCallbacks_);
  pendingSubscriptionCallbacks_.clear();
  for (auto& callback : callbacks) callback(subscription);
}

// The result tells the caller what to expect. 0 means signed out, and the callback is dropped
// without a call. 1 means it has already run, before this function returned. 2 means it waits for
// the load and may then get null if that fails or the account changes.
int AccountController::getSubscriptionAsync(boost::function<void(std::shared_ptr<web::Subscription>)> callback) {
  if (!isLoggedIn()) return 0;
  if (subscription_) {
    callback(subscription_);
    return 1;
  }
  pendingSubscriptionCallbacks_.push_back(std::move(callback));
  (void)loadSubscription();
  return 2;
}

// 0 stands for no login running or one without SSO, 1 for an SSO login in mode 0, and 2 for an SSO
// login in any other mode.
int AccountController::getLoginKind() const {
  if (!loginTask_ || !loginTask_->usesSso()) return 0;
  return loginTask_->mode() == 0 ? 1 : 2;
}

void AccountController::cancelLogin() {
  if (!loginTask_) return;
  // The slot is not emptied here: onLoginDone() does that and also ends the busy state.
  loginTask_->cancel();
  loginTask_->step();
}

void AccountController::reopenSsoBrowser() {
  if (loginTask_) loginTask_->reopenBrowser();
}

// Refers to the running task's record if there is a task, otherwise to the controller's own. The
// reference should not be kept: startPersonalNumber() and shutdown() replace or release the task
// that owns the record.
PersonalNumber& AccountController::getPersonalNumber() {
  return personalNumberTask_ ? personalNumberTask_->record() : personalNumber_;
}

void AccountController::markOwnAvatar(bool own) {
  if (!subscription_) return;
  RemoteFile::IRemoteFileContainer* files = Application::App::getRemoteFileContainer();
  if (!files) return;
  // The avatar may not be known to the container, in which case there is nothing to mark.
  if (auto avatar = files->avatar(RemoteFile::avatarKeyOf(subscription_->id))) avatar->badgeFromAccount = own;
}

void AccountController::onAvatarChanged(uint64_t subscriptionId) {
  // Compares keys because the signal carries the numeric avatar key while the identity holds the
  // id as text. Other people's avatars do not count as an account change.
  if (isLoggedIn() && subscriptionId == RemoteFile::avatarKeyOf(identity_.subscription_id)) accountChanged();
}

std::shared_ptr<WebAPI::TaskWSCall_getInvitation> AccountController::loadInvitation() {
  // One request at a time; a second caller shares its task. The locale is read at the start, so a
  // request already under way keeps the language it was made with.
  if (invitationTask_) return invitationTask_;
  if (!isLoggedIn()) return nullptr;
  auto task = std::make_shared<WebAPI::TaskWSCall_getInvitation>();
  invitationTask_ = task;
  tb::web::InvitationParameters parameters;
  parameters.access_token = identity_.access_token;
  parameters.refresh_token = identity_.refresh_token;
  parameters.subscriptionId = identity_.subscription_id;
  if (auto i18n = Application::App::getI18nController()) parameters.locale = i18n->locale();
  parameters.timeout.initial = 0;
  parameters.timeout.value = 30;  // seconds
  task->start(parameters);
  async::task_list::add(task);
  std::weak_ptr<AccountController> weak = weak_from_this();
  async::addCompletionCallback(task, [weak, task] {
    if (auto self = weak.lock()) self->onInvitationLoaded(task);
  });
  return task;
}

void AccountController::onInvitationLoaded(const std::shared_ptr<WebAPI::TaskWSCall_getInvitation>& task) {
  const auto& result = task->result();
  if (result.status == WebAPI::Ok && result.value) {
    // A newer text replaces the cached one. On a failure the cached text stays and only the status
    // is announced, so handlers should not take an error to mean that there is no text.
    invitation_ = result.value;
    invitationChanged(WebAPI::Ok);
    // One expiry at a time: an earlier one would drop this newer text early.
    cancelInvitationExpiry();
    // Weak, because the task waits for a minute and must not keep the controller alive that long.
    std::weak_ptr<AccountController> weak = weak_from_this();
    invitationExpiry_ = std::make_shared<async::deferTask>(kInvitationLifetimeMs, [weak] {
      auto self = weak.lock();
      if (!self) return;
      self->invitation_.reset();
      // The handle is let go once the expiry has run, so a later cancelInvitationExpiry() has
      // nothing left to cancel.
      self->invitationExpiry_.reset();
      // Ok here means that the cache changed, not that a text exists; handlers have to look at the
      // invitation, which is now empty.
      self->invitationChanged(WebAPI::Ok);
    });
    async::task_list::add(invitationExpiry_);
  } else {
    invitationChanged(static_cast<int>(result.status));
  }
  if (invitationTask_ == task) invitationTask_.reset();
}

void AccountController::cancelInvitationExpiry() {
  if (!invitationExpiry_) return;
  // The member is emptied before cancel() and step(), so if they lead back here the second call
  // finds no expiry and returns.
  auto expiry = std::move(invitationExpiry_);
  invitationExpiry_.reset();
  expiry->cancel();
  expiry->step();
}

void AccountController::dropInvitation() {
  invitation_.reset();
  cancelInvitationExpiry();
}

void AccountController::onLocaleChanged() {
  // The text is in the old language: it goes at once.
  dropInvitation();
  // The signal is raised here and not in dropInvitation(), because logout() uses that too and
  // announces the change in its own way.
  invitationChanged(WebAPI::Ok);
}

namespace {

std::string jsonList(const std::vector<std::string>& texts) {
  std::string out = "[";
  // The comma goes before every element but the first: a and b give ["a","b"], and an empty list
  // gives [].
  for (size_t i = 0; i < texts.size(); ++i) out += (i ? "," : "") + JSON::quote(texts[i]);
  return out + "]";
}

}  // namespace

std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> AccountController::setAudioAttribute(const std::string& key,
                                                                                           const std::string& value) {
  if (key == "chat") {
    uie::Value request = uie::Value::map();
    // The room's chat setting follows at once, without waiting for the service's answer: "off"
    // gives disabled = true, any other value false.
    request.set("disabled", uie::Value(value == "off"));
    postUIEventValue("set-attendee-chat-request", request);
  }
  // The update key includes the attribute, so a waiting change of "chat" is replaced by a later
  // one of "chat" but not by one of another attribute. The body for chat and off is
  // {"audio_attrs":{"chat":"off"}}.
  return updateSubscription("audio_attrs/" + key,
                            "{\"audio_attrs\":{" + JSON::quote(key) + ":" + JSON::quote(value) + "}}", audioAttrsUpdated);
}

std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> AccountController::setCustomization(const std::string& key,
                                                                                          const std::string& value) {
  return updateSubscription("customizations/" + key,
                            "{\"customizations\":{" + JSON::quote(key) + ":" + JSON::quote(value) + "}}",
                            customizationsUpdated);
}

std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> AccountController::setResourcePassword(
    const std::string& password) {
  std::string body = "{\"resource_password\":" + JSON::quote(password);
  // Removing the password also empties its scope in the same request, so no scope is left behind
  // without a password.
  if (password.empty()) body += ",\"resource_password_scope\":[]";
  return updateSubscription("resource_password", body + "}", resourcePasswordUpdated);
}

std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> AccountController::setResourcePasswordScope(
    const std::vector<std::string>& scope) {
  return updateSubscription("resource_password_scope", "{\"resource_password_scope\":" + jsonList(scope) + "}",
                            resourcePasswordScopeUpdated);
}

// Sends updates one after another. A signed-out call is refused and its result signal raised
// before this returns. With an update running, the new one waits. If one with the same key is
// waiting already, just its body is replaced: it keeps its place and its task, so both callers
// watch the same request. For example, with "chat" running, setting it to off and then on sends a
// single further request, with on.
std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> AccountController::updateSubscription(
    const std::string& key, const std::string& body, boost::signals2::signal<void(int)>& result) {
  if (!isLoggedIn()) {
    LOG_WRN("[account] updateSubscription refused: not signed in");
    result(static_cast<int>(WebAPI::Unauthorized));
    return nullptr;
  }
  if (runningUpdate_) {
    for (SubscriptionUpdate& waiting : waitingUpdates_)
      if (waiting.key == key) {
        waiting.body = body;
        return waiting.task;
      }
    // Keeps the address of the signal, so the signal has to outlive the update.
    waitingUpdates_.push_back({key, body, std::make_shared<WebAPI::TaskWSCall_updateSubscription>(), &result});
    return waitingUpdates_.back().task;
  }
  SubscriptionUpdate update{key, body, std::make_shared<WebAPI::TaskWSCall_updateSubscription>(), &result};
  auto task = update.task;
  sendSubscriptionUpdate(std::move(update));
  return task;
}

void AccountController::sendSubscriptionUpdate(SubscriptionUpdate update) {
  // The security code never reaches the log.
  std::string shown = update.body;
  const std::string marker = "\"resource_password\":\"";
  if (auto at = shown.find(marker); at != std::string::npos) {
    // Masks the text between the quotes. A backslash skips two characters, so an escaped quote
    // inside the password does not end the search early: ab\"c is masked as a whole. An empty
    // password leaves nothing to mask, and "resource_password_scope" does not match the marker.
    const size_t from = at + marker.size();
    size_t to = from;
    while (to < shown.size() && shown[to] != '"') to += shown[to] == '\\' ? 2 : 1;
    // Skipping two characters can step past the end of the text, hence the upper bound.
    if (to > from) shown.replace(from, std::min(to, shown.size()) - from, "***");
  }
  LOG_EVT("[account] updateSubscription %s", shown.c_str());
  // Taken out first, along with the body, because `update` is moved from below.
  auto task = update.task;
  tb::web::UpdateSubscriptionParameters parameters;
  parameters.body = update.body;
  // Set before anything is started or announced, so an update requested by a handler of
  // subscriptionUpdating queues up behind this one.
  runningUpdate_ = std::move(update);
  task->start(parameters);
  subscriptionUpdating(true);
  async::task_list::add(task);
  std::weak_ptr<AccountController> weak = weak_from_this();
  async::addCompletionCallback(task, [weak, task] {
    if (auto self = weak.lock()) self->onSubscriptionUpdated(task);
  });
}

void AccountController::onSubscriptionUpdated(const std::shared_ptr<WebAPI::TaskWSCall_updateSubscription>& task) {
  if (!runningUpdate_ || runningUpdate_->task != task) return;
  // The signal's address is saved before the reset destroys the record that holds it. With the
  // slot already empty, handlers called below can send a new update straight away.
  boost::signals2::signal<void(int)>* result = runningUpdate_->result;
  runningUpdate_.reset();
  const auto& answer = task->result();
  int status = static_cast<int>(answer.status);
  if (answer.status == WebAPI::Ok && answer.value) {
    auto updated = std::make_shared<web::Subscription>(*answer.value);
    // Must run before setSubscription() replaces subscription_, which is the source of the copied
    // state.
    updated->copyClientState(subscription_);
    subscriptionUpdating(false);
    setSubscription(updated, false);
  } else {
    // An Ok answer without a subscription counts as a failure, so the result signal reports Ok
    // only when the subscription was replaced.
    if (status == WebAPI::Ok) status = WebAPI::Failed;
    LOG_WRN("[account] updateSubscription failed: %d", status);
    // The window follows this flag: a failure ends the update as well.
    subscriptionUpdating(false);
  }
  (*result)(status);
  // A handler of the result may have started an update itself. The queue then waits until that one
  // ends and brings control back here.
  if (!waitingUpdates_.empty() && !runningUpdate_) {
    SubscriptionUpdate next = std::move(waitingUpdates_.front());
    waitingUpdates_.pop_front();
    if (isLoggedIn()) {
      sendSubscriptionUpdate(std::move(next));
    } else {
      (*next.result)(static_cast<int>(WebAPI::Unauthorized));
      for (SubscriptionUpdate& dropped : waitingUpdates_) (*dropped.result)(static_cast<int>(WebAPI::Unauthorized));
      waitingUpdates_.clear();
    }
  }
}

namespace {

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(blanks);
  // Text made of blanks alone, or empty text, gives an empty string; without this test substr()
  // would throw for a start of npos.
  if (first == std::string::npos) return {};
  // For "  Ann B " the first other character is at 2 and the last at 6, so 6 - 2 + 1 = 5
  // characters remain: "Ann B".
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Percent-encodes everything outside the unreserved characters, so that
// "+", "/" and "=" of Base64 reach the web site unchanged.
std::string urlEncoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because isalnum() is undefined for negative values and a negative shift result would
  // index before the table.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first, then the low half: "+" is 0x2B and becomes %2B.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

// The name and email to show when calling: those set in the preferences come first, and the
// subscription fills whichever is empty. Each is chosen separately, so the name may come from one
// source and the email from the other. A null subscription means the current one.
CallingIdentity AccountController::getCallingIdentity(std::shared_ptr<web::Subscription> subscription) {
  CallingIdentity identity;
  if (Preferences* preferences = Application::App::getPreferences()) {
    identity.name = preferences->general.name;
    identity.email = preferences->general.email;
  }
  if (!subscription) subscription = subscription_;
  if (subscription) {
    // Emptiness is tested before trimming: a name of blanks is kept (and
    // trimmed to nothing).
    if (identity.name.empty()) identity.name = SubscriptionQuery::getFullName(subscription);
    if (identity.email.empty()) identity.email = subscription->email;
  }
  return {trimmed(identity.name), trimmed(identity.email)};
}

// The reverse order of getCallingIdentity(): the subscription's name and email come first, and the
// preferences fill the gaps.
CallingIdentity AccountController::getHostIdentity(std::shared_ptr<web::Subscription> subscription) {
  CallingIdentity identity;
  if (!subscription) subscription = subscription_;
  if (subscription) identity = {SubscriptionQuery::getFullName(subscription), subscription->email};
  if (Preferences* preferences = Application::App::getPreferences()) {
    if (identity.name.empty()) identity.name = preferences->general.name;
    if (identity.email.empty()) identity.email = preferences->general.email;
  }
  return {trimmed(identity.name), trimmed(identity.email)};
}

std::string AccountController::getDisplayName(std::shared_ptr<web::Subscription> subscription) {
  const CallingIdentity identity = getCallingIdentity(std::move(subscription));
  // Decided after trimming, so a name of blanks falls through to the email. With neither set the
  // result is empty.
  return identity.name.empty() ? identity.email : identity.name;
}

// Needs a loaded subscription; until then there is no badge. The customization hides it with
// exactly "on", and any other value leaves it showing.
bool AccountController::showHeartBadge() {
  return subscription_ && SubscriptionQuery::isPayWhatYouCan(subscription_) &&
         subscription_->customizations.suppress_heart_badge != "on";
}

JoinDefaults AccountController::getJoinDefaults() {
  JoinDefaults defaults;
  Preferences* preferences = Application::App::getPreferences();
  if (!preferences) return defaults;
  defaults.name = preferences->general.name;
  defaults.email = preferences->general.email;
  defaults.persist = preferences->general.remember;
  defaults.meeting_id = preferences->meetingId.last;
  // An empty stored history leaves the list that JoinDefaults starts with.
  if (!preferences->meetingId.history.empty()) defaults.history = preferences->meetingId.history;
  return defaults;
}

// The link carries the access token: it is never logged.
std::string AccountController::getWebLink(const std::string& destination) {
  const std::string& base = Application::serviceSettings().webSiteUrl;
  // Signed out, the link leads straight to the page. Signed in, it goes through the hand-off page
  // with the destination packed into the token, and an empty destination is left out.
  if (!isLoggedIn()) return base + "/" + destination;
  std::string handOff = "access_token_v4=" + identity_.access_token + ";pcs_id=" + identity_.subscription_id;
  if (!destination.empty()) handOff += ";dest=" + destination;
  std::string encoded = Utils::base64Encode(handOff.data(), handOff.size());
  // Line breaks in the Base64 text are removed before the percent-encoding, which would otherwise
  // turn them into %0D and %0A inside the token.
  std::erase_if(encoded, [](char c) { return c == '\r' || c == '\n'; });
  return base + "/nc_login?security_token=" + urlEncoded(encoded);
}

// The file operations keep no reference and attach no completion: the
// caller observes the task. Both tokens come from the identity at the call,
// so the service layer can refresh an expired access token.
namespace {

template <class Parameters>
void fillTokens(Parameters& parameters, const AccountIdentity& identity) {
  parameters.access_token = identity.access_token;
  parameters.refresh_token = identity.refresh_token;
}

// Common start of the simple calls: the parameters are set before the task is listed and takes its
// first step.
template <class Task, class Parameters>
std::shared_ptr<Task> startCall(const Parameters& parameters) {
  auto task = std::make_shared<Task>();
  task->params = parameters;
  async::task_list::add(task);
  task->step();
  return task;
}

}  // namespace

std::shared_ptr<WebAPI::TaskWSCall_uploadFile> AccountController::uploadFile(const std::string& path,
                                                                             const std::string& resourceType,
                                                                             WebAPI::ProgressCallback progress) {
  tb::web::FileResourceUploadParameters parameters;
  fillTokens(parameters, identity_);
  parameters.path = path;
  parameters.resourceType = resourceType;
  auto task = std::make_shared<WebAPI::TaskWSCall_uploadFile>();
  async::task_list::add(task);
  // The upload goes through start() and not startCall(), because it also has to pass on the
  // progress callback.
  task->start(parameters, std::move(progress));
  return task;
}

std::shared_ptr<WebAPI::TaskWSCall_filesList> AccountController::filesList(
    const tb::web::FileResourceListParameters& parameters) {
  // Works on a copy, as the caller's parameters are const; tokens the caller may have put in are
  // overwritten by the identity's.
  tb::web::FileResourceListParameters filled = parameters;
  fillTokens(filled, identity_);
  return startCall<WebAPI::TaskWSCall_filesList>(filled);
}

std::shared_ptr<WebAPI::TaskWSCall_deleteFile> AccountController::deleteFile(const std::string& fileId) {
  tb::web::FileResourceDeleteParameters parameters;
  fillTokens(parameters, identity_);
  parameters.fileId = fileId;
  return startCall<WebAPI::TaskWSCall_deleteFile>(parameters);
}

std::shared_ptr<WebAPI::TaskWSCall_getFile> AccountController::getFile(const std::string& fileId) {
  tb::web::FileResourceGetParameters parameters;
  fillTokens(parameters, identity_);
  parameters.fileId = fileId;
  return startCall<WebAPI::TaskWSCall_getFile>(parameters);
}

std::shared_ptr<WebAPI::TaskWSCall_updateFile> AccountController::updateFile(const std::string& fileId,
                                                                             const std::string& description) {
  tb::web::FileResourceUpdateParameters parameters;
  fillTokens(parameters, identity_);
  parameters.fileId = fileId;
  parameters.description = description;
  return startCall<WebAPI::TaskWSCall_updateFile>(parameters);
}

}  // namespace Controllers
