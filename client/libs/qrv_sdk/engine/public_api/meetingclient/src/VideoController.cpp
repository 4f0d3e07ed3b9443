/*
 * Turns conference events and the user's wish into starts and stops of the video media, and passes
 * received frames to renderers. Attendee changes go through react, which tells the delegate first
 * and then, with automatic receive on, weighs the own attendee's video state against the
 * presenters found in the room. Engine reports update the stream tables under the exclusive stream
 * lock, and the frames go out afterwards under the shared one. The wish in m_bVideoEnabled gates
 * the automatic starts, while the media state itself is read from the own attendee each time.
 */
#include "meetingclient/src/VideoController.h"

#include <mutex>
#include <string>

#include "common/Logger.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/RTNotificationsController.h"

namespace tb {

namespace {
using SharedLock = std::shared_lock<std::shared_mutex>;
using UniqueLock = std::unique_lock<std::shared_mutex>;

// The bit of the attendee media flags that is tested for presenting video: 20 has it set, 4 does
// not.
constexpr uint32_t kPresentsVideo = 16;
}  // namespace

VideoController::VideoController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

VideoController::~VideoController() {
  LOG_EVT("VideoController::~VideoController - %p", static_cast<void*>(this));
}

// Asked anew for each report and possibly null, so callers test it before use.
IVideoNotificationsDelegate* VideoController::delegate() const { return client->getVideoDelegate(); }

// Reads the own attendee's present state and not a flag kept here; while there is no own attendee
// it counts as having no video.
bool VideoController::selfVideoActive() const {
  auto own = client->getOwnAttendee();
  return own && own->hasVideo();
}

bool VideoController::selfPresentsVideo() const {
  auto own = client->getOwnAttendee();
  return own && own->isVideoPresenter();
}

// Passes on the presenter role already requested from the client, in contrast to
// enableAutoVideoReceive, which starts with presenter false.
void VideoController::startVideoMedia() const { client->startVideo(client->isVideoPresenterRequested(), false); }

void VideoController::stopVideoMedia() const { client->stopVideoCall(false); }

// Walks the attendees until one fits: the callback returns true to go on, and false once found is
// set. Without an attendees manager the answer is false, which reads as nobody presenting.
bool VideoController::hasVideoPresenters(const std::vector<types::SessionId>& excluded, int32_t room) const {
  auto manager = client->getAttendeesManager();
  if (!manager) return false;
  types::AttendeeQuery query;
  query.room = room;
  query.includeModeratorConsoles = query.includeBroadcasters = query.includeKindOne = true;
  bool found = false;
  manager->queryAbstractAttendees(query, [&](const std::shared_ptr<MeetingAttendeeBase>& attendee) {
    if (!attendee->isVideoPresenter() || !attendee->isInSubconferenceRoom(room)) return true;
    if (excluded.empty()) {
      found = true;
      return false;
    }
    // An excluded presenter does not end the walk, as a later one may still count.
    for (const auto& id : excluded)
      if (attendee->getSessionId() == id) return true;
    found = true;
    return false;
  });
  return found;
}

// --- the application's face ---

void VideoController::enableVideo() {
  // With automatic receive on, media starts only if someone in any room presents; otherwise the
  // call alone starts it. This comes before the wish is tested, so a repeated call can still start
  // inactive media, while the delegate hears only of a change.
  if (m_bAutoVideoReceive.load()) {
    if (hasVideoPresenters({}, -2) && !selfVideoActive()) startVideoMedia();
  } else if (!selfVideoActive()) {
    startVideoMedia();
  }
  {
    SharedLock guard(m_stateLock);
    if (m_bVideoEnabled) return;
  }
  {
    // The shared lock has to be gone by now: a shared_mutex can't be upgraded, and asking for it
    // exclusively while holding it shared can block forever.
    UniqueLock guard(m_stateLock);
    m_bVideoEnabled = true;
  }
  // No lock is held here, so the delegate may ask isVideoEnabled, which takes m_stateLock.
  if (auto* d = delegate()) d->onVideoEnabled();
}

// With the wish already off this returns at once and leaves any media as it is. Otherwise the wish
// is cleared before the media stops, so automatic receive does not start it again.
void VideoController::disableVideo(bool notify) {
  {
    SharedLock guard(m_stateLock);
    if (!m_bVideoEnabled) return;
  }
  {
    UniqueLock guard(m_stateLock);
    m_bVideoEnabled = false;
  }
  if (auto* d = delegate()) d->onVideoDisabled();
  if (selfVideoActive()) client->stopVideoCall(notify);
}

bool VideoController::isVideoEnabled() const {
  SharedLock guard(m_stateLock);
  return m_bVideoEnabled;
}

// Switching it off leaves running media alone. Switching it on, with the wish for video set,
// settles the state at once: presenters without own video start the media, own video without
// presenters stops it, and the other two cases need nothing.
void VideoController::enableAutoVideoReceive(bool enabled) {
  m_bAutoVideoReceive.store(enabled);
  LOG_INF("[video_receive] enableAutoVideoReceive=%d", enabled ? 1 : 0);
  if (!enabled || !isVideoEnabled()) return;
  bool presenters = hasVideoPresenters({}, -2);
  bool active = selfVideoActive();
  if (presenters && !active)
    client->startVideo(false, true);
  else if (!presenters && active)
    stopVideoMedia();
}

void VideoController::enableBlackFrames(bool enabled) {
  UniqueLock guard(m_stateLock);
  m_bBlackFramesEnabled.store(enabled);
}

bool VideoController::isBlackFramesEnabled() const {
  SharedLock guard(m_stateLock);
  return m_bBlackFramesEnabled.load();
}

bool VideoController::startVideoCall(bool presenter, bool force) {
  if (!presenter && m_bAutoVideoReceive.load() && !selfPresentsVideo()) return false;
  client->startVideo(presenter, force);
  return true;
}

void VideoController::rejectVideo() {
  auto rt = client->getRTNotificationsController();
  if (!rt) return;
  // The callback holds the controller, which therefore lives at least as long as the callback is
  // kept.
  auto self = shared_from_this();
  rt->sendCommand("VIDEO-REJECT", "", [self](uint32_t, types::RTResponseCodes, const std::string&) {});
}

void VideoController::promoteVideoGroup(int32_t role, bool enable) {
  auto rt = client->getRTNotificationsController();
  if (!rt) return;
  // Role 1 with enable true gives "True Moderator", role 2 with enable false gives "False
  // Speaker".
  std::string parameters = std::string(enable ? "True" : "False") + " " + (role == 1 ? "Moderator" : "Speaker");
  auto self = shared_from_this();
  rt->sendCommand("VIDEO-PROPOSAL-GROUP", parameters, [self](uint32_t, types::RTResponseCodes, const std::string&) {});
}

// The set is ordered, so with streams 2 and 5 showing the attendee the answer is 2. An empty set
// can remain after a mask change and counts as none.
int32_t VideoController::getVideoSource(types::SessionId id) const {
  SharedLock guard(m_streamsLock);
  auto it = m_sessionStreams.find(id);
  if (it == m_sessionStreams.end() || it->second.empty()) return -1;
  return static_cast<int32_t>(*it->second.begin());
}

// Entries of m_streamSources are overwritten but not erased, so a stream that went inactive or
// lost its renderer still answers with its last attendee.
types::SessionId VideoController::videoPresenter(uint32_t streamIndex) const {
  SharedLock guard(m_sourcesLock);
  auto it = m_streamSources.find(streamIndex);
  return it == m_streamSources.end() ? types::SessionId{0} : it->second;
}

// An existing slot keeps its source and black state and only changes its renderer. A new slot has
// no source yet; the frames that follow fill it in.
void VideoController::addVideoRenderer(const std::shared_ptr<VideoRenderer>& renderer) {
  if (!renderer) return;
  UniqueLock guard(m_streamsLock);
  auto& slot = m_streams[renderer->streamIndex()];
  slot.renderer = renderer;
}

// Needs the exclusive lock, so no onFrame is running when the entry is erased, and none follows
// for this renderer unless it is added again.
void VideoController::removeVideoRenderer(uint32_t streamIndex) {
  // The renderer goes after the lock: its destructor is the application's.
  std::shared_ptr<VideoRenderer> released;
  UniqueLock guard(m_streamsLock);
  auto it = m_streams.find(streamIndex);
  if (it != m_streams.end()) {
    released = std::move(it->second.renderer);
    m_streams.erase(it);
  }
  if (!m_streams.empty()) return;
  // With the mask at 0, the next non-zero mask counts as a change and is reported.
  m_activeStreamMask = 0;
  if (auto* d = delegate()) d->onActiveStreamsChanged(0);
}

// --- the conference's face ---

void VideoController::handleAttendeeMediaChanged(types::SessionId id, uint32_t flags, uint32_t previousFlags) {
  LOG_DBG("[video_receive] handleAttendeeMediaChanged sessionId=%ld flags=%d flags_before=%d",
          static_cast<long>(id.value), static_cast<int>(flags), static_cast<int>(previousFlags));
  // Only a change of the bit counts: 0 to 16 is a start, 20 to 4 a stop, and 16 to 20 neither.
  bool started = !(previousFlags & kPresentsVideo) && (flags & kPresentsVideo);
  bool stopped = (previousFlags & kPresentsVideo) && !(flags & kPresentsVideo);
  auto manager = client->getAttendeesManager();
  if (!manager) return;
  // The own attendee needs no comparison of rooms, since its room is the one the others are
  // measured against.
  if (id == client->getSessionId()) {
    LOG_DBG("[video_receive] handleAttendeeMediaChanged handle for self_attendee");
    if (auto attendee = manager->getAttendee(id)) react(id, attendee->getSubconferenceRoom(), started, stopped);
    return;
  }
  LOG_DBG("[video_receive] handleAttendeeMediaChanged handle for attendee=%ld", static_cast<long>(id.value));
  auto attendee = manager->getAttendee(id);
  auto own = client->getOwnAttendee();
  if (!attendee || !own) return;
  int32_t room = attendee->getSubconferenceRoom();
  // A change in another room goes no further: neither the delegate nor the media is touched.
  if (own->isInSubconferenceRoom(room)) react(id, room, started, stopped);
}

// May run with neither started nor stopped set. The delegate then hears nothing, but automatic
// receive is still checked, so media left running without presenters is stopped.
void VideoController::react(types::SessionId id, int32_t room, bool started, bool stopped) {
  if (auto* d = delegate()) {
    if (started)
      d->onAttendeeVideoStarted(id);
    else if (stopped)
      d->onAttendeeVideoStopped(id);
  }
  bool automatic = m_bAutoVideoReceive.load();
  LOG_DBG("[video_receive] handleAttendeeMediaChanged isVideoReceiveAutomated=%d", automatic ? 1 : 0);
  if (!automatic) return;
  bool hasVideo = selfVideoActive();
  bool presenters = hasVideoPresenters({}, room);
  LOG_DBG("[video_receive] handleAttendeeMediaChanged hasVideo=%d hasVideoPresenters=%d", hasVideo ? 1 : 0,
          presenters ? 1 : 0);
  // Without own video there is nothing to stop, and a start needs both a new presenter and the
  // user's wish.
  if (!hasVideo) {
    if (isVideoEnabled() && started) startVideoMedia();
    return;
  }
  // An own attendee that presents keeps its media even when nobody else does.
  if (selfPresentsVideo()) return;
  if (!hasVideoPresenters({}, room)) {
    stopVideoMedia();
    LOG_DBG("[video_receive] handleAttendeeMediaChanged stoppedVideo");
  }
}

// Covers an attendee who arrives already presenting. Rooms are not compared here, unlike in
// handleAttendeeMediaChanged.
void VideoController::onAttendeeJoined(types::SessionId id) {
  auto manager = client->getAttendeesManager();
  auto attendee = manager ? manager->getAttendee(id) : nullptr;
  if (!attendee || !attendee->isVideoPresenter()) return;
  if (auto* d = delegate()) d->onAttendeeVideoStarted(id);
  if (m_bAutoVideoReceive.load() && !selfVideoActive() && isVideoEnabled()) startVideoMedia();
}

// The attendee must still be known to the manager when this is called, or nothing is reported. The
// media is left as it is.
void VideoController::onAttendeeLeft(types::SessionId id) {
  auto manager = client->getAttendeesManager();
  auto attendee = manager ? manager->getAttendee(id) : nullptr;
  if (!attendee || !attendee->isVideoPresenter()) return;
  if (auto* d = delegate()) d->onAttendeeVideoStopped(id);
}

void VideoController::updateVideoReceive() {
  if (!m_bAutoVideoReceive.load()) return;
  auto own = client->getOwnAttendee();
  if (!own) return;
  // Judges by the own attendee's current room, whereas enableVideo asks for presenters in any
  // room.
  int32_t room = own->getSubconferenceRoom();
  bool presenters = hasVideoPresenters({}, room);
  bool enabled = isVideoEnabled();
  bool selfPresents = own->isVideoPresenter();
  bool active = own->hasVideo();
  if (!active && enabled && presenters)
    startVideoMedia();
  else if (!selfPresents)
    stopVideoMedia();
}

// The flag is stored on whichever attendee is named, but the delegate hears only of the own one.
void VideoController::onVideoProposal(types::SessionId id, bool proposed) {
  auto manager = client->getAttendeesManager();
  auto attendee = manager ? manager->getAttendee(id) : nullptr;
  if (!attendee) return;
  attendee->setVideoProposed(proposed);
  if (id == client->getSessionId())
    if (auto* d = delegate()) d->onVideoProposalChanged(id, proposed);
}

void VideoController::onVideoReject() {
  if (auto* d = delegate()) d->onVideoRejected();
}

// --- the engine's face ---

void VideoController::onRenderStreamsChanged(const gn::ViE::Streams& streams, int32_t activeMask) {
  const uint32_t mask = static_cast<uint32_t>(activeMask);
  auto* d = delegate();
  {
    UniqueLock guard(m_streamsLock);
    if (mask != m_activeStreamMask) {
      // Visits the streams whose bit is clear: with mask 5, streams 0 and 2 stay and stream 1
      // leaves its attendee's set. A slot with a renderer survives, so frames reach it again
      // without a new addVideoRenderer.
      for (uint32_t i = 0; i < kMaxStreams; ++i) {
        if (mask & (1u << i)) continue;
        auto it = m_streams.find(i);
        if (it == m_streams.end()) continue;
        m_sessionStreams[it->second.source].erase(i);
        if (!it->second.renderer) m_streams.erase(it);
      }
      if (d) d->onActiveStreamsChanged(mask);
      m_activeStreamMask = mask;
    }
    bool anyChanged = false;
    for (const auto& [key, frame] : streams) {
      // Null frames and negative keys are passed over here and again at delivery.
      if (!frame || key < 0) continue;
      const uint32_t index = static_cast<uint32_t>(key);
      const types::SessionId src{frame->owner};
      const bool black = frame->bss;
      bool changed = false;
      auto it = m_streams.find(index);
      if (it == m_streams.end()) {
        m_streams.emplace(index, StreamSlot{nullptr, src, black});
        m_sessionStreams[src].insert(index);
        changed = true;
      } else {
        StreamSlot& slot = it->second;
        if (slot.source != src) {
          // The stream leaves the old attendee's set, and an emptied set goes with it, so
          // getVideoSource gives -1 for that attendee unless another stream shows it.
          auto old = m_sessionStreams.find(slot.source);
          if (old != m_sessionStreams.end()) {
            old->second.erase(index);
            if (old->second.empty()) m_sessionStreams.erase(old);
          }
          slot.source = src;
          m_sessionStreams[src].insert(index);
          changed = true;
        }
        // A stream whose mask bit went and came back keeps its source but
        // left its attendee's set: put it back.
        m_sessionStreams[src].insert(index);
        if (slot.black != black) {
          slot.black = black;
          changed = true;
        }
      }
      if (changed) {
        {
          // Taken inside m_streamsLock, in the agreed order, and released before the delegate is
          // called, which may therefore use videoPresenter but not getVideoSource.
          UniqueLock sources(m_sourcesLock);
          m_streamSources[index] = src;
        }
        anyChanged = true;
        if (d) d->onStreamSourceChanged(index, src, black);
      }
    }
    if (anyChanged && d) {
      // A copy, so that the delegate is called with m_sourcesLock free. It also lists streams that
      // are no longer active.
      std::map<unsigned, types::SessionId> sources;
      {
        SharedLock guard2(m_sourcesLock);
        sources = m_streamSources;
      }
      d->onStreamSourcesChanged(sources);
    }
  }
  // The lock was free for a moment and a renderer may have been removed meanwhile, so each slot is
  // looked up again.
  SharedLock guard(m_streamsLock);
  const bool blackFrames = m_bBlackFramesEnabled.load();
  for (const auto& [key, frame] : streams) {
    if (!frame || key < 0) continue;
    auto it = m_streams.find(static_cast<uint32_t>(key));
    if (it == m_streams.end() || !it->second.renderer) continue;
    // With black frames off, a frame with bss set is kept from the renderer, though the tables
    // above were still updated from it.
    if (blackFrames || !frame->bss) it->second.renderer->onFrame(frame);
  }
}

void VideoController::onFlowChanged(int32_t enabled) {
  if (auto* d = delegate()) d->onMediaFlowsChanged(enabled != 0);
}

// Compares with the slots of the last report: {5, 7} followed by {5, 9} reports only slot 1 with
// 9. Going from {5, 7} to {5} drops slot 1 without a call for it.
void VideoController::onLayoutChanged(int32_t layout, const std::vector<uint32_t>& presenters, int32_t count) {
  auto* d = delegate();
  if (d) d->onViewLayoutSlotsChanged(static_cast<gn::ViE::ViewLayout>(layout), presenters, static_cast<unsigned>(count));
  if (m_slotPresenters.size() != presenters.size()) m_slotPresenters.resize(presenters.size());
  for (size_t i = 0; i < presenters.size(); ++i) {
    types::SessionId now{presenters[i]};
    if (m_slotPresenters[i] == now) continue;
    // An emptied first slot is not reported.
    if (i == 0 && now.value == 0) continue;
    if (d) d->onSlotPresenterChanged(static_cast<unsigned>(i), now);
  }
  // The emptied first slot is stored though not reported, so after {5}, {0}, {5} the last one
  // counts as a change and is reported.
  for (size_t i = 0; i < presenters.size(); ++i) m_slotPresenters[i] = types::SessionId{presenters[i]};
}

void VideoController::onPresentersStackChanged(int32_t layout, int32_t size) {
  if (auto* d = delegate()) d->onViewLayoutChanged(static_cast<gn::ViE::ViewLayout>(layout), static_cast<unsigned>(size));
}

void VideoController::onRewindStopped() {
  if (auto* d = delegate()) d->onRewindingStopped();
}

void VideoController::onOveruseChanged(int32_t level) {
  if (auto* d = delegate()) d->onCaptureOveruse(level);
}

// The delegate is called for either outcome, with true when success is 0 and false otherwise.
void VideoController::onCaptureStatus(const gn::ViE::Device& device, const gn::ViE::DevCapability& format,
                                      int32_t success) {
  (void)device, (void)format;
  if (auto* d = delegate()) d->onVideoCaptureFailed(success == 0);
}

}  // namespace tb
