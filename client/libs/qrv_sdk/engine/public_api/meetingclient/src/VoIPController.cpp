#include "meetingclient/src/VoIPController.h"

#include "common/Logger.h"

namespace tb {

VoIPController::VoIPController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

VoIPController::~VoIPController() {
  LOG_EVT("VoIPController::~VoIPController - %p", static_cast<void*>(this));
}

}  // namespace tb
