/*
 * Adds no state to the base class: a notice leaves no trace, and only destruction is logged.
 */
#include "meetingclient/src/RawRTMessagesController.h"

#include "common/Logger.h"

namespace tb {

RawRTMessagesController::RawRTMessagesController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

RawRTMessagesController::~RawRTMessagesController() {
  LOG_EVT("RawRTMessagesController::~RawRTMessagesController - %p", static_cast<void*>(this));
}

// The cast avoids an unused-parameter warning.
void RawRTMessagesController::onNotice(const gn::RTMessage& message) { (void)message; }

}  // namespace tb
