// The settings controller's neighbours: the account, the updates, the
// phone, the running conference, the notifications and the application's
// proxy and capture method.
#include "application/App.h"
#include "application/wiring/Wiring.h"
#include "account/AccountController.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/MeetingTypes.h"
#include "notifications/Notification.h"
#include "notifications/NotificationController.h"
#include "settings/SettingsController.h"

namespace Application {

// The callbacks are gathered in a local structure and moved into the settings controller by the
// last statement, so a new one has to be assigned before that line.
void wireSettings(Program& app) {
  ::Settings::SettingsController::Neighbours neighbours;
  neighbours.account = []() -> std::shared_ptr<::Controllers::IAccount> { return App::getAccountController(); };
  neighbours.updates = [] { return App::getUpdateManager(); };
  neighbours.phone = [] { return App::getPhoneController(); };
  neighbours.inMeeting = [] {
    auto meeting = App::getMeetingController();
    // All three must hold: a meeting controller, the running state and an existing conference. A
    // meeting that has a conference but is in another state therefore answers false.
    return meeting && App::getMeetingState() == Meeting::kMeetingRunning && meeting->conference() != nullptr;
  };
  neighbours.setConferenceAttribute = [](const std::string& name, const std::string& value) {
    if (auto meeting = App::getMeetingController())
      if (auto conference = meeting->conference()) conference->setConferenceAttribute(name, value);
  };
  // The local attendee shows a new name at once; its e-mail goes with the
  // next join.
  neighbours.localAttendeeChanged = [](const std::string& name, const std::string&) {
    // An empty name leaves the attendee's shown name as it is.
    if (name.empty()) return;
    auto meeting = App::getMeetingController();
    auto conference = meeting ? meeting->conference() : nullptr;
    auto attendees = conference ? conference->attendeeManager() : nullptr;
    // Every link from the meeting controller to the local attendee may be null, and outside a
    // conference the change simply ends here.
    if (attendees && attendees->selfAttendee) attendees->selfAttendee->setCustomName(name);
  };
  neighbours.notify = [](const std::string& text) {
    Notifications::Notification notification;
    notification.text = text;
    // Without a notification controller the text is dropped; it is not kept for later.
    if (auto notifications = App::getNotificationController()) notifications->post(notification);
  };
  // The callback brings no value with it, so the proxy is read afresh from configServerProxy each
  // time.
  neighbours.proxyChanged = [&app] { app.setProxy(Program::configServerProxy()); };
  // The method goes to the application's shared instance, while proxyChanged uses the app captured
  // by reference.
  neighbours.captureMethodChanged = [](const std::string& method) { App::instance().setCaptureMethod(method); };
  app.controllers.settings->setNeighbours(std::move(neighbours));
}

}  // namespace Application
