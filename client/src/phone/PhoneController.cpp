/*
 * Keeps the phone's state for the pages and drives one library client and at most one current,
 * incoming and outgoing call. Connecting runs through a chain of tasks: the personal number leads
 * to the service address, then to the account's settings, then to the contacts, and only then to
 * the client's connect. Client events come back as observer calls, which find the matching call
 * object by id; that object reports back when it is established or ends. Each stage writes into
 * the shared state and then calls notify, so fields must be set before that call. The progress
 * flag spans the time between a user's request and its outcome and keeps a second request out.
 */
#include "phone/PhoneController.h"

#include <openssl/crypto.h>

#include <utility>

#include "meeting/MeetingTypes.h"
#include "registry/AppRegistry.h"
#include "async/Async.h"
#include "common/Logger.h"
#include "common/UTF8.h"
#include "contacts/PhoneContacts.h"
#include "phone/PhoneClient.h"
#include "phone/PhoneSounds.h"
#include "phone/PhoneTasks.h"
#include "phone/resources/Resources.h"
#include "phone/sounds/PhoneSoundFiles.h"
#include "spc/ACall.h"
#include "spc/PhoneNumber.h"
#include "ui/UIHost.h"
#include "utils/TextUtils.h"
#include "webapi/TaskWSCall.h"
#include "webapi/webdata/Subscription.h"

