/*
 * Drives a phone call from construction to completion on two streams of events: the library's
 * status changes and the results of the meeting session that carries the sound. Joining asks the
 * phone services to start that session; attendee notifications then feed a count, and the second
 * attendee with audio marks the call connected and restarts its clock. A failed or ended session,
 * the library's finish and a move to another meeting go through processComplete, whose completed
 * flag lets the ending run once. The subclasses build on the base status handling and completion
 * hook and share its flags, which later branches read.
 */
#include "phone/Calls.h"

#include <chrono>
#include <vector>

#include "meeting/MeetingTypes.h"
#include "registry/AppRegistry.h"
#include "common/Logger.h"
#include "common/UTF8.h"
#include "contacts/PhoneContacts.h"
#include "i18n/Translate.h"
#include "phone/PhoneServices.h"
#include "phone/meeting/CallSession.h"
#include "spc/ACallImpl.h"
#include "spc/PhoneNumber.h"
#include "webapi/webdata/Subscription.h"

namespace Phone {

namespace {

// The order matters: status() is also compared with >= and <, so a value above 4 counts as past
// established and 0, given without a library call, as not yet new.
constexpr int32_t kNew = 1, kStarted = 2, kRinging = 3, kEstablished = 4;
constexpr int32_t kDestinationMeeting = 3;

int64_t systemNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
// One clock shared by the calls. If it is replaced while a call runs, duration() subtracts a start
// time taken from the previous clock.
int64_t (*nowUs)() = systemNowUs;

// uint64_t is unsigned long on some platforms, and %llu in the log lines needs exactly unsigned
// long long.
unsigned long long callIdOf(uint64_t id) { return static_cast<unsigned long long>(id); }

PhoneServices& callServices() { return PhoneServices::instance(); }

// Null when the service is not set, so callers treat that like a missing subscription.
std::shared_ptr<web::Subscription> callSubscription() {
  return callServices().subscription ? callServices().subscription() : nullptr;
}

// For an outgoing call these reasons count as a failure to show even when it had already rung or
// been established.
bool isCallBlockingReason(const std::string& reason) {
  return reason == "pstn-forbiden" || reason == "subscription-upgrade-required" || reason == "fraud-detected";
}

// Keeps empty parts and gives at least one: "12_34" becomes "12" and "34", "12_" becomes "12" and
// an empty part, and a text without the separator comes back whole.
std::vector<std::string> splitCallText(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, begin)) {
    parts.push_back(text.substr(begin, at - begin));
    begin = at + 1;
  }
  parts.push_back(text.substr(begin));
  return parts;
}

}  // namespace

void Call::setClock(int64_t (*now)()) { nowUs = now ? now : systemNowUs; }

// No shared pointer owns the object yet, so nothing run from here or from the subclass
// constructors may use shared_from_this.
Call::Call(SPC::ACall* call, ICallHost* host) : call_(call), host_(host), id_(call ? call->id() : 0) {
  LOG_DBG("[phone] Call %llu made", callIdOf(id_));
  updateNames();
}

// The attendee notifications were given a raw pointer to this call, so it has to be withdrawn
// before the object goes, even if the call never completed.
Call::~Call() {
  unsubscribeAttendees();
  LOG_DBG("[phone] Call %llu gone", callIdOf(id()));
}

int32_t Call::status() const { return call_ ? libraryCall()->status() : 0; }

void Call::updateNames() {
  if (!call_) return;
  remoteNumber = libraryCall()->remote();
  // The caller's name and number as they are shown (the incoming-call
  // window, the phone screen, notices): cleaned like every name from
  // outside. remoteNumber stays as it came, for calling back.
  remoteName = Utils::neutralizeText(libraryCall()->impl() ? libraryCall()->impl()->remoteName : std::string());
  formattedNumber = Utils::neutralizeText(::formatPhoneNumber(remoteNumber, false));
  const std::string shownNumber = Utils::neutralizeText(remoteNumber);
  std::shared_ptr<phone_contacts::PhoneContact> contact;
  // Looked up by the number as it came; the cleaned text is for display and might not match a
  // contact.
  if (phone_contacts::PhoneContacts* contacts = Application::App::getPhoneContacts())
    contact = contacts->findByNumber(remoteNumber);
  // The number is shown either way. A contact's name takes first place and pushes out the name
  // sent with the call, which otherwise stands second.
  if (contact) {
    primaryName = Utils::neutralizeText(contact->displayName);
    secondaryName = shownNumber;
  } else {
    primaryName = shownNumber;
    secondaryName = remoteName;
  }
}

