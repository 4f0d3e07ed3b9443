#include "video/VideoController.h"

#include <algorithm>

#include "application/NotificationAdaptors.h"
#include "common/Logger.h"
#include "meetingclient/MeetingAttendee.h"
#include "meetingclient/MeetingFeatures.h"
#include "platform/MeetingWindows.h"
#include "streams/IStreamsController.h"
#include "streams/Stream.h"
#include "ui/UIEvents.h"
#include "video/LayoutServices.h"

namespace Video {

LayoutServices& layoutServices() {
  static LayoutServices services;
  return services;
}

std::shared_ptr<VideoController> currentVideoController() {
  auto& current = layoutServices().current;
  return current ? current() : nullptr;
}

namespace {

std::shared_ptr<tb::meeting::MeetingVideoFeature> videoFeature() {
  auto& lookup = layoutServices().videoFeature;
  return lookup ? lookup() : nullptr;
}

Streams::IStreamsController* streams() {
  auto& lookup = layoutServices().streams;
  return lookup ? lookup() : nullptr;
}

std::vector<tb::types::SessionId> toChain(const std::vector<unsigned>& ids) {
  std::vector<tb::types::SessionId> chain;
  chain.reserve(ids.size());
  for (unsigned id : ids) chain.push_back({id});
  return chain;
}

}  // namespace

// The SDK's notifications, in the names its interfaces give them.
struct VideoController::Listeners {
  struct Video : tb::VideoNotificationsNullDelegate {
    VideoController& c;
    explicit Video(VideoController& c) : c(c) {}
    void onAttendeeVideoStopped(const tb::types::SessionId& id) override { c.onVideoStopped(id); }
    void onAttendeeVideoStarted(const tb::types::SessionId& id) override { c.onVideoStarted(id, false); }
    void onViewLayoutChanged(gn::ViE::ViewLayout kind, unsigned count) override {
      c.onVideoStreamsCountChanged(static_cast<int32_t>(kind), count);
    }
    void onViewLayoutSlotsChanged(gn::ViE::ViewLayout kind, const std::vector<unsigned>& chain,
                                  unsigned count) override {
      c.onVideoPresentersChanged(static_cast<int32_t>(kind), toChain(chain), count);
    }
  };
  struct Sharing : tb::ScreenSharingNotificationsNullDelegate {
    VideoController& c;
    explicit Sharing(VideoController& c) : c(c) {}
    void onScreenSharingStarted() override { c.onScreenSharingStarted(); }
    void onSharingStopped() override { c.onScreenSharingStopped(); }
    void onScreenSharingPaused() override { c.onScreenSharingPaused(); }
    void onScreenSharingResumed() override { c.onScreenSharingResumed(); }
  };
  struct Session : tb::SessionNotificationsNullDelegate {
    VideoController& c;
    explicit Session(VideoController& c) : c(c) {}
    void onQAModeChanged(bool on) override { c.onQAModeChanged(on); }
    void onGroupStateChanged(tb::types::CallRole group, tb::types::MutePolicy state) override {
      c.onGroupStateChanged(static_cast<int32_t>(group), static_cast<int32_t>(state));
    }
    void onConferenceAttributeChanged(const tb::meeting::Attribute& a) override {
      c.onConferenceAttributeChanged(a.getId(), a.getValue());
    }
    void onOwnRoleChanged(tb::types::CallRole role) override { c.onSelfRoleChanged(static_cast<int32_t>(role)); }
    void onSubconferenceEntered(int room) override { c.onSubConferenceEnter(room); }
    void onSubconferenceLeft() override { c.onSubConferenceLeave(); }
  };
  struct Bundled : tb::BundledAttendeeNotificationsNullDelegate {
    VideoController& c;
    explicit Bundled(VideoController& c) : c(c) {}
    void onAttendeeJoined(const tb::types::SessionId& id) override { c.onAttendeeJoined(id); }
  };

