// Keeps the computer and its display awake while enabled.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>

namespace Controllers {

class SleepGuard : public std::enable_shared_from_this<SleepGuard> {
 public:
  virtual ~SleepGuard() = default;
  // Enabling an enabled guard changes nothing; dropping the guard releases
  // what it holds.
  virtual void enable() = 0;
  virtual void disable() = 0;
};

// Through logind and the desktop's screen saver: enable takes a "sleep:idle"
// block inhibitor from logind on the system bus and inhibits the screen saver
// (org.freedesktop.ScreenSaver) on the session bus; disable releases both.
// Requests are asynchronous; a reply that arrives after disable is released
// at once.
class SleepGuardLinux : public SleepGuard {
 public:
  // An empty address means the standard system bus.
  explicit SleepGuardLinux(std::string systemBusAddress = {});
  ~SleepGuardLinux() override;

  void enable() override;
  void disable() override;

  // Whether the logind inhibitor is held now (tests).
  bool holdsInhibitor() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace Controllers