// May run several times, and each run restarts the clock: an outgoing call does so when made, on
// ringing, on being established and once two attendees have audio.
void Call::markStarted() {
  started = true;
  startTimeUs_ = nowUs();
}

// The division truncates: 59,999,999 microseconds give 59 seconds.
int Call::duration() const { return started ? static_cast<int>((nowUs() - startTimeUs_) / 1000000) : 0; }

std::pair<std::string, std::string> Call::meetingSessionTexts() const {
  if (!call_) return {};
  return {libraryCall()->getSBC(), libraryCall()->getHostConferenceId()};
}

void Call::drop() {
  if (dropped) return;
  // Set before the library is told, so that a finish reported from inside the drop finds it done.
  // onSPC_CallFinished sets it too, which keeps a later drop() away from a call the library has
  // already ended.
  dropped = true;
  if (call_) libraryCall()->drop(false);
}

void Call::subscribeAttendees() {
  Application::App::instance().adaptors.bundledAttendee.subscribe(this);
}

void Call::unsubscribeAttendees() {
  Application::App::instance().adaptors.bundledAttendee.unsubscribe(this);
}

void Call::joinMeeting() {
  if (status() == kEstablished) {
    LOG_WRN("[phone] Call ID %llu already joined", callIdOf(id()));
    return;
  }
  // Subscribed before the session is asked for, so that a join reported while it starts is not
  // missed.
  subscribeAttendees();
  if (callServices().startSoftPhoneCall) callServices().startSoftPhoneCall(shared_from_this());
}

void Call::acceptAndJoin() {
  // Must come before the answer: IncomingCall::onSPC_CallChanged takes an established call that is
  // not started as one answered on another device and gives it up.
  markStarted();
  if (call_) libraryCall()->answer(false, "");
  joinMeeting();
  if (host_) host_->playSound(kConnectionSound, true);
}

void Call::onAttendeeJoined(const tb::types::SessionId& attendee) {
  if (connected) return;
  std::shared_ptr<CallSession> session = activeCallSession();
  std::optional<CallAttendee> found = session ? session->attendee(attendee.value) : std::nullopt;
  LOG_DBG("[phone] Call %llu: attendee %u joined, listed %d, audio %d", callIdOf(id()), attendee.value,
          found ? 1 : 0, found && found->hasAudio ? 1 : 0);
  if (found && found->hasAudio) ++audioAttendees;
  // One without audio yet, or that the session does not list yet (its join
  // can come before the session has started): looked at again on its media
  // change and once the session has started.
  else joinedWithoutAudio.insert(attendee.value);
  connectOnceTwoHaveAudio();
}

void Call::countWaitingAttendees() {
  if (connected || joinedWithoutAudio.empty()) return;
  std::shared_ptr<CallSession> session = activeCallSession();
  // Without a session the waiting attendees stay in the set for a later look.
  if (!session) return;
  for (auto it = joinedWithoutAudio.begin(); it != joinedWithoutAudio.end();) {
    std::optional<CallAttendee> found = session->attendee(*it);
    if (found && found->hasAudio) {
      ++audioAttendees;
      it = joinedWithoutAudio.erase(it);
    } else {
      ++it;
    }
  }
  // Checked after the whole set: two waiting attendees that both have audio by now take the count
  // from 0 to 2 and connect the call here.
  connectOnceTwoHaveAudio();
}

void Call::onAttendeeMediaChanged(const tb::types::SessionId& attendee, unsigned) {
  // Counting is tied to the waiting set. An attendee leaves it when counted, so later media
  // changes, such as muting and unmuting, do not raise the count again.
  if (connected || joinedWithoutAudio.count(attendee.value) == 0) return;
  std::shared_ptr<CallSession> session = activeCallSession();
  std::optional<CallAttendee> found = session ? session->attendee(attendee.value) : std::nullopt;
  if (!found || !found->hasAudio) return;
  joinedWithoutAudio.erase(attendee.value);
  ++audioAttendees;
  connectOnceTwoHaveAudio();
}

