#include "meetingclient/src/VideoController.h"

#include "common/Logger.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/RTNotificationsController.h"

namespace tb {

VideoController::VideoController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

VideoController::~VideoController() {
  LOG_EVT("VideoController::~VideoController - %p", static_cast<void*>(this));
}

void VideoController::promoteVideoGroup(int32_t role, bool enable) {
  auto rt = client->getRTNotificationsController();
  if (!rt) return;
  std::string parameters = std::string(enable ? "True" : "False") + " " + (role == 1 ? "Moderator" : "Speaker");
  auto self = shared_from_this();
  rt->sendCommand("VIDEO-PROPOSAL-GROUP", parameters, [self](uint32_t, types::RTResponseCodes, const std::string&) {});
}

void VideoController::onAttendeeJoined(types::SessionId id) {
  LOG_DBG("VideoController::onAttendeeJoined(%u)", id.value);
}

void VideoController::onAttendeeLeft(types::SessionId id) { LOG_DBG("VideoController::onAttendeeLeft(%u)", id.value); }

void VideoController::onVideoProposal(types::SessionId id, bool proposed) {
  LOG_DBG("VideoController::onVideoProposal(%u, %d)", id.value, proposed ? 1 : 0);
}

void VideoController::handleAttendeeMediaChanged(types::SessionId id, uint32_t flags, uint32_t previousFlags) {
  LOG_DBG("VideoController::handleAttendeeMediaChanged(%u, %u, %u)", id.value, flags, previousFlags);
}

}  // namespace tb
