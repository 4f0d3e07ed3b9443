#include "meetingclient/src/PresentationBroadcastController.h"

#include "common/Logger.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/RTNotificationsController.h"

namespace tb {

PresentationBroadcastController::PresentationBroadcastController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

PresentationBroadcastController::~PresentationBroadcastController() { LOG_EVT("PresentationBroadcastController::~PresentationBroadcastController - %p", static_cast<void*>(this)); }

void PresentationBroadcastController::send(const std::string& name, const std::string& parameters) {
  auto rt = client ? client->getRTNotificationsController() : nullptr;
  if (!rt) return;
  rt->sendCommand(name, parameters, [name](uint32_t, types::RTResponseCodes code, const std::string&) {
    if (code != types::RT_OK) LOG_WRN("PresentationBroadcastController: %s failed with code=%u", name.c_str(), code);
  });
}

void PresentationBroadcastController::startPresentation(const std::string& first, const std::string&) {
  LOG_EVT("Start broadcasting of presentation: %s", first.c_str());
}

void PresentationBroadcastController::showPage(const std::string& page) {
  LOG_EVT("Show presentation page: %s", page.c_str());
  send("PP_SHOW", page);
}

void PresentationBroadcastController::stop() { send("PP_STOP", ""); }

}  // namespace tb
