// The meeting client's controller of video during one meeting session.
//
// Towards the application: the user's wish for video, automatic video
// receive, black frames, the video media's start, the two video commands
// (reject, group proposal), renderers of receive streams and the lookups
// between receive streams and attendees. Towards the conference: reactions
// to attendees joining, leaving, changing media and rooms, and to video
// proposals. Towards the video engine: it is the facade's agent, keeps which
// attendee each receive stream shows and hands frames to the renderers.
//
// Automatic receive: while on, the video media starts as soon as some
// attendee of the own room presents video and stops when nobody does, unless
// the own attendee presents video itself.
//
// Ownership: held shared by the meeting client (and, without ownership, by
// the video facade); holds its renderers until they are removed.
//
// Threads: the session's worker calls the application and conference faces;
// the engine's reports come on a worker of the VoIP service. m_stateLock
// guards the video wish and the writes of the black-frames flag,
// m_sourcesLock the stream sources, m_streamsLock the stream table, its
// reverse and the active mask; m_streamsLock comes before m_sourcesLock, and
// m_stateLock is never held with another. Delegate calls about streams run
// under m_streamsLock (exclusive), renderers' onFrame under it shared: neither
// may call back into the renderer or source operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <vector>

#include "meetingclient/Notifications.h"
#include "meetingclient/Types.h"
#include "meetingclient/VideoRenderer.h"
#include "meetingclient/src/MeetingControllerBase.h"
#include "voip/videoengine/VideoEngine.h"

namespace tb {

class VideoController : public MeetingControllerBase,
                        public gn::VideoEngine::Agent,
                        public std::enable_shared_from_this<VideoController> {
 public:
  // Receive streams 0 to 24.
  static constexpr uint32_t kMaxStreams = 25;

  explicit VideoController(std::shared_ptr<MeetingClient> meetingClient);
  ~VideoController() override;

  // --- the application's face (session worker unless noted) ---
  void enableVideo();
  void disableVideo(bool notify);
  bool isVideoEnabled() const;
  void enableAutoVideoReceive(bool enabled);
  bool isAutoVideoReceiveEnabled() const { return m_bAutoVideoReceive.load(); }
  void enableBlackFrames(bool enabled);
  bool isBlackFramesEnabled() const;
  // False, starting nothing, when a receive-only start is left to automatic
  // receive (presenter false, automatic receive on, the own attendee not
  // presenting video).
  bool startVideoCall(bool presenter, bool force);
  // "VIDEO-REJECT"; the answer is not looked at.
  void rejectVideo();
  // "VIDEO-PROPOSAL-GROUP" with "True" or "False" and "Moderator" (role 1)
  // or "Speaker" (any other role); the answer is not looked at.
  void promoteVideoGroup(int32_t role, bool enable);
  void proposeGroupVideo(int32_t role, bool enable) { promoteVideoGroup(role, enable); }
  // Any thread: the lowest receive stream showing the attendee, -1 when none.
  int32_t getVideoSource(types::SessionId id) const;
  // Any thread: the attendee the stream showed last; the empty id when none.
  types::SessionId videoPresenter(uint32_t streamIndex) const;
  types::SessionId getPresenterFor(uint32_t streamIndex) const { return videoPresenter(streamIndex); }
  // A renderer attached to the stream index it carries, replacing one there.
  void addVideoRenderer(const std::shared_ptr<VideoRenderer>& renderer);
  // Forgets the stream's entry; the last one gone clears the active mask.
  void removeVideoRenderer(uint32_t streamIndex);

  // --- the conference's face (session worker) ---
  void handleAttendeeMediaChanged(types::SessionId id, uint32_t flags, uint32_t previousFlags);
  void onAttendeeJoined(types::SessionId id);
  void onAttendeeLeft(types::SessionId id);
  void updateVideoReceive();
  void onVideoProposal(types::SessionId id, bool proposed);
  void onVideoReject();

  // --- the engine's face (VoIP service worker) ---
  // The received frames by receive stream and the active-stream mask.
  void onRenderStreamsChanged(const gn::ViE::Streams& streams, int32_t activeMask) override;
  void onFlowChanged(int32_t enabled) override;
  void onLayoutChanged(int32_t layout, const std::vector<uint32_t>& presenters, int32_t count) override;
  void onPresentersStackChanged(int32_t layout, int32_t size) override;
  void onRewindStopped() override;
  void onOveruseChanged(int32_t level) override;
  void onCaptureStatus(const gn::ViE::Device& device, const gn::ViE::DevCapability& format,
                       int32_t success) override;
  // The same reports under the meeting core's names.
  void onVideoFrames(const gn::ViE::Streams& frames, uint32_t mask) {
    onRenderStreamsChanged(frames, static_cast<int32_t>(mask));
  }
  void onMediaFlowsChanged(int32_t value) { onFlowChanged(value); }
  void onPresentersChanged(int32_t layout, const std::vector<uint32_t>& presenters, uint32_t count) {
    onLayoutChanged(layout, presenters, static_cast<int32_t>(count));
  }
  void onRewindingStopped() { onRewindStopped(); }
  void onCaptureOveruse(int32_t level) { onOveruseChanged(level); }
  void onCaptureConfigured(const gn::ViE::Device& device, const gn::ViE::DevCapability& format, int32_t value) {
    onCaptureStatus(device, format, value);
  }

  // Whether an attendee of the room (-2: any room) presents video, leaving
  // out the listed ones.
  bool hasVideoPresenters(const std::vector<types::SessionId>& excluded, int32_t room) const;

 private:
  struct StreamSlot {
    std::shared_ptr<VideoRenderer> renderer;
    types::SessionId source;
    bool black = false;
  };

  bool selfVideoActive() const;
  bool selfPresentsVideo() const;
  void startVideoMedia() const;
  void stopVideoMedia() const;
  void react(types::SessionId id, int32_t room, bool started, bool stopped);
  IVideoNotificationsDelegate* delegate() const;

  bool m_bVideoEnabled = true;
  std::atomic<bool> m_bAutoVideoReceive{false};
  std::map<uint32_t, types::SessionId> m_streamSources;
  mutable std::shared_mutex m_stateLock;
  mutable std::shared_mutex m_sourcesLock;
  mutable std::shared_mutex m_streamsLock;
  std::map<uint32_t, StreamSlot> m_streams;
  std::map<types::SessionId, std::set<uint32_t>> m_sessionStreams;
  uint32_t m_activeStreamMask = 0;
  std::vector<types::SessionId> m_slotPresenters;  // the engine's worker only
  // Written under m_stateLock, read on the frame path without it.
  std::atomic<bool> m_bBlackFramesEnabled{true};
};

}  // namespace tb
