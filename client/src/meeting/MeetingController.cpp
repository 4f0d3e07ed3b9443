/*
 * Takes a meeting from request to end and keeps the state record the pages read. A meeting being
 * started sits in pending_, a running one in active_. Conference and softphone requests go through
 * startMeeting, while chat calls are placed in pending_ directly. The meeting then reports back
 * through the onMeeting handlers, which move it between the two slots, update data_ and announce
 * the change. A leave is kept in data_.pendingStop until the meeting has ended or failed to start,
 * and carryOutPendingStop then does what should follow. Callbacks hold weak pointers to the
 * controller, so it must be owned by a shared pointer before init runs.
 */
#include "meeting/MeetingController.h"

#include "meeting/chatcall/ChatCall.h"
#include "meeting/softphonecall/SoftPhoneCall.h"
#include "phone/Calls.h"
#include "video/VideoController.h"

#include <algorithm>

#include "account/AdhocController.h"
#include "account/IAccount.h"
#include "account/LoginCredentials.h"
#include "async/Async.h"
#include "async/Clock.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "meeting/BroadcasterController.h"
#include "meeting/Conference.h"
#include "meeting/IMeeting.h"
#include "meeting/LobbyController.h"
#include "meeting/Session.h"
#include "meeting/TaskAwaitPopups.h"
#include "meeting/postmeeting/PostMeetingPopupController.h"
#include "meeting/TaskEnterConference.h"
#include "meeting/attendee/AttendeeListController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/RoomsController.h"
#include "meeting/dialout/DialoutController.h"
#include "meeting/securitycode/SecurityCodeController.h"
#include "meetingclient/MeetingFeatures.h"
#include "meetingclient/MeetingSessionProxy.h"
#include "screen/JoinForm.h"
#include "screen/ScreenControl.h"
#include "ui/UIEvents.h"
#include "utils/TextUtils.h"
#include "webapi/TaskWSCall.h"

