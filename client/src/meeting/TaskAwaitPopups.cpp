#include "meeting/TaskAwaitPopups.h"

#include "registry/AppRegistry.h"
#include "meeting/postmeeting/PostMeetingPopupController.h"
#include "screen/ScreenControl.h"

namespace Meeting {

namespace {

bool popupShown() {
  auto screen = Screen::screenControl();
  auto popup = screen ? std::static_pointer_cast<PostMeetingPopupController>(screen->postMeetingPopup()) : nullptr;
  return popup && popup->shown();
}

}  // namespace

void TaskAwaitPopups::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    while (popupShown()) BOOST_ASIO_CORO_YIELD;
  }
}

}  // namespace Meeting
