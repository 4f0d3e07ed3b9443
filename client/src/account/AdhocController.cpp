#include "account/AdhocController.h"

#include "account/AccountController.h"
#include "account/SubscriptionQuery.h"
#include "registry/AppRegistry.h"
#include "async/CompletionCallbackTask.h"
#include "async/TaskList.h"
#include "common/Logger.h"
#include "webapi/TaskWSCall.h"

#ifndef QRV_BRAND
#error "QRV_BRAND, the build's brand identifier, comes from the build"
#endif

namespace Controllers {

const std::string_view kBuildBrand = QRV_BRAND;

namespace {

// The parameter record of a request with the account's two tokens; the
// record's token holder stays enabled.
template <class Parameters>
Parameters withAccountTokens(IAccount& account) {
  Parameters parameters;
  parameters.access_token = account.tokens().access_token;
  parameters.refresh_token = account.tokens().refresh_token;
  return parameters;
}

std::shared_ptr<AccountController> signedInAccount() {
  auto account = Application::App::getAccountController();
  return account && account->isLoggedIn() ? account : nullptr;
}

// Stand-alone use of a call task: on the list, the request sent, then the
// completion attached (so it runs before any the caller adds).
template <class Task>
std::shared_ptr<Task> runStandAlone(const typename Task::Params& parameters, std::function<void(Task&)> completion) {
  auto task = std::make_shared<Task>();
  async::task_list::add(task);
  task->start(parameters);
  async::addCompletionCallback(task, [task, completion = std::move(completion)] { completion(*task); });
  return task;
}

}  // namespace

void AdhocController::startup() {
  auto self = shared_from_this();
  auto account = Application::App::getAccountController();
  if (!account) return;
  connections_.push_back(account->accountChanged.connect([self] { self->onAccountChanged(); }));
  connections_.push_back(account->subscriptionChanged.connect([self] { self->onSubscriptionChanged(); }));
}

void AdhocController::shutdown() {
  adhocReferences.reset();
  adhocSubscription.reset();
  for (auto& connection : connections_) connection.disconnect();
  connections_.clear();
}

std::shared_ptr<WebAPI::TaskWSCall_getAdhocReferencesList> AdhocController::getAdhocReferencesList() {
  auto account = signedInAccount();
  if (!account) {
    LOG_WRN("[adhoc] Tried to get adhoc list while not logged in");
    return nullptr;
  }
  auto self = shared_from_this();
  return runStandAlone<WebAPI::TaskWSCall_getAdhocReferencesList>(
      withAccountTokens<tb::web::GetAdHocRefParameters>(*account),
      [self](WebAPI::TaskWSCall_getAdhocReferencesList& task) {
        const auto& result = task.result();
        if (result.status != WebAPI::Ok || !result.value) {
          LOG_INF("[adhoc] Failed to get adhoc list");
          return;
        }
        // The whole list is replaced, also by an empty one.
        self->adhocReferences = result.value;
        self->listChanged();
        LOG_INF("[adhoc] Got adhoc list");
      });
}

std::shared_ptr<WebAPI::TaskWSCall_getAdhocSubscription> AdhocController::getAdhocSubscription() {
  auto account = signedInAccount();
  if (!account) {
    LOG_WRN("[adhoc] Tried to get adhoc subscription while not logged in");
    return nullptr;
  }
  if (!adhocReferences || adhocReferences->ad_hoc_references.empty()) {
    LOG_WRN("[adhoc] Tried to get adhoc subscription without an adhoc reference");
    return nullptr;
  }
  auto parameters = withAccountTokens<tb::web::GetAdHocSubscriptionParameters>(*account);
  parameters.subscriptionId = adhocReferences->ad_hoc_references.front().subscription_id;
  subscriptionLoadingChanged(true);
  auto self = shared_from_this();
  return runStandAlone<WebAPI::TaskWSCall_getAdhocSubscription>(parameters, [self](WebAPI::TaskWSCall_getAdhocSubscription& task) {
    const auto& result = task.result();
    if (result.status == WebAPI::Ok && result.value) {
      self->setSubscription(result.value);
      LOG_INF("[adhoc] Got adhoc subscription");
    } else {
      LOG_INF("[adhoc] Failed to get adhoc subscription");
    }
    self->subscriptionLoadingChanged(false);
  });
}

std::shared_ptr<WebAPI::TaskWSCall_createAdhocReference> AdhocController::generateAdhoc() {
  auto account = signedInAccount();
  if (!account) {
    LOG_WRN("[adhoc] Tried to generate new adhoc while not logged in");
    return nullptr;
  }
  auto self = shared_from_this();
  return runStandAlone<WebAPI::TaskWSCall_createAdhocReference>(
      withAccountTokens<tb::web::GenerateAdHocRefParameters>(*account),
      [self](WebAPI::TaskWSCall_createAdhocReference& task) {
        const auto& result = task.result();
        if (result.status != WebAPI::Ok || !result.value) {
          LOG_INF("[adhoc] Failed to create adhoc");
          return;
        }
        LOG_INF("[adhoc] Created new adhoc: %s", result.value->meeting_url.c_str());
        if (!self->adhocReferences) self->adhocReferences = std::make_shared<web::AdhocReferenceList>();
        auto& references = self->adhocReferences->ad_hoc_references;
        references.insert(references.begin(), *result.value);
        self->listChanged();
      });
}

void AdhocController::setSubscription(std::shared_ptr<web::Subscription> subscription) {
  adhocSubscription = std::move(subscription);
  if (!adhocSubscription) return;
  LOG_EVT("[account][adhoc] setSubscription id=%s", adhocSubscription->id.c_str());
  if (auto account = Application::App::getAccountController())
    adhocSubscription->copyClientState(account->subscription());
}

bool AdhocController::isExpired() const {
  if (!adhocReferences || adhocReferences->ad_hoc_references.empty()) return true;
  using namespace std::chrono;
  const sys_seconds expiry{seconds(static_cast<int64_t>(adhocReferences->ad_hoc_references.front().expiration_date))};
  const sys_seconds now = floor<seconds>(utcNow_ ? utcNow_() : system_clock::now());
  if (expiry < now) {
    LOG_DBG("[adhoc] Adhoc expired.");
    return true;
  }
  return false;
}

bool AdhocController::isAvailableForBrand(std::string_view brand) {
  if (brand == "tessan") return false;
  auto account = Application::App::getAccountController();
  const bool signedIn = account && account->isLoggedIn();
  if (brand == "mirrow") return signedIn;
  if (!signedIn) return false;
  return SubscriptionQuery::hasBundleKind(account->subscription(),
                                          {"custom_mirrow", "complete_mirrow", "customintl_mirrow"});
}

bool AdhocController::isAvailable() { return isAvailableForBrand(kBuildBrand); }

void AdhocController::onAccountChanged() {
  adhocReferences.reset();
  adhocSubscription.reset();
  availabilityChanged(isAvailable());
}

void AdhocController::onSubscriptionChanged() {
  if (!isAvailable()) return;
  if (auto controller = getAdhocController()) (void)controller->getAdhocReferencesList();
}

std::shared_ptr<AdhocController> getAdhocController() {
  auto account = Application::App::getAccountController();
  return account ? account->adhocController() : nullptr;
}

}  // namespace Controllers
