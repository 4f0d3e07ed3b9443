// A fake notification daemon of the desktop on a private bus: records what
// it is asked to show and clicks a shown notification's default action.
#pragma once

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <vector>

#include "PrivateBus.h"

namespace qrv_test {

// The order of Notify's eight input arguments has to match the format string with which FakeDaemon
// unpacks them, and the "u" output is the notification id it answers.
inline const char* kNotificationsXml = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>)";

// What the desktop's notification daemon is asked to show.
struct Shown {
  std::string app, summary, body;
  // The id of the notification to be replaced, 0 for a new one.
  uint32_t replaces;
  // The flat list as it was sent, in which keys and labels alternate: one action gives two
  // entries.
  std::vector<std::string> actions;
  bool suppressSound;
  int32_t timeout;
};

// Calls arrive on the service's thread while the test reads from its own, hence the mutex around
// shown_. The handler captures this and service_ is a reference, so the daemon must live as long
// as calls can arrive, and the service as long as click() is used.
class FakeDaemon {
 public:
  explicit FakeDaemon(qrv_test::BusService& service) : service_(service) {
    service.serve("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationsXml,
                  [this](const std::string& method, GVariant* p, GDBusMethodInvocation* inv) {
                    if (method == "Notify") {
                      const gchar *app, *icon, *summary, *body;
                      guint32 replaces;
                      GVariantIter* actions;
                      GVariant* hints;
                      gint32 timeout;
                      // The "&s" strings are borrowed from p and copied into Shown; the iterator
                      // and the "@a{sv}" hints are owned here and are freed below.
                      g_variant_get(p, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                                    &hints, &timeout);
                      Shown s{app, summary, body, replaces, {}, false, timeout};
                      const gchar* a;
                      while (g_variant_iter_next(actions, "&s", &a)) s.actions.emplace_back(a);
                      g_variant_iter_free(actions);
                      // The lookup leaves this untouched when the hint is absent or not a boolean,
                      // so sound counts as allowed by default.
                      gboolean quiet = FALSE;
                      g_variant_lookup(hints, "suppress-sound", "b", &quiet);
                      s.suppressSound = quiet;
                      g_variant_unref(hints);
                      // Recorded before the reply is sent: a sender that has its answer can rely
                      // on shown() containing the notification.
                      std::lock_guard lock(mutex_);
                      shown_.push_back(s);
                      // A replacement keeps its id, a new notification gets 7: replaces 0 answers
                      // 7, replaces 12 answers 12. Two new ones therefore share the id 7.
                      g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", replaces ? replaces : 7u));
                    } else if (method == "GetCapabilities") {
                      const gchar* caps[] = {"actions", "body", nullptr};
                      g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
                    } else if (method == "GetServerInformation") {
                      g_dbus_method_invocation_return_value(inv, g_variant_new("(ssss)", "fake", "qrv", "1", "1.2"));
                    } else {
                      // An empty reply, which is what CloseNotification declares; the closing is
                      // not recorded.
                      g_dbus_method_invocation_return_value(inv, nullptr);
                    }
                  });
  }
  std::vector<Shown> shown() {
    // The copy is made under the lock, so the caller can walk it while more notifications come in.
    std::lock_guard lock(mutex_);
    return shown_;
  }
  // The id is not compared with what was shown, so a test can also click an unknown one.
  void click(uint32_t id) {
    service_.emit("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked",
                  g_variant_new("(us)", id, "default"));
  }

 private:
  qrv_test::BusService& service_;
  std::mutex mutex_;
  std::vector<Shown> shown_;
};

}  // namespace qrv_test
