// Watches logind for the desktop session's lock and unlock and the system's
// suspend and resume, and hands them to the session events through the
// power and session mappings. While running it holds a "sleep" delay
// inhibitor, so the suspend reaction (leaving the meeting) runs before the
// system sleeps; the lock is released once the reaction has run and taken
// again after the resume.
// Thread: UI thread; signals arrive on its main context.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Controllers {

class SessionEvents;

class SessionWatch {
 public:
  // target answers the receiver at the time of each event (null: none).
  SessionWatch(std::string systemBusAddress, std::function<SessionEvents*()> target);
  ~SessionWatch();
  SessionWatch(const SessionWatch&) = delete;
  SessionWatch& operator=(const SessionWatch&) = delete;

  // Connects and subscribes; false with an INF line when there is no system
  // bus. Lock and unlock need logind to know this process's session.
  bool start();

  // Whether the delay inhibitor is held now (tests).
  bool holdsDelayLock() const;
  const std::string& sessionPath() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace Controllers
