#include "meetingclient/src/ChatController.h"

#include "common/Logger.h"

namespace tb {

ChatController::ChatController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

ChatController::~ChatController() { LOG_EVT("ChatController::~ChatController - %p", static_cast<void*>(this)); }

}  // namespace tb
