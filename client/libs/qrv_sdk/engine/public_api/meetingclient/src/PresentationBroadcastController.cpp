#include "meetingclient/src/PresentationBroadcastController.h"

#include "common/Logger.h"

namespace tb {

PresentationBroadcastController::PresentationBroadcastController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

PresentationBroadcastController::~PresentationBroadcastController() { LOG_EVT("PresentationBroadcastController::~PresentationBroadcastController - %p", static_cast<void*>(this)); }

}  // namespace tb