void Call::connectOnceTwoHaveAudio() {
  if (connected || audioAttendees < 2) return;
  // Set first, so a notification arriving during the steps below returns early. The clock then
  // restarts, and duration() measures the talk rather than the wait.
  connected = true;
  unsubscribeAttendees();
  markStarted();
  if (host_) {
    host_->playSound(kStartTalkSound, false);
    host_->notifyCallStart();
  }
}

void Call::onMeetingSessionStartResult(bool ok) {
  LOG_EVT("[phone] onMeetingSessionStartResult: %llu %d", callIdOf(id()), ok ? 1 : 0);
  // Holds the call until the method returns, since the host may let go of its own pointer in
  // onCallEnded.
  auto self = shared_from_this();
  if (ok) {
    sessionStarted = true;
    countWaitingAttendees();
    return;
  }
  // Dropped before completing: the library call must not live on without a session to carry its
  // sound.
  drop();
  processComplete();
}

void Call::onMeetingSessionComplete() {
  LOG_EVT("[phone] onMeetingSessionComplete: %llu", callIdOf(id()));
  auto self = shared_from_this();
  // After onSPC_CallFinished both steps do nothing, as dropped and completed are already set; the
  // two endings may come in either order.
  drop();
  processComplete();
}

bool Call::onSPC_CallChanged() {
  LOG_EVT("[phone] onSPC_CallChanged call=%llu status=%d", callIdOf(id()), status());
  // Goes on only for an established call, started on this device, whose destination is a meeting.
  // False leaves the change to the subclass's own handling.
  if (!call_ || status() != kEstablished || libraryCall()->destinationKind() != kDestinationMeeting || !started)
    return false;
  const std::string text = libraryCall()->destinationText();
  // Takes what follows the first colon, or the whole text without one: "x:5550100_1234" gives
  // phone "5550100" and access code "1234". Parts after the second are ignored.
  const size_t colon = text.find(':');
  const std::string value = colon == std::string::npos ? text : text.substr(colon + 1);
  const std::vector<std::string> parts = splitCallText(value, '_');
  if (parts.size() < 2) {
    LOG_WRN("[phone] Wrong destination value: %s", value.c_str());
    return false;
  }
  return joinToPeerMeeting(parts[0], parts[1]);
}

void Call::onSPC_CallFinished(const std::string& reason) {
  LOG_EVT("[phone] onSPC_CallFinished: %llu reason: %s", callIdOf(id()), reason.c_str());
  auto self = shared_from_this();
  // Stored before processComplete because the outgoing completion hook reads it to tell a failure
  // from a normal end.
  finishReason = reason;
  dropped = true;
  // Another call's session must keep running, so the ids have to agree; 0 stands for no confirmed
  // call and does not count as a match.
  if (callServices().softPhoneCallId && callServices().softPhoneCallId() == id() && id() != 0) {
    LOG_EVT("[phone] Stop meeting session for call: %llu", callIdOf(id()));
    if (callServices().stopSoftPhoneCall) callServices().stopSoftPhoneCall();
  }
  processComplete();
}

void Call::processComplete() {
  if (completed) return;
  completed = true;
  auto self = shared_from_this();
  if (!dropped) LOG_WRN("[phone] processComplete - call is not dropped ");
  // The hook runs before the host hears of the end and before the test below, because the outgoing
  // version may set failureShown. completed is already set, so a nested call returns at once.
  onCallComplete();
  if (host_) host_->onCallEnded(self);
  // A failed call has had its error sound, and a moved one goes on in the meeting, so neither gets
  // the end sound.
  if (failureShown || movedToMyMeeting) return;
  if (status() >= kEstablished && host_) host_->playSound(kEndTalkSound, false);
}

void Call::onCallComplete() { unsubscribeAttendees(); }

