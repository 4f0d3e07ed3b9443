// Timed actions run by the conference server: each gives the parameters text
// of a "SET-TIMER" command, starting with the delay in the server's unit.
// Immutable once built; kept alive by the request that carries them.
#pragma once

#include <cstdint>
#include <string>

namespace tb {

class TimerAction {
 public:
  explicit TimerAction(uint32_t time) : m_time(time) {}
  virtual ~TimerAction() = default;
  // "30"
  virtual std::string toString() const;
  uint32_t time() const { return m_time; }

 private:
  uint32_t m_time;
};

// "30 DROP 17"
class DropCallTimerAction : public TimerAction {
 public:
  DropCallTimerAction(uint32_t time, uint32_t target) : TimerAction(time), m_target(target) {}
  std::string toString() const override;

 private:
  uint32_t m_target;
};

// "30 CONF-DROP"
class DropConferenceTimerAction : public TimerAction {
 public:
  using TimerAction::TimerAction;
  std::string toString() const override;
};

// "30 SUBCONF-STOP -3"
class SubconfStopTimerAction : public TimerAction {
 public:
  SubconfStopTimerAction(uint32_t time, int32_t room) : TimerAction(time), m_room(room) {}
  std::string toString() const override;

 protected:
  int32_t m_room;
};

// "30 SUBCONF-ROOM-CLOSE -1"
class SubconfCloseTimerAction : public SubconfStopTimerAction {
 public:
  using SubconfStopTimerAction::SubconfStopTimerAction;
  std::string toString() const override;
};

}  // namespace tb
