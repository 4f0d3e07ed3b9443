// The remote-control director of a shared screen. Until remote control is
// built: what the screen-sharing controller and the window layer hand it.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>

namespace Meeting {
class ScreenSharingController;
namespace Attendee {
class AttendeeManager;
}
}  // namespace Meeting

namespace Director {

class DirectorController {
 public:
  virtual ~DirectorController() = default;
  static std::shared_ptr<DirectorController> create() { return std::make_shared<DirectorController>(); }

  void start(std::shared_ptr<Meeting::Attendee::AttendeeManager> /*attendees*/,
             std::weak_ptr<Meeting::ScreenSharingController> /*sharing*/) {
    started = true;
  }
  void stop() { started = false; }
  // The monitor the main capture configuration shows.
  void setSharedMonitor(int32_t index) { sharedMonitor = index; }
  // The desktop's clipboard changed.
  virtual void onClipboardChanged() { ++clipboardChanges; }

  bool started = false;
  int32_t sharedMonitor = -1;
  // Remote control: 0 none, 1 this computer is controlled, 2 this attendee
  // controls the presenter's computer; stateChanged follows it.
  int32_t state = 0;
  boost::signals2::signal<void()> stateChanged;
  // Until remote control is built: how often the clipboard changed.
  int clipboardChanges = 0;
};

}  // namespace Director
