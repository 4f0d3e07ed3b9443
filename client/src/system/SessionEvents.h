// What the desktop session tells the application: lock, unlock, suspend and
// resume. Implemented by the system-session controller.
#pragma once

namespace Controllers {

class SessionEvents {
 public:
  virtual ~SessionEvents() = default;
  virtual void onSessionLocked() = 0;
  virtual void onSessionUnlocked() = 0;
  virtual void onSuspend() = 0;
  virtual void onResume() = 0;
};

}  // namespace Controllers