void Call::moveToMyMeeting(bool detach) {
  LOG_EVT("[phone] Call ID %llu move to my meeting.", callIdOf(id()));
  std::shared_ptr<web::Subscription> subscription = callSubscription();
  // The own meeting's number is the first Unidial number; a subscription
  // without one cannot take the call either.
  if (!subscription || subscription->unidials.empty()) {
    if (!subscription)
      LOG_WRN("[phone] Missing subscription. Decline.");
    else
      LOG_WRN("[phone] The subscription has no meeting number. Decline.");
    drop();
    return;
  }
  if (call_) {
    libraryCall()->answerToMeeting(subscription->unidials.front().dial_in_number, subscription->access_code);
    if (detach) libraryCall()->detach(false, false);
  }
  // Not reached when the call was declined above: accept() reads this to see whether the caller is
  // really in the meeting.
  movedToMyMeeting = true;
}

void IncomingCall::tellWhereTheCallerWent() {
  // In the own meeting the caller shows among its participants; in another's
  // meeting nothing on screen would say where the call went.
  if (callServices().inOwnMeeting && callServices().inOwnMeeting()) {
    LOG_EVT("[phone] Call ID %llu joins the running meeting", callIdOf(id()));
    return;
  }
  LOG_EVT("[phone] Call ID %llu waits in the own meeting, another meeting runs", callIdOf(id()));
  std::shared_ptr<web::Subscription> subscription = callSubscription();
  if (!callServices().showMessageBox || !subscription || subscription->unidials.empty()) return;
  const std::string meetingId =
      !subscription->meeting_url.empty() ? subscription->meeting_url : subscription->unidials.front().dial_in_number;
  // Falls back from the name to the formatted number, and below to a translated "The caller" when
  // both are empty.
  const std::string caller = !remoteName.empty() ? remoteName : formattedNumber;
  std::string text = I18n::translate("%1% is waiting for you in your own meeting (%2%). The meeting you are in now is "
                                     "not yours, so the caller is not in it.");
  text = I18n::fillPlaceholder(I18n::fillPlaceholder(text, "%1%",
                                                     caller.empty() ? I18n::translate("The caller")
                                                                    : Utils::isolatedName(caller)),
                               "%2%", meetingId);
  callServices().showMessageBox(I18n::translate("Call answered in your meeting"), text);
}

bool Call::mergeCallIntoMyMeeting(const std::shared_ptr<Call>& other) {
  std::shared_ptr<web::Subscription> subscription = callSubscription();
  if (!subscription) {
    LOG_WRN("[phone] Missing subscription");
    return false;
  }
  LOG_EVT("[phone] mergeCallIntoMyMeeting %llu", callIdOf(id()));
  auto self = shared_from_this();
  // This call is moved with detach and the other without. Both are moved before they complete,
  // which mutes their end sounds, and before the own meeting is hosted.
  moveToMyMeeting(true);
  if (other) {
    other->moveToMyMeeting(false);
    other->processComplete();
  }
  processComplete();
  if (callServices().hostOwnMeeting) callServices().hostOwnMeeting(subscription);
  return true;
}

bool Call::joinToPeerMeeting(const std::string& phone, const std::string& accessCode) {
  (void)accessCode.size();
  LOG_EVT("[phone] joinToPeerMeeting phone: %s access code: ***", phone.c_str());
  auto self = shared_from_this();
  // Completed first, so the host has been told that the call is over by the time the peer meeting
  // is joined.
  processComplete();
  if (callServices().joinPeerMeeting) callServices().joinPeerMeeting(phone, accessCode);
  return true;
}

// Outgoing ---------------------------------------------------------------------

OutgoingCall::OutgoingCall(SPC::ACall* call, ICallHost* host) : Call(call, host) {
  // An outgoing call counts as started from the moment it is made, which the meeting destination
  // branch in Call::onSPC_CallChanged requires.
  markStarted();
  if (host_) host_->playSound(kConnectionSound, true);
}

bool OutgoingCall::onSPC_CallChanged() {
  if (Call::onSPC_CallChanged()) return true;
  const int32_t s = status();
  if (call_ && libraryCall()->direction() == 2 && s == kNew) {
    LOG_EVT("[phone] Outgoing call created. Join meeting");
    joinMeeting();
  } else if (s == kStarted || s == kRinging) {
    // The host is told at kStarted and again at kRinging, both before the other side answers;
    // ringing adds the looped ringback.
    if (host_) host_->onOutgoingCallEstablished(shared_from_this());
    if (s == kRinging) {
      if (host_) host_->playSound(kRingbackSound, true);
      markStarted();
    }
  } else if (s == kEstablished) {
    markStarted();
  }
  return true;
}

