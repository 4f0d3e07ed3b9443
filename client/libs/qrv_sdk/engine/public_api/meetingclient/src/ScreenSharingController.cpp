#include "meetingclient/src/ScreenSharingController.h"

#include "common/Logger.h"
#include "meetingclient/src/MeetingClient.h"

namespace tb {

ScreenSharingController::ScreenSharingController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

ScreenSharingController::~ScreenSharingController() {
  LOG_EVT("ScreenSharingController::~ScreenSharingController - %p", static_cast<void*>(this));
}

void ScreenSharingController::handleScreenSharingMediaStarted() {
  LOG_EVT("ScreenSharingController::handleScreenSharingMediaStarted");
}

void ScreenSharingController::onScreenSharingMediaTerminated() {
  LOG_EVT("ScreenSharingController::onScreenSharingMediaTerminated");
}

void ScreenSharingController::cancelMediaTimer() { LOG_EVT("ScreenSharingController::cancelMediaTimer"); }

void ScreenSharingController::stopScreenSharing(bool notify) {
  LOG_EVT("ScreenSharingController::stopScreenSharing(%d)", notify ? 1 : 0);
}

void ScreenSharingController::performStartSharingSequence(types::SessionId presenter) {
  LOG_EVT("ScreenSharingController::performStartSharingSequence(%u)", presenter.value);
}

void ScreenSharingController::onMediaHoldChanged(uint32_t value, uint32_t flag) {
  m_holdValue = value;
  m_holdFlag = flag;
  if (auto* d = client->getScreenSharingNotificationsDelegate()) d->onMediaBroadcastState(value != 0, flag != 0);
}

void ScreenSharingController::onAttendeeDropped(types::SessionId id) {
  LOG_DBG("ScreenSharingController::onAttendeeDropped(%u)", id.value);
}

void ScreenSharingController::onAttendeeMediaChanged(types::SessionId id, uint32_t flags, uint32_t previousFlags) {
  LOG_DBG("ScreenSharingController::onAttendeeMediaChanged(%u, %u, %u)", id.value, flags, previousFlags);
}

void ScreenSharingController::promoteAsPresenter(types::SessionId id, bool takeControl) {
  LOG_DBG("ScreenSharingController::promoteAsPresenter(%u, %d)", id.value, takeControl ? 1 : 0);
}

void ScreenSharingController::promoteAsDirector(types::SessionId id) {
  LOG_DBG("ScreenSharingController::promoteAsDirector(%u)", id.value);
}

}  // namespace tb
