// The meeting client's video controller, in the least form the meeting core
// calls: the video engine's agent, the presenter per source type and the
// group video proposal. The rest of video comes later.
#pragma once

#include <cstdint>

#include "meetingclient/Types.h"
#include "meetingclient/src/MeetingControllerBase.h"
#include "voip/videoengine/VideoEngine.h"

namespace tb {

class VideoController : public MeetingControllerBase,
                        public gn::VideoEngine::Agent,
                        public std::enable_shared_from_this<VideoController> {
 public:
  explicit VideoController(std::shared_ptr<MeetingClient> meetingClient);
  ~VideoController() override;

  // The empty session id (0) until presenters are tracked.
  types::SessionId getPresenterFor(uint32_t sourceType) const {
    (void)sourceType;
    return types::SessionId{0};
  }
  // Sends "VIDEO-PROPOSAL-GROUP" with "True" or "False" and "Moderator" (role
  // 1) or "Speaker" (any other role); the answer is not looked at.
  void promoteVideoGroup(int32_t role, bool enable);
  void proposeGroupVideo(int32_t role, bool enable) { promoteVideoGroup(role, enable); }
  // The attendee events of the real-time notifications; only logged for
  // now.
  void onAttendeeJoined(types::SessionId id);
  void onAttendeeLeft(types::SessionId id);
  void onVideoProposal(types::SessionId id, bool proposed);
  void handleAttendeeMediaChanged(types::SessionId id, uint32_t flags, uint32_t previousFlags);
};

}  // namespace tb
