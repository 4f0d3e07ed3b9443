// The system-session controller: keeps the computer and the display awake
// while the user is joined to a meeting as an active participant, pauses
// screen sharing while the session is locked, leaves a joined meeting when
// the system suspends and has the softphone reconnect after a resume.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <functional>
#include <memory>
#include <string>

#include "meetingclient/Types.h"
#include "system/SessionEvents.h"
#include "system/SleepGuard.h"

namespace Meeting {
class MeetingController;
}

namespace Controllers {

class SystemSessionController : public SessionEvents,
                                public std::enable_shared_from_this<SystemSessionController> {
 public:
  // The stop record the suspend passes to the meeting controller.
  static constexpr int kStopNextAction = 8;
  static constexpr int kStopFlags = 17;

  // The neighbours the reactions reach; set by the application when it makes
  // the controllers. Missing ones simply skip their reaction.
  struct Neighbours {
    std::function<std::shared_ptr<Meeting::MeetingController>()> meeting;
    std::function<void()> reconnectPhone;
    // Makes the guard for start; a SleepGuardLinux on the standard buses
    // when unset.
    std::function<std::shared_ptr<SleepGuard>()> makeSleepGuard;
  };
  void setNeighbours(Neighbours neighbours) { neighbours_ = std::move(neighbours); }

  void start();
  // Drops the guard, which releases what it holds, and the attendee
  // connection.
  void stop();

  // The meeting started (true) or stopped running (false).
  void onMeetingChanged(bool running);
  // The same as onMeetingChanged; the registry connects this one.
  void onMeetingActive(bool active);
  void onAttendeeChanged(tb::types::SessionId session, int reason);
  void updateSleepGuard();
  void disableSleepGuard();

  void onSessionLocked() override;
  void onSessionUnlocked() override;
  void onSuspend() override;
  void onResume() override;

  bool meetingActive() const;
  std::shared_ptr<SleepGuard> sleepGuard() const { return sleepGuard_; }

 private:
  std::shared_ptr<Meeting::MeetingController> meeting() const;

  Neighbours neighbours_;
  std::shared_ptr<SleepGuard> sleepGuard_;
  boost::signals2::scoped_connection attendeeConnection_;
  bool meetingActive_ = false;
};

}  // namespace Controllers
