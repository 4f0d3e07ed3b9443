// The application's one door to the service's web API. Each member hands its
// call to the SDK's web-service proxy and returns at once; the reply is read
// on the SDK's worker into the call's record and delivered to the callback as
// a ValueStatus on the UI thread, exactly once, in posting order with
// everything else posted there.
//
// A call the proxy refuses (not initialised, not served by the configured API
// version, no proxy at all) delivers {HttpOutOfRange, empty} the same way, so
// that the caller's task always finishes.
//
// Thread: the members may be called from any thread (the tasks call them on
// the UI thread); the facade keeps no state. Members are virtual so that
// tests can stand in for the web service.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/function.hpp>

#include "webapi/ValueStatus.h"
#include "webapi/webdata/Records.h"
#include "webservices/HTTPRequest.h"
#include "webservices/RequestParameters.h"

namespace Controllers {
struct AccountIdentity;
}

namespace WebAPI {

template <class T>
using Callback = boost::function<void(ValueStatus<T>)>;

// Bytes sent so far, bytes in total, and the request (which may be cancelled).
using ProgressCallback = boost::function<void(uint64_t sent, uint64_t total, tb::HTTPRequest::Ptr request)>;

class Service {
 public:
  virtual ~Service() = default;

  virtual void authorize(const tb::web::AuthorizationParameters& p, Callback<tb::web::AccessTokenCache> cb);
  virtual void signup(const tb::web::CreateSubscriptionParameters& p, Callback<web::CreateSubscription> cb);
  virtual void sendValidationEmail(const tb::web::ValidationEmailParameters& p, Callback<web::Subscription> cb);
  virtual void getSubscription(const tb::web::SubscriptionParameters& p, Callback<web::Subscription> cb);
  virtual void getEquipment(const tb::web::EquipmentParameters& p, Callback<web::Equipment> cb);
  virtual void bindPhoneNumber(const tb::web::PhoneNumberBindingParameters& p, Callback<web::PhoneNumberBinding> cb);
  virtual void getSubscriptionAvatars(const tb::web::SubscriptionsAvatarsParameters& p,
                                      Callback<web::SubscriptionsAvatars> cb);
  virtual void getUser(const tb::web::UserParameters& p, Callback<web::User> cb);
  // The flag has no effect: the call takes no parameters.
  virtual void getCountryCode(bool unused, Callback<web::CountryCode> cb);
  virtual void updateSubscription(const tb::web::UpdateSubscriptionParameters& p, Callback<web::Subscription> cb);
  virtual void getInvitation(const tb::web::InvitationParameters& p, Callback<web::ConferenceInvite> cb);
  virtual void getSharedConfig(const tb::web::SharedConfigParameters& p, Callback<web::SharedConfig> cb);
  virtual void checkMeetingPassword(const tb::web::VerifyMeetingPassword& p, Callback<web::CheckPassword> cb);
  virtual void getSoftphoneCountries(const tb::web::CountriesParameters& p, Callback<web::SoftphoneCountries> cb);
  virtual void getRecording(const tb::web::RecordingParameters& p, Callback<web::Recording> cb);
  virtual void getShortURL(const tb::web::ShortUrlParameters& p, Callback<web::ShortURL> cb);
  virtual void sendInvitation(const tb::web::SendInvitationParameters& p, Callback<web::SendInvitationResult> cb);
  virtual void createAdhocReference(const tb::web::GenerateAdHocRefParameters& p, Callback<web::AdhocReference> cb);
  virtual void getAdhocReferencesList(const tb::web::GetAdHocRefParameters& p, Callback<web::AdhocReferenceList> cb);
  virtual void getAdhocSubscription(const tb::web::GetAdHocSubscriptionParameters& p, Callback<web::Subscription> cb);
  virtual void getAvailableRates(const tb::web::RatesParameters& p, Callback<web::Rates> cb);
  virtual void getEnabledRates(const tb::web::RatesParameters& p, Callback<web::Rates> cb);
  // progress may be empty; its reports arrive on the UI thread before the result.
  virtual void uploadFile(const tb::web::FileResourceUploadParameters& p, Callback<web::FileResource> cb,
                          ProgressCallback progress);
  virtual void filesList(const tb::web::FileResourceListParameters& p, Callback<web::FileResourceList> cb);
  virtual void deleteFile(const tb::web::FileResourceDeleteParameters& p, Callback<web::FileResourceDelete> cb);
  virtual void getFile(const tb::web::FileResourceGetParameters& p, Callback<web::FileResource> cb);
  virtual void updateFile(const tb::web::FileResourceUpdateParameters& p, Callback<web::FileResourceUpdate> cb);

  // Replaces the SDK's shared token store with exactly the identity's access
  // and refresh token (an empty one stored as an empty value).
  virtual void setAccessTokens(const Controllers::AccountIdentity& identity);
};

// The token handler of every request (SDK worker): hands a pair the SDK
// obtained by itself to the account's updateTokens on the UI thread.
// generation is the account's sign-in generation when the call was made: a
// pair renewed for a call of an earlier sign-in is dropped.
void postTokensUpdate(const std::string& accessToken, const std::string& refreshToken, uint64_t generation);

// The progress handler of one upload (SDK worker) that hands its reports to
// progress on the UI thread. At most one report waits there at a time: one
// made while another waits replaces its figures, so the UI sees the newest
// figures, in order, and a fast upload does not post a report per block.
// Each waiting report is posted before anything the worker posts after it
// (the upload's result included), so the last figures still come first.
std::function<void(uint64_t sent, uint64_t total, const tb::HTTPRequest::Ptr& request)> uploadProgressRelay(
    ProgressCallback progress);

}  // namespace WebAPI
