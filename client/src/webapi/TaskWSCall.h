// The web-service call tasks: one job class per call of the facade. The owner
// fills params, steps the task (the first step issues the request and always
// leaves the task waiting, since results are only delivered through the UI
// thread's queue) and polls it; once isFinished() holds, call.result carries
// the status and, with Ok, the record.
//
// Thread: UI thread only.
#pragma once

#include <boost/asio/coroutine.hpp>
#include <memory>

#include "async/Job.h"
#include "common/Logger.h"
#include "webapi/Service.h"
#include "webapi/WebServiceCall.h"

namespace WebAPI {

// Derived names the call (kName) for the creation and deletion lines.
template <class Derived, class M, M Member>
class TaskWSCall : public async::task<Derived> {
 public:
  using Call = WebServiceCall<M>;
  using Params = typename Call::Params;
  using Result = typename Call::Result;

  TaskWSCall() { LOG_EVT("[task_ws] Created task: %s %p", Derived::kName, static_cast<void*>(this)); }
  ~TaskWSCall() { LOG_EVT("[task_ws] Deleted task: %s %p", Derived::kName, static_cast<void*>(this)); }
  TaskWSCall(const TaskWSCall&) = delete;
  TaskWSCall& operator=(const TaskWSCall&) = delete;

  // Copies the parameters and steps once, which issues the request.
  void start(const Params& parameters) {
    params = parameters;
    this->step();
  }

  // Back to "not started": the next step issues a fresh request. The result
  // of the previous request stays readable until the new one arrives.
  void reset() { static_cast<boost::asio::coroutine&>(*this) = boost::asio::coroutine(); }

  const ValueStatus<Result>& result() const { return call.result; }

  Call call;
  Params params{};

 protected:
  void run() override {
    BOOST_ASIO_CORO_REENTER(this) {
      call.call(params, Member);
      while (!call.done) BOOST_ASIO_CORO_YIELD;
    }
  }
};

#define QRV_WS_TASK(name, ...)                                                            \
  class TaskWSCall_##name : public TaskWSCall<TaskWSCall_##name, __VA_ARGS__, &Service::name> { \
   public:                                                                                \
    static constexpr const char* kName = #name;                                           \
  }

namespace detail {
template <class P, class T>
using Member = void (Service::*)(const P&, Callback<T>);
}  // namespace detail

QRV_WS_TASK(authorize, detail::Member<tb::web::AuthorizationParameters, tb::web::AccessTokenCache>);
QRV_WS_TASK(signup, detail::Member<tb::web::CreateSubscriptionParameters, web::CreateSubscription>);
QRV_WS_TASK(getSubscription, detail::Member<tb::web::SubscriptionParameters, web::Subscription>);
QRV_WS_TASK(bindPhoneNumber, detail::Member<tb::web::PhoneNumberBindingParameters, web::PhoneNumberBinding>);
QRV_WS_TASK(getUser, detail::Member<tb::web::UserParameters, web::User>);
QRV_WS_TASK(getEquipment, detail::Member<tb::web::EquipmentParameters, web::Equipment>);
QRV_WS_TASK(getCountryCode, void (Service::*)(bool, Callback<web::CountryCode>));
QRV_WS_TASK(updateSubscription, detail::Member<tb::web::UpdateSubscriptionParameters, web::Subscription>);
QRV_WS_TASK(getInvitation, detail::Member<tb::web::InvitationParameters, web::ConferenceInvite>);
QRV_WS_TASK(getSharedConfig, detail::Member<tb::web::SharedConfigParameters, web::SharedConfig>);
QRV_WS_TASK(checkMeetingPassword, detail::Member<tb::web::VerifyMeetingPassword, web::CheckPassword>);
QRV_WS_TASK(getSoftphoneCountries, detail::Member<tb::web::CountriesParameters, web::SoftphoneCountries>);
QRV_WS_TASK(getRecording, detail::Member<tb::web::RecordingParameters, web::Recording>);
QRV_WS_TASK(getShortURL, detail::Member<tb::web::ShortUrlParameters, web::ShortURL>);
QRV_WS_TASK(sendInvitation, detail::Member<tb::web::SendInvitationParameters, web::SendInvitationResult>);
QRV_WS_TASK(createAdhocReference, detail::Member<tb::web::GenerateAdHocRefParameters, web::AdhocReference>);
QRV_WS_TASK(getAdhocReferencesList, detail::Member<tb::web::GetAdHocRefParameters, web::AdhocReferenceList>);
QRV_WS_TASK(getAdhocSubscription, detail::Member<tb::web::GetAdHocSubscriptionParameters, web::Subscription>);
QRV_WS_TASK(getAvailableRates, detail::Member<tb::web::RatesParameters, web::Rates>);
QRV_WS_TASK(getEnabledRates, detail::Member<tb::web::RatesParameters, web::Rates>);
QRV_WS_TASK(sendValidationEmail, detail::Member<tb::web::ValidationEmailParameters, web::Subscription>);
QRV_WS_TASK(filesList, detail::Member<tb::web::FileResourceListParameters, web::FileResourceList>);
QRV_WS_TASK(deleteFile, detail::Member<tb::web::FileResourceDeleteParameters, web::FileResourceDelete>);
QRV_WS_TASK(getFile, detail::Member<tb::web::FileResourceGetParameters, web::FileResource>);
QRV_WS_TASK(updateFile, detail::Member<tb::web::FileResourceUpdateParameters, web::FileResourceUpdate>);

#undef QRV_WS_TASK

// The upload: no WebServiceCall; its result reaches it through a weak
// reference, so it must be owned by a shared pointer before its first step.
// Cancelling (cancel()) finishes it on that step with status -2 unless a
// result had already arrived.
class TaskWSCall_uploadFile : public async::task<TaskWSCall_uploadFile>,
                              public std::enable_shared_from_this<TaskWSCall_uploadFile> {
 public:
  TaskWSCall_uploadFile();
  virtual ~TaskWSCall_uploadFile();

  // Replaces the progress callback, clears the cancel flag and steps once.
  void start(const tb::web::FileResourceUploadParameters& parameters, ProgressCallback progressCallback);
  void cancel();

  tb::web::FileResourceUploadParameters params;
  ProgressCallback progress;
  bool done = false;
  ValueStatus<web::FileResource> result;
  bool cancelled = false;

 protected:
  void run() override;
};

}  // namespace WebAPI
