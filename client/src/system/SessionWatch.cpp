/*
 * Turns logind's D-Bus signals into calls on the power and session mappings, with a delay
 * inhibitor making the suspend wait for the reaction. start() opens the bus, subscribes, finds the
 * session path and asks for the inhibitor. The signal handlers get the State as a raw pointer,
 * while an inhibitor request owns a shared_ptr to it, so a late reply still finds it alive. The
 * delay lock goes round a cycle: requested, held in delayFd, closed after the suspend reaction,
 * requested again on resume.
 */
#include "system/SessionWatch.h"

#include <unistd.h>

#include <cstdlib>

#include "common/Logger.h"
#include "system/LogindBus.h"
#include "system/PowerBroadcast.h"
#include "system/SessionEvents.h"

namespace Controllers {

struct SessionWatch::State {
  std::string address;
  std::function<SessionEvents*()> target;
  GDBusConnection* bus = nullptr;
  std::string sessionPath;
  guint sleepSignal = 0;
  guint lockSignal = 0;
  guint unlockSignal = 0;
  // The open descriptor is the inhibitor itself: closing it lets the suspend go on, and -1 means
  // none is held.
  int delayFd = -1;
  // True from the request until onDelayLock runs, since delayFd alone cannot tell "asked for" from
  // "not asked for".
  bool delayPending = false;
  bool stopped = false;
  // Weak, because a shared_ptr to itself would keep the state alive for good.
  std::weak_ptr<State> self;  // pending requests hold the state

  // May run later than the watch's destructor: a request in flight still needs the bus, and its
  // callback drops the last reference.
  ~State() {
    if (delayFd >= 0) ::close(delayFd);
    if (bus) g_object_unref(bus);
  }

  SessionEvents* receiver() const { return target ? target() : nullptr; }

  void takeDelayLock();
  void releaseDelayLock() {
    if (delayFd >= 0) ::close(delayFd);
    delayFd = -1;
  }
};

namespace {

using State = SessionWatch::State;

// Owns the heap-allocated shared_ptr that takeDelayLock passed. A descriptor that comes after the
// watch has stopped is closed, otherwise it would go on delaying suspends with nobody to release
// it.
void onDelayLock(int fd, void* data) {
  auto* holder = static_cast<std::shared_ptr<State>*>(data);
  State& s = **holder;
  s.delayPending = false;
  if (fd >= 0) {
    if (!s.stopped && s.delayFd < 0)
      s.delayFd = fd;
    else
      ::close(fd);
  }
  // Last, as this can destroy the State that s refers to.
  delete holder;
}

void onPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer data) {
  auto& s = *static_cast<State*>(data);
  // g_variant_get needs a matching type, so a signal of another shape is dropped first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean sleeping = FALSE;
  g_variant_get(parameters, "(b)", &sleeping);
  if (sleeping) {
    Application::onPowerBroadcast(Application::kApmSuspend, nullptr, s.receiver());
    // The reaction has run: the system may sleep now.
    s.releaseDelayLock();
  } else {
    Application::onPowerBroadcast(Application::kApmResumeSuspend, nullptr, s.receiver());
    // In place for the next suspend.
    s.takeDelayLock();
  }
}

void onLock(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
            gpointer data) {
  Application::onSessionChange(Application::kSessionLock, static_cast<State*>(data)->receiver());
}

void onUnlock(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
              gpointer data) {
  Application::onSessionChange(Application::kSessionUnlock, static_cast<State*>(data)->receiver());
}

// The object path of this process's session, or empty.
std::string findSessionPath(GDBusConnection* bus) {
  // Answers an empty string on failure. The call blocks the calling thread for up to 5000 ms, so
  // the two lookups together can take about ten seconds.
  auto call = [bus](const char* method, GVariant* args) -> std::string {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, kLogindName, kLogindPath, kLogindManager, method, args,
                                                  G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000,
                                                  nullptr, &error);
    std::string path;
    if (reply) {
      const gchar* p = nullptr;
      // "&o" lends a pointer into reply, so the path is copied before the unref.
      g_variant_get(reply, "(&o)", &p);
      path = p ? p : "";
      g_variant_unref(reply);
    } else {
      LOG_DBG("[system session] %s: %s", method, error ? error->message : "unknown");
    }
    if (error) g_error_free(error);
    return path;
  };
  std::string path = call("GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(::getpid())));
  // When the process id leads to no session, the session id from the environment is tried.
  if (path.empty()) {
    const char* id = std::getenv("XDG_SESSION_ID");
    if (id && *id) path = call("GetSession", g_variant_new("(s)", id));
  }
  return path;
}

}  // namespace

void State::takeDelayLock() {
  // At most one lock is held or requested: a resume signal that finds delayFd still open asks for
  // nothing.
  if (stopped || !bus || delayFd >= 0 || delayPending) return;
  delayPending = true;
  requestInhibitor(bus, "sleep", "Leave the meeting before the system sleeps", "delay", onDelayLock,
                   new std::shared_ptr<State>(self.lock()));
}

SessionWatch::SessionWatch(std::string systemBusAddress, std::function<SessionEvents*()> target)
    : state_(std::make_shared<State>()) {
  state_->address = std::move(systemBusAddress);
  state_->target = std::move(target);
  state_->self = state_;
}

SessionWatch::~SessionWatch() {
  State& s = *state_;
  // Set before anything is released, so that a reply still in flight closes its descriptor instead
  // of storing it. The unsubscribing must also happen here, because the handlers hold a raw
  // pointer to the state.
  s.stopped = true;
  if (s.bus) {
    for (guint id : {s.sleepSignal, s.lockSignal, s.unlockSignal})
      if (id) g_dbus_connection_signal_unsubscribe(s.bus, id);
  }
  s.releaseDelayLock();
}

bool SessionWatch::start() {
  State& s = *state_;
  // A repeated call adds no second set of subscriptions; after a failed one bus is still null, so
  // the next call tries again.
  if (s.bus) return true;
  s.bus = openSystemBus(s.address);
  if (!s.bus) return false;
  // Raw pointer for the reactions: the subscriptions end in the destructor.
  s.sleepSignal = g_dbus_connection_signal_subscribe(s.bus, kLogindName, kLogindManager, "PrepareForSleep",
                                                     kLogindPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                     onPrepareForSleep, &s, nullptr);
  s.sessionPath = findSessionPath(s.bus);
  // Not a failure of start: suspend and resume need no session path and keep working.
  if (s.sessionPath.empty()) {
    LOG_WRN("[system session] logind does not know this session: no lock and unlock events");
  } else {
    s.lockSignal = g_dbus_connection_signal_subscribe(s.bus, kLogindName, kLogindSession, "Lock",
                                                      s.sessionPath.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                      onLock, &s, nullptr);
    s.unlockSignal = g_dbus_connection_signal_subscribe(s.bus, kLogindName, kLogindSession, "Unlock",
                                                        s.sessionPath.c_str(), nullptr,
                                                        G_DBUS_SIGNAL_FLAGS_NONE, onUnlock, &s, nullptr);
  }
  s.takeDelayLock();
  return true;
}

bool SessionWatch::holdsDelayLock() const { return state_->delayFd >= 0; }

const std::string& SessionWatch::sessionPath() const { return state_->sessionPath; }

}  // namespace Controllers
