#include "meetingclient/src/RawRTMessagesController.h"

#include "common/Logger.h"
#include "meetingclient/src/MeetingClient.h"
#include "voip/src/VoIPSession.h"

namespace tb {

RawRTMessagesController::RawRTMessagesController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {
  LOG_EVT("RawRTMessagesController::RawRTMessagesController - %p", static_cast<void*>(this));
}

RawRTMessagesController::~RawRTMessagesController() {
  LOG_EVT("RawRTMessagesController::~RawRTMessagesController - %p", static_cast<void*>(this));
}

void RawRTMessagesController::onMessage(const std::string& text) {
  if (auto* raw = client->getRawRTMessageNotificationsDelegate()) raw->onRawRTMessage(text);
}

void RawRTMessagesController::onNotice(const gn::RTMessage& message) { onMessage(message.text); }

void RawRTMessagesController::sendMessage(const std::string& text) {
  if (text.empty()) return;
  client->sendRTMessage(text);
}

}  // namespace tb
