#include "account/AccountController.h"

#include "account/TaskLoadSubscription.h"
#include "account/TaskLogin.h"
#include "application/App.h"
#include "async/CompletionCallbackTask.h"
#include "async/TaskList.h"
#include "common/Logger.h"
#include "preferences/Preferences.h"
#include "webapi/TaskWSCall.h"

namespace Controllers {

namespace {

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

}  // namespace

AccountController::AccountController() = default;
AccountController::~AccountController() = default;

void AccountController::init() {
  LOG_DBG("[account] AccountController::init");
  // Handlers are bound through the owning shared pointer.
  (void)shared_from_this();
}

void AccountController::startup() {
  LOG_INF("[account] startup, will load subscription: %s", isLoggedIn() ? "true" : "false");
}

void AccountController::shutdown() { LOG_DBG("[account] AccountController::shutdown"); }

bool AccountController::isLoggedIn() const {
  return !identity_.access_token.empty() && !identity_.refresh_token.empty() && !identity_.subscription_id.empty();
}

std::shared_ptr<TaskLogin> AccountController::login(const LoginCredentials& credentials, int mode) {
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
    const LoginCredentials& credentials = task->credentials();
    const bool persist = credentials.persist;
    setSubscription(task->loadSubscription.result().value, persist);
    LOG_EVT("[account] Logged on OK subscription_id=%s", subscription_ ? subscription_->id.c_str() : "");
    if (!credentials.access_token.empty() && !credentials.refresh_token.empty())
      setAccessTokens({credentials.access_token, credentials.refresh_token}, persist);
    else if (task->authorize.result().value)
      setAccessTokens(*task->authorize.result().value, persist);
    if (persist) Application::savePreferences();
    loggedInChanged(true);
    accountChanged();
  } else {
    LOG_EVT("[account] Login failure: %d", task->result());
  }
  loginBusy(false);
  if (loginTask_ == task) loginTask_.reset();
}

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
  if (subscription_) subscriptionChanged();
}

void AccountController::setAccessTokens(const tb::web::AccessTokenCache& tokens, bool store) {
  LOG_EVT("[account] setAccessTokens sub=%s", identity_.subscription_id.c_str());
  identity_.access_token = tokens.access_token;
  identity_.refresh_token = tokens.refresh_token;
  if (store) storeIdentity(identity_);
  if (auto service = Application::App::getWebService()) service->setAccessTokens(identity_);
}

void AccountController::updateTokens(const std::string& accessToken, const std::string& refreshToken) {
  LOG_EVT("[account] updateTokens. sub=%s", identity_.subscription_id.c_str());
  identity_.access_token = accessToken;
  identity_.refresh_token = refreshToken;
  storeIdentity(identity_);
  Application::savePreferences();
}

std::shared_ptr<TaskLoadSubscription> AccountController::loadSubscription() {
  if (subscriptionTask_ && !subscriptionTask_->isFinished()) return subscriptionTask_;
  if (!isLoggedIn()) return nullptr;
  auto task = std::make_shared<TaskLoadSubscription>(true);
  task->parameters.access_token = identity_.access_token;
  task->parameters.refresh_token = identity_.refresh_token;
  subscriptionTask_ = task;
  async::task_list::add(task);
  std::weak_ptr<AccountController> weak = weak_from_this();
  async::addCompletionCallback(task, [weak, task] {
    auto self = weak.lock();
    if (!self) return;
    if (task->result().status == WebAPI::Ok && task->result().value) self->setSubscription(task->result().value, false);
    if (self->subscriptionTask_ == task) self->subscriptionTask_.reset();
  });
  return task;
}

int AccountController::getLoginKind() const {
  if (!loginTask_ || !loginTask_->usesSso()) return 0;
  return loginTask_->mode() == 0 ? 1 : 2;
}

void AccountController::cancelLogin() {
  if (!loginTask_) return;
  loginTask_->cancel();
  loginTask_->step();
}

void AccountController::reopenSsoBrowser() {
  if (loginTask_) loginTask_->reopenBrowser();
}

PersonalNumber& AccountController::getPersonalNumber() { return personalNumber_; }

// What the complete account controller adds; answered empty until then.
std::shared_ptr<WebAPI::TaskWSCall_signup> AccountController::signup(const LoginCredentials&) { return nullptr; }
void AccountController::logout() { LOG_EVT("[account] logout"); }
std::shared_ptr<WebAPI::TaskWSCall_getInvitation> AccountController::loadInvitation() { return nullptr; }
std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> AccountController::setAudioAttribute(const std::string&,
                                                                                           const std::string&) {
  return nullptr;
}
std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> AccountController::setCustomization(const std::string&,
                                                                                          const std::string&) {
  return nullptr;
}
std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> AccountController::setResourcePassword(const std::string&) {
  return nullptr;
}
std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> AccountController::setResourcePasswordScope(
    const std::vector<std::string>&) {
  return nullptr;
}
CallingIdentity AccountController::getCallingIdentity(std::shared_ptr<web::Subscription>) { return {}; }
CallingIdentity AccountController::getHostIdentity(std::shared_ptr<web::Subscription>) { return {}; }
std::string AccountController::getDisplayName(std::shared_ptr<web::Subscription>) { return {}; }
std::string AccountController::getWebLink(const std::string&) { return {}; }
int AccountController::getSubscriptionAsync(boost::function<void(std::shared_ptr<web::Subscription>)>) { return 0; }
std::shared_ptr<WebAPI::TaskWSCall_uploadFile> AccountController::uploadFile(const std::string&, const std::string&,
                                                                             WebAPI::ProgressCallback) {
  return nullptr;
}
std::shared_ptr<WebAPI::TaskWSCall_filesList> AccountController::filesList(const tb::web::FileResourceListParameters&) {
  return nullptr;
}
std::shared_ptr<WebAPI::TaskWSCall_deleteFile> AccountController::deleteFile(const std::string&) { return nullptr; }
std::shared_ptr<WebAPI::TaskWSCall_getFile> AccountController::getFile(const std::string&) { return nullptr; }
std::shared_ptr<WebAPI::TaskWSCall_updateFile> AccountController::updateFile(const std::string&, const std::string&) {
  return nullptr;
}

}  // namespace Controllers
