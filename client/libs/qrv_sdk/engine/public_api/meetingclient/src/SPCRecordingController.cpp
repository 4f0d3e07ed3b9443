#include "meetingclient/src/SPCRecordingController.h"

#include "common/Logger.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/RTNotificationsController.h"

namespace tb {

SPCRecordingController::SPCRecordingController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

SPCRecordingController::~SPCRecordingController() { LOG_EVT("SPCRecordingController::~SPCRecordingController - %p", static_cast<void*>(this)); }

void SPCRecordingController::startRecording(const std::string&, const std::string&, const std::string&) {}

void SPCRecordingController::toggleRecording() {}

void SPCRecordingController::stopRecording() {
  auto rt = client ? client->getRTNotificationsController() : nullptr;
  if (!rt) return;
  rt->sendCommand("SPC-RECORDING", "False", [](uint32_t, types::RTResponseCodes code, const std::string&) {
    if (code != types::RT_OK) LOG_WRN("SPCRecordingController: SPC-RECORDING failed with code=%u", code);
  });
}

bool SPCRecordingController::isRecordingActive(types::SessionId) const { return false; }

}  // namespace tb
