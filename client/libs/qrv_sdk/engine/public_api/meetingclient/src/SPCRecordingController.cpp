#include "meetingclient/src/SPCRecordingController.h"

#include "common/Logger.h"

namespace tb {

SPCRecordingController::SPCRecordingController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

SPCRecordingController::~SPCRecordingController() { LOG_EVT("SPCRecordingController::~SPCRecordingController - %p", static_cast<void*>(this)); }

}  // namespace tb
