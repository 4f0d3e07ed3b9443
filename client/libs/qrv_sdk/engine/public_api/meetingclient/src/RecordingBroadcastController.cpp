#include "meetingclient/src/RecordingBroadcastController.h"

#include "common/Logger.h"

namespace tb {

RecordingBroadcastController::RecordingBroadcastController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

RecordingBroadcastController::~RecordingBroadcastController() { LOG_EVT("RecordingBroadcastController::~RecordingBroadcastController - %p", static_cast<void*>(this)); }

}  // namespace tb
