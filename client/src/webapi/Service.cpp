#include "webapi/Service.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "application/MessageWindow.h"
#include "application/TBService.h"
#include "common/Logger.h"
#include "webapi/AccountIdentity.h"
#include "webapi/Reply.h"
#include "webapi/TokenOwner.h"
#include "webservices/ServicesProxy.h"

namespace WebAPI {
namespace {

using Proxy = tb::web::QRV::ServicesProxy;
using ProgressHandler = decltype(tb::web::Handlers::onProgress);

// Starts one call: the reply handler of result type T bound to the call's
// root element and retcode rule, the token relay, and the progress handler
// (empty but for uploads). start hands them to the proxy's operation.
template <class T, class Start>
void call(Start&& start, const std::optional<std::string>& root, bool readRetcode, const Callback<T>& callback,
          ProgressHandler progress = {}) {
  tb::web::Handlers handlers;
  handlers.onResult = [callback, root, readRetcode](const std::shared_ptr<tb::web::string_entity>& reply) {
    parseReply<T>(reply, root, readRetcode, callback);
  };
  uint64_t generation = 0;
  if (auto owner = currentTokenOwner()) generation = owner->signInGeneration();
  handlers.onTokens = [generation](const std::string& access, const std::string& refresh) {
    postTokensUpdate(access, refresh, generation);
  };
  handlers.onProgress = std::move(progress);
  bool started = false;
  if (std::shared_ptr<Proxy> proxy = TBService::instance().servicesProxy())
    started = start(*proxy, std::move(handlers));
  // A refused call gets no reply: answer it here, so that its caller's task
  // finishes like after any other failure.
  if (!started) postResult(callback, ValueStatus<T>{HttpOutOfRange, {}});
}

std::atomic<TokenOwnerSource> tokenOwnerSource{nullptr};

const std::optional<std::string> kWhole;
const std::optional<std::string> kSubscription{"subscription"};

}  // namespace

void Service::authorize(const tb::web::AuthorizationParameters& p, Callback<tb::web::AccessTokenCache> cb) {
  // The only call whose "retcode" is not read.
  call<tb::web::AccessTokenCache>([&p](Proxy& s, tb::web::Handlers h) { return s.authorize(p, std::move(h)); },
                                  kWhole, false, cb);
}

void Service::signup(const tb::web::CreateSubscriptionParameters& p, Callback<web::CreateSubscription> cb) {
  call<web::CreateSubscription>([&p](Proxy& s, tb::web::Handlers h) { return s.signup(p, std::move(h)); }, kWhole,
                                true, cb);
}

void Service::sendValidationEmail(const tb::web::ValidationEmailParameters& p, Callback<web::Subscription> cb) {
  call<web::Subscription>([&p](Proxy& s, tb::web::Handlers h) { return s.sendValidationEmail(p, std::move(h)); },
                          kSubscription, true, cb);
}

void Service::getSubscription(const tb::web::SubscriptionParameters& p, Callback<web::Subscription> cb) {
  call<web::Subscription>([&p](Proxy& s, tb::web::Handlers h) { return s.getSubscription(p, std::move(h)); },
                          kSubscription, true, cb);
}

void Service::getEquipment(const tb::web::EquipmentParameters& p, Callback<web::Equipment> cb) {
  call<web::Equipment>([&p](Proxy& s, tb::web::Handlers h) { return s.getEquipment(p, std::move(h)); },
                       std::string("equipment"), true, cb);
}

void Service::bindPhoneNumber(const tb::web::PhoneNumberBindingParameters& p, Callback<web::PhoneNumberBinding> cb) {
  call<web::PhoneNumberBinding>([&p](Proxy& s, tb::web::Handlers h) { return s.bindPhoneNumber(p, std::move(h)); },
                                kWhole, true, cb);
}

void Service::getSubscriptionAvatars(const tb::web::SubscriptionsAvatarsParameters& p,
                                     Callback<web::SubscriptionsAvatars> cb) {
  call<web::SubscriptionsAvatars>(
      [&p](Proxy& s, tb::web::Handlers h) { return s.getSubscriptionsAvatars(p, std::move(h)); }, kWhole, true, cb);
}

void Service::getUser(const tb::web::UserParameters& p, Callback<web::User> cb) {
  call<web::User>([&p](Proxy& s, tb::web::Handlers h) { return s.getUser(p, std::move(h)); }, std::string("user"),
                  true, cb);
}

void Service::getCountryCode(bool, Callback<web::CountryCode> cb) {
  call<web::CountryCode>([](Proxy& s, tb::web::Handlers h) { return s.getCountryCode(std::move(h)); }, kWhole, true,
                         cb);
}

void Service::updateSubscription(const tb::web::UpdateSubscriptionParameters& p, Callback<web::Subscription> cb) {
  call<web::Subscription>([&p](Proxy& s, tb::web::Handlers h) { return s.updateSubscription(p, std::move(h)); },
                          kSubscription, true, cb);
}

void Service::getInvitation(const tb::web::InvitationParameters& p, Callback<web::ConferenceInvite> cb) {
  call<web::ConferenceInvite>([&p](Proxy& s, tb::web::Handlers h) { return s.getInvitationText(p, std::move(h)); },
                              kWhole, true, cb);
}

void Service::getSharedConfig(const tb::web::SharedConfigParameters& p, Callback<web::SharedConfig> cb) {
  call<web::SharedConfig>([&p](Proxy& s, tb::web::Handlers h) { return s.getSharedConfig(p, std::move(h)); },
                          std::string("shared_config"), true, cb);
}

void Service::checkMeetingPassword(const tb::web::VerifyMeetingPassword& p, Callback<web::CheckPassword> cb) {
  call<web::CheckPassword>([&p](Proxy& s, tb::web::Handlers h) { return s.checkMeetingPassword(p, std::move(h)); },
                           kWhole, true, cb);
}

void Service::getSoftphoneCountries(const tb::web::CountriesParameters& p, Callback<web::SoftphoneCountries> cb) {
  call<web::SoftphoneCountries>(
      [&p](Proxy& s, tb::web::Handlers h) { return s.getSoftphoneCountries(p, std::move(h)); }, kWhole, true, cb);
}

void Service::getRecording(const tb::web::RecordingParameters& p, Callback<web::Recording> cb) {
  call<web::Recording>([&p](Proxy& s, tb::web::Handlers h) { return s.getRecording(p, std::move(h)); },
                       std::string("recording"), true, cb);
}

void Service::getShortURL(const tb::web::ShortUrlParameters& p, Callback<web::ShortURL> cb) {
  call<web::ShortURL>([&p](Proxy& s, tb::web::Handlers h) { return s.getShortURL(p, std::move(h)); }, kWhole, true,
                      cb);
}

void Service::sendInvitation(const tb::web::SendInvitationParameters& p, Callback<web::SendInvitationResult> cb) {
  call<web::SendInvitationResult>([&p](Proxy& s, tb::web::Handlers h) { return s.sendInvitation(p, std::move(h)); },
                                  kWhole, true, cb);
}

void Service::createAdhocReference(const tb::web::GenerateAdHocRefParameters& p, Callback<web::AdhocReference> cb) {
  call<web::AdhocReference>([&p](Proxy& s, tb::web::Handlers h) { return s.postAdHocReferences(p, std::move(h)); },
                            std::string("ad_hoc_reference"), true, cb);
}

void Service::getAdhocReferencesList(const tb::web::GetAdHocRefParameters& p, Callback<web::AdhocReferenceList> cb) {
  call<web::AdhocReferenceList>([&p](Proxy& s, tb::web::Handlers h) { return s.getAdHocReferences(p, std::move(h)); },
                                kWhole, true, cb);
}

void Service::getAdhocSubscription(const tb::web::GetAdHocSubscriptionParameters& p, Callback<web::Subscription> cb) {
  call<web::Subscription>([&p](Proxy& s, tb::web::Handlers h) { return s.getAdHocSubscription(p, std::move(h)); },
                          kSubscription, true, cb);
}

void Service::getAvailableRates(const tb::web::RatesParameters& p, Callback<web::Rates> cb) {
  call<web::Rates>([&p](Proxy& s, tb::web::Handlers h) { return s.getAvailableRates(p, std::move(h)); }, kWhole, true,
                   cb);
}

void Service::getEnabledRates(const tb::web::RatesParameters& p, Callback<web::Rates> cb) {
  call<web::Rates>([&p](Proxy& s, tb::web::Handlers h) { return s.getEnabledRates(p, std::move(h)); }, kWhole, true,
                   cb);
}

void Service::uploadFile(const tb::web::FileResourceUploadParameters& p, Callback<web::FileResource> cb,
                         ProgressCallback progress) {
  ProgressHandler relay;
  if (progress) relay = uploadProgressRelay(std::move(progress));
  call<web::FileResource>([&p](Proxy& s, tb::web::Handlers h) { return s.uploadFile(p, std::move(h)); },
                          std::string("file"), true, cb, std::move(relay));
}

void Service::filesList(const tb::web::FileResourceListParameters& p, Callback<web::FileResourceList> cb) {
  call<web::FileResourceList>([&p](Proxy& s, tb::web::Handlers h) { return s.filesList(p, std::move(h)); }, kWhole,
                              true, cb);
}

void Service::deleteFile(const tb::web::FileResourceDeleteParameters& p, Callback<web::FileResourceDelete> cb) {
  call<web::FileResourceDelete>([&p](Proxy& s, tb::web::Handlers h) { return s.deleteFile(p, std::move(h)); },
                                kWhole, true, cb);
}

void Service::getFile(const tb::web::FileResourceGetParameters& p, Callback<web::FileResource> cb) {
  call<web::FileResource>([&p](Proxy& s, tb::web::Handlers h) { return s.getFile(p, std::move(h)); },
                          std::string("file"), true, cb);
}

void Service::updateFile(const tb::web::FileResourceUpdateParameters& p, Callback<web::FileResourceUpdate> cb) {
  call<web::FileResourceUpdate>([&p](Proxy& s, tb::web::Handlers h) { return s.updateFile(p, std::move(h)); },
                                kWhole, true, cb);
}

void Service::setAccessTokens(const Controllers::AccountIdentity& identity) {
  const tb::web::TokenStore::Values values{{"access_token", identity.access_token},
                                           {"refresh_token", identity.refresh_token}};
  std::shared_ptr<Proxy> proxy = TBService::instance().servicesProxy();
  if (!proxy) return;
  tb::web::TokenStore& store = proxy->getCache();
  store.clear();
  store.update(values);
}

void setTokenOwnerSource(TokenOwnerSource source) { tokenOwnerSource.store(source); }

std::shared_ptr<TokenOwner> currentTokenOwner() {
  TokenOwnerSource source = tokenOwnerSource.load();
  return source ? source() : nullptr;
}

void postTokensUpdate(const std::string& accessToken, const std::string& refreshToken, uint64_t generation) {
  std::shared_ptr<TokenOwner> account = currentTokenOwner();
  Application::runOnUIThread([account, accessToken, refreshToken, generation] {
    if (!account) return;
    if (account->signInGeneration() != generation) {
      LOG_EVT("[account] Renewed tokens of an earlier sign-in ignored");
      return;
    }
    account->updateTokens(accessToken, refreshToken);
  });
}

namespace {

// The figures of one upload's newest report, shared by its worker and the UI
// thread.
class ProgressRelay {
 public:
  explicit ProgressRelay(ProgressCallback progress) : progress_(std::move(progress)) {}

