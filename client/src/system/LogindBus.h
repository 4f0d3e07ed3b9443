// The D-Bus connections to logind and the session's services.
// Thread: UI thread; signals and replies arrive on its main context.
#pragma once

#include <gio/gio.h>

#include <string>

namespace Controllers {

constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
constexpr const char* kLogindSession = "org.freedesktop.login1.Session";

// The system bus at the address (the standard one when empty), as a new
// reference, or null with an INF line (machines without logind are common).
GDBusConnection* openSystemBus(const std::string& address);
// The session bus, as a new reference, or null with an INF line.
GDBusConnection* openSessionBus();

// Asks logind for an inhibitor lock (Inhibit(what, who, why, mode)); calls
// done with the lock's file descriptor, or -1 when it was refused. done runs
// on the calling thread's main context.
void requestInhibitor(GDBusConnection* bus, const char* what, const char* why, const char* mode,
                      void (*done)(int fd, void* data), void* data);

}  // namespace Controllers
