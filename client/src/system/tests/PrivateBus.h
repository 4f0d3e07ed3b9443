// A private D-Bus session bus for one test program, and a service thread that
// owns names on it and serves fake objects (logind, the screen saver, the
// notification daemon) from its own main context.
#pragma once

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include "qrv_test/SessionBus.h"
#include "qrv_test/UiLoop.h"
#include "qrv_test/TiedChild.h"

namespace qrv_test {

// The test's own session bus (test support).
using PrivateBus = SessionBus;

// Runs the main context of the calling thread until the condition holds or
// the time-out has passed; answers the condition.
inline bool pumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(15000)) {
  return qrv_test::runLoopUntil(nullptr, condition, timeout);
}

// A connection of its own on its own thread and main context. Objects are
// registered with serve(); their method handler runs on that thread.
class BusService {
 public:
  using Handler = std::function<void(const std::string& method, GVariant* parameters,
                                     GDBusMethodInvocation* invocation)>;

  explicit BusService(const std::string& address) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, address, &ready] {
      context_ = g_main_context_new();
      g_main_context_push_thread_default(context_);
      loop_ = g_main_loop_new(context_, FALSE);
      GError* error = nullptr;
      bus_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      if (error) g_error_free(error);
      ready.set_value();
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    started.wait();
    if (!bus_) throw std::runtime_error("no connection to the private bus");
  }

  ~BusService() {
    runHere([this] {
      for (guint id : registrations_) g_dbus_connection_unregister_object(bus_, id);
      g_main_loop_quit(loop_);
    });
    thread_.join();
    g_object_unref(bus_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Owns the name (synchronously) and serves the interface described by xml
  // at the path.
  void serve(const std::string& name, const std::string& path, const std::string& xml, Handler handler) {
    runHere([&] {
      GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName",
                                                    g_variant_new("(su)", name.c_str(), 4u), nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
      handlers_.push_back(std::make_unique<Handler>(std::move(handler)));
      static const GDBusInterfaceVTable vtable = {onMethod, nullptr, nullptr, {}};
      registrations_.push_back(g_dbus_connection_register_object(bus_, path.c_str(), node->interfaces[0],
                                                                 &vtable, handlers_.back().get(), nullptr,
                                                                 nullptr));
      g_dbus_node_info_unref(node);
    });
  }

  void emit(const std::string& path, const std::string& interface, const std::string& name,
            GVariant* parameters) {
    g_dbus_connection_emit_signal(bus_, nullptr, path.c_str(), interface.c_str(), name.c_str(), parameters,
                                  nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

  // Runs f on the service's thread and waits for it.
  void runHere(const std::function<void()>& f) {
    std::promise<void> done;
    struct Call {
      const std::function<void()>* f;
      std::promise<void>* done;
    } call{&f, &done};
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Call*>(data);
          (*c->f)();
          c->done->set_value();
          return G_SOURCE_REMOVE;
        },
        &call);
    done.get_future().wait();
  }

 private:
  static void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    (*static_cast<Handler*>(data))(method, parameters, invocation);
  }

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::vector<guint> registrations_;
  std::vector<std::unique_ptr<Handler>> handlers_;
};

}  // namespace qrv_test
