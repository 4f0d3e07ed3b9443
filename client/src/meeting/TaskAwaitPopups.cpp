#include "meeting/TaskAwaitPopups.h"

#include "application/App.h"
#include "screen/ScreenController.h"

namespace Meeting {

namespace {

bool popupShown() {
  auto screen = Application::App::getScreenController();
  return screen && screen->postMeetingPopup() != nullptr;
}

}  // namespace

void TaskAwaitPopups::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    while (popupShown()) BOOST_ASIO_CORO_YIELD;
  }
}

}  // namespace Meeting