  // SDK worker.
  static void report(const std::shared_ptr<ProgressRelay>& self, uint64_t sent, uint64_t total,
                     const tb::HTTPRequest::Ptr& request) {
    {
      std::lock_guard lock(self->mutex_);
      self->sent_ = sent;
      self->total_ = total;
      self->request_ = request;
      if (std::exchange(self->waiting_, true)) return;
    }
    Application::runOnUIThread([self] { self->deliver(); });
  }

 private:
  // UI thread.
  void deliver() {
    uint64_t sent = 0, total = 0;
    tb::HTTPRequest::Ptr request;
    {
      std::lock_guard lock(mutex_);
      waiting_ = false;
      sent = sent_;
      total = total_;
      // Not held past the report: the request's handlers hold this relay.
      request = std::move(request_);
    }
    progress_(sent, total, request);
  }

  const ProgressCallback progress_;
  std::mutex mutex_;
  uint64_t sent_ = 0;             // guarded by mutex_
  uint64_t total_ = 0;            // guarded by mutex_
  tb::HTTPRequest::Ptr request_;  // guarded by mutex_; set while a report waits
  bool waiting_ = false;          // guarded by mutex_
};

}  // namespace

std::function<void(uint64_t, uint64_t, const tb::HTTPRequest::Ptr&)> uploadProgressRelay(ProgressCallback progress) {
  auto relay = std::make_shared<ProgressRelay>(std::move(progress));
  return [relay](uint64_t sent, uint64_t total, const tb::HTTPRequest::Ptr& request) {
    ProgressRelay::report(relay, sent, total, request);
  };
}

}  // namespace WebAPI
