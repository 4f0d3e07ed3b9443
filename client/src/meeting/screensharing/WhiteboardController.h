// The whiteboard of a shared screen. Until the whiteboard is built: what the
// screen-sharing controller hands it at start and the questions it asks.
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "meetingclient/Types.h"
#include "ui/WithStateChangedSignal.h"

namespace Meeting {

class ScreenSharingController;
namespace Attendee {
class AttendeeManager;
}

class WhiteboardController : public Controllers::WithStateChangedSignal {
 public:
  explicit WhiteboardController(ScreenSharingController* owner)
      : Controllers::WithStateChangedSignal("meeting-screensharing-whiteboard-change"), owner_(owner) {}

  void start(std::shared_ptr<Attendee::AttendeeManager> attendees, tb::types::SessionId presenter,
             int32_t streamProperty) {
    attendees_ = std::move(attendees);
    presenterId = presenter;
    this->streamProperty = streamProperty;
    started = true;
  }
  void stop() {
    attendees_.reset();
    started = false;
  }
  // No painter is handed over until the whiteboard is built.
  bool hasPainter() const { return false; }
  bool presenting() const { return false; }

  // As the conference knew them when sharing began.
  tb::types::SessionId presenterId;
  int32_t streamProperty = 0;
  bool started = false;

 private:
  ScreenSharingController* const owner_;  // never owning; outlives this
  std::shared_ptr<Attendee::AttendeeManager> attendees_;
};

}  // namespace Meeting