  explicit Listeners(VideoController& c) : video(c), sharing(c), session(c), bundled(c) {}
  Video video;
  Sharing sharing;
  Session session;
  Bundled bundled;
};

VideoController::VideoController(bool layoutReceived)
    : Controllers::WithStateChangedSignal("meeting-video-change"), listeners_(std::make_unique<Listeners>(*this)) {
  state_.layoutReceived = layoutReceived;
  LOG_INF("[video] VideoController ctor: %p", static_cast<void*>(this));
}

VideoController::~VideoController() {
  LOG_INF("[video] VideoController dtor: %p", static_cast<void*>(this));
  locks_.reset();
  slots_.reset();
  for (auto& c : connections_) c.disconnect();
  subscribe(false);
  stopListening();
}

void VideoController::subscribe(bool on) {
  auto& lookup = layoutServices().adaptors;
  Application::NotificationAdaptors* adaptors = lookup ? lookup() : nullptr;
  if (!adaptors || on == subscribed_) return;
  subscribed_ = on;
  if (on) {
    adaptors->video.subscribe(&listeners_->video);
    adaptors->screenSharing.subscribe(&listeners_->sharing);
    adaptors->session.subscribe(&listeners_->session);
  } else {
    adaptors->video.unsubscribe(&listeners_->video);
    adaptors->screenSharing.unsubscribe(&listeners_->sharing);
    adaptors->session.unsubscribe(&listeners_->session);
  }
}

void VideoController::init(const VideoOptions& options) {
  state_.videoPolicyBit = options.videoPolicyBit;
  state_.selfModerator = options.selfModerator;
  state_.qaMode = options.qaMode;
  state_.lectureMode = options.lectureMode;
  state_.inSubConference = options.inSubConference;
  subscribe(true);

  std::weak_ptr<VideoController> weak = weak_from_this();
  auto& services = layoutServices();
  if (services.connectMeeting)
    for (auto& c : services.connectMeeting(weak)) connections_.push_back(c);
  if (auto* registry = streams()) {
    connections_.push_back(registry->streamingStarted.connect([weak](int32_t n) {
      if (auto self = weak.lock()) self->onStreamingStarted(n);
    }));
    connections_.push_back(registry->blackScreenChanged.connect([weak](int32_t n, bool on) {
      if (auto self = weak.lock()) self->onBlackScreenChanged(n, on);
    }));
    registry->startPeerStreams();
  }
  slots_ = std::make_unique<SlotsManager>(state_);
  locks_ = std::make_unique<LockManager>(state_);
  if (services.sharingActive && services.sharingActive()) onScreenSharingStarted();

  const std::string* viewer = services.viewerMode ? services.viewerMode() : nullptr;
  state_.mode = viewer && *viewer == "AS" ? ViewMode::activeSpeaker : ViewMode::gallery;
  if (state_.screenSharing && state_.mode != ViewMode::activeSpeaker) state_.mode = ViewMode::activeSpeaker;
  state_.requestedSlots = state_.mode == ViewMode::activeSpeaker ? 5 : 9;
  applyConferenceMode(true);

  if (services.broadcaster) {
    auto [id, kind] = services.broadcaster();
    if (!isNone(id) && kind == 3) {
      state_.broadcaster = id;
      state_.modeBeforeBroadcaster = state_.mode;
      toggleLockedPresenter(id);
    }
  }
  notify();
}

void VideoController::stop() {
  if (auto* registry = streams()) registry->stopAllStreams();
  for (auto& c : connections_) c.disconnect();
  connections_.clear();
  subscribe(false);
}

tb::types::SessionId VideoController::selfId() {
  if (isNone(state_.selfId) && layoutServices().selfId) state_.selfId = layoutServices().selfId();
  return state_.selfId;
}

void VideoController::postSlotChange(int32_t stream) { postUIEventInt("meeting-slot-change", stream); }

int32_t VideoController::lockIndicator(const Slot* slot) const {
  if (!slot || slot != state_.mainSlot || isNone(state_.lockedPresenter) || slot->owner != state_.lockedPresenter)
    return 0;
  if (isNone(state_.timedUnlockTarget)) return 100;
  const auto& task = locks_ ? locks_->unlockTask() : nullptr;
  return task ? task->progress() : 100;
}

// ---- conference mode ----

bool VideoController::applyConferenceMode(bool force) {
  LayoutState& s = state_;
  tb::types::ConferenceMode candidate;
  candidate.force = force;
  if (s.mode == ViewMode::compact) {
    candidate.layout = 0;
    candidate.recvStreams = 1;
    candidate.discardPrimaryStream = false;
  } else {
    candidate.recvStreams = s.requestedSlots == 0 ? 25 : s.requestedSlots;
    if (s.mode == ViewMode::activeSpeaker) {
      candidate.layout = 0;
      if (s.sidebarClosed) {
        candidate.recvStreams = 2;
      } else if (s.screenSharing && isNone(s.lockedPresenter)) {
        candidate.discardPrimaryStream = true;
      } else if (candidate.recvStreams < 25) {
        ++candidate.recvStreams;
      }
    } else {
      candidate.layout = 1;
    }
  }
  const int32_t flags =
      s.videoPolicyBit && (s.selfModerator || s.inSubConference || (!s.qaMode && !s.lectureMode)) ? 0 : 4;
  const bool modeChanged = candidate.layout != conferenceMode_.layout ||
                           candidate.recvStreams != conferenceMode_.recvStreams ||
                           candidate.discardPrimaryStream != conferenceMode_.discardPrimaryStream || force;
  const bool flagsChanged = flags != flags_ || force;
  if (!modeChanged && !flagsChanged) return false;
  conferenceMode_ = candidate;
  flags_ = flags;
  if (!(s.layoutReceived && s.viewReady)) {
    notify();
    return false;
  }
  if (std::string* viewer = layoutServices().viewerMode ? layoutServices().viewerMode() : nullptr) {
    if (s.mode == ViewMode::gallery) {
      *viewer = "GV";
    } else if (s.mode == ViewMode::activeSpeaker) {
      if (!s.modeSwitchedForSharing) {
        *viewer = "AS";
      } else if (s.modeBeforeSharing == ViewMode::activeSpeaker) {
        *viewer = "AS";
      } else if (s.modeBeforeSharing == ViewMode::gallery) {
        *viewer = "GV";
      } else if (s.modeBeforeSharing == ViewMode::compact) {
        s.modeBeforeSharing = ViewMode::activeSpeaker;
        *viewer = "AS";
      }
    }
  }
  auto feature = videoFeature();
  if (!feature) {
    LOG_FLT("No valid TB video found");
    return false;
  }
  LOG_EVT("[video] setConferenceMode mode=%d slots=%u discard=%d flags=%d", candidate.layout, candidate.recvStreams,
          candidate.discardPrimaryStream ? 1 : 0, flags);
  if (modeChanged) feature->setConferenceMode(candidate);
  if (flagsChanged) feature->setViewLayoutFlags(flags);
  return true;
}

void VideoController::setMode(ViewMode mode, bool byUser) {
  LayoutState& s = state_;
  if (mode == s.mode) return;
  if (s.presenterLocked && locks_) locks_->lockPresenter(kNoSession);
  if (byUser && mode == ViewMode::compact) s.modeBeforeCompact = s.mode;
  if (mode != ViewMode::compact) s.viewReady = false;
  s.mode = mode;
  s.modeSwitchedForSharing = false;
  int32_t kind = 0;
  uint32_t count = 0;
  if (!s.viewReady && videoFeature() && layoutServices().viewLayout && layoutServices().viewLayout(kind, count))
    rebuildPlaceholderSlots(kind, count);
  PlatformWin::arrangeMeetingWindows(false);
}

void VideoController::rebuildPlaceholderSlots(int32_t kind, uint32_t count) {
  uint32_t n = kind == 0 ? count + 1 : count;
  n = std::min<uint32_t>(n, 25);
  updateSlots({}, n, true);
}

void VideoController::updateSlots(const std::vector<tb::types::SessionId>& chain, uint32_t count, bool fill) {
  LayoutState& s = state_;
  if (!slots_) return;
  Slot* zero = slots_->slotByStream(0);
  if (s.presenterLocked && !chain.empty() && chain.front() != s.lockedPresenter && zero &&
      zero->owner == s.lockedPresenter) {
    LOG_EVT("[video][lock] Locked presenter has gone.");
    s.lockedPresenter = kNoSession;
    s.timedUnlockTarget = kNoSession;
    s.presenterLocked = false;
    if (locks_) locks_->cancelUnlockTask();
  }
  selfId();
  slots_->update(chain, count, fill);
  LOG_EVT("[video] State: %s", s.print().c_str());
}

bool VideoController::setTotalStreams(uint32_t n) {
  LayoutState& s = state_;
  s.totalStreams = n;
  const uint32_t shown = s.screenSharing ? n + 1 : n;
  const bool more = s.viewReady && (!s.grid.empty() ? s.grid.size() < n : s.sidebarClosed && shown > 1);
  if (more == s.hasMoreSlots) return false;
  LOG_EVT("[video] has_more_slots changed");
  s.hasMoreSlots = more;
  return true;
}

// ---- layout change events ----

void VideoController::changeMode(ViewMode mode) {
  setMode(mode, true);
  applyConferenceMode(true);
}

void VideoController::screenSharingChanged(bool active) {
  LayoutState& s = state_;
  if (active) {
    s.screenSharing = true;
    s.modeBeforeSharing = s.mode;
    if (s.mode == ViewMode::gallery) setMode(ViewMode::activeSpeaker, false);
    s.modeSwitchedForSharing = true;
  } else {
    if (s.modeSwitchedForSharing) setMode(s.modeBeforeSharing, false);
    s.screenSharing = false;
    s.sharingPresenter = kNoSession;
  }
  applyConferenceMode(true);
}

void VideoController::setRequestedSlots(uint32_t n) {
  if (n == 0) n = state_.requestedSlots;
  n = std::clamp<uint32_t>(n, 1, 25);
  if (n < 5) n = 5;
  state_.requestedSlots = n;
  applyConferenceMode(true);
}

bool VideoController::setSidebarClosed(bool closed) {
  if (closed == state_.sidebarClosed) return false;
  state_.sidebarClosed = closed;
  applyConferenceMode(true);
  return true;
}

bool VideoController::setSelfVideo(bool on) {
  if (on == state_.selfVideo) return false;
  state_.selfVideo = on;
  if (state_.isSpeakerLike()) applyConferenceMode(true);
  return true;
}

void VideoController::refresh() { applyConferenceMode(false); }

// ---- script operations ----

void VideoController::changeView(ViewMode mode, uint32_t requestedSlots) {
  LOG_EVT("[video] changeView mode=%d, requestedSlots=%u", static_cast<int32_t>(mode), requestedSlots);
  if (mode != ViewMode::none) {
    changeMode(mode);
    state_.modeBeforeBroadcaster = ViewMode::none;
  } else if (requestedSlots != state_.requestedSlots || !state_.viewReady) {
    state_.viewReady = true;
    setRequestedSlots(requestedSlots);
  }
}

void VideoController::setSlotSize(uint32_t minW, uint32_t minH, uint32_t maxW, uint32_t maxH) {
  if (auto feature = videoFeature()) feature->setViewLayoutFormat({minW, minH}, {maxW, maxH});
}

int32_t VideoController::rewind(bool forward) {
  LayoutState& s = state_;
  if (!s.hasMoreSlots) return 0;
  const int64_t left = static_cast<int64_t>(s.totalStreams) - static_cast<int64_t>(s.grid.size());
  if (left < 1) {
    s.hasMoreSlots = false;
    notify();
    return 0;
  }
  const int32_t steps = static_cast<int32_t>(s.grid.size()) * (forward ? 1 : -1);
  auto feature = videoFeature();
  if (!feature) return 0;
  feature->rewindSecondaryStreams(steps);
  return steps;
}

void VideoController::onSlotDoubleClick(Slot* slot) {
  LayoutState& s = state_;
  if (!slot) {
    LOG_WRN("[video] Clicked on undefined slot.");
    return;
  }
  if (s.mode == ViewMode::compact || (slot != s.mainSlot && s.mode != ViewMode::gallery)) {
    bool force;
    if (slot->stream == 300) {
      force = locks_->isShownInMain(kNoSession);
      locks_->lockPresenter(kNoSession);
    } else {
      force = locks_->isShownInMain(slot->owner);
      locks_->lockPresenterTimed(slot->owner);
    }
    applyConferenceMode(force);
    return;
  }
  if (auto& toggle = layoutServices().toggleFullScreen) toggle();
}

void VideoController::onSlotLockClick(Slot* slot) {
  LayoutState& s = state_;
  if (!slot) return;
  if (!isNone(slot->owner) && slot->owner == s.lockedPresenter) {
    const auto& task = locks_->unlockTask();
    const int32_t progress = task ? task->progress() : 100;
    if (!isNone(s.timedUnlockTarget) && task && progress != 100) {
      // A countdown at 0 is about to unlock by itself; any other makes the
      // lock permanent.
      if (progress != 0) {
        s.timedUnlockTarget = kNoSession;
        locks_->cancelUnlockTask();
      }
    } else if (auto current = currentVideoController()) {
      current->toggleLockedPresenter(slot->owner);
    } else {
      toggleLockedPresenter(slot->owner);
    }
  }
  postSlotChange(slot->stream);
  applyConferenceMode(false);
}

void VideoController::refreshConferenceLayout() {
  LayoutState& s = state_;
  if (s.mode != ViewMode::compact) return;
  if (s.modeBeforeCompact == ViewMode::gallery && s.screenSharing) {
    setMode(ViewMode::activeSpeaker, false);
    s.modeBeforeSharing = ViewMode::gallery;
    s.modeSwitchedForSharing = true;
  } else {
    setMode(s.modeBeforeCompact, true);
  }
  applyConferenceMode(true);
}

void VideoController::toggleLockedPresenter(tb::types::SessionId id) {
  LayoutState& s = state_;
  if (!locks_) return;
  if (s.mode != ViewMode::activeSpeaker) {
    s.mode = ViewMode::activeSpeaker;
    applyConferenceMode(false);
  }
  const bool force = locks_->isShownInMain(id);
  locks_->lockPresenter(id == s.lockedPresenter ? kNoSession : id);
  applyConferenceMode(force);
}

void VideoController::unlockPresenter() {
  if (!state_.presenterLocked || !locks_) return;
  const bool force = locks_->isShownInMain(kNoSession);
  locks_->lockPresenter(kNoSession);
  applyConferenceMode(force);
}

// ---- SDK notifications ----

void VideoController::onVideoStopped(tb::types::SessionId id) {
  if (id == selfId()) setSelfVideo(false);
}

void VideoController::onVideoStarted(tb::types::SessionId id, bool flag) {
  if (id == selfId() && !flag) setSelfVideo(true);
}

void VideoController::onVideoStreamsCountChanged(int32_t kind, uint32_t count) {
  const bool wasReady = state_.viewReady;
  if (!wasReady) rebuildPlaceholderSlots(kind, count);
  if (setTotalStreams(count) || !wasReady) notify();
}

void VideoController::onVideoPresentersChanged(int32_t kind, const std::vector<tb::types::SessionId>& chain,
                                               uint32_t count) {
  LayoutState& s = state_;
  if (!s.layoutReceived) {
    s.layoutReceived = true;
    notify();
    return;
  }
  if (!s.viewReady) {
    rebuildPlaceholderSlots(kind, count);
    notify();
    return;
  }
  const int32_t expected = s.mode == ViewMode::gallery ? 1 : 0;
  if (kind != expected) return;
  updateSlots(chain, count, false);
  setTotalStreams(count);
  notify();
}

void VideoController::onScreenSharingStarted() {
  auto& services = layoutServices();
  if (services.sharingPresenter) state_.sharingPresenter = services.sharingPresenter();
  if (state_.screenSharing && slots_) {
    Slot* screen = slots_->slotByStream(300);
    const bool placed = screen && (screen == state_.mainSlot || screen == state_.previewSlot ||
                                   std::find(state_.grid.begin(), state_.grid.end(), screen) != state_.grid.end());
    if (placed) {
      screen->setOwner(state_.sharingPresenter);
      postSlotChange(300);
    }
  }
  if (auto* registry = streams())
    if (auto stream = registry->getStream(300)) stream->start();
}

void VideoController::onScreenSharingStopped() {
  if (auto* registry = streams())
    if (auto stream = registry->getStream(300)) stream->stop();
  screenSharingChanged(false);
}

void VideoController::onScreenSharingPaused() {
  state_.screenSharingPaused = true;
  postSlotChange(300);
}

void VideoController::onScreenSharingResumed() {
  state_.screenSharingPaused = false;
  postSlotChange(300);
}

void VideoController::onQAModeChanged(bool on) {
  state_.qaMode = on;
  refresh();
}

void VideoController::onGroupStateChanged(int32_t group, int32_t groupState) {
  if (group != 2) return;
  const bool lecture = groupState == 1;
  if (lecture == state_.lectureMode) return;
  state_.lectureMode = lecture;
  refresh();
}

void VideoController::onConferenceAttributeChanged(int32_t id, int32_t value) {
  if (id != 3) return;
  const bool bit = (value & 2) != 0;
  if (bit == state_.videoPolicyBit) return;
  state_.videoPolicyBit = bit;
  refresh();
}

void VideoController::onSelfRoleChanged(int32_t role) {
  state_.selfModerator = role == 1;
  refresh();
}

void VideoController::onSubConferenceEnter(int32_t) {
  state_.inSubConference = true;
  refresh();
}

void VideoController::onSubConferenceLeave() {
  state_.inSubConference = false;
  refresh();
}

// ---- application signals ----

void VideoController::onAttendeeChanged(tb::types::SessionId id, int32_t kind) {
  refreshSlotsOfAttendee(id, false);
  if (id == selfId() && kind == 2) {
    auto& lookup = layoutServices().attendee;
    auto self = lookup ? lookup(id) : nullptr;
    setSelfVideo(self && self->hasVideo());
  }
}

void VideoController::onStreamingStarted(int32_t number) {
  if (number == 300 && !state_.screenSharing) screenSharingChanged(true);
}

void VideoController::onBlackScreenChanged(int32_t number, bool on) {
  Slot* slot = slots_ ? slots_->slotByStream(number) : nullptr;
  if (!slot) {
    LOG_WRN("[video] Wrong stream_id: %d", number);
    return;
  }
  slot->videoOff = on;
  if (slot->attendee) slot->updateType();
  if (slot->role != SlotRole::unassigned) postSlotChange(number);
}

void VideoController::onLocalSharingStarted(int32_t kind) {
  auto& services = layoutServices();
  if (kind == 1) {
    const int32_t shared = services.sharedMonitor ? services.sharedMonitor() : -1;
    const int32_t window = services.mainWindowMonitor ? services.mainWindowMonitor() : -2;
    if (shared != window) return;
  } else if (kind != 2) {
    return;
  }
  setMode(ViewMode::compact, true);
  applyConferenceMode(true);
}

void VideoController::onLobbyShownChanged(bool shown) {
  if (shown) refreshConferenceLayout();
}

void VideoController::onBroadcasterChanged(tb::types::SessionId id, int32_t kind, bool present) {
  LayoutState& s = state_;
  if (kind != 3) return;
  if (present) {
    s.modeBeforeBroadcaster = s.mode;
    s.broadcaster = id;
    toggleLockedPresenter(id);
    return;
  }
  if (s.broadcaster != id) return;
  if (id == s.lockedPresenter) unlockPresenter();
  if (s.modeBeforeBroadcaster == ViewMode::gallery) {
    s.mode = ViewMode::gallery;
    applyConferenceMode(false);
  }
  s.broadcaster = kNoSession;
  s.modeBeforeBroadcaster = ViewMode::none;
}

void VideoController::refreshSlotsOfAttendee(tb::types::SessionId id, bool reload) {
  LayoutState& s = state_;
  std::vector<Slot*> found;
  if (s.mainSlot && s.mainSlot->owner == id) found.push_back(s.mainSlot);
  if (s.previewSlot && s.previewSlot->owner == id) found.push_back(s.previewSlot);
  if (found.size() < 2)
    for (Slot* g : s.grid)
      if (g->owner == id) {
        found.push_back(g);
        break;
      }
  for (Slot* slot : found) {
    if (reload) {
      auto& lookup = layoutServices().attendee;
      slot->attendee = lookup ? lookup(id) : nullptr;
      if (slot->attendee) slot->updateType();
    } else if (!slot->attendee) {
      LOG_WRN("[slot] updated fake avatar.");
    } else {
      slot->updateType();
    }
    postSlotChange(slot->stream);
  }
}

// ---- pending attendees ----

void VideoController::addPending(tb::types::SessionId id) {
  LOG_EVT("[video] Attendee has not joined yet. Put  to pending: %u", id.value);
  if (pending_.empty() && !bundledSubscribed_) {
    if (auto& lookup = layoutServices().adaptors)
      if (auto* adaptors = lookup()) {
        adaptors->bundledAttendee.subscribe(&listeners_->bundled);
        bundledSubscribed_ = true;
      }
  }
  pending_.insert(id);
}

void VideoController::onAttendeeJoined(tb::types::SessionId id) {
  if (pending_.empty() || !pending_.count(id)) return;
  LOG_EVT("[video] Pending attendee joined : %u", id.value);
  refreshSlotsOfAttendee(id, true);
  pending_.erase(id);
  if (pending_.empty()) stopListening();
}

void VideoController::stopListening() {
  pending_.clear();
  if (!bundledSubscribed_) return;
  bundledSubscribed_ = false;
  if (auto& lookup = layoutServices().adaptors)
    if (auto* adaptors = lookup()) adaptors->bundledAttendee.unsubscribe(&listeners_->bundled);
}

}  // namespace Video
