// The screen controller's neighbours: the controllers whose state picks the
// screen, banner and windows (meeting control, the account, the phone, the
// settings, the updates, the shortcuts), the usage events, the problem
// report, the remote files' avatars, the UI host and the application's
// closing and version, each looked up in the controller registry when asked;
// the screen controller hands the home screen its share of them.
#include "account/AccountController.h"
#include "application/App.h"
#include "application/wiring/Wiring.h"
#include "meeting/MeetingController.h"
#include "screen/ScreenController.h"

namespace Application {

void wireScreen(Program& app) {
  Screen::ScreenController::Neighbours n;
  n.meeting = [] { return App::getMeetingController(); };
  n.account = [] { return App::getAccountController(); };
  n.phone = [] { return App::getPhoneController(); };
  n.analytics = [] { return App::getAnalyticsController(); };
  n.settings = [] { return App::getSettingsController(); };
  n.reportIssue = [] { return App::getReportIssueController(); };
  n.updates = [] { return App::getUpdateManager(); };
  n.remoteFiles = [] { return App::getRemoteFileContainer(); };
  n.shortcuts = [] { return App::getShortcutsController(); };
  n.notifications = [] { return App::getNotificationController(); };
  n.preferences = [] { return App::getPreferences(); };
  n.uiHost = [] { return App::getUIHost(); };
  n.closing = [&app] { return app.isClosing(); };
  n.version = [&app] { return app.getVersion(); };
  app.controllers.screen->setNeighbours(std::move(n));
  Screen::ScreenController::Actions actions;
  actions.closeApplication = [&app] { app.close(true, false); };
  app.controllers.screen->setActions(std::move(actions));
}

}  // namespace Application
