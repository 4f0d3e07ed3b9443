// A stand-in of the web service for task tests: every call is recorded and
// answered only when the test delivers, as the real facade answers through
// the UI thread's queue and never inside the call.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "webapi/Service.h"

namespace qrv_test {

class FakeWebService : public WebAPI::Service {
 public:
  // Calls by name in the order they were made.
  std::vector<std::string> calls;
  // Statuses to answer the next calls of a name with instead of Ok.
  std::map<std::string, std::deque<WebAPI::CallStatus>> failures;

  // The records an Ok answer carries.
  tb::web::AccessTokenCache tokens{"at-new", "rt-new"};
  web::Subscription subscription;
  web::User user;
  std::string countryCode = "de";
  web::Rates availableRates;
  web::Rates enabledRates;
  std::string redirectDid = "+15550100";
  web::ConferenceInvite invitation{"Join my meeting", "<p>Join my meeting</p>"};

  // What the last calls were given.
  tb::web::AuthorizationParameters lastAuthorization;
  tb::web::SubscriptionParameters lastSubscription;
  tb::web::UserParameters lastUser;
  tb::web::RatesParameters lastRates;
  tb::web::PhoneNumberBindingParameters lastBinding;
  tb::web::InvitationParameters lastInvitation;
  std::vector<std::string> updateBodies;  // updateSubscription, in the order sent
  std::vector<std::pair<std::string, std::string>> storedTokens;  // setAccessTokens

  // Runs the answers of every call made so far; answers of calls made while
  // delivering wait for the next delivery.
  size_t deliver() {
    auto now = std::move(pending_);
    pending_.clear();
    for (auto& answer : now) answer();
    return now.size();
  }
  size_t count(const std::string& name) const {
    size_t n = 0;
    for (const auto& c : calls) n += c == name;
    return n;
  }

  void authorize(const tb::web::AuthorizationParameters& p, WebAPI::Callback<tb::web::AccessTokenCache> cb) override {
    lastAuthorization = p;
    answer("authorize", cb, tokens);
  }
  void getSubscription(const tb::web::SubscriptionParameters& p, WebAPI::Callback<web::Subscription> cb) override {
    lastSubscription = p;
    answer("getSubscription", cb, subscription);
  }
  void getUser(const tb::web::UserParameters& p, WebAPI::Callback<web::User> cb) override {
    lastUser = p;
    answer("getUser", cb, user);
  }
  void getCountryCode(bool, WebAPI::Callback<web::CountryCode> cb) override {
    web::CountryCode code;
    code.country_code = countryCode;
    answer("getCountryCode", cb, code);
  }
  void getAvailableRates(const tb::web::RatesParameters& p, WebAPI::Callback<web::Rates> cb) override {
    lastRates = p;
    answer("getAvailableRates", cb, availableRates);
  }
  void getEnabledRates(const tb::web::RatesParameters& p, WebAPI::Callback<web::Rates> cb) override {
    lastRates = p;
    answer("getEnabledRates", cb, enabledRates);
  }
  void bindPhoneNumber(const tb::web::PhoneNumberBindingParameters& p,
                       WebAPI::Callback<web::PhoneNumberBinding> cb) override {
    lastBinding = p;
    web::PhoneNumberBinding binding;
    binding.redirect_did = redirectDid;
    answer("bindPhoneNumber", cb, binding);
  }
  void getInvitation(const tb::web::InvitationParameters& p, WebAPI::Callback<web::ConferenceInvite> cb) override {
    lastInvitation = p;
    answer("getInvitation", cb, invitation);
  }
  void updateSubscription(const tb::web::UpdateSubscriptionParameters& p,
                          WebAPI::Callback<web::Subscription> cb) override {
    updateBodies.push_back(p.body);
    answer("updateSubscription", cb, subscription);
  }
  void uploadFile(const tb::web::FileResourceUploadParameters&, WebAPI::Callback<web::FileResource> cb,
                  WebAPI::ProgressCallback) override {
    answer("uploadFile", cb, web::FileResource{});
  }
  void setAccessTokens(const Controllers::AccountIdentity& identity) override;

 private:
  template <class T>
  void answer(const std::string& name, WebAPI::Callback<T> cb, const T& record) {
    calls.push_back(name);
    WebAPI::ValueStatus<T> result{WebAPI::Ok, std::make_shared<T>(record)};
    auto& queue = failures[name];
    if (!queue.empty()) {
      result = {queue.front(), nullptr};
      queue.pop_front();
    }
    pending_.push_back([cb, result] { cb(result); });
  }

  std::vector<std::function<void()>> pending_;
};

}  // namespace qrv_test

#include "account/AccountIdentity.h"

inline void qrv_test::FakeWebService::setAccessTokens(const Controllers::AccountIdentity& identity) {
  storedTokens.emplace_back(identity.access_token, identity.refresh_token);
}
