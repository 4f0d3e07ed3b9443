// A private D-Bus session bus for one test program: dbus-daemon with a
// configuration of its own in a private folder under /tmp. It starts on demand
// only the settings service (dconf, when installed), which keeps its files in
// that folder, and no accessibility bus: the programs a test starts find no
// accessibility bus there, as on a desktop without assistive technologies.
// The daemon and whatever it started run in a process group of their own,
// ended with the object; the daemon also ends when the test program does,
// however it ends.
#pragma once

#include <sys/types.h>

#include <string>

namespace qrv_test {

class SessionBus {
 public:
  // Throws std::runtime_error when the daemon cannot be started.
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // The daemon's address, as DBUS_SESSION_BUS_ADDRESS takes it.
  const std::string& address() const { return address_; }
  const std::string& folder() const { return folder_; }

 private:
  pid_t pid_ = -1;
  std::string folder_;
  std::string address_;
};

}  // namespace qrv_test
