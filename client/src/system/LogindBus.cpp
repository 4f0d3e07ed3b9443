/*
 * Opens bus connections with blocking calls and asks logind for inhibitor locks without blocking.
 * A request travels as a heap record through GDBus to the reply handler, which extracts the
 * descriptor, reports it through the callback and frees the record.
 */
#include "system/LogindBus.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include "common/Logger.h"

namespace Controllers {

GDBusConnection* openSystemBus(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* bus;
  if (address.empty()) {
    bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  } else {
    // Makes a private connection, whereas g_bus_get_sync hands out a shared one. The message bus
    // flag makes GDBus register with the bus daemon, without which calls to named services would
    // not work.
    bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  }
  if (!bus) {
    LOG_INF("[system session] No system bus: %s", error ? error->message : "unknown");
    if (error) g_error_free(error);
  }
  return bus;
}

GDBusConnection* openSessionBus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    LOG_INF("[system session] No session bus: %s", error ? error->message : "unknown");
    if (error) g_error_free(error);
  }
  return bus;
}

namespace {

// Lives from the request to its reply. The text is copied because the caller's pointer may be gone
// by then.
struct InhibitCall {
  void (*done)(int, void*);
  void* data;
  std::string what;
};

void onInhibitReply(GObject* source, GAsyncResult* result, gpointer user) {
  auto* call = static_cast<InhibitCall*>(user);
  GUnixFDList* fds = nullptr;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds,
                                                                    result, &error);
  int fd = -1;
  if (reply) {
    gint32 index = -1;
    // The "h" value is an index into the descriptor list, not a descriptor itself.
    g_variant_get(reply, "(h)", &index);
    if (fds) fd = g_unix_fd_list_get(fds, index, &error);  // a duplicate of ours
    g_variant_unref(reply);
  }
  // Closes the list's own descriptors; the duplicate stays open and passes to the callback.
  if (fds) g_object_unref(fds);
  if (fd < 0)
    LOG_WRN("[system session] logind refused the \"%s\" inhibitor: %s", call->what.c_str(),
            error ? error->message : "no descriptor");
  if (error) g_error_free(error);
  call->done(fd, call->data);
  delete call;
}

}  // namespace

void requestInhibitor(GDBusConnection* bus, const char* what, const char* why, const char* mode,
                      void (*done)(int fd, void* data), void* data) {
  auto* call = new InhibitCall{done, data, what};
  // The call cannot be cancelled, so data must stay valid until done has run, at the latest after
  // the 25 s timeout.
  g_dbus_connection_call_with_unix_fd_list(bus, kLogindName, kLogindPath, kLogindManager, "Inhibit",
                                           g_variant_new("(ssss)", what, "Quorvane", why, mode),
                                           G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 25000,
                                           nullptr, nullptr, onInhibitReply, call);
}

}  // namespace Controllers
