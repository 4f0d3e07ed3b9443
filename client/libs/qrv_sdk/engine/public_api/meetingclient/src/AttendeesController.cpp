#include "meetingclient/src/AttendeesController.h"

#include "common/Logger.h"

namespace tb {

AttendeesController::AttendeesController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

AttendeesController::~AttendeesController() { LOG_EVT("AttendeesController::~AttendeesController - %p", static_cast<void*>(this)); }

}  // namespace tb
