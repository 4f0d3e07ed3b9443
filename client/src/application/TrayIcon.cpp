#include "application/TrayIcon.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <string>

#include "common/LoadedLibrary.h"
#include "application/XTray.h"
#include "common/Logger.h"
#include "screen/MenuProvider.h"

namespace Application {

std::vector<TrayMenuEntry> buildTrayMenu(const Screen::MenuProvider& provider, bool busy) {
  std::vector<TrayMenuEntry> menu;
  for (int id : provider.menuItems()) {
    TrayMenuEntry entry;
    entry.id = id;
    if (id == Screen::MenuProvider::kSeparator) {
      entry.separator = true;
      menu.push_back(std::move(entry));
      continue;
    }
    entry.text = provider.itemText(id);
    entry.enabled = !busy;
    if (id == Screen::MenuProvider::kSubMenu) {
      for (int subId : provider.subItems()) {
        TrayMenuEntry sub;
        sub.id = subId;
        if (subId == Screen::MenuProvider::kSeparator) {
          sub.separator = true;
        } else {
          sub.text = provider.itemText(subId);
          sub.enabled = !busy && provider.isEnabled(subId);
        }
        entry.sub.push_back(std::move(sub));
      }
    }
    menu.push_back(std::move(entry));
  }
  return menu;
}

namespace {

constexpr const char* kIconNames[] = {"qrv-tray-200", "qrv-tray-202", "qrv-tray-201"};

struct Command {
  Screen::MenuProvider* provider;
  int id;
};

void onItem(GtkMenuItem*, gpointer data) {
  auto* c = static_cast<Command*>(data);
  c->provider->onCommand(c->id);
}

void deleteCommand(gpointer data, GClosure*) { delete static_cast<Command*>(data); }

void fill(GtkWidget* menu, const std::vector<TrayMenuEntry>& entries, Screen::MenuProvider& provider) {
  for (const auto& e : entries) {
    GtkWidget* item;
    if (e.separator) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(e.text.c_str());
      gtk_widget_set_sensitive(item, e.enabled);
      if (e.id == Screen::MenuProvider::kSubMenu) {
        GtkWidget* sub = gtk_menu_new();
        fill(sub, e.sub, provider);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
      } else {
        g_signal_connect_data(item, "activate", G_CALLBACK(onItem), new Command{&provider, e.id}, deleteCommand,
                              GConnectFlags(0));
      }
    }
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
}

// Whether a StatusNotifierItem host watches the session bus. Blocking: where
// no session bus runs, finding that out can take a tenth of a second or more
// (GLib tries to start one), so it runs on a worker thread.
bool trayHostPresent() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

// The indicator library, with the libraries that carry its menu over the
// bus, is loaded once a tray host answers: a session without one never maps
// them. UI thread only.
#define QRV_TRAY_FUNCTIONS(X)                   \
  X(app_indicator_new_with_path)                \
  X(app_indicator_set_icon_full)                \
  X(app_indicator_set_menu)                     \
  X(app_indicator_set_secondary_activate_target) \
  X(app_indicator_set_status)                   \
  X(app_indicator_set_title)                    \
  X(app_indicator_set_label)

struct IndicatorLibrary {
  bool loaded = false;
#define QRV_TRAY_POINTER(name) decltype(&::name) name = nullptr;
  QRV_TRAY_FUNCTIONS(QRV_TRAY_POINTER)
#undef QRV_TRAY_POINTER
};

IndicatorLibrary loadIndicatorLibrary() {
  IndicatorLibrary lib;
#define QRV_TRAY_SLOT(name) Utils::LibrarySymbol{#name, reinterpret_cast<void**>(&lib.name)},
  const std::string failure = Utils::openLibrary(QRV_APPINDICATOR_SONAME, {QRV_TRAY_FUNCTIONS(QRV_TRAY_SLOT)});
#undef QRV_TRAY_SLOT
  if (!failure.empty()) {
    LOG_WRN("[tray] The indicator library is unavailable: %s", failure.c_str());
    return lib;
  }
  lib.loaded = true;
  return lib;
}
#undef QRV_TRAY_FUNCTIONS

// Loaded by the first icon shown; unloaded never.
const IndicatorLibrary& indicator() {
  static const IndicatorLibrary lib = loadIndicatorLibrary();
  return lib;
}

}  // namespace

struct TrayIcon::Impl {
  Screen::MenuProvider& provider;
  Hooks hooks;
  std::filesystem::path icons;
  AppIndicator* indicator = nullptr;
  // Where no tray host watches the bus but an X tray runs: an icon docked
  // there, its menu built each time it opens.
  GtkStatusIcon* docked = nullptr;
  GtkWidget* dockedMenu = nullptr;
  int state = 0;
  int count = 0;
  // The look-up of the tray host while it runs; cancelled with the icon.
  GCancellable* lookup = nullptr;
};

namespace {
void onOpen(GtkMenuItem*, gpointer data) {
  auto* hooks = static_cast<TrayIcon::Hooks*>(data);
  if (hooks->showFromTray) hooks->showFromTray();
}

std::string dockedIconFile(const std::filesystem::path& folder, int state) {
  return (folder / (std::string(kIconNames[state]) + ".svg")).string();
}

// GtkStatusIcon is the toolkit's only XEmbed tray icon; it stays for X.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void onDockedActivate(GtkStatusIcon*, gpointer data) {
  auto* hooks = static_cast<TrayIcon::Hooks*>(data);
  if (hooks->showFromTray) hooks->showFromTray();
}

void onDockedPopup(GtkStatusIcon*, guint button, guint time, gpointer data) {
  static_cast<TrayIcon*>(data)->popUpDockedMenu(button, time);
}
G_GNUC_END_IGNORE_DEPRECATIONS
}  // namespace

