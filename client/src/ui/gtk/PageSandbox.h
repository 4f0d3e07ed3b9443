// What the web engine hands the sandbox of its page processes, checked before
// GTK starts and before the first web view. The engine gives each page
// process a proxy of the accessibility bus inside the sandbox; where that
// bus's socket has gone (a bus left over from an earlier session, an
// address in the environment that points nowhere), the sandbox cannot bind
// it and the engine ends the whole program. So where the bus cannot be
// reached, the windows and their pages run without accessibility instead.
#pragma once

#include <functional>
#include <string>

namespace uie::gtk {

struct AccessibilityBus {
  enum class State {
    Reachable,    // the engine's pages use it as before
    Absent,       // no accessibility bus anywhere
    Unreachable,  // an address that takes no connection
  };
  State state = State::Absent;
  std::string address;
  std::string why;  // for Unreachable
};

// The address the web engine takes: the environment's AT_SPI_BUS_ADDRESS
// when it is set and not empty, else the session bus's answer (empty when
// it has none); then whether it can be reached.
AccessibilityBus findAccessibilityBus(const char* environment, const std::function<std::string()>& sessionAnswer,
                                      const std::function<bool(const std::string&, std::string*)>& reachable);

// Whether a D-Bus address takes a connection: one of its "unix:" entries
// (path or abstract name) accepts one. An address of another transport is
// taken as reachable; `why` says what failed otherwise.
bool busAddressReachable(const std::string& address, std::string* why);

// Once, before GTK starts: finds the accessibility bus and, where it cannot
// be reached or there is none, sets the environment so that neither GTK nor
// the web engine's pages look for one (one log line says which). Also finds
// where the page sandbox itself cannot start (no bubblewrap, or a /dev/null
// that is no device), a fault line.
void preparePageSandbox();
// Logs what preparePageSandbox found, once the program's log is set up:
// before the first web view.
void reportPageSandbox();

}  // namespace uie::gtk
