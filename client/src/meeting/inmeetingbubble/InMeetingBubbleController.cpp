/*
 * Decides which toolbar hints are visible by keeping copies of the lobby, audio, video, attendee
 * and waiting-list values and recomputing the bubble flags when their signals fire. init()
 * connects to the lobby and to the start of the meeting; the first running signal connects the
 * remaining sources and reads their current values. The update functions change the state and
 * return whether something changed, and their callers decide whether to announce it. Two flags,
 * audioBubbleClosed_ and securityCodeClosed_, are never cleared once set, so those hints do not
 * come back in the same conference.
 */
#include "meeting/inmeetingbubble/InMeetingBubbleController.h"

#include <algorithm>

#include "registry/AppRegistry.h"
#include "async/Async.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "meeting/IMeeting.h"
#include "meeting/LobbyController.h"
#include "meeting/MeetingController.h"
#include "meeting/SummarySubject.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/attendee/ConferenceLobbyController.h"
#include "meeting/attendee/WaitingList.h"
#include "meeting/audio/AudioController.h"
#include "meeting/video/VideoCallController.h"
#include "webapi/webdata/Subscription.h"

namespace Meeting {

namespace {

// Compared with the reason that onMeetingRunningChanged() casts from Attendee::ChangedReason to
// int32_t, so it has to follow the numbering of that enum.
constexpr int32_t kRoleChanged = 3;

}  // namespace

std::shared_ptr<InMeetingBubbleController> currentInMeetingBubbleController() {
  auto controller = Application::App::getMeetingController();
  auto conference = controller ? controller->conference() : nullptr;
  return conference ? conference->inMeetingBubbleController() : nullptr;
}

InMeetingBubbleController::InMeetingBubbleController() : Controllers::WithStateChangedSignal("meeting-bubble-change") {}

InMeetingBubbleController::~InMeetingBubbleController() {
  // The timer was also handed to the task list, so it is cancelled and not merely released.
  if (securityCodeTimer_) securityCodeTimer_->cancel();
}

// Must run before the meeting starts running: only the change to running is followed, and a
// meeting already running is not looked for. Without a subscription the meeting feature counts as
// absent, and the security-code notice stays off.
void InMeetingBubbleController::init(bool moderator, std::shared_ptr<web::Subscription> subscription) {
  moderator_ = moderator;
  hasMeetingFeature_ = subscription && std::find(subscription->products.begin(), subscription->products.end(),
                                                 "meeting") != subscription->products.end();
  auto meeting = Application::App::getMeetingController();
  auto lobby = meeting ? meeting->lobbyController() : nullptr;
  if (!lobby) {
    LOG_FLT("[InMeetingBubbleController] no valid LobbyController found");
  } else {
    // The slot may use a plain this because the scoped connection is cut when the controller is
    // destroyed.
    lobbyConnection_ = lobby->shownChanged.connect([this](bool shown) { onLobbyShownChanged(shown); });
    lobbyShown_ = lobby->shown();
  }
  if (meeting)
    meetingConnection_ = meeting->meetingRunningChanged.connect([this](bool running) { onMeetingRunningChanged(running); });
}

void InMeetingBubbleController::stop() {
  if (securityCodeTimer_) {
    securityCodeTimer_->cancel();
    securityCodeTimer_.reset();
  }
  for (auto* c : {&meetingConnection_, &lobbyConnection_, &attendeesCountConnection_, &attendeeChangedConnection_,
                  &audioConnection_, &videoConnection_, &conferenceLobbyConnection_})
    c->disconnect();
  attendees_.reset();
  audio_.reset();
  conferenceLobby_.reset();
  video_.reset();
  // Has to match the cut video connection, since setVideoTracking() does nothing when the flag
  // already has the wanted value.
  videoTracking_ = false;
}

void InMeetingBubbleController::onMeetingRunningChanged(bool running) {
  if (!running) return;
  // The setup below is done once; signals2 lets a slot disconnect itself while it runs.
  meetingConnection_.disconnect();
  auto attendees = currentAttendeeManager();
  attendees_ = attendees;
  if (attendees) {
    // Held weakly: the controller holds the manager, so a strong hold here
    // would keep both alive for good when the conference never stops them.
    std::weak_ptr<InMeetingBubbleController> weak = weak_from_this();
    attendeesCountConnection_ = attendees->attendeesChanged.connect([weak] {
      if (auto self = weak.lock()) self->onAttendeesChanged();
    });
    attendeeChangedConnection_ = attendees->attendeeChanged.connect(
        [weak](tb::types::SessionId id, Attendee::ChangedReason reason) {
          if (auto self = weak.lock()) self->onAttendeeChanged(id, static_cast<int32_t>(reason));
        });
    // The signals report later changes only, so the starting values are read here. localHost_ must
    // be known before updateWaitingList() and updateMuteTip() run further down.
    localHost_ = attendees->isLocalHost();
    attendeeCount_ = attendees->attendeesCount();
  } else {
    LOG_FLT("[InMeetingBubbleController] no valid AttendeeManager found");
  }
  auto audio = currentAudioController();
  audio_ = audio;
  if (audio) {
    audioConnection_ = audio->stateChanged.connect([this] { onAudioChanged(); });
    const auto& s = audio->state();
    // A strict mute does not count as self-muted and so does not raise the mute tip.
    selfMuted_ = s.muted && !s.mutedStrict;
    audioCallStarted_ = s.audioCallStarted;
    const int32_t qa = static_cast<int32_t>(s.qaState);
    // Compared with the old qaState_, so this has to come before the assignment. A step from 0 to
    // 1 counts as just started, one from 1 to 2 does not.
    qaJustStarted_ = qa != 0 && qaState_ == 0;
    qaState_ = qa;
    state.qaBubbleShown = audioCallStarted_ && qaJustStarted_;
  } else {
    LOG_FLT("[InMeetingBubbleController] no valid AudioController found");
  }
  auto conferenceLobby = currentConferenceLobbyController();
  conferenceLobby_ = conferenceLobby;
  if (conferenceLobby) {
    conferenceLobbyConnection_ = conferenceLobby->stateChanged.connect([this] { onConferenceLobbyChanged(); });
    // Needs attendees_, localHost_ and conferenceLobby_ from above; with one of them missing the
    // waiting set stays empty. The result can be ignored because the function announces at its end
    // in any case.
    updateWaitingList();
    state.waitingListBubbleShown = waitingWanted();
  } else {
    LOG_FLT("[InMeetingBubbleController] no valid ConferenceLobbyController found");
  }
  if (lobbyShown_) {
    updateMuteTip();
    // Fills videoAllowed_ and selfVideoStarted_, which updateVideoTip() reads next. Tracking is
    // switched on nowhere else, so if the lobby is already hidden at this point the video tip does
    // not appear in this conference.
    setVideoTracking(true);
    updateVideoTip();
  }
  announce();
}

// The tip goes up for a self-muted user who is not host, and only audioBubbleClosed_ takes it
// down; unmuting leaves it as it is.
bool InMeetingBubbleController::updateMuteTip() {
  if (audioBubbleClosed_) {
    if (!state.muteShown) return false;
    state.muteShown = false;
    return true;
  }
  if (selfMuted_ && !localHost_ && !state.muteShown) {
    state.muteShown = true;
    return true;
  }
  return false;
}

// The argument carries a change the caller has already made into the result. The tip needs all
// four conditions: with video allowed and the own video off, an attendee count of 0 hides it and a
// count of 1 shows it.
bool InMeetingBubbleController::updateVideoTip(bool changed) {
  const bool shown = !audioBubbleClosed_ && videoAllowed_ && !selfVideoStarted_ && attendeeCount_ > 0;
  if (shown != state.videoShown) {
    state.videoShown = shown;
    changed = true;
  }
  // Once the audio hints are closed the video tip cannot return, so following the video controller
  // would serve nothing.
  if (audioBubbleClosed_ && videoTracking_) setVideoTracking(false);
  return changed;
}

// Starts the timer when the notice appears and cancels it when the notice goes for another reason,
// such as being closed after 4 of its 10 seconds. Returns early when nothing changes, so a visible
// notice does not get its time extended.
bool InMeetingBubbleController::updateSecurityCodeNotice() {
  const bool wanted = !securityCodeClosed_ && moderator_ && hasMeetingFeature_;
  if (wanted == state.securityCodeBubbleShown) return false;
  state.securityCodeBubbleShown = wanted;
  if (wanted && !securityCodeTimer_) {
    // Held weakly: the controller holds the timer.
    std::weak_ptr<InMeetingBubbleController> weak = weak_from_this();
    securityCodeTimer_ = std::make_shared<async::deferTask>(kSecurityCodeNoticeMs, [weak] {
      if (auto self = weak.lock()) self->onSecurityCodeTimeout();
    });
    async::task_list::add(securityCodeTimer_);
  } else if (!wanted && securityCodeTimer_) {
    securityCodeTimer_->cancel();
    securityCodeTimer_.reset();
  }
  return true;
}

void InMeetingBubbleController::onAudioChanged() {
  auto audio = audio_.lock();
  if (!audio) return;
  const auto& s = audio->state();
  bool changed = false;
  const bool muted = s.muted && !s.mutedStrict;
  // After the audio hints are closed the mute state is no longer followed, as nothing would show
  // it.
  if (muted != selfMuted_ && !audioBubbleClosed_) {
    selfMuted_ = muted;
    changed = updateMuteTip();
  }
  audioCallStarted_ = s.audioCallStarted;
  const int32_t qa = static_cast<int32_t>(s.qaState);
  // Recomputed only on a real change of the Q&A state; an unrelated audio change would otherwise
  // compare the state with itself and clear the mark.
  if (qa != qaState_) {
    qaJustStarted_ = qa != 0 && qaState_ == 0;
    qaState_ = qa;
  }
  const bool qaShown = audioCallStarted_ && qaJustStarted_;
  if (qaShown != state.qaBubbleShown) {
    state.qaBubbleShown = qaShown;
    changed = true;
  }
  if (changed) announce();
}

// The audio hints belong to the time the lobby is shown, and hiding it closes them for good. The
// security-code notice works the other way round: it may appear when the lobby is hidden, and
// showing the lobby closes it for good.
void InMeetingBubbleController::onLobbyShownChanged(bool shown) {
  if (shown == lobbyShown_) return;
  lobbyShown_ = shown;
  bool changed = false;
  if (!audioBubbleClosed_) {
    audioBubbleClosed_ = !shown;
    changed = updateMuteTip();
    // The update stands on the left so that it runs even when the mute tip has already changed.
    changed = updateVideoTip() || changed;
  }
  if (!securityCodeClosed_) {
    securityCodeClosed_ = shown;
    changed = updateSecurityCodeNotice() || changed;
  }
  // Reads the lobbyShown_ set above: with two attendees waiting, hiding the lobby brings the
  // bubble up and showing it takes the bubble down.
  const bool waiting = waitingWanted();
  if (waiting != state.waitingListBubbleShown) {
    state.waitingListBubbleShown = waiting;
    changed = true;
  }
  if (changed) announce();
}

void InMeetingBubbleController::setVideoTracking(bool on) {
  if (on == videoTracking_) return;
  if (on) {
    auto video = currentVideoCallController();
    video_ = video;
    if (video) {
      videoConnection_ = video->stateChanged.connect([this] { onVideoCallChanged(); });
      // Reasons up to 2 still count as video allowed. onVideoCallChanged() applies the same limit,
      // and the two must agree.
      videoAllowed_ = video->state().disabledReason <= 2;
      selfVideoStarted_ = video->state().selfVideoStarted;
    } else {
      LOG_FLT("[InMeetingBubbleController] no valid VideoCallController found");
    }
  } else {
    videoConnection_.disconnect();
    video_.reset();
  }
  // Set even when no video controller was found; videoAllowed_ then keeps its initial false and
  // the tip stays hidden.
  videoTracking_ = on;
}

void InMeetingBubbleController::onVideoCallChanged() {
  auto video = video_.lock();
  if (!video) return;
  const bool allowed = video->state().disabledReason <= 2;
  const bool started = video->state().selfVideoStarted;
  if (allowed == videoAllowed_ && started == selfVideoStarted_) return;
  videoAllowed_ = allowed;
  selfVideoStarted_ = started;
  // The copies above are refreshed in any case, but a redraw is asked for only if the tip itself
  // appears or goes.
  if (!audioBubbleClosed_ && updateVideoTip()) announce();
}

// Pairs not handled here, such as a press on the audio bubble, do nothing. The upload bubble can
// be closed only after a success, so a running upload keeps its display.
void InMeetingBubbleController::action(Bubble bubble, Action action) {
  if (bubble == Bubble::audio && action == Action::close) {
    audioBubbleClosed_ = true;
    // Evaluated before the condition below, so both tips are updated and announced together.
    const bool mute = updateMuteTip();
    if (updateVideoTip() || mute) announce();
  } else if (bubble == Bubble::qa && action == Action::close) {
    state.qaBubbleShown = false;
    announce();
  } else if (bubble == Bubble::waitingList && action == Action::close) {
    // The waiting set is kept. With 5 and 9 waiting, the bubble stays away while the set is the
    // same and may return when 12 joins them or the lobby is shown and hidden again.
    state.waitingListBubbleShown = false;
    announce();
  } else if (bubble == Bubble::waitingList && action == Action::press) {
    if (auto meeting = Application::App::getMeetingController()) meeting->setAttendeeListShown(std::optional<bool>(true));
  } else if (bubble == Bubble::securityCode && action == Action::close) {
    securityCodeClosed_ = true;
    if (updateSecurityCodeNotice()) announce();
  } else if (bubble == Bubble::uploadStatus && action == Action::close && state.uploadSuccess) {
    state.uploadSuccess = false;
    announce();
  }
}

void InMeetingBubbleController::setUploadStatus(bool progress, bool success) {
  if (state.uploadProgress == progress && state.uploadSuccess == success) return;
  state.uploadProgress = progress;
  state.uploadSuccess = success;
  announce();
}

void InMeetingBubbleController::onSecurityCodeTimeout() {
  // Released first, so that updateSecurityCodeNotice() finds no timer and does not cancel the one
  // whose callback is running.
  securityCodeTimer_.reset();
  securityCodeClosed_ = true;
  if (updateSecurityCodeNotice()) announce();
}

void InMeetingBubbleController::onConferenceLobbyChanged() {
  if (!updateWaitingList()) return;
  const bool waiting = waitingWanted();
  if (waiting == state.waitingListBubbleShown) return;
  state.waitingListBubbleShown = waiting;
  announce();
}

void InMeetingBubbleController::onAttendeesChanged() {
  auto attendees = attendees_.lock();
  // The count matters only to the video tip, so it is refreshed only while the video is tracked.
  if (attendees && videoTracking_ && attendees->attendeesCount() != attendeeCount_) {
    attendeeCount_ = attendees->attendeesCount();
    updateVideoTip(true);
  }
  if (updateWaitingList()) state.waitingListBubbleShown = waitingWanted();
  announce();
}

// Follows the local user's own role only. Losing the host role empties the waiting set and hides
// the bubble; gaining it fills the set from the current list.
void InMeetingBubbleController::onAttendeeChanged(tb::types::SessionId id, int32_t reason) {
  auto attendees = attendees_.lock();
  if (!attendees || !attendees->selfAttendee || reason != kRoleChanged) return;
  if (id != attendees->selfAttendee->sessionId) return;
  const bool host = attendees->isLocalHost();
  if (host == localHost_) return;
  // Must be stored before updateWaitingList(), which counts waiting attendees for a host only.
  localHost_ = host;
  if (!updateWaitingList()) return;
  const bool waiting = waitingWanted();
  if (waiting == state.waitingListBubbleShown) return;
  state.waitingListBubbleShown = waiting;
  announce();
}

// Returns whether the set of waiting ids changed. Being a sorted set, it compares equal when the
// list merely comes in another order.
bool InMeetingBubbleController::updateWaitingList() {
  std::set<uint32_t> waiting;
  auto attendees = attendees_.lock();
  auto conferenceLobby = conferenceLobby_.lock();
  if (localHost_ && attendees && conferenceLobby && conferenceLobby->lobbyEnabled()) {
    if (auto list = attendees->waitingListPtr())
      for (const auto& id : list->waiting) waiting.insert(id.value);
  }
  if (waiting == waitingAttendees_) return false;
  waitingAttendees_ = std::move(waiting);
  // An empty set leaves the old text in place, which does not show because waitingWanted() is then
  // false.
  if (!waitingAttendees_.empty()) {
    SummarySubject subject;
    for (uint32_t id : waitingAttendees_) subject.ids.insert(tb::types::SessionId{id});
    subject.collectNames();
    state.waitingListBubbleMessage =
        subject.format(I18n::translate("%s is waiting in the Meeting lobby."),
                       I18n::translate("%s are waiting in the Meeting lobby."),
                       I18n::translatePlural("1 attendee is waiting in the Meeting lobby.",
                                             "%d attendees are waiting in the Meeting lobby.",
                                             static_cast<int>(waitingAttendees_.size())));
  }
  return true;
}

}  // namespace Meeting
