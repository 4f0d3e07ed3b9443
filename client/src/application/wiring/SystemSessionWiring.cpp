// The system-session controller's neighbours: the meeting, whose activity
// it follows, the phone client it reconnects after a sleep, and the sleep
// guard on the standard buses.
#include "application/App.h"
#include "application/ServiceSettings.h"
#include "application/wiring/Wiring.h"
#include "meeting/MeetingController.h"
#include "phone/PhoneClient.h"
#include "system/SleepGuard.h"
#include "system/SystemSessionController.h"

namespace Application {

void wireSystemSession(Program& app) {
  // The meeting controller outlives the system-session controller's slot, so
  // the handler holds a weak reference and skips a controller that is gone.
  std::weak_ptr<::Controllers::SystemSessionController> systemSession = app.controllers.systemSession;
  app.controllers.meeting->meetingActivity.connect([systemSession](bool active) {
    if (auto controller = systemSession.lock()) controller->onMeetingActive(active);
  });
  app.controllers.systemSession->setNeighbours(
      {[] { return App::getMeetingController(); },
       [] {
         if (auto client = App::getPhoneClient()) client->forceReconnect();
       },
       [] { return std::make_shared<::Controllers::SleepGuardLinux>(serviceSettings().systemBusAddress); }});
}

}  // namespace Application
