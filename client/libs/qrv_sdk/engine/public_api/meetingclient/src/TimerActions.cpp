/*
 * Each override puts its keyword, then its target or room if it has one, behind the delay text
 * taken from the base.
 */
#include "meetingclient/src/TimerActions.h"

namespace tb {

std::string TimerAction::toString() const { return std::to_string(m_time); }

std::string DropCallTimerAction::toString() const {
  return TimerAction::toString() + " DROP " + std::to_string(m_target);
}

std::string DropConferenceTimerAction::toString() const { return TimerAction::toString() + " CONF-DROP"; }

std::string SubconfStopTimerAction::toString() const {
  return TimerAction::toString() + " SUBCONF-STOP " + std::to_string(m_room);
}

std::string SubconfCloseTimerAction::toString() const {
  // Calls the root class, past the direct parent, whose text already holds SUBCONF-STOP.
  return TimerAction::toString() + " SUBCONF-ROOM-CLOSE " + std::to_string(m_room);
}

}  // namespace tb
