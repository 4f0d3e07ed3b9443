// The softphone controller: owns the one phone client, decides when it
// connects (after sign-in, from the personal number, the subscription and
// the remote configuration), keeps the state record the phone screens read,
// plays the phone sounds and handles the calls.
//
// Thread: UI thread only. The worker "PHONE" runs the phone client's network
// side; the destructor joins it.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "common/Processor.h"
#include "phone/Calls.h"
#include "phone/PhoneNotifications.h"
#include "phone/PhoneServices.h"
#include "phone/PhoneState.h"
#include "preferences/Preferences.h"
#include "spc/AClient.h"

namespace async {
class cancellablePeriodicTask;
}
namespace Controllers {
class UIHost;
}
namespace WebAPI {
class TaskWSCall_sendValidationEmail;
}
namespace web {
struct SoftphoneCountries;
}

namespace Phone {

class PhoneClient;
class Resources;
class RingingTonePlayer;
class DialpadTonesPlayer;
class TaskGetPhoneURL;
class TaskLookupNumber;
class IUINotifications;

class PhoneController : public PhoneNotificationsListener,
                        public ICallHost,
                        public std::enable_shared_from_this<PhoneController> {
 public:
  using State = PhoneState;

  PhoneController();
  ~PhoneController() override;
  PhoneController(const PhoneController&) = delete;
  PhoneController& operator=(const PhoneController&) = delete;

  // Life cycle. start needs the controller held by a shared pointer.
  void start(const std::shared_ptr<::Controllers::UIHost>& uiHost);
  // The application's stop: lets the phone client go.
  void stop();
  void resetPhoneClient(bool create);
  bool tryConnect();
  void onPhoneUrlLoaded(const std::shared_ptr<TaskGetPhoneURL>& task, const PhoneServices::PersonalNumber& record);
  void updatePhoneAccount(const PhoneServices::PersonalNumber& record, bool sameSubscription);
  void connect(const SPC::AClient::ConnectSettings& settings);
  void onPersonalNumberChanged();
  void onSignedInChanged(bool signedIn);
  void logState();
  std::shared_ptr<PhoneClient> phoneClient() const { return client_; }

  // The operations the screens, the calls and the neighbours use.
  const PhoneState& getState();
  bool isReady() const { return clientState_ == SPC::AClient::Registered; }
  bool isPhoneVerified();
  bool acceptIncomingCalls() override;
  void setAcceptIncomingCalls(bool accept);
  int getLevel() const { return state_.level; }
  void sendValidationEmail(bool startCountdown);
  void playSound(int soundId, bool loop) override;
  void stopSound() override;
  void playDialPadKeySound(const std::string& key);
  bool startCall(const std::string& number);
  bool dropCall();
  void setPostCallPopupState(bool enabled);
  void openDialer(const std::string& number);
  std::shared_ptr<IncomingCall> getIncomingCall() const { return incomingCall_; }
  bool acceptIncomingCall(int mode);
  bool declineIncomingCall();
  std::shared_ptr<Call> getCurrentCall() const override { return currentCall_; }
  bool meet();
  void copyPhoneNumber(const std::string& text);
  void upgradePhone();
  std::string getUpgradeUrl();
  std::shared_ptr<web::SoftphoneCountries> getCountries() const { return countries_; }
  void getSoftphoneCountries();
  std::shared_ptr<Resources> getResources() const { return resources_; }
  std::shared_ptr<TaskLookupNumber> lookupNumber(const std::string& number, const std::string& status);
  bool isSmsEnabled();
  void ensureDialpadTones();

  // The names the screens and the command line call.
  PhoneState state() { return getState(); }
  std::shared_ptr<Call> currentCall() const { return currentCall_; }
  void showDialer(const std::string& number) { openDialer(number); }
  void stopRinging();
  // The neighbours' tests drive the controller through these: the record
  // replaced and notified, the country list loaded and notified, the enabled
  // flag and the client's registration reported, a call made current; what
  // the dialer and the ringing were last asked for.
  void setState(const PhoneState& state);
  void setCountries(std::shared_ptr<web::SoftphoneCountries> countries);
  void setEnabled(bool enabled);
  void setReady(bool ready);
  void setCurrentCall(std::shared_ptr<Call> call) { currentCall_ = std::move(call); }
  int stopRingingRequests = 0;
  std::string lastDialerNumber;

  // The library's events.
  void onStateChanged(SPC::AClient::State state, SPC::AClient::State old) override;
  void onError(int type, int code, const std::string& message) override;
  void onNewCall(SPC::ACall* call) override;
  void onCallChanged(SPC::ACall* call) override;
  void onCallFinished(SPC::ACall* call, const std::string& reason) override;
  void onSubscriptionChanged() override;
  void onNumberLookup(const std::string& request, const std::string& response, const std::string& status) override;

  // What the calls report.
  void onCallEnded(std::shared_ptr<Call> call) override;
  void onIncomingCallEstablished(std::shared_ptr<Call> call) override;
  void onOutgoingCallEstablished(std::shared_ptr<Call> call) override;
  void notifyCallStart() override;
  void notifyOutgoingCallError(const std::string& error) override;

  boost::signals2::signal<void()> changed;
  boost::signals2::signal<void(std::shared_ptr<IncomingCall>)> incomingCallChanged;
  boost::signals2::signal<void(bool)> readyChanged;
  boost::signals2::signal<void(bool)> phoneEnabledChanged;
  boost::signals2::signal<void()> subscriptionChanged;
  boost::signals2::signal<void()> countriesChanged;
  boost::signals2::signal<void(const std::string&, const std::string&, const std::string&)> numberLookupAnswered;
  boost::signals2::signal<void(bool)> smsEnabledChanged;
  // The names the screens and the command line connect to.
  boost::signals2::signal<void()>& stateChanged = changed;
  boost::signals2::signal<void(bool)>& phoneReadyChanged = readyChanged;

  // How long the configuration, contacts and look-up tasks wait for their
  // answer before they end as failed.
  static constexpr uint32_t kTaskTimeoutMs = 30000;
  uint32_t taskTimeoutMs = kTaskTimeoutMs;

 private:
  void notify();
  bool canStartCall(bool log);
  bool mayTakeIncomingCall();
  void setIncomingCall(std::shared_ptr<IncomingCall> call);
  void setOutgoingCall(std::shared_ptr<OutgoingCall> call);
  std::shared_ptr<Call> findCall(uint64_t id) const;
  std::string activeCallNumber() const;
  std::string activeCallName() const;
  void onResendTimer();
  void clearStores();
  void placeCall(const std::string& cleaned, const std::string& number);
  // Runs the update check a call waits on, then `then` once with the check
  // (none: there was no check to run).
  void runUpdateCheck(std::function<void(const std::shared_ptr<async::job>&)> then);
  ::Controllers::Preferences::Phone* phonePreferences() const;

  ASIO::Processor worker_{"PHONE"};
  ::Controllers::Preferences::Identity tokens_;
  std::string appliedNumber_;
  std::shared_ptr<Call> currentCall_;
  std::shared_ptr<OutgoingCall> outgoingCall_;
  std::shared_ptr<IncomingCall> incomingCall_;
  PhoneState state_;
  SPC::AClient::State clientState_ = SPC::AClient::Disconnected;
  std::shared_ptr<::Controllers::UIHost> uiHost_;
  IUINotifications* ui_ = nullptr;
  std::shared_ptr<PhoneClient> client_;
  std::shared_ptr<async::cancellablePeriodicTask> resendTimer_;
  std::shared_ptr<WebAPI::TaskWSCall_sendValidationEmail> validationTask_;
  std::unique_ptr<RingingTonePlayer> tonePlayer_;
  std::unique_ptr<DialpadTonesPlayer> dialpadTones_;
  boost::signals2::scoped_connection personalNumberConnection_;
  std::shared_ptr<Resources> resources_;
  boost::signals2::scoped_connection signedInConnection_;
  std::shared_ptr<web::SoftphoneCountries> countries_;
};

}  // namespace Phone
