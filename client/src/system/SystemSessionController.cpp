/*
 * Reacts to meeting and desktop events by asking the meeting controller for its state at that
 * moment. Meeting changes and the local participant's attendee records both lead to
 * updateSleepGuard(), which alone decides whether the guard is on. The guard exists only between
 * start() and stop(); outside that, enabling and disabling do nothing.
 */
#include "system/SystemSessionController.h"

#include "common/Logger.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/screensharing/ScreenSharingController.h"

namespace Controllers {

namespace {
constexpr int kJoined = 2;
constexpr int kNewDataRecord = 2;
}  // namespace

void SystemSessionController::start() {
  LOG_DBG("[system session] SystemSessionController::start");
  // The new guard holds nothing until updateSleepGuard() finds an active participant.
  sleepGuard_ = neighbours_.makeSleepGuard ? neighbours_.makeSleepGuard() : std::make_shared<SleepGuardLinux>();
}

void SystemSessionController::stop() {
  LOG_DBG("[system session] SystemSessionController::stop");
  sleepGuard_.reset();
  attendeeConnection_.disconnect();
}

std::shared_ptr<Meeting::MeetingController> SystemSessionController::meeting() const {
  return neighbours_.meeting ? neighbours_.meeting() : nullptr;
}

void SystemSessionController::onMeetingActive(bool active) { onMeetingChanged(active); }

void SystemSessionController::onMeetingChanged(bool running) {
  // Only recorded for meetingActive(). The guard follows the joined state instead: running with a
  // meetingState() other than 2 still turns it off.
  meetingActive_ = running;
  auto m = meeting();
  if (running) {
    if (m && m->isInConferenceOrChatCall()) {
      // Weak, so that the connection neither keeps the controller alive nor calls into a destroyed
      // one.
      std::weak_ptr<SystemSessionController> weak = weak_from_this();
      // Assigning to a scoped_connection disconnects the previous one, so a repeated "running"
      // still leaves a single subscription.
      attendeeConnection_ = m->attendeeChangedSignal.connect([weak](tb::types::SessionId session, int reason) {
        if (auto me = weak.lock()) me->onAttendeeChanged(session, reason);
      });
    }
  } else {
    attendeeConnection_.disconnect();
  }
  updateSleepGuard();
}

void SystemSessionController::onAttendeeChanged(tb::types::SessionId session, int reason) {
  auto m = meeting();
  auto current = m ? m->currentMeeting() : nullptr;
  // Other participants' changes cannot alter the result of updateSleepGuard(), which looks at the
  // local one only.
  if (!current || reason != kNewDataRecord || session != current->localSessionId()) return;
  updateSleepGuard();
}

void SystemSessionController::updateSleepGuard() {
  auto m = meeting();
  auto current = m ? m->currentMeeting() : nullptr;
  // A missing controller or meeting counts as inactive, so the guard is also released when the
  // meeting has gone away.
  const bool active = m && m->meetingState() == kJoined && current && current->isLocalParticipantActive() != 0;
  if (!active) {
    disableSleepGuard();
    return;
  }
  if (!sleepGuard_) return;
  LOG_INF("[system session] enable sleep guard");
  sleepGuard_->enable();
}

void SystemSessionController::disableSleepGuard() {
  if (!sleepGuard_) return;
  LOG_INF("[system session] disable sleep guard");
  sleepGuard_->disable();
}

void SystemSessionController::onSessionLocked() {
  LOG_INF("[system session] locked");
  auto m = meeting();
  // Outside a joined meeting there is nothing to pause; unlocking makes the same check on its own,
  // without remembering whether the lock paused anything.
  if (!m || m->meetingState() != kJoined) return;
  if (auto conference = m->conference())
    if (auto sharing = conference->screenSharingController()) sharing->pauseSharing();
}

void SystemSessionController::onSessionUnlocked() {
  LOG_INF("[system session] unlocked");
  auto m = meeting();
  if (!m || m->meetingState() != kJoined) return;
  if (auto conference = m->conference())
    if (auto sharing = conference->screenSharingController()) sharing->resumeSharing();
}

void SystemSessionController::onSuspend() {
  LOG_INF("[system session] suspended");
  auto m = meeting();
  // Called directly within the suspend reaction, so it returns before SessionWatch lets go of its
  // delay lock.
  if (m && m->meetingState() == kJoined) m->stopMeeting(kStopNextAction, kStopFlags, "");
}

void SystemSessionController::onResume() {
  LOG_INF("[system session] resumed");
  if (neighbours_.reconnectPhone) neighbours_.reconnectPhone();
}

bool SystemSessionController::meetingActive() const {
  return meetingActive_;
}

}  // namespace Controllers