namespace Phone {

namespace {

constexpr int kPhoneScreen = 3;
// Without a phone.url preference the client connects to this service.
constexpr const char* kDefaultPhoneUrl = "wss://phone.quorvane.test/spm/";

PhoneServices& services() { return PhoneServices::instance(); }

const char* yesNo(bool value) { return value ? "yes" : "no"; }

// The websocket token is not part of this test: an identity with an empty ws_token still counts as
// complete and its empty token is passed on in the connect settings.
bool tokensComplete(const ::Controllers::Preferences::Identity& tokens) {
  return !tokens.access_token.empty() && !tokens.refresh_token.empty() && !tokens.subscription_id.empty();
}

}  // namespace

// The item context is a process-wide object and receives lambdas holding a plain this, so the
// destructor has to take them back. The client is looked up at each call and not captured, because
// resetPhoneClient replaces it; while there is none, the history is null.
PhoneController::PhoneController() {
  LOG_EVT("[phone] PhoneController ctor: %p", static_cast<void*>(this));
  resources_ = std::make_shared<Resources>(worker_);
  ItemContext& items = ItemContext::instance();
  items.history = [this]() -> SPC::AHistory* { return client_ ? client_->history : nullptr; };
  items.currentPlayback = [this] { return resources_->playback()->currentPlayback(); };
  // The lines show a number's contact by its name.
  items.contact = [](const std::string& number) -> std::shared_ptr<phone_contacts::PhoneContact> {
    phone_contacts::PhoneContacts* contacts = Application::App::getPhoneContacts();
    return contacts ? contacts->findByNumber(number) : nullptr;
  };
}

// The order matters. The signals and the item context are cut first, so nothing calls into a
// half-destroyed controller. The client goes next, while the worker it was built on still exists,
// and the worker is stopped last.
PhoneController::~PhoneController() {
  LOG_EVT("[phone] PhoneController dtor: %p", static_cast<void*>(this));
  personalNumberConnection_.disconnect();
  signedInConnection_.disconnect();
  ItemContext& items = ItemContext::instance();
  items.history = nullptr;
  items.currentPlayback = nullptr;
  items.contact = nullptr;
  dialpadTones_.reset();
  tonePlayer_.reset();
  if (resendTimer_) resendTimer_->cancel();
  resetPhoneClient(false);
  worker_.stop(true);
}

// The controller must already be owned by a shared_ptr, since shared_from_this throws otherwise;
// that is why this work is not in the constructor. The worker is started before the client that is
// built on it. The client made here is not connected yet: that takes tryConnect, which a change of
// the personal number triggers.
void PhoneController::start(const std::shared_ptr<::Controllers::UIHost>& uiHost) {
  LOG_DBG("[phone] PhoneController::start");
  uiHost_ = uiHost;
  ui_ = uiHost.get();
  const std::filesystem::path& resourcesFolder = Application::App::instance().folders.resources;
  if (!resourcesFolder.empty()) installPhoneSounds(resourcesFolder);
  worker_.start();
  resetPhoneClient(true);
  // The signal handlers hold the controller weakly, so a subscription does not keep it alive, and
  // a signal that arrives after its end does nothing.
  std::weak_ptr<PhoneController> weak = shared_from_this();
  if (services().onPersonalNumberChanged)
    personalNumberConnection_ = services().onPersonalNumberChanged([weak] {
      if (auto self = weak.lock()) self->onPersonalNumberChanged();
    });
  if (services().onSignedInChanged)
    signedInConnection_ = services().onSignedInChanged([weak](bool signedIn) {
      if (auto self = weak.lock()) self->onSignedInChanged(signedIn);
    });
}

void PhoneController::stop() {
  LOG_DBG("[phone] PhoneController::stop");
  resetPhoneClient(false);
  // The worker's thread lives until the controller goes, which may be after
  // the process has begun to end; the random-number and TLS state OpenSSL
  // keeps for that thread is let go now, with the client that needed it.
  if (worker_.isServing()) worker_.post([] { OPENSSL_thread_stop(); });
}

// Takes down the present client, if there is one, and with create set puts a fresh, unconnected
// one in its place. It can be called repeatedly and without a client. Calls held by the controller
// are not touched here.
void PhoneController::resetPhoneClient(bool create) {
  LOG_EVT("[phone] resetPhoneClient create=%d", create ? 1 : 0);
  if (client_) {
    resources_->setPhoneClient(nullptr);
    // The controller stops observing before the disconnect, so state changes caused by the
    // shutdown do not reach onStateChanged. The connection fields are therefore set by hand below.
    client_->removeObserver(this);
    client_->disconnect();
    client_->shutdown();
  }
  clientState_ = SPC::AClient::Disconnected;
  state_.ready = false;
  state_.lost = false;
  if (!create) {
    client_.reset();
    return;
  }
  client_ = std::make_shared<PhoneClient>(worker_);
  // Observing starts before the components are created, so no event raised from then on is missed.
  client_->addObserver(this);
  client_->createComponents();
  resources_->setPhoneClient(client_);
}

::Controllers::Preferences::Phone* PhoneController::phonePreferences() const {
  ::Controllers::Preferences* preferences = Application::App::getPreferences();
  return preferences ? &preferences->phone : nullptr;
}

// Tells the signal's listeners first and the UI host second. The host pointer is null until start
// has run, so earlier changes reach the signal alone.
void PhoneController::notify() {
  changed();
  if (ui_) ui_->notifyPhoneChanged();
}

// First step of connecting. The return value says only that the chain was begun, not that a
// connection exists. With the number disabled it works the other way: the number is cleared and a
// client that is not already disconnected is told to disconnect.
bool PhoneController::tryConnect() {
  const PhoneServices::PersonalNumber record =
      services().personalNumber ? services().personalNumber() : PhoneServices::PersonalNumber{};
  state_.phoneEnabled = record.enabled;
  phoneEnabledChanged(record.enabled);
  const bool sms = isSmsEnabled();
  // The SMS signal is raised only when the value differs from the stored one, unlike
  // phoneEnabledChanged above, which is raised on each attempt.
  if (sms != state_.smsEnabled) {
    state_.smsEnabled = sms;
    smsEnabledChanged(sms);
  }
  if (record.enabled) {
    state_.number = ::formatPhoneNumber(record.number, false);
    auto task = std::make_shared<TaskGetPhoneURL>(taskTimeoutMs);
    async::task_list::add(task);
    notify();
    // The completion callback holds the controller and the task strongly, so both live until the
    // address has arrived. The record is copied too, so the later steps work with the number read
    // here even if it changes meanwhile.
    auto self = shared_from_this();
    async::addCompletionCallback(task, [self, task, record] { self->onPhoneUrlLoaded(task, record); });
    return true;
  }
  state_.number.clear();
  LOG_EVT("[phone] Personal number is not ready. Won't connect.");
  if (clientState_ != SPC::AClient::Disconnected) {
    if (client_) client_->disconnect();
    state_.level = 0;
    state_.freePlusEnabled = false;
  }
  state_.ready = false;
  notify();
  return false;
}

void PhoneController::onPhoneUrlLoaded(const std::shared_ptr<TaskGetPhoneURL>& task,
                                       const PhoneServices::PersonalNumber& record) {
  ::Controllers::Preferences* preferences = Application::App::getPreferences();
  // An empty address leaves the saved preference as it was, so a failed request falls back to the
  // last known address, and the chain goes on either way.
  if (!task->url.empty()) {
    LOG_EVT("[phone] Obtained new SPC url: %s", task->url.c_str());
    if (preferences) {
      preferences->phone.url = task->url;
      Application::savePreferences();
    }
  }
  // The old subscription id must be read before tokens_ is overwritten, or the comparison would
  // always match. On a first pass the old id is empty while a complete identity has a non-empty
  // one, so the subscription counts as changed.
  const std::string previousSubscription = tokens_.subscription_id;
  if (preferences) tokens_ = preferences->identity;
  const bool sameSubscription = tokensComplete(tokens_) && tokens_.subscription_id == previousSubscription;
  updatePhoneAccount(record, sameSubscription);
}

// Builds the connect settings from the record, the preferences and the subscription, decides
// whether the present connection can stay, and hands over to connect once the contacts task is
// done. An empty number ends the chain here, before the state is touched.
void PhoneController::updatePhoneAccount(const PhoneServices::PersonalNumber& record, bool sameSubscription) {
  if (record.number.empty()) {
    LOG_WRN("[phone] Empty number");
    return;
  }
  state_.connecting = true;
  std::shared_ptr<web::Subscription> subscription = services().subscription ? services().subscription() : nullptr;

  SPC::AClient::ConnectSettings settings;
  ::Controllers::Preferences::Phone* phone = phonePreferences();
  settings.url = phone && !phone->url.empty() ? phone->url : kDefaultPhoneUrl;
  settings.app = record.guid;
  settings.phone = record.number;
  if (services().callerName && subscription) settings.myName = services().callerName(subscription);
  // These defaults stand when there is no subscription or the identity is incomplete: the client
  // then connects with the number alone, at level 1 and without subscription id or token.
  int level = 1;
  bool freePlus = false;
  std::string plan;
  if (subscription && tokensComplete(tokens_)) {
    settings.subscriptionId = tokens_.subscription_id;
    settings.subscriptionToken = tokens_.ws_token;
    if (services().softphoneFacts) {
      const PhoneServices::SoftphoneFacts facts = services().softphoneFacts(subscription);
      level = facts.level;
      freePlus = facts.freePlus;
      plan = facts.plan;
    }
  }
  // At level 2 the subscription's own ringing setting replaces the local preference, but only when
  // the subscription is the one seen last time. On a change of subscription the local value is
  // left alone.
  if (level == 2 && sameSubscription && phone && subscription)
    phone->accept_incoming_calls = subscription->customizations.softphone_ringing;
  const bool sms = isSmsEnabled();

  // connect ignores a client that is already registered, so a changed number, level or free plus
  // flag needs a new client. For example, going from level 1 to 3 while registered clears the
  // lists and resets the client; the same three values again keep the connection. The comparison
  // needs the old values, so they are overwritten only after it.
  if (clientState_ == SPC::AClient::Registered &&
      (record.number != appliedNumber_ || level != state_.level || freePlus != state_.freePlusEnabled)) {
    LOG_EVT("[phone] Disconnect from %s to %s , level from %d to %d , free+ from %d to %d", appliedNumber_.c_str(),
            record.number.c_str(), state_.level, level, state_.freePlusEnabled ? 1 : 0, freePlus ? 1 : 0);
    clearStores();
    resetPhoneClient(true);
  }
  appliedNumber_ = record.number;
  state_.freePlusEnabled = freePlus;
  state_.level = level;
  state_.rate = plan;
  state_.contactsEnabled = level > 1;
  if (sms != state_.smsEnabled) {
    state_.smsEnabled = sms;
    smsEnabledChanged(sms);
  }
  auto task = std::make_shared<Contacts::TaskLoadPhoneContacts>(taskTimeoutMs);
  async::task_list::add(task);
  // The settings are captured by value because they are a local of this method and the contacts
  // task ends after it has returned.
  auto self = shared_from_this();
  async::addCompletionCallback(task, [self, settings] { self->connect(settings); });
}

// Last step of the chain. Time has passed since the chain began, so both conditions are checked
// again: stop or a sign-out may have removed the client, and another chain may have registered it
// already.
void PhoneController::connect(const SPC::AClient::ConnectSettings& settings) {
  LOG_EVT("[phone] Connecting with %s", settings.phone.c_str());
  if (!client_) {
    LOG_WRN("[phone] request to connect, but no phone client created");
    return;
  }
  if (client_->state() == SPC::AClient::Registered) {
    LOG_WRN("[phone] request to connect, but already connected. Ignoring.");
    return;
  }
  LOG_EVT("[phone] Connecting with url: %s , phone: %s", settings.url.c_str(), settings.phone.c_str());
  client_->connect(settings, true);
  if (isReady()) state_.connecting = false;
  readyChanged(state_.ready);
  notify();
}

void PhoneController::onPersonalNumberChanged() {
  LOG_EVT("[phone] Personal number changed. Try connect.");
  tryConnect();
}

void PhoneController::clearStores() {
  resources_->callHistory()->clear();
  resources_->voiceMails()->clear();
  resources_->recordings()->clear();
  resources_->cleared();
}

// Signing out drops what belonged to the account: countries, verification progress and the three
// lists. In both directions the old client is taken down; only a sign-in gets a new one, and that
// one waits for tryConnect.
void PhoneController::onSignedInChanged(bool signedIn) {
  if (!signedIn) {
    countries_.reset();
    countriesChanged();
    state_.verification.initiated = false;
    // A disabled verification means the resend countdown is running. Its timer has to be cancelled
    // along with the flag, or it would go on ticking into the next account's state.
    if (state_.verification.disabled) {
      if (resendTimer_) resendTimer_->cancel();
      resendTimer_.reset();
      state_.verification.disabled = false;
    }
    notify();
    clearStores();
  }
  resetPhoneClient(signedIn);
}

// The change is judged against clientState_, not against the old argument, which is only logged. A
// repeated state is therefore dropped without a signal. The code up to the assignment of
// clientState_ depends on it still holding the previous state.
void PhoneController::onStateChanged(SPC::AClient::State state, SPC::AClient::State old) {
  LOG_EVT("[phone] onStateChanged from %d to %d", static_cast<int>(old), static_cast<int>(state));
  if (state == clientState_) return;
  // The call's time stops with the connection: a call the service loses
  // with it ends at that time.
  if (clientState_ == SPC::AClient::Registered && state != SPC::AClient::Registered && currentCall_ &&
      currentCall_->started && currentCall_->durationAtLoss < 0)
    currentCall_->durationAtLoss = currentCall_->duration();
  // Disconnected: the client no longer tries (signed out, or blocked).
  state_.lost = state != SPC::AClient::Registered && state != SPC::AClient::Disconnected &&
                (state_.lost || clientState_ == SPC::AClient::Registered);
  // For example, leaving Registered for a state other than Disconnected sets lost, and further
  // such states keep it set. Reaching Registered or Disconnected clears it. A first attempt that
  // has never been registered does not count as lost.
  clientState_ = state;
  state_.ready = state == SPC::AClient::Registered;
  state_.connecting = !state_.ready;
  readyChanged(state_.ready);
  notify();
}

void PhoneController::onError(int type, int code, const std::string& message) {
  LOG_WRN("[phone] error: type=%d , code=%d , message=%s", type, code, message.c_str());
  state_.connecting = false;
}

void PhoneController::onSubscriptionChanged() { subscriptionChanged(); }

void PhoneController::onNumberLookup(const std::string& request, const std::string& response,
                                     const std::string& status) {
  numberLookupAnswered(request, response, status);
}

void PhoneController::logState() {
  LOG_EVT("[phone] State: Ready:%d, audioEnabled:%d, incoming: %p, outgoing: %p, meeting state:%d",
          state_.ready ? 1 : 0, state_.audioEnabled ? 1 : 0, static_cast<void*>(incomingCall_.get()),
          static_cast<void*>(outgoingCall_.get()), services().meetingState());
}

// Operations ------------------------------------------------------------------

const PhoneState& PhoneController::getState() {
  // The peer fields and canStartCall are derived from the calls and services, so they are
  // refreshed at each read and not where those change. The result is a reference to the live
  // state, so a caller that needs a snapshot has to copy it.
  state_.peerNumber = activeCallNumber();
  state_.peerName = activeCallName();
  state_.canStartCall = canStartCall(false);
  return state_;
}

void PhoneController::setState(const PhoneState& state) {
  state_ = state;
  notify();
}

void PhoneController::setCountries(std::shared_ptr<web::SoftphoneCountries> countries) {
  countries_ = std::move(countries);
  countriesChanged();
}

void PhoneController::setEnabled(bool enabled) {
  state_.phoneEnabled = enabled;
  phoneEnabledChanged(enabled);
}

// Goes through the normal state change, so the lost flag, the call's time at loss and the signals
// behave as with a real event. Asking for the state already held does nothing.
void PhoneController::setReady(bool ready) {
  onStateChanged(ready ? SPC::AClient::Registered : SPC::AClient::Disconnected, clientState_);
}

bool PhoneController::isPhoneVerified() {
  if (!services().qrvBuild) return true;
  std::shared_ptr<web::Subscription> subscription = services().subscription ? services().subscription() : nullptr;
  if (!subscription) return false;
  if (subscription->email_verification_state == "verified_explicitly") return true;
  return services().softphoneFacts && services().softphoneFacts(subscription).payments;
}

// Maps the stored text to a decision. Without preferences the value is taken as auto, which means
// yes from level 3 up: level 2 gives false, level 3 gives true. An unknown text is logged and
// refuses calls.
bool PhoneController::acceptIncomingCalls() {
  ::Controllers::Preferences::Phone* phone = phonePreferences();
  const std::string value = phone ? phone->accept_incoming_calls : "auto";
  if (value == "on") return true;
  if (value == "off") return false;
  if (value == "auto") return getLevel() > 2;
  LOG_WRN("[phone] wrong value for phone.accept_incoming_calls: %s", value.c_str());
  return false;
}

void PhoneController::setAcceptIncomingCalls(bool accept) {
  if (::Controllers::Preferences::Phone* phone = phonePreferences()) {
    phone->accept_incoming_calls = accept ? "on" : "off";
    Application::savePreferences();
  }
}

// With startCountdown the send button's state is disabled and a fresh countdown replaces a running
// one; without it the verification is only marked as initiated. The mail is requested in both
// cases.
void PhoneController::sendValidationEmail(bool startCountdown) {
  if (startCountdown) {
    if (resendTimer_) resendTimer_->cancel();
    // Weak: the controller holds the job, which must not hold it back.
    std::weak_ptr<PhoneController> weak = weak_from_this();
    resendTimer_ = std::make_shared<async::cancellablePeriodicTask>(1000, [weak] {
      if (auto self = weak.lock()) self->onResendTimer();
    });
    async::task_list::add(resendTimer_);
    state_.verification.disabled = true;
    state_.verification.timeout = 30;
  } else {
    state_.verification.initiated = true;
  }
  validationTask_ = std::make_shared<WebAPI::TaskWSCall_sendValidationEmail>();
  const Controllers::AccountIdentity tokens =
      services().accountTokens ? services().accountTokens() : Controllers::AccountIdentity{};
  tb::web::ValidationEmailParameters parameters;
  parameters.useTokenStore = true;
  parameters.access_token = tokens.access_token;
  parameters.refresh_token = tokens.refresh_token;
  async::task_list::add(validationTask_);
  validationTask_->start(parameters);
  notify();
}

// Counts down by one on each tick. From 30, the thirtieth tick reaches 0 and the next one ends the
// countdown: it cancels the timer, releases it and clears the disabled flag.
void PhoneController::onResendTimer() {
  if (state_.verification.timeout > 0) {
    --state_.verification.timeout;
  } else {
    if (resendTimer_) resendTimer_->cancel();
    resendTimer_.reset();
    state_.verification.disabled = false;
  }
  notify();
}

// Only one sound plays at a time, since there is a single player. An unknown id leaves the present
// sound running.
void PhoneController::playSound(int soundId, bool loop) {
  const std::optional<std::string> file = phoneSoundFile(soundId);
  if (!file) {
    LOG_WRN("[phone] Unknown soundId: %d", soundId);
    return;
  }
  const Application::App::DataFolders& folders = Application::App::instance().folders;
  const std::string path = phoneSoundPath(folders.sounds, folders.resources, *file).string();
  // A sound that is already looping is left alone, so repeated requests do not restart the ringing
  // from its beginning. A sound played once is started anew.
  if (tonePlayer_ && tonePlayer_->path() == path && tonePlayer_->loop()) return;
  auto player = std::make_unique<RingingTonePlayer>(path, loop);
  player->setDevice(services().playoutDevice ? services().playoutDevice() : std::string());
  player->play();
  // The previous sound stops as its player goes.
  tonePlayer_ = std::move(player);
}

void PhoneController::stopSound() { tonePlayer_.reset(); }

void PhoneController::stopRinging() {
  ++stopRingingRequests;
  stopSound();
}

void PhoneController::ensureDialpadTones() {
  if (dialpadTones_) return;
  auto tones = std::make_unique<DialpadTonesPlayer>();
  tones->load(Application::App::instance().folders.resources);
  dialpadTones_ = std::move(tones);
}

void PhoneController::playDialPadKeySound(const std::string& key) {
  ensureDialpadTones();
  dialpadTones_->play(key);
}

// The checks run in order and the first that fails gives the logged reason. getState calls this on
// each read with log off, so that reading the state does not fill the log.
bool PhoneController::canStartCall(bool log) {
  const char* refusal = nullptr;
  if (!isReady())
    refusal = "[phone] Cannot start call: phone is not ready";
  else if (outgoingCall_)
    refusal = "[phone] Cannot start call while outgoing is in-progress";
  else if (currentCall_)
    refusal = "[phone] Cannot start call while another is in-progress";
  else if (services().meetingState() != Meeting::kMeetingNone)
    refusal = "[phone] Cannot start call while meeting is in-progress";
  else if (state_.progress)
    refusal = "[phone] Cannot start call while call is already started";
  if (refusal && log) LOG_WRN("%s", refusal);
  return refusal == nullptr;
}

// Checks and prepares a call; placing it is left to the continuation of the update check. A
// waiting incoming call is declined first, even if the number then turns out to be invalid.
bool PhoneController::startCall(const std::string& number) {
  if (!canStartCall(true)) {
    logState();
    LOG_WRN("[phone] cannot start call.");
    return false;
  }
  if (incomingCall_) declineIncomingCall();
  const std::string cleaned = Utils::cleanPhoneNumber(number, false);
  if (!Utils::isValidPhoneNumber(cleaned)) {
    playSound(kErrorSound, false);
    if (ui_) ui_->notifyOutgoingCallError("invalid_number");
    return false;
  }
  // The pages show the call being placed from here on, through the update
  // check.
  state_.progress = true;
  notify();
  // The progress flag set above blocks a second startCall or an accept while the check runs. From
  // here each route has to clear it: the update dialog, a failed placeCall, or the call being
  // established or ended.
  auto self = shared_from_this();
  runUpdateCheck([self, cleaned, number](const std::shared_ptr<async::job>& check) {
    if (check && services().updateRequired && services().updateRequired(check)) {
      if (services().showUpdateModal) services().showUpdateModal(check, {"-spc_call_to ", cleaned});
      self->state_.progress = false;
      self->notify();
      return;
    }
    self->placeCall(cleaned, number);
  });
  return false;
}

void PhoneController::runUpdateCheck(std::function<void(const std::shared_ptr<async::job>&)> then) {
  // Whichever comes first goes on: the check's own end, or the task list's
  // pass that finds it finished.
  struct Waiting {
    std::shared_ptr<async::job> check;
    std::function<void(const std::shared_ptr<async::job>&)> then;
    // Works once. The callback is moved out and the member set to null before it is called,
    // because a moved-from function has no defined content and the second arrival must find it
    // empty.
    void finish() {
      if (!then) return;
      auto callback = std::move(then);
      then = nullptr;
      callback(check);
    }
  };
  auto waiting = std::make_shared<Waiting>();
  waiting->then = std::move(then);
  // The waiting object owns the check, so the check's own callback may refer back only weakly; a
  // strong reference would form a cycle and neither would be freed. The completion callback below
  // holds the strong one that keeps both alive.
  std::weak_ptr<Waiting> weak = waiting;
  waiting->check = services().makeUpdateCheck ? services().makeUpdateCheck([weak] {
    if (auto w = weak.lock()) w->finish();
  })
                                              : nullptr;
  // Without a check to run, the continuation is called at once, before this method returns, and
  // with a null job. Callers therefore test the job before they ask whether an update is required.
  if (!waiting->check) {
    waiting->finish();
    return;
  }
  async::task_list::add(waiting->check);
  async::addCompletionCallback(waiting->check, [waiting] { waiting->finish(); });
}

// Asks the client for the call and wraps it. Without a client, or when the client gives no call,
// progress is cleared so the user can try again. On success it stays set until the call is
// established or ends.
void PhoneController::placeCall(const std::string& cleaned, const std::string& number) {
  (void)cleaned;
  SPC::ACall* call = nullptr;
  if (client_) {
    SPC::CallRequest request;
    request.to = Utils::cleanPhoneNumber(number, true);
    request.destinationKind = 1;
    request.intent = 0;
    call = client_->startCall(request);
  }
  if (!call) {
    state_.progress = false;
    notify();
    return;
  }
  setPostCallPopupState(false);
  auto outgoing = std::make_shared<OutgoingCall>(call, this);
  setOutgoingCall(outgoing);
  notify();
}

bool PhoneController::dropCall() {
  if (!currentCall_) return false;
  LOG_EVT("[phone] UI drops call: %llu", static_cast<unsigned long long>(currentCall_->id()));
  // The flag must be set before the drop, since onCallEnded reads it to decide about the post-call
  // popup and the lost reason.
  currentCall_->droppedByUser = true;
  currentCall_->drop();
  return true;
}

bool PhoneController::declineIncomingCall() {
  if (!incomingCall_) {
    LOG_WRN("[phone] No incoming call - won't decline");
    return false;
  }
  // The local pointer keeps the call alive through drop, even if its end is reported during that
  // call and incomingCall_ is cleared.
  std::shared_ptr<IncomingCall> call = incomingCall_;
  call->droppedByUser = true;
  call->drop();
  return true;
}

bool PhoneController::acceptIncomingCall(int mode) {
  if (!incomingCall_) {
    LOG_WRN("[phone] No incoming call - won't accept");
    return false;
  }
  if (state_.progress) {
    LOG_WRN("[phone] incoming call already accepted");
    return false;
  }
  state_.progress = true;
  auto self = shared_from_this();
  auto accept = [self, mode] {
    // The incoming call is read again here, because the caller may have hung up during the update
    // check. In that case onCallEnded has already cleared progress and nothing is left to do.
    std::shared_ptr<IncomingCall> call = self->incomingCall_;
    if (!call) return;
    LOG_EVT("[phone] Accept call: %llu", static_cast<unsigned long long>(call->id()));
    if (!call->accept(mode)) self->state_.progress = false;
  };
  runUpdateCheck([self, accept](const std::shared_ptr<async::job>& check) {
    if (check && services().updateRequired && services().updateRequired(check)) {
      if (services().showIncomingCall) services().showIncomingCall(true, false);
      self->stopSound();
      if (services().showUpdateModal) services().showUpdateModal(check, {});
      self->state_.progress = false;
      return;
    }
    accept();
  });
  return false;
}

// Closing the popup also discards the last call's details, so the details have to be in place
// before it is opened. An unchanged value returns early and notifies nobody.
void PhoneController::setPostCallPopupState(bool enabled) {
  if (enabled == state_.postCallDialogEnabled) return;
  if (!enabled) state_.lastCall.reset();
  state_.postCallDialogEnabled = enabled;
  notify();
}

void PhoneController::openDialer(const std::string& number) {
  LOG_INF("[phone] showDialer: %s", number.c_str());
  lastDialerNumber = number;
  if (services().goToScreen) services().goToScreen(kPhoneScreen);
  auto self = shared_from_this();
  async::defer([self, number] {
    if (self->ui_) self->ui_->notifyDialerChanged(number);
  });
}

bool PhoneController::meet() {
  if (!currentCall_) {
    LOG_WRN("[phone] No current call. Upgrade failed.");
    return false;
  }
  std::shared_ptr<Call> call = currentCall_;
  return call->mergeCallIntoMyMeeting(nullptr);
}

void PhoneController::copyPhoneNumber(const std::string& text) {
  if (services().copyToClipboard) services().copyToClipboard(text.empty() ? state_.number : text);
}

void PhoneController::upgradePhone() {
  if (!services().signedInPage || !services().openUrl) return;
  // The address carries the access token: it is opened, never logged.
  services().openUrl(services().signedInPage(services().qrvBuild ? "phone"
                                                                  : "profile/settings?tab=upgrades&anchor=softphone"));
}

std::string PhoneController::getUpgradeUrl() {
  return services().signedInPage ? services().signedInPage("profile/settings?anchor=softphone&tab=upgrades")
                                 : std::string();
}

// Does nothing unless the identity is complete. The list arrives later through the completion
// callback; on failure the countries loaded earlier stay as they are and no signal is raised.
void PhoneController::getSoftphoneCountries() {
  if (!tokensComplete(tokens_)) return;
  auto task = std::make_shared<WebAPI::TaskWSCall_getSoftphoneCountries>();
  tb::web::CountriesParameters parameters;
  parameters.useTokenStore = true;
  parameters.access_token = tokens_.access_token;
  parameters.refresh_token = tokens_.refresh_token;
  parameters.subscriptionId = tokens_.subscription_id;
  async::task_list::add(task);
  task->start(parameters);
  auto self = shared_from_this();
  async::addCompletionCallback(task, [self, task] {
    const auto& result = task->result();
    if (result.status == WebAPI::Ok && result.value) {
      self->countries_ = result.value;
      self->countriesChanged();
    } else {
      LOG_FLT("[phone] Couldn't load country list");
    }
  });
}

// The task gets the controller weakly, so a lookup under way does not keep it alive. It is
// returned without being put on the task list.
std::shared_ptr<TaskLookupNumber> PhoneController::lookupNumber(const std::string& number,
                                                                const std::string& status) {
  return std::make_shared<TaskLookupNumber>(weak_from_this(), number, status, taskTimeoutMs);
}

// Needs both the subscription's switch and a level above 2: with the switch on, level 2 still
// gives false. A missing subscription also means off.
bool PhoneController::isSmsEnabled() {
  std::shared_ptr<web::Subscription> subscription = services().subscription ? services().subscription() : nullptr;
  if (!subscription || !services().softphoneFacts) return false;
  return subscription->customizations.softphone_sms_enabled == "on" &&
         services().softphoneFacts(subscription).level > 2;
}

// Calls -----------------------------------------------------------------------

bool PhoneController::mayTakeIncomingCall() {
  // An established current call is not a ground for refusal here, and neither is a running
  // meeting: only a meeting that is still starting turns the call away.
  if (outgoingCall_) {
    LOG_EVT("[phone] drop new incoming call while outgoing is in-progress");
    return false;
  }
  if (incomingCall_) {
    LOG_EVT("[phone] drop new incoming call while the other one is in-progress");
    return false;
  }
  if (services().meetingState() == Meeting::kMeetingStarting) {
    LOG_EVT("[phone] drop new incoming call while joining to the meeting");
    return false;
  }
  return true;
}

// Only direction 1 is handled; outgoing calls are wrapped by placeCall instead. A refused call is
// dropped on the library's object directly, so it never appears in the state or on a page.
void PhoneController::onNewCall(SPC::ACall* call) {
  if (call->direction() != 1) return;
  LOG_EVT("[phone] New call: %llu %s", static_cast<unsigned long long>(call->id()), call->remote().c_str());
  if (!mayTakeIncomingCall()) {
    call->drop(false);
    return;
  }
  ensureDialpadTones();
  setIncomingCall(std::make_shared<IncomingCall>(call, this));
  notify();
}

// Also called with null to take the incoming call away, which hides both of its views. The state
// and the signal are updated before the windows are shown or hidden.
void PhoneController::setIncomingCall(std::shared_ptr<IncomingCall> call) {
  incomingCall_ = std::move(call);
  state_.incomingCall = incomingCall_ != nullptr;
  incomingCallChanged(incomingCall_);
  if (!incomingCall_) {
    if (services().showIncomingCall) services().showIncomingCall(false, false);
    return;
  }
  const bool silent = incomingCall_->silent;
  const bool inMeeting = services().isInMeeting && services().isInMeeting();
  const bool inFront = services().applicationInFront && services().applicationInFront();
  bool inMainWindow = false;
  bool separateWindow = false;
  // A silent call gets no view at all. In a meeting another call gets the separate window only.
  // Otherwise it is shown in the main window, with the separate window added when the application
  // is not in front.
  if (inMeeting || silent) {
    separateWindow = !silent;
  } else {
    inMainWindow = true;
    separateWindow = !inFront;
  }
  LOG_EVT("[phone] Incoming call silentCall: %s app active: %s", yesNo(silent), yesNo(inFront));
  setPostCallPopupState(false);
  if (services().showIncomingCall) services().showIncomingCall(inMainWindow, separateWindow);
}

void PhoneController::setOutgoingCall(std::shared_ptr<OutgoingCall> call) {
  outgoingCall_ = std::move(call);
  state_.outgoingCall = outgoingCall_ != nullptr;
}

// Ties a library event to the controller's own call object. Events for ids that match none of the
// three, such as a call refused on arrival, get null and are ignored by the callers.
std::shared_ptr<Call> PhoneController::findCall(uint64_t id) const {
  if (currentCall_ && currentCall_->id() == id) return currentCall_;
  if (incomingCall_ && incomingCall_->id() == id) return incomingCall_;
  if (outgoingCall_ && outgoingCall_->id() == id) return outgoingCall_;
  return nullptr;
}

std::string PhoneController::activeCallNumber() const {
  if (currentCall_) return currentCall_->formattedNumber;
  if (incomingCall_) return incomingCall_->formattedNumber;
  if (outgoingCall_) return outgoingCall_->formattedNumber;
  return {};
}

// Falls back to the formatted number when no contact matches. A contact's display name passes
// through neutralizeText before it goes to the pages.
std::string PhoneController::activeCallName() const {
  const std::string number = activeCallNumber();
  if (number.empty()) return {};
  if (phone_contacts::PhoneContacts* contacts = Application::App::getPhoneContacts())
    if (auto contact = contacts->findByNumber(number)) return Utils::neutralizeText(contact->displayName);
  return number;
}

void PhoneController::onCallChanged(SPC::ACall* call) {
  LOG_EVT("[phone] onCallChanged: call=%llu status=%d", static_cast<unsigned long long>(call->id()), call->status());
  if (std::shared_ptr<Call> found = findCall(call->id())) found->onSPC_CallChanged();
}

void PhoneController::onCallFinished(SPC::ACall* call, const std::string& reason) {
  if (std::shared_ptr<Call> found = findCall(call->id())) found->onSPC_CallFinished(reason);
}

// Works in two steps: first the post-call details for the current call, then the release of
// whichever slot holds the call. The details must come first, because activeCallNumber reads
// currentCall_. A call held in no slot changes nothing.
void PhoneController::onCallEnded(std::shared_ptr<Call> call) {
  if (call && call == currentCall_) {
    const bool pending = services().meetingPending && services().meetingPending();
    // The popup is left out when a meeting is pending, when the call moved into the user's
    // meeting, or when the user hung up before it connected. Hanging up a connected call still
    // shows it.
    if (!pending && !call->movedToMyMeeting && !(call->droppedByUser && !call->connected)) {
      call->updateNames();
      PhoneState::LastCall last;
      last.primaryName = activeCallNumber();
      last.secondaryName = call->remoteName;
      // Lost: the service said so once back, or the call's session ended
      // while the service was away.
      const bool lost = call->finishReason == "lost" ||
                        (call->durationAtLoss >= 0 && clientState_ != SPC::AClient::Registered && !call->droppedByUser);
      // A lost call shows the time recorded when the connection went. If that was 42 seconds and
      // the call object lived on until 60, the popup says 42. Without a recorded time the call's
      // own duration is used.
      const int seconds = lost && call->durationAtLoss >= 0 ? call->durationAtLoss : call->duration();
      last.duration = Utils::formatDuration(static_cast<uint32_t>(seconds));
      last.number = call->remoteNumber;
      last.blocked =
          state_.contactsEnabled && services().isBlockedNumber && services().isBlockedNumber(call->remoteNumber);
      if (lost) last.reason = "lost";
      state_.lastCall = last;
      setPostCallPopupState(true);
    }
  }
  if (call && call == incomingCall_) {
    state_.progress = false;
    setIncomingCall(nullptr);
  } else if (call && call == currentCall_) {
    state_.currentCall = false;
    currentCall_.reset();
    state_.progress = false;
  } else if (call && call == outgoingCall_) {
    setOutgoingCall(nullptr);
    state_.progress = false;
  } else {
    return;
  }
  notify();
}

void PhoneController::onIncomingCallEstablished(std::shared_ptr<Call> call) {
  LOG_EVT("[phone] Incoming call established");
  // The call takes the current slot before it leaves the incoming one, so findCall can find it at
  // each moment, including while the listeners of incomingCallChanged run.
  currentCall_ = std::move(call);
  setIncomingCall(nullptr);
  state_.currentCall = true;
  state_.progress = false;
  if (services().goToScreen) services().goToScreen(kPhoneScreen);
  notify();
}

void PhoneController::onOutgoingCallEstablished(std::shared_ptr<Call> call) {
  LOG_EVT("[phone] Outgoing call established");
  // If the outgoing call has already been released, a late report of it being established must not
  // bring it back as the current call.
  if (!outgoingCall_) return;
  state_.progress = false;
  currentCall_ = std::move(call);
  setOutgoingCall(nullptr);
  state_.currentCall = true;
  notify();
}

void PhoneController::notifyCallStart() {
  if (ui_) ui_->notifyCallStarted();
}

void PhoneController::notifyOutgoingCallError(const std::string& error) {
  if (ui_) ui_->notifyOutgoingCallError(error);
}

}  // namespace Phone
