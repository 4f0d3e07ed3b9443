#include "meetingclient/src/RecordingBroadcastController.h"

#include "common/Logger.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/RTNotificationsController.h"

namespace tb {

RecordingBroadcastController::RecordingBroadcastController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

RecordingBroadcastController::~RecordingBroadcastController() { LOG_EVT("RecordingBroadcastController::~RecordingBroadcastController - %p", static_cast<void*>(this)); }

void RecordingBroadcastController::send(const std::string& name, const std::string& parameters) {
  auto rt = client ? client->getRTNotificationsController() : nullptr;
  if (!rt) return;
  rt->sendCommand(name, parameters, [name](uint32_t, types::RTResponseCodes code, const std::string&) {
    if (code != types::RT_OK) LOG_WRN("RecordingBroadcastController: %s failed with code=%u", name.c_str(), code);
  });
}

void RecordingBroadcastController::startRecording(const std::string& url, bool, const std::string&,
                                                  const std::string&) {
  LOG_EVT("Starting broadcasting: %s", url.c_str());
}

void RecordingBroadcastController::play() { send("RP_PLAY", ""); }
void RecordingBroadcastController::pause() { send("RP_PAUSE", ""); }
void RecordingBroadcastController::seek(int32_t position) { send("RP_SEEK", std::to_string(position)); }
void RecordingBroadcastController::stop() { send("RP_STOP", ""); }

}  // namespace tb