namespace Meeting {

namespace {

// A value of 1 shows the attendee count to participants who do not host; a host sees it whatever
// the value.
constexpr int32_t kAttendeeCountAttribute = 0xF01;
constexpr int32_t kChatPolicyAttribute = 0xF02;
// These two bound the wait in startMeeting for the running meeting to end before the next one is
// entered.
constexpr uint32_t kReplaceInitialDelayMs = 500;
constexpr uint32_t kReplaceTimeLimitMs = 5000;
// Handed straight to the meeting's stop() and not through stopMeeting, so it is not recorded in
// data_.pendingStop and brings no follow-up of its own.
const StopRequest kReplaceRequest{8, 0x11, ""};

}  // namespace

// Only logs and stores: nothing is announced, so a caller whose change should reach the pages has
// to notify as well. The log comes first because it prints the old state too.
void IMeeting::setState(int32_t state) {
  LOG_EVT("[meeting] Set meeting state to %d from %d for this=%p", state, state_, static_cast<void*>(this));
  state_ = state;
}

MeetingController::MeetingController() = default;

// The lobby is handed out as a shared pointer and may outlive this controller. Cutting the
// connection first keeps its release, or a later change of it, from calling back here.
MeetingController::~MeetingController() {
  lobbyConnection_.disconnect();
  lobby_.reset();
}

// Kept apart from the constructor because shared_from_this works only once a shared pointer owns
// the object. The handlers for the lobby, the chat and the ad-hoc subscription compare with data_
// first, so a repeated report announces nothing.
void MeetingController::init() {
  LOG_DBG("[meeting] MeetingController::init");
  std::weak_ptr<MeetingController> weak = shared_from_this();  // bad_weak_ptr when not owned by a shared pointer
  lobbyConnection_ = lobbyController()->shownChanged.connect([weak](bool shown) {
    auto me = weak.lock();
    if (!me || me->data_.lobbyShown == shown) return;
    me->data_.lobbyShown = shown;
    me->notify();
  });
  {
    // Not kept: the weak pointer ends it with this controller.
    neighbours_.onMeetingChatChanged([weak] {
      // Before the meeting runs the chat rule has no meaning; onMeetingStarted works it out itself
      // at that point.
      auto me = weak.lock();
      if (!me || me->currentMeetingState() < kMeetingRunning) return;
      const bool enabled = me->chatRule();
      if (enabled == me->data_.chatEnabled) return;
      me->data_.chatEnabled = enabled;
      me->notify();
    });
  }
  // The ad-hoc controller and the account are optional. One that is absent at this moment stays
  // unconnected, as init does not try again.
  if (auto adhoc = Controllers::getAdhocController()) {
    adhocConnection_ = adhoc->subscriptionLoadingChanged.connect([weak](bool pending) {
      auto me = weak.lock();
      if (!me || me->data_.subscriptionPending == pending) return;
      me->data_.subscriptionPending = pending;
      me->notify();
    });
  }
  if (auto account = neighbours_.account()) {
    signInConnection_ = account->loggedInChanged.connect([weak](bool signedIn) {
      if (auto me = weak.lock()) me->onSignedIn(signedIn);
    });
  }
  broadcaster_ = std::make_shared<BroadcasterController>();
  broadcaster_->init();
  // Connected after the broadcaster's init(), so a state emitted inside that call is not handled
  // here.
  broadcasterConnection_ = broadcaster_->stateSignal.connect([weak](tb::types::BroadcasterState state) {
    if (auto me = weak.lock()) me->onBroadcasterState(state);
  });
}

// Acts only on a sign-out during a running meeting. The stop is deferred, and the meeting is
// looked up again inside, because it may have ended or changed by then.
void MeetingController::onSignedIn(bool signedIn) {
  if (signedIn || currentMeetingState() < kMeetingRunning) return;
  LOG_EVT("[meeting] Leave meeting on logout.");
  if (auto screen = Screen::screenControl()) screen->cancelModal(true);
  std::weak_ptr<MeetingController> weak = weak_from_this();
  async::defer([weak] {
    auto me = weak.lock();
    if (!me) return;
    // Stopped directly: no follow-up runs after this meeting.
    if (auto current = me->currentMeeting()) current->stop(StopRequest{8, 0x11, ""});
  });
}

void MeetingController::onBroadcasterState(tb::types::BroadcasterState state) {
  using State = tb::types::BroadcasterState;
  bool shown = false;
  // The state alone is not enough, there must be something to control: Ready with duration 0 and
  // three pages shows the controls, Ready with duration 0 and no pages hides them, and a state
  // outside these three hides them as well.
  if ((state == State::Playing || state == State::Ready || state == State::Seeking) && broadcaster_)
    shown = broadcaster_->current.duration > 0 || !broadcaster_->current.pages.empty();
  setBroadcasterControlShown(shown);
}

void MeetingController::notify() { notifyStateChanged(); }

// The order matters: seamState_ overrides both meetings, and a pending meeting hides the active
// one. currentMeeting() ignores seamState_, so a running state does not prove that a meeting
// object exists; callers test both.
int32_t MeetingController::currentMeetingState() const {
  if (seamState_) return *seamState_;
  if (pending_) return pending_->state();
  if (active_) return active_->state();
  return 0;
}

std::shared_ptr<IMeeting> MeetingController::currentMeeting() const { return pending_ ? pending_ : active_; }

// Looks at active_ only, so it is null while a conference is still starting, and null for a
// softphone call. Code that runs at the start of a meeting must set active_ before asking.
std::shared_ptr<IConference> MeetingController::conference() const {
  if (!active_) return nullptr;
  const int type = active_->type();
  if (type != IMeeting::conference && type != IMeeting::chatCall) return nullptr;
  return std::dynamic_pointer_cast<IConference>(active_);
}

// ---- requests ----

bool MeetingController::requestMeeting(bool host, const SessionRequest& request, const OptionalJoinOptions& options) {
  if (auto screen = Screen::screenControl()) screen->hideIncomingCall();
  const bool replace = options && options->replaceCurrent;
  // Only a running meeting is refused here, and only when the options do not ask to replace it.
  // Replacing is left to startMeeting.
  if (active_ && !replace) {
    LOG_WRN("[meeting] Cannot host conference - another meeting is in progress");
    return false;
  }
  auto conference = std::make_shared<Conference>(this, host, request);
  // The completion is ignored, so the true below means the request was handed on, not that the
  // meeting starts: startMeeting turns it down when another one is pending.
  startMeeting(conference, [](bool) {}, options);
  return true;
}

void MeetingController::startMeeting(std::shared_ptr<IMeeting> meeting, std::function<void(bool)> completion,
                                     const OptionalJoinOptions& options) {
  // The popups after the last meeting never hold up the next one.
  dismissPostMeetingPopups();
  // One start at a time: a second request is dropped, not queued, and its completion is told
  // false.
  if (pending_) {
    LOG_WRN("[meeting] Pending meeting in progress");
    completion(false);  // an empty completion is the caller's error
    return;
  }
  if (active_) {
    LOG_EVT("[meeting] Stop meeting and wait");
    // Stays set from here until the new meeting has started or failed, or the wait has run out.
    // offerRejoin reads it, so the meeting being replaced is not offered again.
    data_.switching = true;
    notify();
    active_->stop(kReplaceRequest);
    std::weak_ptr<MeetingController> weak = shared_from_this();
    // The wait ends when onMeetingEnded clears active_. It also ends when the controller is gone;
    // the callback then returns without calling completion.
    async::waitForWithTimeout(
        [weak] {
          auto me = weak.lock();
          return !me || !me->active_;
        },
        kReplaceTimeLimitMs, kReplaceInitialDelayMs,
        [weak, meeting, completion, options](bool stopped) {
          auto me = weak.lock();
          if (!me) return;
          LOG_EVT("[meeting] Meeting stopped. Stop result=%d", stopped ? 1 : 0);
          completion(stopped);
          if (stopped) {
            // The requester hears the result before the new meeting is entered. The meeting and
            // options are captured by value, since nothing else here holds them until then;
            // pending_ is still empty.
            async::defer([weak, meeting, options] {
              if (auto again = weak.lock()) again->enterMeeting(meeting, options);
            });
          } else {
            LOG_WRN("[meeting] Meeting stop failed. Cannot enter new meeting");
            // The old meeting stays active and the new one is let go with this callback, so the
            // pages must stop showing a switch.
            me->data_.switching = false;
            me->notify();
          }
        });
    return;
  }
  completion(true);
  enterMeeting(meeting, options);
}

// pending_ is set before start(), so that a query made from inside start() already finds this
// meeting. The chat-call flags are cleared because chat calls do not come this way: startChatCall
// and enterChatCall set them themselves.
void MeetingController::enterMeeting(const std::shared_ptr<IMeeting>& meeting, const OptionalJoinOptions& options) {
  pending_ = meeting;
  meeting->start(options);
  data_.joining = true;
  data_.chatCall = false;
  data_.outgoingCall = false;
  data_.incomingCall = false;
  notify();
}

bool MeetingController::hostMeeting(std::shared_ptr<web::Subscription> subscription,
                                    const OptionalJoinOptions& options) {
  // The index picks the kind of request: 0 a subscription to host, 1 a join form, 2 a form to host
  // with, 3 a peer meeting. It has to agree with the host argument in front of it.
  return requestMeeting(true, SessionRequest(std::in_place_index<0>, std::move(subscription)), options);
}

bool MeetingController::hostMeetingWithForm(const Utils::JoinForm& form) {
  // Without options there is no replaceCurrent, so a running meeting makes this answer false.
  return requestMeeting(true, SessionRequest(std::in_place_index<2>, HostWithForm{form}), std::nullopt);
}

bool MeetingController::joinPeerMeeting(const PeerMeeting& peer) {
  return requestMeeting(false, SessionRequest(std::in_place_index<3>, peer), JoinOptions{true, false, false, true, false});
}

// Answers true when a stop was asked for or recorded, not when the meeting has ended. The end
// comes later through onMeetingEnded or onMeetingStartFailed, and onLeaveCancelled takes the
// request back.
bool MeetingController::stopMeeting(const StopRequest& request) {
  StopRequest stop = request;
  auto account = neighbours_.account();
  // An account that is not logged in but holds a subscription is signed out after the leave: flag
  // 0x100 makes carryOutPendingStop call logoutFromHome.
  const bool signOutAfter = account && !account->isLoggedIn() && account->subscription();
  const bool activeStarted = active_ && active_->isStarted();
  const bool pendingStarting = pending_ && (pending_->isStarted() || pending_->state() == kMeetingStarting);
  const bool seamEnding = seamState_ && *seamState_ >= 2;
  // The application's exit starts with a leave that closes it.
  if ((stop.flags & 0x08) && (activeStarted || pendingStarting || seamEnding)) neighbours_.closeStarting();
  if (activeStarted) {
    // A chat call is left with the flags that sign-out and replacement use as well.
    if (data_.chatCall) stop.flags |= 0x11;
    if (signOutAfter) stop.flags |= 0x100;
    // Recorded before stop() is called: if the end were reported from inside that call,
    // carryOutPendingStop would already find the request.
    data_.pendingStop = stop;
    active_->stop(stop);
    return true;
  }
  // A pending meeting that is still starting can be left too: its start
  // ends as failed.
  if (pendingStarting) {
    if (signOutAfter) stop.flags |= 0x100;
    data_.pendingStop = stop;
    pending_->stop(stop);
    return true;
  }
  // Nothing is stopped in this case; the request is only kept for the follow-up.
  if (seamEnding) {
    data_.pendingStop = stop;
    return true;
  }
  LOG_WRN("[meeting] Cannot stop meeting.");
  return false;
}

// True means the action has already run. False means that it waits for the user's answer or,
// without a screen, that it will not run at all, so callers should not treat false as a refusal.
bool MeetingController::confirmLeaveCurrent(ConfirmedCallback action, const OptionalJoinOptions& options) {
  std::string title;
  std::string text;
  // Asked before inMeeting, because onMeetingStarted sets inMeeting for a softphone call too and
  // the call would get the meeting's wording.
  if (isSoftphoneCall()) {
    title = "Leave Call";
    text = "You are already participating in the call. Do you want to leave it and hop to the new meeting ?";
  } else if (data_.inMeeting) {
    title = "Leave Meeting";
    text = "You are already participating in the meeting. Do you want to leave it and hop to the new meeting ?";
  } else {
    action(options);
    return true;
  }
  auto screen = Screen::screenControl();
  if (!screen) return false;
  JoinOptions forced = options.value_or(JoinOptions{true, false, false, true, false});
  // Without this, requestMeeting would refuse the confirmed request because the old meeting is
  // still active.
  forced.replaceCurrent = true;
  screen->showModal(I18n::translate(text), I18n::translate(title),
                    [action = std::move(action), forced](const std::string& answer) {
                      if (answer == "yes") action(forced);
                    });
  return false;
}

// ---- lobby and per-meeting controllers ----

std::shared_ptr<LobbyController> MeetingController::lobbyController() {
  // Made on first use, then kept for all later meetings. Its start() and stop() mark the span of a
  // single meeting.
  if (!lobby_) lobby_ = std::make_shared<LobbyController>();
  return lobby_;
}

// The dial-out controller belongs to one meeting, so an earlier one is stopped and replaced. It
// takes its copy of the subscription first, since the last line moves the subscription away.
void MeetingController::startLobby(std::shared_ptr<web::Subscription> subscription, bool host) {
  if (dialout_) dialout_->stop();
  dialout_ = std::make_shared<DialoutController>(subscription, host);
  lobbyController()->start(std::move(subscription), host, "");
}

void MeetingController::setLobbyShown(bool shown, bool flag) { lobbyController()->setShown(shown, flag); }

// dropPerMeetingControllers releases it after each meeting, so a pointer kept from earlier may
// belong to a past meeting; ask here again.
std::shared_ptr<SecurityCodeController> MeetingController::securityCodeController() {
  if (!securityCode_) securityCode_ = std::make_shared<SecurityCodeController>();
  return securityCode_;
}

// An empty value hides the controls; it does not toggle as it does for the attendee list and chat.
void MeetingController::setBroadcasterControlShown(std::optional<bool> shown) {
  const bool value = shown.value_or(false);
  if (data_.broadcasterControlShown == value) return;
  data_.broadcasterControlShown = value;
  notify();
}

// The dial-out controller is stopped before it is released, because someone else may still hold
// it. The broadcaster is not dropped here: it serves one meeting after another.
void MeetingController::dropPerMeetingControllers() {
  securityCode_.reset();
  if (dialout_) dialout_->stop();
  dialout_.reset();
}

// Whole seconds since the meeting began, or -1 while no time limit is known. If onTimeLimit
// reported 90 seconds elapsed and 10.5 seconds have passed since, the reference lies 100500 ms
// back and the answer is 100. A clock set back behind the reference gives 0.
int32_t MeetingController::currentMeetingTime() const {
  if (data_.totalTime <= 0) return -1;
  const int64_t now = static_cast<int64_t>(async::now());
  return now <= clockReferenceMs_ ? 0 : static_cast<int32_t>((now - clockReferenceMs_) / 1000);
}

// Disconnected first, so that a state emitted during deinit() does not reach onBroadcasterState. A
// second call finds no broadcaster and returns.
void MeetingController::releaseBroadcasterController() {
  broadcasterConnection_.disconnect();
  if (!broadcaster_) return;
  broadcaster_->deinit();
  broadcaster_.reset();
}

// ---- reports of the running meeting ----

bool chatEnabledFor(bool conferenceRuns, bool hasMeetingChat, bool conferenceChat, int32_t chatPolicy) {
  // With a meeting and a chat present, a chat that is not a conference chat is enabled whatever
  // the policy. A conference chat needs policy 1 or 2, so 0 or the -1 that stands for no value
  // disables it.
  if (!conferenceRuns || !hasMeetingChat) return false;
  if (!conferenceChat) return true;
  return chatPolicy == 1 || chatPolicy == 2;
}

bool MeetingController::chatRule() const {
  auto c = conference();
  // The team chat knows the meeting's chat only as the chat of a chat call
  // so far, which is not a conference chat.
  const bool hasChat = neighbours_.hasMeetingChat();
  // Because false is passed for the conference chat, the policy value does not change the result
  // for now; it counts once that argument can be true.
  return chatEnabledFor(c != nullptr, hasChat, false,
                        c && hasChat ? c->conferenceAttribute(kChatPolicyAttribute).getValue() : -1);
}

// Moves the meeting from pending_ to active_. This has to come first, as conference(), and through
// it chatRule(), reads active_. For a softphone call conference() is null, so the attendee, room
// and lobby parts are skipped.
void MeetingController::onMeetingStarted(const std::shared_ptr<IMeeting>& meeting) {
  active_ = meeting;
  pending_.reset();
  data_.inMeeting = true;
  data_.joining = false;
  data_.switching = false;
  data_.host = meeting->isModerator();
  data_.hostExtra = data_.host;
  auto c = conference();
  if (c) {
    data_.chatEnabled = chatRule();
    auto attendees = c->attendeeManager();
    // A host sees the count in any case. Others see it when there is no attendee manager or when
    // the manager allows it; a later attribute report can change that.
    data_.attendeeCountShown = data_.host || !attendees || attendees->attendeesShown();
    if (attendees) {
      // A role change of the local attendee sets host from the manager.
      std::weak_ptr<MeetingController> weak = weak_from_this();
      // The slot is stored in the manager's own signal, so a strong pointer here would make the
      // manager keep itself alive.
      std::weak_ptr<Attendee::AttendeeManager> weakAttendees = attendees;
      const tb::types::SessionId local = c->localSessionId();
      ownAttendeeConnection_ = attendees->attendeeChanged.connect(
          [weak, weakAttendees, local](tb::types::SessionId id, Attendee::ChangedReason reason) {
            auto self = weak.lock();
            auto manager = weakAttendees.lock();
            if (!self || !manager || id != local || reason != Attendee::ChangedReason::Role) return;
            const bool host = manager->isLocalHost();
            if (host == self->data_.host) return;
            self->data_.host = host;
            self->notify();
          });
    }
    if (auto rooms = currentRoomsController()) {
      std::weak_ptr<MeetingController> weak = weak_from_this();
      roomTimerConnection_ = rooms->roomChanged.connect([weak](int32_t) {
        auto me = weak.lock();
        // Fetched again on each change and not captured, so that a rooms controller that has gone
        // counts as no timer.
        auto current = currentRoomsController();
        if (!me) return;
        const bool shown = current && current->myRoomHasTimer();
        if (shown == me->data_.roomTimerShown) return;
        me->data_.roomTimerShown = shown;
        me->notify();
      });
      myRoomConnection_ = rooms->myRoomChanged.connect([weak] {
        if (weak.lock()) postUIEvent("my-room-change");
      });
    }
    // The lobby ignores a start while it is running, so this takes effect only when startLobby has
    // not already started it for this meeting. It comes before meetingRunningChanged, which a
    // running lobby follows.
    lobbyController()->start(c->subscription(), meeting->isModerator(), meeting->pin());
  } else {
    data_.chatEnabled = false;
  }
  if (broadcaster_) broadcaster_->onMeetingStarted();
  meetingRunningChanged(true);
  notify();
}

// Takes back the state of a start under way. Clearing switching matters for a replacement: the old
// meeting is gone by then, and a failure of the new one would otherwise leave the pages switching.
void MeetingController::onMeetingStartFailed(const std::shared_ptr<IMeeting>& /*meeting*/, int32_t /*code*/) {
  pending_.reset();
  data_.joining = false;
  data_.switching = false;
  data_.hasSubscription = false;
  // Stopping a shown lobby hides it, and the handler from init then clears lobbyShown. The direct
  // assignment below keeps the record right even if no such report came.
  lobbyController()->stop();
  lobbyController()->setShown(false);
  data_.lobbyShown = false;
  notify();
  dropPerMeetingControllers();
  // A leave asked while the meeting was starting still gets its follow-up.
  carryOutPendingStop();
}

void MeetingController::onMeetingJoined(const std::shared_ptr<IMeeting>& /*meeting*/) {
  meetingJoined();
  // The inputs of the chat rule can have changed between start and join, so it is worked out again
  // and announced only if the answer differs.
  if (currentMeetingState() >= kMeetingRunning) {
    const bool enabled = chatRule();
    if (enabled != data_.chatEnabled) {
      data_.chatEnabled = enabled;
      notify();
    }
  }
}

void MeetingController::onConnectionChanged(const std::shared_ptr<IMeeting>& meeting, bool lost) {
  // A late report from a meeting that is no longer the active one must not mark its successor as
  // reconnecting; repeated reports are dropped as well.
  if (meeting != active_ || data_.reconnecting == lost) return;
  data_.reconnecting = lost;
  notify();
}

void MeetingController::offerRejoin(const std::shared_ptr<IMeeting>& meeting, bool withoutAudio) {
  auto conference = std::dynamic_pointer_cast<Conference>(meeting);
  // A meeting the user was leaving anyway, or one another meeting replaces,
  // is not offered again.
  if (!conference || !conference->endedByLostConnection() || data_.pendingStop || data_.switching) return;
  auto screen = Screen::screenControl();
  if (!screen) return;
  LOG_EVT("[meeting] Offer to join the meeting again");
  std::weak_ptr<MeetingController> weak = shared_from_this();
  // Copied out of the conference now, because the answer may come long after this ended meeting
  // has been released.
  const SessionRequest request = conference->request();
  const bool host = conference->creationFlag();
  OptionalJoinOptions options = conference->rejoinOptions();
  // Without audio, as the user chose in the lobby: the join again does
  // not ask again.
  if (withoutAudio && !(options && options->initialMedia)) {
    if (!options) options = JoinOptions{};
    options->withoutAudio = true;
  }
  screen->showModal(I18n::translate("The connection to the meeting was lost and could not be restored. Do you want to "
                                    "join the meeting again?"),
                    I18n::translate("Connection lost"), [weak, request, host, options](const std::string& answer) {
                      auto me = weak.lock();
                      if (!me || answer != "yes") return;
                      LOG_EVT("[meeting] Join the meeting again%s",
                              options && options->initialMedia ? " with computer audio"
                              : options && options->withoutAudio ? " without audio"
                                                                  : "");
                      // If another meeting runs when the user answers, requestMeeting refuses
                      // unless these options carry replaceCurrent.
                      me->requestMeeting(host, request, options);
                    });
}

void MeetingController::onMeetingEnded(const std::shared_ptr<IMeeting>& meeting) {
  // Released at once, which also lets a waiting startMeeting go on. The meeting passed in has to
  // stay alive through the caller's own pointer, as offerRejoin still reads it below.
  active_.reset();
  data_.reconnecting = false;
  ownAttendeeConnection_.disconnect();
  roomTimerConnection_.disconnect();
  myRoomConnection_.disconnect();
  data_.host = data_.hostExtra = data_.inMeeting = data_.hasSubscription = false;
  data_.attendeeListShownCompact = data_.attendeeChatShownCompact = false;
  data_.attendeeListShownViewer = data_.attendeeChatShownViewer = false;
  data_.chatEnabled = data_.chatCall = data_.roomTimerShown = false;
  data_.endMeetingTimerShown = data_.endMeetingNotificationShown = data_.broadcasterControlShown = false;
  // Makes currentMeetingTime answer -1 until the next meeting reports a limit.
  data_.totalTime = -1;
  // The lobby's choice is the meeting's: the offer to join again keeps it.
  const bool withoutAudio = lobbyController()->choseWithoutAudio();
  // The lobby is stopped before meetingRunningChanged(false) goes out, so its handler for that
  // signal does nothing.
  lobbyController()->stop();
  lobbyController()->setShown(false);
  data_.lobbyShown = false;
  if (broadcaster_) broadcaster_->reset();
  notify();
  meetingRunningChanged(false);
  dropPerMeetingControllers();
  // Must run before carryOutPendingStop: that clears pendingStop, which offerRejoin tests to see
  // that the user was leaving anyway.
  offerRejoin(meeting, withoutAudio);
  carryOutPendingStop();
}

// Does what a leave asked for once the meeting is gone. The reason picks the next step (3 join a
// meeting, 4 make a phone call, 5 sign out, 6 join or 7 start a chat's call) and the flags add to
// it. Reason 8 with flags 0x11 has no follow-up: 0x11 & 0xC and 0x11 & 0x100 are both 0, and the
// reason matches no case.
void MeetingController::carryOutPendingStop() {
  if (!data_.pendingStop) return;
  const StopRequest stop = *data_.pendingStop;
  // Cleared before anything is carried out, so the request is acted on once, even if a step below
  // leads back here.
  data_.pendingStop.reset();
  LOG_EVT("[meeting] Meeting left. Reason=%d, flags=0x%x", stop.reason, stop.flags);
  std::weak_ptr<MeetingController> weak = shared_from_this();

  // Hiding the window or closing the application waits for the post-meeting
  // popup, and is dropped when another meeting has started meanwhile. Such a
  // stop starts no popups, and one left from an earlier meeting is dismissed:
  // the user asked for the window to go.
  if (stop.flags & 0xC) {
    dismissPostMeetingPopups();
    auto task = std::make_shared<TaskAwaitPopups>();
    async::task_list::add(task);
    const uint32_t flags = stop.flags;
    async::addCompletionCallback(task, [weak, flags] {
      auto me = weak.lock();
      if (!me || me->currentMeetingState() != kMeetingNone) return;
      // Hiding wins over closing: with both 0x4 and 0x8 set, the window is hidden and the
      // application goes on running.
      if (flags & 0x4) {
        if (auto screen = Screen::screenControl()) screen->showMainWindow(false);
        return;
      }
      // The function is copied into the deferred call, which therefore does not need the
      // controller to be alive.
      async::defer([close = me->neighbours_.closeApplication, flags] { close((flags & 0x20) != 0); });
    });
  }

  // What the message holds depends on the reason: a meeting ID for 3, a phone number for 4, the
  // chat for 6 and 7. Without it these steps are skipped, but the sign-out below is not.
  if (!stop.message.empty()) {
    switch (stop.reason) {
      case 3: {
        Utils::JoinForm form;
        if (auto account = neighbours_.account()) {
          const Controllers::CallingIdentity identity = account->getCallingIdentity(nullptr);
          form.name = identity.name;
          form.email = identity.email;
        }
        form.meetingId = stop.message;
        JoinOptions options;
        // For a join, 0x40 asks for initial media and 0x80 for starting with video; a chat's call
        // below reads the same two bits.
        options.initialMedia = (stop.flags & 0x40) != 0;
        options.startWithVideo = (stop.flags & 0x80) != 0;
        options.welcomePrompt = true;
        async::defer([form, options] {
          if (auto screen = Screen::screenControl()) screen->submitJoinForm(form, options);
        });
        break;
      }
      case 4: {
        const std::string number = stop.message;
        async::defer([call = neighbours_.startPhoneCall, number] { call(number); });
        break;
      }
      case 6:
      case 7: {
        // The chat's call, once the meeting has ended: joined (6) or started.
        neighbours_.chatCall(stop.message, stop.reason == 6, (stop.flags & 0x40) != 0, (stop.flags & 0x80) != 0);
        break;
      }
      default:
        break;
    }
  }

  // Independent of the message: either the reason asks for the sign-out, or stopMeeting added
  // 0x100 to a leave made for something else.
  if (stop.reason == 5 || (stop.flags & 0x100)) {
    async::defer([] {
      if (auto screen = Screen::screenControl()) screen->logoutFromHome();
    });
  }
}

void MeetingController::onModeratorChanged(const std::shared_ptr<IMeeting>& meeting) {
  if (meeting->isModerator() == data_.host) return;
  data_.host = meeting->isModerator();
  notify();
}

void MeetingController::onConferenceAttributeChanged(const std::shared_ptr<IMeeting>& /*meeting*/,
                                                     const tb::meeting::Attribute& attribute) {
  if (attribute.getId() == kAttendeeCountAttribute) {
    const bool shown = data_.host || attribute.getValue() == 1;
    if (shown != data_.attendeeCountShown) {
      data_.attendeeCountShown = shown;
      notify();
    }
  } else if (attribute.getId() == kChatPolicyAttribute && currentMeetingState() >= kMeetingRunning) {
    const bool enabled = chatRule();
    if (enabled != data_.chatEnabled) {
      data_.chatEnabled = enabled;
      notify();
    }
  }
  // Passed on for every attribute, after data_ has been updated, so listeners that read the state
  // see the new values.
  conferenceAttributeChanged(attribute);
}

// The request is forgotten, or a later end of the meeting for another cause would still carry it
// out. Flag 0x08 is read before the reset, since stopMeeting had announced the closing and that
// has to be called off.
void MeetingController::onLeaveCancelled(const std::shared_ptr<IMeeting>& /*meeting*/) {
  const bool wasClosing = data_.pendingStop && (data_.pendingStop->flags & 0x08);
  data_.pendingStop.reset();
  if (wasClosing) neighbours_.closeCalledOff();
}

// True for the active meeting while another one is already pending.
bool MeetingController::isBeingReplaced(const std::shared_ptr<IMeeting>& meeting) {
  return pending_ && meeting == active_;
}

// Puts the clock reference at the meeting's start and derives the notices. With 90 seconds elapsed
// and 510 remaining, the reference is 90000 ms ago, the total is 600, and both timer and
// notification show. With 0 remaining only the notification shows; a negative remainder hides
// both.
void MeetingController::onTimeLimit(const std::shared_ptr<IMeeting>& /*meeting*/, int32_t elapsed,
                                    int32_t remaining) {
  clockReferenceMs_ = static_cast<int64_t>(async::now()) - static_cast<int64_t>(std::max(elapsed, 0)) * 1000;
  data_.totalTime = elapsed + remaining;
  data_.endMeetingTimerShown = remaining > 0;
  data_.endMeetingNotificationShown = remaining >= 0 && remaining <= 600;
  notify();
}

void MeetingController::onTimeLimitReached() {}

// ---- queries of older callers ----

bool MeetingController::isSoftphoneCall() const {
  auto m = currentMeeting();
  return currentMeetingState() >= kMeetingRunning && m && m->type() == IMeeting::softPhoneCall;
}

bool MeetingController::isConferenceRunning() const {
  auto m = currentMeeting();
  return currentMeetingState() >= kMeetingRunning && m && (m->type() == IMeeting::conference || m->type() == IMeeting::chatCall);
}

bool MeetingController::isInConferenceOrChatCall() const { return isConferenceRunning(); }

// Unlike requestMeeting, this replaces a running meeting without being told to. The answer is
// always true; a failure shows only in the completion, which drops the call so that it does not
// stay open without a meeting.
bool MeetingController::startSoftPhoneCall(std::shared_ptr<Phone::Call> call) {
  auto meeting = std::make_shared<SoftPhoneCall>(this, call);
  startMeeting(
      meeting,
      [call](bool stopped) {
        if (stopped) return;
        LOG_WRN("[meeting] Failed to stop meeting. Drop SPC call.");
        if (call) call->drop();
      },
      std::nullopt);
  return true;
}

namespace {

// The chat call, starting, with the connection sound playing.
std::shared_ptr<ChatCall> makeChatCall(IMeetingControl* owner, const MeetingController::Neighbours& neighbours,
                                       UCC::UI::AChat* chat, bool directAudio, bool withVideo) {
  auto call = std::make_shared<ChatCall>(owner, sharedChat(chat), directAudio, withVideo);
  // Set although start() has not been called yet, so that stopMeeting accepts a leave while the
  // call still waits to be entered. The sound played next is stopped by dropPendingChatCall if the
  // call fails before that.
  call->setState(kMeetingStarting);
  neighbours.playSound(ChatCall::kConnectionSound, true);
  return call;
}

}  // namespace

// The calling side. The call is only placed in pending_ here; its start() follows in
// enterChatCall.
bool MeetingController::startChatCall(UCC::UI::AChat* chat, bool directAudio, bool withVideo) {
  if (!chat) return false;
  if (active_) {
    LOG_WRN("[meeting] Cannot start a chat call - another meeting is in progress");
    return false;
  }
  // The order counts: startCall acts on the chat, so it is reached only when chat calls are
  // allowed.
  if (!neighbours_.chatCallsAllowed() || !chatCallChats().startCall(*chat)) return false;
  pending_ = makeChatCall(this, neighbours_, chat, directAudio, withVideo);
  data_.joining = true;
  data_.chatCall = true;
  data_.outgoingCall = true;
  data_.incomingCall = false;
  notify();
  return true;
}

// Serves both sides. An outgoing call already waits in pending_ from startChatCall and is only
// started; for an incoming one the call object is made here first.
bool MeetingController::enterChatCall(UCC::UI::AChat* chat, bool directAudio, bool withVideo) {
  if (!chat) return false;
  if (active_) {
    LOG_WRN("[meeting] Cannot enter a chat call - another meeting is in progress");
    return false;
  }
  if (!chatCallChats().hasCall(*chat)) {
    LOG_FLT("[meeting] Cannot enter a chat call - no meeting is in the chat");
    return false;
  }
  // Only a chat call that waits to be entered is started here: a meeting
  // that is being started already is left alone.
  auto waiting = std::dynamic_pointer_cast<ChatCall>(pending_);
  // A pending meeting that is not a chat call leaves waiting null, and a chat call already entered
  // must not be started twice; both are refused.
  if (pending_ && (!waiting || waiting->entered())) {
    LOG_WRN("[meeting] Cannot enter a chat call - another meeting is starting");
    return false;
  }
  if (auto screen = Screen::screenControl()) screen->hideIncomingCall();
  // Only a call made here is incoming. One that was waiting keeps the outgoing flag it got in
  // startChatCall.
  if (!pending_) {
    pending_ = makeChatCall(this, neighbours_, chat, directAudio, withVideo);
    data_.outgoingCall = false;
    data_.incomingCall = true;
  }
  pending_->start(std::nullopt);
  data_.joining = true;
  data_.chatCall = true;
  notify();
  return true;
}

// Compares the very object, so a late failure of an earlier call does not drop a newer one. A call
// that has been entered is left alone.
void MeetingController::dropPendingChatCall(const IChatCall* call) {
  auto pending = std::dynamic_pointer_cast<ChatCall>(pending_);
  if (!pending || pending.get() != call || pending->entered()) return;
  LOG_EVT("[meeting] The chat call failed before it was entered");
  pending_.reset();
  neighbours_.stopSound();
  data_.joining = data_.chatCall = data_.outgoingCall = data_.incomingCall = false;
  notify();
}

void MeetingController::checkUpdates(std::function<void(bool required, std::shared_ptr<void> check)> done) {
  // A chat call waits on it: it steps itself, the list's passes only as
  // well.
  auto task = std::make_shared<TaskCheckUpdates>();
  // The task holds onFinished, so a strong pointer to the task inside it would be a cycle that
  // keeps the task alive.
  std::weak_ptr<TaskCheckUpdates> weak = task;
  task->onFinished = [weak, done] {
    // The check is handed over only when an update is required; otherwise the second argument is
    // null.
    if (auto check = weak.lock()) done(check->mustUpdate, check->mustUpdate ? check : nullptr);
  };
  async::task_list::add(task);
  async::task_list::stepSoon(task);
}

std::shared_ptr<IChatCall> MeetingController::chatCall() const {
  return std::dynamic_pointer_cast<ChatCall>(currentMeeting());
}

std::shared_ptr<ISoftPhoneCall> MeetingController::softPhoneCall() const {
  return std::dynamic_pointer_cast<ISoftPhoneCall>(currentMeeting());
}

// Replaces the whole record, including a pendingStop waiting for its follow-up, so a caller that
// changes a single field should start from a copy of the current data.
void MeetingController::setMeetingData(const MeetingState& data) {
  data_ = data;
  stateChanged();
}

// ---- requests whose flows come later ----

void MeetingController::hostWithCredentials(const ::Controllers::LoginCredentials& credentials) {
  (void)credentials;
  LOG_EVT("[meeting] hostWithCredentials");
  ++hostRequests;
}

void MeetingController::hostMeeting() {
  LOG_EVT("[meeting] hostMeeting");
  ++hostRequests;
}

void MeetingController::join(const Utils::JoinForm& form, OptionalJoinOption option) {
  LOG_EVT("[meeting] join");
  ++joinRequests;
  rememberJoinForm(form);
  joinMeeting(form, option);
}

// The subscription is needed to tell whether the ID is the user's own. If it cannot be asked for,
// the user joins as a participant at once. True from the other path means only that
// decideOwnership will settle it.
bool MeetingController::joinMeeting(const Utils::JoinForm& form, const OptionalJoinOptions& options) {
  std::weak_ptr<MeetingController> weak = weak_from_this();
  const bool taken = withSubscription([weak, form, options](std::shared_ptr<web::Subscription> subscription) {
    if (auto me = weak.lock()) me->decideOwnership(subscription, form, options);
  });
  if (!taken) return requestMeeting(false, SessionRequest(std::in_place_index<1>, form), options);
  return true;
}

// False means that the callback will not be called and the caller must go on without it. That
// includes a request still under way: one that answered 2 keeps subscriptionPending set until its
// callback has run.
bool MeetingController::withSubscription(std::function<void(std::shared_ptr<web::Subscription>)> callback) {
  if (data_.subscriptionPending) return false;
  auto account = neighbours_.account();
  if (!account) return false;
  std::weak_ptr<MeetingController> weak = weak_from_this();
  const int answer = account->getSubscriptionAsync([weak, callback](std::shared_ptr<web::Subscription> subscription) {
    callback(subscription);
    auto me = weak.lock();
    if (!me) return;
    me->data_.subscriptionPending = false;
    me->notify();
  });
  switch (answer) {
    case 1:
      return true;
    case 2:
      data_.subscriptionPending = true;
      notify();
      return true;
    default:
      return false;
  }
}

bool isOwnMeetingId(const web::Subscription& subscription, const std::string& meetingId) {
  // The meeting URL is compared as it stands. Only an ID that cleans to a valid phone number is
  // then compared with the dial-in numbers, each in its plain, in-country and international form,
  // so one notation of the same number is enough.
  if (subscription.meeting_url == meetingId) return true;
  const std::string digits = Utils::cleanPhoneNumber(meetingId, false);
  if (!Utils::isValidPhoneNumber(digits)) return false;
  const std::string international = Utils::cleanPhoneNumber(meetingId, true);
  for (const auto& number : subscription.unidials) {
    if (number.dial_in_number == digits || Utils::cleanPhoneNumber(number.in_country_format, false) == digits ||
        Utils::cleanPhoneNumber(number.international_format, true) == international)
      return true;
  }
  return false;
}

void MeetingController::decideOwnership(const std::shared_ptr<web::Subscription>& subscription,
                                        const Utils::JoinForm& form, const OptionalJoinOptions& options) {
  // Own IDs are tried first, the subscription's before the ad-hoc ones, because the user should
  // host those and not join them. A null subscription skips only this test.
  if (subscription && isOwnMeetingId(*subscription, form.meetingId)) {
    LOG_EVT("[meeting] Host conference with own meeting ID: %s", form.meetingId.c_str());
    hostMeeting(subscription, options ? options : OptionalJoinOptions(JoinOptions{false, false, false, true, false}));
    return;
  }
  auto adhoc = Controllers::getAdhocController();
  if (!adhoc || !adhoc->adhocReferences) {
    LOG_WRN("[adhoc] m_pxRefList is null");
  } else {
    for (const auto& reference : adhoc->adhocReferences->ad_hoc_references) {
      if (reference.meeting_url != form.meetingId) continue;
      LOG_EVT("[meeting] Host conference with own adhoc meeting ID: %s", form.meetingId.c_str());
      // The join options are not passed on: hostAdhocMeeting asks about a running meeting itself
      // and takes the options from there.
      hostAdhocMeeting();
      return;
    }
  }
  requestMeeting(false, SessionRequest(std::in_place_index<1>, form), options);
}

void MeetingController::hostAdhocMeeting() {
  LOG_EVT("[meeting] hostAdhoc");
  ++adhocHostRequests;
  auto adhoc = Controllers::getAdhocController();
  auto task = adhoc ? adhoc->getAdhocSubscription() : nullptr;
  if (!task) {
    LOG_WRN("[adhoc] failed to start conference invalid sub");
    return;
  }
  std::weak_ptr<MeetingController> weak = weak_from_this();
  std::weak_ptr<Controllers::AdhocController> weakAdhoc = adhoc;
  async::addCompletionCallback(task, [weak, weakAdhoc, task] {
    auto me = weak.lock();
    auto adhoc = weakAdhoc.lock();
    if (!me || !adhoc) return;
    const auto& result = task->result();
    // Both are needed: a request that went through may still carry no subscription.
    if (result.status != WebAPI::Ok || !result.value) {
      LOG_WRN("[adhoc] failed to start conference invalid sub");
      return;
    }
    adhoc->hostMode = 2;
    std::shared_ptr<web::Subscription> subscription = result.value;
    // With no meeting running this hosts at once; otherwise it waits for the user's yes and then
    // hosts with replaceCurrent set.
    me->confirmLeaveCurrent(
        [weak, subscription](const OptionalJoinOptions& options) {
          if (auto again = weak.lock()) again->hostMeeting(subscription, options);
        },
        std::nullopt);
  });
}

// Only posts the request; data_ is not changed here. Without a screen the event is still posted,
// but while the proxy window is shown it is dropped.
void MeetingController::toggleAttendeeList() {
  auto screen = Screen::screenControl();
  if (screen && screen->proxyWindowShown()) return;
  postUIEvent("toggle-attendee-list-request");
}

void MeetingController::toggleAttendeeChat() {
  auto screen = Screen::screenControl();
  if (screen && screen->proxyWindowShown()) return;
  postUIEvent("toggle-attendee-chat-request");
}

void MeetingController::host(std::shared_ptr<web::Subscription> subscription, OptionalJoinOption option) {
  LOG_EVT("[meeting] host");
  ++hostRequests;
  if (!subscription) {
    LOG_WRN("[meeting] Cannot host - no subscription");
    return;
  }
  hostMeeting(std::move(subscription), option);
}

namespace {

// Answers the requested visibility, or nothing when the value asks to toggle.
std::optional<bool> requestedShown(uint16_t value) {
  // The low byte says whether a value is given, the high byte holds it: 0x0101 shows, 0x0001
  // hides, and 0x0100 toggles because its low byte is 0.
  if ((value & 0xFF) != 1) return std::nullopt;
  return (value >> 8) == 1;
}

}  // namespace

// Without a video controller the answer is false, so the flags of the main view are used.
bool MeetingController::compactView() const {
  auto video = Video::currentVideoController();
  return video && video->state().mode == Video::ViewMode::compact;
}

// Each view has its own flag, and only that of the current view changes. If the list is shown in
// the main view and hidden in compact view, an empty value given in compact view shows it there
// and leaves the main flag set.
void MeetingController::setAttendeeListShown(std::optional<bool> shown) {
  if (!isInConference()) {
    LOG_WRN("[meeting] Not in meeting");
    return;
  }
  if (!conference()) return;
  const bool compact = compactView();
  bool& flag = compact ? data_.attendeeListShownCompact : data_.attendeeListShownViewer;
  const bool value = shown.value_or(!flag);
  if (value == flag) return;
  flag = value;
  // The list follows the session only while a view shows it.
  if (auto list = conference()->attendeeListController()) {
    // Either flag keeps the list following, so hiding it in one view does not stop it while the
    // other still has it shown.
    if (data_.attendeeListShownCompact || data_.attendeeListShownViewer)
      list->show();
    else
      list->hide();
  }
  notify();
  // Only an opening is reported as an in-meeting event, not a closing.
  if (!value) return;
  neighbours_.inMeetingEvent("attendee_list", compact ? "compact" : "main");
}

// Works by view like the attendee list, but has no controller to show or hide: the flag and its
// announcement are all there is.
void MeetingController::setAttendeeChatShown(std::optional<bool> shown) {
  if (!isInConference()) {
    LOG_WRN("[meeting] Not in meeting");
    return;
  }
  if (!conference()) return;
  const bool compact = compactView();
  bool& flag = compact ? data_.attendeeChatShownCompact : data_.attendeeChatShownViewer;
  const bool value = shown.value_or(!flag);
  if (value == flag) return;
  flag = value;
  notify();
  if (!value) return;
  neighbours_.inMeetingEvent("chat_open", compact ? "compact mode" : "main window");
}

// Clears both views' flags whichever view is current, and announces nothing when both are already
// hidden.
void MeetingController::hideAttendeeChats() {
  if (!isInConference()) {
    LOG_WRN("[meeting] Not in meeting");
    return;
  }
  if (!data_.attendeeChatShownViewer && !data_.attendeeChatShownCompact) return;
  data_.attendeeChatShownViewer = data_.attendeeChatShownCompact = false;
  notify();
}

// Holds only until the next onTimeLimit, which sets the flag afresh: a report with 300 seconds
// remaining shows the notification again.
void MeetingController::closeEndMeetingNotification() {
  data_.endMeetingNotificationShown = false;
  notify();
}

void MeetingController::setAttendeeListShown(uint16_t value) { setAttendeeListShown(requestedShown(value)); }

void MeetingController::setChatShown(uint16_t value) { setAttendeeChatShown(requestedShown(value)); }

void MeetingController::sendDTMF(const std::string& digits) {
  auto session = activeMeetingSession();
  // A dynamic_cast of a null pointer gives null, so a missing session and one of another type end
  // at the same test. The digits are then dropped silently, as they are when there is no voice
  // feature.
  auto* proxy = dynamic_cast<tb::meeting::MeetingSessionProxy*>(session.get());
  if (!proxy) return;
  if (auto* voip = proxy->voipFeature()) voip->sendDTMFCommand(digits);
}

}  // namespace Meeting
