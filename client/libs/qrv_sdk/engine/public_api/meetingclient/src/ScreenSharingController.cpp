#include "meetingclient/src/ScreenSharingController.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>

#include <boost/asio/post.hpp>

#include "common/Exception.h"
#include "common/Logger.h"
#include "libglintor/WhiteBoardPainter.h"
#include "meetingclient/Notifications.h"
#include "meetingclient/src/GNPacket.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/ScreenSharingNotify.h"

namespace tb {

namespace {

using Shared = std::shared_lock<std::shared_mutex>;
using Unique = std::unique_lock<std::shared_mutex>;

constexpr types::SessionId kNobody{0};

template <class T>
T readLocked(std::shared_mutex& lock, const T& value) {
  Shared guard(lock);
  return value;
}

template <class T>
void writeLocked(std::shared_mutex& lock, T& field, T value) {
  Unique guard(lock);
  field = std::move(value);
}

int32_t readInt32(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

ScreenSharingController::ScreenSharingController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)),
      m_streamStopTimer(std::make_unique<AsioElectionTimer>(client->ioService())),
      m_cursorTimer(std::make_unique<AsioElectionTimer>(client->ioService())) {}

ScreenSharingController::~ScreenSharingController() {
  LOG_EVT("ScreenSharingController::~ScreenSharingController - %p", static_cast<void*>(this));
  if (m_streamStopTimer) m_streamStopTimer->cancel();
  if (m_cursorTimer) m_cursorTimer->cancel();
}

void ScreenSharingController::setStreamStopTimer(std::unique_ptr<Timer> timer) { m_streamStopTimer = std::move(timer); }

void ScreenSharingController::setCursorTimer(std::unique_ptr<Timer> timer) { m_cursorTimer = std::move(timer); }

gn::ScreenSharingEngine* ScreenSharingController::engine() const { return client->getScreenSharingEngine(); }

types::SessionId ScreenSharingController::ownId() const { return client->getOwnSessionId(); }

bool ScreenSharingController::isPresenter() const {
  types::SessionId own = ownId();
  return own != kNobody && own == getPresenterId();
}

bool ScreenSharingController::hasScreenSharing() const { return client->isOwnScreenSharingActive(); }

// The own attendee has screen-sharing media and presents.
bool ScreenSharingController::presentsLocally() const { return hasScreenSharing() && isPresenter(); }

types::SessionId ScreenSharingController::getPresenterId() const { return readLocked(m_presenterLock, m_presenterId); }

void ScreenSharingController::setPresenterId(types::SessionId id) { writeLocked(m_presenterLock, m_presenterId, id); }

bool ScreenSharingController::isScreenSharingEnabled() const {
  return readLocked(m_enabledLock, m_screenSharingEnabled);
}

// True when the flag changed; the change is reported under the lock.
bool ScreenSharingController::setScreenSharingEnabled(bool enabled) {
  Unique guard(m_enabledLock);
  if (m_screenSharingEnabled == enabled) return false;
  m_screenSharingEnabled = enabled;
  notify([&](ScreenSharingNotifications& d) { enabled ? d.onScreenSharingEnabled() : d.onScreenSharingDisabled(); });
  return true;
}

void ScreenSharingController::setPaused(bool paused) { writeLocked(m_pausedLock, m_paused, paused); }

bool ScreenSharingController::isScreenSharingPaused() const {
  return hasScreenSharing() && readLocked(m_pausedLock, m_paused);
}

bool ScreenSharingController::isDesktopSharingEnabled() const {
  return readLocked(m_desktopLock, m_desktopSharingEnabled);
}

void ScreenSharingController::setCapturingEnabled(bool enabled) {
  const bool was = readLocked(m_capturingLock, m_capturingEnabled);
  writeLocked(m_capturingLock, m_capturingEnabled, enabled);
  // Turned on while already presenting (a board becomes a screen): the
  // pointer is followed from now on.
  if (enabled && !was) startCursorTracking(false);
}

bool ScreenSharingController::getCapturingEnable() const { return readLocked(m_capturingLock, m_capturingEnabled); }

RefObj::Ptr ScreenSharingController::getPainter() const { return readLocked(m_whiteboardLock, m_painter); }

bool ScreenSharingController::isScreenMode() const { return !readLocked(m_whiteboardLock, m_remoteWhiteboardMode); }

bool ScreenSharingController::isWhiteboardMode() const {
  return readLocked(m_whiteboardLock, m_remoteWhiteboardMode);
}

bool ScreenSharingController::isRemoteWhiteboardAllowed() const {
  return readLocked(m_whiteboardLock, m_remoteWhiteboardAllowed);
}

// --- sending ---

void ScreenSharingController::setProperty(const GNPacket& packet) {
  gn::ScreenSharingEngine* e = engine();
  if (!e) return;
  Buffer buffer;
  packet.serialize(buffer);
  // A refusal (no stream that keeps properties) is the engine's to log.
  e->setProperty(static_cast<uint32_t>(packet.type()), buffer.data(), buffer.size());
}

void ScreenSharingController::sendData(const GNPacket& packet, types::SessionId to) {
  gn::ScreenSharingEngine* e = engine();
  if (!e) return;
  Buffer buffer;
  packet.serialize(buffer);
  e->sendData(buffer.data(), buffer.size(), to.value);
}

void ScreenSharingController::publishWhiteboardAllowed() {
  // Only the presenter's stream carries these: a watcher's would overwrite
  // the presenter's state for everyone.
  if (!presentsLocally()) return;
  GNRemoteWhiteBoardAllowedPkt packet;
  packet.setInt(GNRemoteWhiteBoardAllowedPkt::kAllowed, readLocked(m_whiteboardLock, m_whiteboardAllowed));
  setProperty(packet);
}

void ScreenSharingController::publishPauseState() {
  // Only the presenter's stream carries these: a watcher's would overwrite
  // the presenter's state for everyone.
  if (!presentsLocally()) return;
  GNSessionStatusPkt packet;
  packet.setInt(GNSessionStatusPkt::kStatus, readLocked(m_pausedLock, m_paused) ? 0 : 1);
  setProperty(packet);
}

void ScreenSharingController::publishWhiteboardMode() {
  // Only the presenter's stream carries these: a watcher's would overwrite
  // the presenter's state for everyone.
  if (!presentsLocally()) return;
  GNWhiteBoardModePkt packet;
  packet.setInt(GNWhiteBoardModePkt::kMode, m_screenMode == 1 ? 1 : 0);
  setProperty(packet);
}

// --- modes and whiteboard ---

void ScreenSharingController::applyBroadcastSource() {
  int32_t width, height;
  {
    Shared guard(m_whiteboardLock);
    width = m_whiteboardWidth;
    height = m_whiteboardHeight;
  }
  if (gn::ScreenSharingEngine* e = engine())
    e->setBroadcastSource(m_screenMode == 1 ? 2 : 1, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

void ScreenSharingController::setMode(int32_t mode) {
  m_screenMode = mode == 1 ? 1 : 0;
  applyBroadcastSource();
}

void ScreenSharingController::setWhiteboardSize(int32_t width, int32_t height) {
  {
    Unique guard(m_whiteboardLock);
    m_whiteboardWidth = width;
    m_whiteboardHeight = height;
  }
  applyBroadcastSource();
}

void ScreenSharingController::setRemoteWhiteboardAllowed(bool allowed) {
  writeLocked(m_whiteboardLock, m_whiteboardAllowed, allowed);
  publishWhiteboardAllowed();
}

void ScreenSharingController::requestWhiteboardAction(types::SessionId attendee, types::WhiteboardAction action) {
  auto value = static_cast<int32_t>(action);
  if (value < 0 || value > 3) {
    LOG_WRN("ScreenSharingController::requestWhiteboardAction: unknown action %d, nothing sent", value);
    return;
  }
  GNWhiteBoardActionPkt packet;
  packet.setInt(GNWhiteBoardActionPkt::kAction, value);
  sendData(packet, attendee);
}

// --- presenting and watching ---

bool ScreenSharingController::startPresenting(bool force) {
  if (force ? isPresenter() : getPresenterId() != kNobody) return false;
  if (m_mediaStartPending) return false;
  startPresentingMedia(force);
  return true;
}

void ScreenSharingController::startPresentingMedia(bool force) {
  setScreenSharingEnabled(true);
  applyBroadcastSource();
  client->startScreenSharingMedia(true, force);
  m_presenterMedia = true;
  m_mediaBroadcastEnabled = true;
}

void ScreenSharingController::startWatching() {
  if (setScreenSharingEnabled(true) && m_pendingPresenterId != kNobody)
    performStartSharingSequence(m_pendingPresenterId);
}

void ScreenSharingController::stop() {
  if (setScreenSharingEnabled(false)) stopScreenSharing(false);
}

bool ScreenSharingController::stopScreenSharing(bool startTimer) {
  LOG_EVT("stopScreenSharing");
  if (getPresenterId() == kNobody || m_stopping) return false;
  m_stopping = true;
  if (isPresenter())
    performStopPresentingSequence();
  else
    performStopSharingSequence(startTimer);
  return true;
}

void ScreenSharingController::performStartPresentingSequence() {
  LOG_EVT("performStartPresentingSequence");
  if (getPresenterId() != kNobody) performStopSharingSequence(true);
  writeLocked(m_directorLock, m_directorId, kNobody);
  notify([](ScreenSharingNotifications& d) { d.onPresentingStarted(); });
  setPresenterId(ownId());
  m_mediaStartPending = true;
  enqueueScreenSharingMediaStart(true, false);
}

void ScreenSharingController::performStartSharingSequence(types::SessionId newPresenter) {
  LOG_EVT("performStartSharingSequence newPresenterId = %u", newPresenter.value);
  if (isPresenter()) performStopPresentingSequence();
  setPresenterId(newPresenter);
  m_sharingSessionId = newPresenter;
  if (client->isScreenSharingStopping()) {
    LOG_WRN("paused performStartSharingSequence, because ScreenSharingMediaTerminating is in progress");
    return;
  }
  notify([](ScreenSharingNotifications& d) { d.onScreenSharingStarting(); });
  m_mediaStartPending = true;
  enqueueScreenSharingMediaStart(false, false);
}

void ScreenSharingController::enqueueScreenSharingMediaStart(bool presenter, bool force) {
  LOG_EVT("enqueueScreenSharingMediaStart bPresenter = %d bForce = %d", presenter ? 1 : 0, force ? 1 : 0);
  client->attachScreenSharingEngine();
  if (hasScreenSharing()) {
    handleScreenSharingMediaStarted();
    return;
  }
  LOG_EVT("ScreenSharing Media Broadcast State: isPresenter = %d Enabled = %d", m_presenterMedia ? 1 : 0,
          m_mediaBroadcastEnabled ? 1 : 0);
  if (m_mediaBroadcastEnabled && m_presenterMedia == presenter) return;
  client->startScreenSharingMedia(presenter, force);
}

void ScreenSharingController::handleScreenSharingMediaStarted() {
  bool has = hasScreenSharing();
  bool started = client->isScreenSharingMediaActive();
  LOG_EVT("handleScreenSharingMediaStarted hasScreenSharing = %d isScreenSharingMediaStarted = %d", has ? 1 : 0,
          started ? 1 : 0);
  if (!has || !started) return;
  m_mediaStartPending = false;
  cancelStreamStopTimer();
  if (isPresenter()) {
    startCursorTracking(false);
    notify([](ScreenSharingNotifications& d) { d.onScreenSharingMediaStarted(); });
  } else {
    notify([](ScreenSharingNotifications& d) { d.onScreenSharingStarted(); });
  }
}

void ScreenSharingController::onScreenSharingMediaTerminated() {
  if (!m_mediaStartPending) return;
  m_mediaStartPending = false;
  bool wasPresenter = isPresenter();
  setPresenterId(kNobody);
  m_sharingSessionId = kNobody;
  notify([&](ScreenSharingNotifications& d) {
    wasPresenter ? d.onPresentingFailed(kMediaFailed) : d.onScreenSharingFailed(kMediaFailed);
  });
}

void ScreenSharingController::endDirector(types::SessionId who) {
  types::SessionId director = getDirectorId();
  if (director == kNobody) return;
  notify([&](ScreenSharingNotifications& d) { d.onDirectorPromoteStatus(who, director, 4); });
  writeLocked(m_directorLock, m_directorId, kNobody);
}

void ScreenSharingController::performStopPresentingSequence() {
  LOG_EVT("performStopPresentingSequence");
  endDirector(ownId());
  setPresenterId(kNobody);
  notify([](ScreenSharingNotifications& d) { d.onPresentingStopping(); });
  stopCursorTracking();
  notify([](ScreenSharingNotifications& d) { d.onPresentingStopped(); });
  handleScreenSharingTermination();
}

void ScreenSharingController::performStopSharingSequence(bool startTimer) {
  LOG_EVT("performStopSharingSequence");
  notify([](ScreenSharingNotifications& d) { d.onSharingStopping(); });
  m_sharingSessionId = getPresenterId();
  setPresenterId(kNobody);
  endDirector(m_sharingSessionId);
  notify([](ScreenSharingNotifications& d) { d.onSharingStopped(); });
  handleScreenSharingTermination();
  cancelStreamStopTimer();
  if (startTimer) armStreamStopTimer();
}

void ScreenSharingController::handleScreenSharingTermination() {
  LOG_INF("handleScreenSharingTermination m_bStopping = %d", m_stopping ? 1 : 0);
  if (!m_stopping) return;
  m_stopping = false;
  client->stopScreenSharingMedia();
}

void ScreenSharingController::armStreamStopTimer() {
  LOG_EVT("ScreenSharingController::startStreamTimer");
  std::weak_ptr<ScreenSharingController> weak = weak_from_this();
  m_streamStopTimer->arm(kStreamStopDelay, [weak](bool cancelled) {
    auto self = weak.lock();
    if (cancelled || !self) return;
    if (!self->client->getScreenSharingNotificationsDelegate()) return;
    LOG_EVT("ScreenSharingController::onStreamStopped");
    self->notify([](ScreenSharingNotifications& d) { d.onStreamStopped(); });
  });
}

void ScreenSharingController::cancelStreamStopTimer() {
  LOG_EVT("ScreenSharingController::stopStreamTimer");
  m_streamStopTimer->cancel();
}

void ScreenSharingController::togglePause() {
  if (!presentsLocally()) return;
  bool paused;
  {
    Unique guard(m_pausedLock);
    paused = m_paused = !m_paused;
  }
  publishPauseState();
  gn::ScreenSharingEngine* e = engine();
  if (paused) {
    if (e) e->suspendCapture();
    notify([](ScreenSharingNotifications& d) { d.onScreenSharingPaused(); });
  } else {
    if (e) e->resumeCapture();
    startCursorTracking(false);
    notify([](ScreenSharingNotifications& d) { d.onScreenSharingResumed(); });
  }
}

void ScreenSharingController::toggleSuspended() {
  bool suspended;
  {
    Unique guard(m_suspendedLock);
    suspended = m_suspended = !m_suspended;
  }
  if (suspended) {
    stopCursorTracking();
    notify([](ScreenSharingNotifications& d) { d.onScreenSharingSuspended(); });
    return;
  }
  if (presentsLocally() && getCapturingEnable()) {
    stopCursorTracking();
    startCursorTracking(false);
  }
  notify([](ScreenSharingNotifications& d) { d.onScreenSharingUnsuspended(); });
}

void ScreenSharingController::enableDesktopSharing(bool enabled) {
  LOG_EVT("ScreenSharingController::enableDesktopSharing %d", enabled ? 1 : 0);
  GNScreenBlocksPkt packet;
  packet.setInt(GNScreenBlocksPkt::kScreenStateFlags, enabled ? 1 : 0);
  setProperty(packet);
  writeLocked(m_desktopLock, m_desktopSharingEnabled, enabled);
}

void ScreenSharingController::onMediaHoldChanged(uint32_t enabled, uint32_t presenter) {
  m_mediaBroadcastEnabled = enabled != 0;
  m_presenterMedia = presenter != 0;
  notify([&](ScreenSharingNotifications& d) { d.onMediaBroadcastState(m_mediaBroadcastEnabled, m_presenterMedia); });
}

// --- attendees and rooms ---

bool ScreenSharingController::sameRoomAsOwn(types::SessionId id) const {
  types::SessionId own = ownId();
  if (id == own) return true;
  auto manager = client->getAttendeesManager();
  auto other = manager ? manager->getAttendee(id) : nullptr;
  auto self = manager ? manager->getAttendee(own) : nullptr;
  for (auto [who, attendee] : {std::pair{id, other}, std::pair{own, self}}) {
    if (!attendee) {
      LOG_WRN("Missing attendee: %u", who.value);
      return false;
    }
  }
  return other->getSubconferenceRoom() == self->getSubconferenceRoom();
}

void ScreenSharingController::onAttendeeBroadcastStarted(types::SessionId id) {
  LOG_EVT("onAttendeeBroadcastStarted sessionId = %u", id.value);
  if (sameRoomAsOwn(id)) {
    if (id != ownId()) {
      if (isScreenSharingEnabled()) performStartSharingSequence(id);
    } else if (!presentsLocally()) {
      performStartPresentingSequence();
    }
    m_pendingPresenterId = id;
  }
  writeLocked(m_promotedLock, m_promotedId, kNobody);
  writeLocked(m_promoterLock, m_promoterId, kNobody);
}

void ScreenSharingController::onAttendeeDropped(types::SessionId id) {
  if (getPromotedId() == id) {
    writeLocked(m_promotedLock, m_promotedId, kNobody);
    notify([&](ScreenSharingNotifications& d) { d.onProposedPresenterDropped(id); });
  }
  if (hasScreenSharing() && !isPresenter() && id == m_sharingSessionId) {
    if (getPresenterId() != kNobody) performStopSharingSequence(true);
    client->stopScreenSharingMedia();
  }
  if (m_pendingPresenterId == id) m_pendingPresenterId = kNobody;
  if (hasScreenSharing() && id == getDirectorId()) endDirector(getPresenterId());
}

void ScreenSharingController::onAttendeeMediaChanged(types::SessionId id, uint32_t flags, uint32_t previousFlags) {
  bool sharingEnded = (previousFlags & 2) && !(flags & 2);
  if (!sharingEnded || !hasScreenSharing() || id != m_sharingSessionId || isPresenter()) return;
  if (getPresenterId() != kNobody) performStopSharingSequence(true);
  client->stopScreenSharingMedia();
}

void ScreenSharingController::onAttendeeSubConferenceEnter(types::SessionId id, int32_t room) {
  LOG_EVT("ScreenSharingController::onAttendeeSubConferenceEnter sessionId = %u room = %d", id.value, room);
  if (id != ownId()) return;
  stopScreenSharing(true);
  types::SessionId presenter = getScreenSharingPresenter(room, {id});
  if (presenter != kNobody) {
    if (isScreenSharingEnabled()) performStartSharingSequence(presenter);
    m_pendingPresenterId = presenter;
  }
  writeLocked(m_promotedLock, m_promotedId, kNobody);
  writeLocked(m_promoterLock, m_promoterId, kNobody);
}

void ScreenSharingController::onAttendeeSubConferenceLeave(types::SessionId id) {
  LOG_EVT("ScreenSharingController::onAttendeeSubConferenceLeave sessionId = %u", id.value);
  if (id != ownId()) return;
  onAttendeeSubConferenceEnter(id, -1);
}

types::SessionId ScreenSharingController::getScreenSharingPresenter(
    int32_t room, const std::vector<types::SessionId>& excluded) const {
  types::SessionId found = kNobody;
  if (auto manager = client->getAttendeesManager()) {
    for (const MeetingAttendee& a : manager->getAttendees(room)) {
      if (!a.isScreenSharingPresenter()) continue;
      if (std::find(excluded.begin(), excluded.end(), a.getSessionId()) != excluded.end()) continue;
      found = a.getSessionId();
      break;
    }
  }
  LOG_INF("ScreenSharingController::getScreenSharingPresenter = %u room = %d", found.value, room);
  return found;
}

// --- promotion and remote control ---

int32_t ScreenSharingController::getPromotionState() const {
  if (getPromotedId() != kNobody) return 2;
  return readLocked(m_promoterLock, m_promoterId) != kNobody ? 1 : 0;
}

types::SessionId ScreenSharingController::getPromotedId() const { return readLocked(m_promotedLock, m_promotedId); }

types::SessionId ScreenSharingController::getDirectorId() const { return readLocked(m_directorLock, m_directorId); }

bool ScreenSharingController::isDirector() const {
  types::SessionId own = ownId();
  return own != kNobody && getDirectorId() == own;
}

void ScreenSharingController::clearDirector() { writeLocked(m_directorLock, m_directorId, kNobody); }

// --- the engine's agent ---

void ScreenSharingController::onGNStreamStarted(uint32_t presenterId) {
  LOG_INF("ScreenSharingController::onGNStreamStarted ProposedDirectorId = %u presenterSessionId = %u",
          m_proposedDirectorId.value, presenterId);
  std::weak_ptr<ScreenSharingController> weak = weak_from_this();
  boost::asio::post(client->ioService(), [weak, presenterId] {
    if (auto self = weak.lock()) self->streamStarted(types::SessionId{presenterId});
  });
}

void ScreenSharingController::streamStarted(types::SessionId presenter) {
  writeLocked(m_directorLock, m_cursorResync, true);
  enableDesktopSharing(isDesktopSharingEnabled());
  if (m_proposedDirectorId != kNobody) {
    clearDirector();
    directorPromote(m_proposedDirectorId);
    m_proposedDirectorId = kNobody;
  }
  if (readLocked(m_pausedLock, m_paused)) {
    setPaused(false);
    publishPauseState();
    if (gn::ScreenSharingEngine* e = engine()) e->resumeCapture();
    notify([](ScreenSharingNotifications& d) { d.onScreenSharingResumed(); });
  }
  publishWhiteboardAllowed();
  publishWhiteboardMode();
  notify([&](ScreenSharingNotifications& d) { d.onPresenterStreamStarted(presenter); });
}

void ScreenSharingController::onPainterIdChanged(uint32_t painterId) {
  notify([&](ScreenSharingNotifications& d) { d.onStreamNotice(painterId); });
}

void ScreenSharingController::onGNStreamStopped(uint32_t presenterId) {
  LOG_INF("ScreenSharingController::onGNStreamStopped presenterSessionId = %u", presenterId);
  notify([&](ScreenSharingNotifications& d) { d.onPresenterStreamStopped(types::SessionId{presenterId}); });
}

void ScreenSharingController::onStreamData(const void* data, uint32_t size, uint32_t sender) {
  try {
    Buffer buffer;
    buffer.assign(data, size, true);
    handlePacket(*deserialize(buffer), types::SessionId{sender});
  } catch (const Exception& e) {
    LOG_FLT("Failed to deserialize GNPacket: %s", e.what());
  }
}

void ScreenSharingController::onStreamProperty(uint32_t, const void* data, uint32_t size) {
  onStreamData(data, size, 0);
}

void ScreenSharingController::handlePacket(const GNPacket& packet, types::SessionId sender) {
  switch (packet.type()) {
    case 1001: {
      LOG_EVT("Got onInfoBlock notification. type %d, %zu bytes", packet.type(),
              packet.getBytes(GNInfoBlockPkt::kData).size());
      bool presenter = isPresenter();
      LOG_EVT("onInfoBlock: isSharingProcessingAllowed - %d", hasScreenSharing() && !presenter ? 1 : 0);
      if (!presenter) LOG_EVT("ENTERED onInfoBlock!");
      break;
    }
    case 1005: {
      int64_t status = packet.getInt(GNSessionStatusPkt::kStatus);
      LOG_EVT("ScreenSharingController::onSessionStatus: %lld", static_cast<long long>(status));
      gn::ScreenSharingEngine* e = engine();
      setPaused(status == 0);
      if (status != 0) {
        if (e) e->resumeCapture();
        notify([](ScreenSharingNotifications& d) { d.onScreenSharingResumed(); });
      } else {
        if (e) e->suspendCapture();
        notify([](ScreenSharingNotifications& d) { d.onScreenSharingPaused(); });
      }
      break;
    }
    case 1006: {
      auto flags = static_cast<uint8_t>(packet.getInt(GNScreenBlocksPkt::kScreenStateFlags));
      LOG_EVT("ScreenSharingController::setScreenStateFlags %u", flags);
      writeLocked(m_screenStateLock, m_screenStateFlags, flags);
      break;
    }
    case 1200: {
      bool allowed = packet.getBool(GNRemoteWhiteBoardAllowedPkt::kAllowed);
      writeLocked(m_whiteboardLock, m_remoteWhiteboardAllowed, allowed);
      notify([&](ScreenSharingNotifications& d) { d.onRemoteWhiteboardAllowed(allowed); });
      break;
    }
    case 1201: {
      bool whiteboard = packet.getInt(GNWhiteBoardModePkt::kMode) == 1;
      writeLocked(m_whiteboardLock, m_remoteWhiteboardMode, whiteboard);
      notify([](ScreenSharingNotifications& d) { d.onRemoteWhiteboardModeChanged(); });
      break;
    }
    case 1202: {
      int64_t action = packet.getInt(GNWhiteBoardActionPkt::kAction);
      // Only the four known actions reach the application.
      if (action < 0 || action > 3) throw Exception("unknown whiteboard action " + std::to_string(action));
      notify([&](ScreenSharingNotifications& d) {
        d.onWhiteboardAction(static_cast<types::WhiteboardAction>(static_cast<int32_t>(action)));
      });
      break;
    }
    default:  // 1007, 1020, 1023, 1024, 1025 and remote control
      handleDirectorPacket(packet, sender);
      break;
  }
}

void ScreenSharingController::onCursor(const gn::ScreenSharingEngine::CursorList& cursors) {
  std::vector<int> positions;
  positions.reserve(cursors.size() * 2);
  for (const auto& c : cursors) {
    positions.push_back(readInt32(c.bytes));
    positions.push_back(readInt32(c.bytes + 4));
  }
  notify([&](ScreenSharingNotifications& d) { d.onPresenterCursorPosition(positions); });
}

void ScreenSharingController::onScreenImage(const gn::ScreenSharingEngine::ScreenImage& image) {
  int flags = readLocked(m_screenStateLock, m_screenStateFlags);
  types::Rect shown{0, 0, image.width, image.height};
  // The decoder's content rectangle, inside the picture, is what is shown:
  // the rest of a monitor-sized frame around one shared window is empty.
  const int64_t right = int64_t{image.contentX} + image.contentWidth;
  const int64_t bottom = int64_t{image.contentY} + image.contentHeight;
  if (image.contentWidth > 0 && image.contentHeight > 0 && image.contentX >= 0 && image.contentY >= 0 &&
      right <= image.width && bottom <= image.height)
    shown = {image.contentX, image.contentY, image.contentWidth, image.contentHeight};
  notify([&](ScreenSharingNotifications& d) {
    d.onSnapshotUpdated(reinterpret_cast<const uint8_t*>(image.pixels), image.width, image.height, shown,
                        image.stride, flags);
  });
}

void ScreenSharingController::onPainterChanged(const RefObj::Ptr& painter) {
  writeLocked(m_whiteboardLock, m_painter, painter);
  notify([&](ScreenSharingNotifications& d) { d.onWhiteboardPainterReady(painter); });
}

void ScreenSharingController::onPainterUpdated() {
  RefObj::Ptr held = getPainter();
  if (!held) return;
  auto* painter = held.as<WhiteBoard::Painter>();
  // Each reader takes the painter's shared lock.
  auto id = static_cast<int>(painter->painterId());
  int revision = painter->revision();
  auto colour = static_cast<int>(painter->colour());
  notify([&](ScreenSharingNotifications& d) { d.onPainterUpdated(id, revision, colour); });
}

void ScreenSharingController::onDrawInfo(const gn::ScreenSharingEngine::DrawInfo& info) {
  const gn::ScreenSharingDrawInfo record{info.x, info.y, info.owner, info.distance};
  notify([&](ScreenSharingNotifications& d) { d.onWhiteboardDrawInfo(record); });
}

}  // namespace tb
