/*
 * Keeps the computer awake through two independent holds: logind's, which is an open descriptor,
 * and the screen saver's, which is a cookie. enable() sets wanted and asks for each hold that is
 * neither there nor on its way; the replies look at wanted again and either store the hold or give
 * it back. disable() and the destructor clear wanted and release what is stored.
 */
#include <unistd.h>

#include "common/Logger.h"
#include "system/LogindBus.h"
#include "system/SleepGuard.h"

namespace Controllers {

namespace {
constexpr const char* kScreenSaverName = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kWhy = "A meeting is in progress";
}  // namespace

// Shared with the replies in flight, so a reply never reaches a freed guard.
struct SleepGuardLinux::State {
  std::string address;
  GDBusConnection* systemBus = nullptr;
  GDBusConnection* sessionBus = nullptr;
  bool wanted = false;        // enabled, and not yet disabled
  bool inhibitPending = false;
  bool cookiePending = false;
  int fd = -1;                // the logind inhibitor, held while >= 0
  guint32 cookie = 0;         // the screen saver's, held while non-zero
  // Set on the first enable() whatever comes of it: a bus that could not be opened then is not
  // tried again by this guard.
  bool triedSystem = false;
  bool triedSession = false;

  ~State() {
    release();
    if (systemBus) g_object_unref(systemBus);
    if (sessionBus) {
      // The last reference may close the connection: what is queued (an
      // UnInhibit) goes out first.
      g_dbus_connection_flush_sync(sessionBus, nullptr, nullptr);
      g_object_unref(sessionBus);
    }
  }

  // Can be called repeatedly, since both holds are reset to their empty values. It leaves the
  // pending flags alone; those belong to the replies.
  void release() {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
    if (cookie && sessionBus) {
      g_dbus_connection_call(sessionBus, kScreenSaverName, kScreenSaverPath, kScreenSaverName, "UnInhibit",
                             g_variant_new("(u)", cookie), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                             nullptr, nullptr);
      g_dbus_connection_flush(sessionBus, nullptr, nullptr, nullptr);
    }
    cookie = 0;
  }
};

namespace {

using State = SleepGuardLinux::State;

void onInhibitor(int fd, void* data) {
  auto* holder = static_cast<std::shared_ptr<State>*>(data);
  State& s = **holder;
  s.inhibitPending = false;
  if (fd >= 0) {
    // wanted is read when the reply comes, not when the request went out. With enable, disable,
    // enable during one request, the second enable sends nothing and this reply is kept; with
    // enable, disable it is closed.
    if (s.wanted && s.fd < 0)
      s.fd = fd;
    else
      ::close(fd);
  }
  delete holder;
}

void onScreenSaverCookie(GObject* source, GAsyncResult* result, gpointer data) {
  auto* holder = static_cast<std::shared_ptr<State>*>(data);
  State& s = **holder;
  s.cookiePending = false;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    guint32 cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    if (s.wanted && !s.cookie) {
      s.cookie = cookie;
    } else {
      // Goes out on the connection the reply came from. If the guard is already gone, the delete
      // below runs ~State, which flushes this call before it drops the connection.
      g_dbus_connection_call(G_DBUS_CONNECTION(source), kScreenSaverName, kScreenSaverPath, kScreenSaverName,
                             "UnInhibit", g_variant_new("(u)", cookie), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                             nullptr, nullptr, nullptr);
    }
  } else {
    // The cookie stays 0 and nothing is pending, so the next enable() asks again.
    LOG_INF("[system session] The screen saver was not inhibited: %s", error ? error->message : "unknown");
  }
  if (error) g_error_free(error);
  delete holder;
}

}  // namespace

SleepGuardLinux::SleepGuardLinux(std::string systemBusAddress) : state_(std::make_shared<State>()) {
  state_->address = std::move(systemBusAddress);
}

SleepGuardLinux::~SleepGuardLinux() {
  // Cleared before the release, so that replies still in flight give their holds back.
  state_->wanted = false;
  state_->release();
}

void SleepGuardLinux::enable() {
  State& s = *state_;
  s.wanted = true;
  if (!s.triedSystem) {
    s.triedSystem = true;
    s.systemBus = openSystemBus(s.address);
  }
  if (!s.triedSession) {
    s.triedSession = true;
    s.sessionBus = openSessionBus();
  }
  if (s.systemBus && s.fd < 0 && !s.inhibitPending) {
    s.inhibitPending = true;
    // Each request gets its own shared_ptr on the heap, which its callback deletes.
    requestInhibitor(s.systemBus, "sleep:idle", kWhy, "block", onInhibitor,
                     new std::shared_ptr<State>(state_));
  }
  if (s.sessionBus && !s.cookie && !s.cookiePending) {
    s.cookiePending = true;
    g_dbus_connection_call(s.sessionBus, kScreenSaverName, kScreenSaverPath, kScreenSaverName, "Inhibit",
                           g_variant_new("(ss)", "Quorvane", kWhy), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, 25000, nullptr, onScreenSaverCookie,
                           new std::shared_ptr<State>(state_));
  }
}

void SleepGuardLinux::disable() {
  state_->wanted = false;
  state_->release();
}

bool SleepGuardLinux::holdsInhibitor() const { return state_->fd >= 0; }

}  // namespace Controllers