TrayIcon::TrayIcon(Screen::MenuProvider& provider, Hooks hooks, std::filesystem::path iconFolder)
    : impl_(std::make_unique<Impl>(Impl{provider, std::move(hooks), std::move(iconFolder)})) {}

TrayIcon::~TrayIcon() {
  if (impl_->lookup) {
    g_cancellable_cancel(impl_->lookup);
    g_object_unref(impl_->lookup);
  }
  if (impl_->indicator) {
    indicator().app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(impl_->indicator);
  }
  if (impl_->dockedMenu) gtk_widget_destroy(impl_->dockedMenu);
  if (impl_->docked) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(impl_->docked, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(impl_->docked);
  }
}

void TrayIcon::install(std::function<void(bool)> done) {
  if (installed() || impl_->lookup) {
    if (done) done(installed());
    return;
  }
  if (!gdk_display_get_default()) {
    LOG_WRN("[tray] Failed to install tray icon");
    if (done) done(false);
    return;
  }
  using Done = std::function<void(bool)>;
  impl_->lookup = g_cancellable_new();
  GTask* task = g_task_new(
      nullptr, impl_->lookup,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        const bool present = g_task_propagate_boolean(G_TASK(result), &error);
        // Cancelled: the icon is gone, and with it what the answer was for.
        if (error) {
          g_error_free(error);
          return;
        }
        auto* icon = static_cast<TrayIcon*>(g_task_get_task_data(G_TASK(result)));
        g_clear_object(&icon->impl_->lookup);
        bool shown = present && icon->showIndicator();
        if (!shown && xTrayPresent()) shown = icon->showDocked();
        if (!shown) LOG_WRN("[tray] Failed to install tray icon");
        if (*done) (*done)(shown);
      },
      new Done(std::move(done)));
  g_task_set_task_data(task, this, nullptr);
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer, GCancellable*) {
    g_task_return_boolean(task, trayHostPresent());
  });
  g_object_unref(task);
}

bool TrayIcon::showIndicator() {
  const IndicatorLibrary& lib = indicator();
  if (!lib.loaded) return false;
  impl_->indicator = lib.app_indicator_new_with_path("quorvane", kIconNames[impl_->state],
                                                     APP_INDICATOR_CATEGORY_COMMUNICATIONS, impl_->icons.c_str());
  lib.app_indicator_set_title(impl_->indicator, impl_->hooks.title.c_str());
  rebuildMenu();
  lib.app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
  setCount(impl_->count);
  return true;
}

bool TrayIcon::showDocked() {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  impl_->docked = gtk_status_icon_new_from_file(dockedIconFile(impl_->icons, impl_->state).c_str());
  gtk_status_icon_set_title(impl_->docked, impl_->hooks.title.c_str());
  gtk_status_icon_set_tooltip_text(impl_->docked, impl_->hooks.title.c_str());
  g_signal_connect(impl_->docked, "activate", G_CALLBACK(onDockedActivate), &impl_->hooks);
  g_signal_connect(impl_->docked, "popup-menu", G_CALLBACK(onDockedPopup), this);
  gtk_status_icon_set_visible(impl_->docked, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  setCount(impl_->count);
  LOG_INF("[tray] no tray host on the session bus: the icon docks in the X tray");
  return true;
}

bool TrayIcon::installed() const { return impl_->indicator != nullptr || impl_->docked != nullptr; }

int TrayIcon::setTrayIconState(int state) {
  if (state < 0 || state > 2) return 0;
  impl_->state = state;
  if (impl_->indicator) indicator().app_indicator_set_icon_full(impl_->indicator, kIconNames[state], "Quorvane");
  if (impl_->docked) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_from_file(impl_->docked, dockedIconFile(impl_->icons, state).c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  return 1;
}

void TrayIcon::setCount(int count) {
  impl_->count = std::max(0, count);
  const std::string label = impl_->count == 0 ? std::string() : impl_->count > 99 ? "99+" : std::to_string(impl_->count);
  if (impl_->indicator) indicator().app_indicator_set_label(impl_->indicator, label.c_str(), "99+");
  if (impl_->docked) {
    const std::string tip = label.empty() ? impl_->hooks.title : impl_->hooks.title + " (" + label + ")";
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_tooltip_text(impl_->docked, tip.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  LOG_INF("[tray] unread count %d", impl_->count);
}

int TrayIcon::count() const { return impl_->count; }

void TrayIcon::popUpDockedMenu(unsigned button, unsigned time) {
  if (!impl_->docked) return;
  if (impl_->dockedMenu) gtk_widget_destroy(impl_->dockedMenu);
  const bool busy = impl_->hooks.busy && impl_->hooks.busy();
  impl_->dockedMenu = gtk_menu_new();
  fill(impl_->dockedMenu, buildTrayMenu(impl_->provider, busy), impl_->provider);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_menu_popup(GTK_MENU(impl_->dockedMenu), nullptr, nullptr, gtk_status_icon_position_menu, impl_->docked, button,
                 time);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void TrayIcon::rebuildMenu() {
  if (!impl_->indicator) return;
  const bool busy = impl_->hooks.busy && impl_->hooks.busy();
  GtkWidget* menu = gtk_menu_new();
  // The target of the host's secondary activation: it opens the window.
  GtkWidget* open = gtk_menu_item_new_with_label("Quorvane");
  g_signal_connect(open, "activate", G_CALLBACK(onOpen), &impl_->hooks);
  gtk_widget_show(open);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), open);
  fill(menu, buildTrayMenu(impl_->provider, busy), impl_->provider);
  indicator().app_indicator_set_menu(impl_->indicator, GTK_MENU(menu));
  indicator().app_indicator_set_secondary_activate_target(impl_->indicator, open);
}

}  // namespace Application
