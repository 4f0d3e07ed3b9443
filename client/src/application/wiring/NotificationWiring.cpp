// The notification controller's display: whether the current screen and
// meeting let a notification show, and the window layer's centre.
#include "application/App.h"
#include "application/wiring/Wiring.h"
#include "meeting/MeetingController.h"
#include "meeting/MeetingTypes.h"
#include "notifications/NotificationController.h"
#include "notifications/NotificationQueue.h"
#include "screen/ScreenController.h"

namespace Application {

void wireNotification(Program& app) {
  app.controllers.notification->setNeighbours({[] {
                                              auto screen = App::getScreenController();
                                              auto meeting = App::getMeetingController();
                                              return Notifications::mayShowNotifications(
                                                  screen ? screen->currentScreen() : 0,
                                                  meeting ? meeting->meetingState() : Meeting::kMeetingNone);
                                            },
                                            [] { return App::getNotificationCenter(); }});
}

}  // namespace Application
