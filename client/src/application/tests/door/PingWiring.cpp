// The test controller's wiring: its neighbours from the registry's
// accessors, its second step, added through the registry's door.
#include "PingController.h"

#include "account/AccountController.h"
#include "application/App.h"
#include "meeting/MeetingController.h"

namespace door_test {

void addPing(Application::Program& app) {
  app.addController<PingController>(
      "Ping",
      [](PingController& ping) {
        PingController::Neighbours neighbours;
        neighbours.meeting = [] { return Application::App::getMeetingController(); };
        neighbours.signedIn = [] {
          auto account = Application::App::getAccountController();
          return account && account->isLoggedIn();
        };
        ping.setNeighbours(std::move(neighbours));
      },
      [](PingController& ping) { ping.init(); });
}

}  // namespace door_test