void OutgoingCall::onCallComplete() {
  // Stops the looped connection or ringback sound first; done later, it would cut off the sounds
  // started below.
  if (host_) host_->stopSound();
  const int32_t s = status();
  // A call that got as far as ringing ends normally unless the reason is a blocking one. Status 2
  // with any reason is a failure, and so is status 4 with "fraud-detected", unless the user
  // dropped the call.
  if (s >= kRinging && !isCallBlockingReason(finishReason)) {
    Call::onCallComplete();
    if (s == kRinging && host_) host_->playSound(kEndTalkSound, false);
    return;
  }
  if (!droppedByUser) {
    if (host_) {
      host_->playSound(kErrorSound, false);
      host_->notifyOutgoingCallError(finishReason);
    }
    failureShown = true;
  }
  Call::onCallComplete();
  if (s == kRinging && host_) host_->playSound(kEndTalkSound, false);
}

// Incoming ---------------------------------------------------------------------

IncomingCall::IncomingCall(SPC::ACall* call, ICallHost* host) : Call(call, host) { initOptions(); }

// Read once, at construction. The meeting state can change while the call rings, so accept() asks
// for it again.
void IncomingCall::initOptions() {
  blocked = call_ && libraryCall()->destinationText() == "blocked:subscription-upgrade-required:na";
  const bool busy = callServices().meetingState() >= Meeting::kMeetingRunning;
  context = callServices().isInMeeting && callServices().isInMeeting() ? 1 : 2;
  if (!busy)
    acceptType = 1;
  else
    acceptType = callServices().hasTokens && callServices().hasTokens() ? 6 : 2;
  silent = (host_ && !host_->acceptIncomingCalls()) || blocked;
  // A running meeting suppresses the ringing too, though silent stays false in that case.
  if (!silent && !busy && host_) host_->playSound(kRingingSound, true);
}

// False means that the mode does not fit the present meeting state, and the call is left
// unanswered. A meeting that is just starting refuses modes 1 and 2, a running one refuses mode 1
// alone.
bool IncomingCall::accept(int mode) {
  const int state = callServices().meetingState();
  const bool busy = state >= 2;
  const bool starting = state == 1;
  if (callServices().showMainWindow) callServices().showMainWindow();
  switch (mode) {
    case 1:
      if (busy || starting) return false;
      acceptAndJoin();
      return true;
    case 2:
      if (starting) return false;
      acceptAndJoin();
      return true;
    case 4: {
      auto self = shared_from_this();
      if (callServices().isInMeeting && callServices().isInMeeting()) {
        moveToMyMeeting(false);
        if (movedToMyMeeting) tellWhereTheCallerWent();
        // Completes in both outcomes: the call was either moved or dropped for want of a meeting
        // number.
        processComplete();
        return true;
      }
      // Outside a meeting, mode 4 needs a current call to merge with; that call leads the merge
      // and this one goes along as the other.
      std::shared_ptr<Call> current = host_ ? host_->getCurrentCall() : nullptr;
      if (busy && current) return current->mergeCallIntoMyMeeting(self);
      return false;
    }
    default:
      return false;
  }
}

bool IncomingCall::onSPC_CallChanged() {
  if (Call::onSPC_CallChanged()) return true;
  if (status() != kEstablished) return false;
  auto self = shared_from_this();
  if (started) {
    if (host_) host_->onIncomingCallEstablished(self);
    return true;
  }
  // Answered on another device: handed back at once, without a sound.
  onCallComplete();
  // Goes past processComplete, which would play the end sound for an established call.
  if (host_) {
    host_->stopSound();
    host_->onCallEnded(self);
  }
  return true;
}

void IncomingCall::onCallComplete() {
  Call::onCallComplete();
  // Ends the ringing of a call that was never established.
  if (status() < kEstablished && host_) host_->stopSound();
}

}  // namespace Phone
