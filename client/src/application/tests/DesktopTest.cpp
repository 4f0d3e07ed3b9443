// Fitting texts, the tray's menu, the tray icon beside a fake tray host and
// docked in a real X tray, and
// notifications shown through a fake notification daemon, both on a private
// bus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../../system/tests/FakeNotificationDaemon.h"
#include "../../system/tests/PrivateBus.h"
#include "application/DesktopNotifications.h"
#include "application/TextFit.h"
#include "application/TrayIcon.h"
#include "application/XTray.h"
#include "screen/MenuProvider.h"

namespace {

using qrv_test::FakeDaemon;
using qrv_test::Shown;

using Application::copyTruncated;

std::string repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(CopyTruncated, FitsByCharactersWithoutCuttingASequence) {
  const std::string e = "\xC3\xA9";          // é, 2 bytes
  const std::string euro = "\xE2\x82\xAC";   // €, 3 bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // 𝄞, 4 bytes
  struct Case {
    std::string name, text;
    size_t n;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", 64, ""},
      {"63 characters stay whole", repeat("a", 63), 64, repeat("a", 63)},
      {"exactly 64 are cut to 58 and ...", repeat("a", 64), 64, repeat("a", 58) + "..."},
      {"65 are cut the same", repeat("a", 65), 64, repeat("a", 58) + "..."},
      {"two-byte characters count once", repeat(e, 63), 64, repeat(e, 63)},
      {"two-byte characters cut whole", repeat(e, 64), 64, repeat(e, 58) + "..."},
      {"mixed widths cut whole", repeat(euro + clef, 40), 64, repeat(euro + clef, 29) + "..."},
      {"254 of 255 stay", repeat(euro, 254), 255, repeat(euro, 254)},
      {"255 of 255 are cut to 249", repeat(euro, 255), 255, repeat(euro, 249) + "..."},
      {"a line feed is kept where it is", "\nbody", 255, "\nbody"},
      {"ill-formed bytes become U+FFFD", "a\xFF" "b\xC3", 64, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"an overlong form is ill-formed", "\xC0\xAF", 64, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a surrogate is ill-formed", "\xED\xA0\x80", 64, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(copyTruncated(c.text, c.n), c.expected) << c.name;
}

class FakeMenu : public Screen::MenuProvider {
 public:
  std::vector<int> getMenuItems() const override { return {1, 12, 4, 7}; }
  std::vector<int> getSubMenuItems(int) const override { return {}; }
  std::vector<int> getCommandItems() const override { return {20, 21, 12}; }
  std::string getLabel(int item) const override { return "item " + std::to_string(item); }
  bool isEnabled(int item) const override { return item != 21; }
  Screen::KeyCombination getShortcut(int) const override { return {}; }
  void execute(int) override {}
  bool isInMeeting() const override { return false; }
  void setTrayState(int) override {}
};

TEST(TrayMenu, SeparatorsSubMenuAndEnabledStatesFollowTheProviderAndTheBusyFlag) {
  FakeMenu provider;
  for (bool busy : {false, true}) {
    const auto menu = Application::buildTrayMenu(provider, busy);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].text, "item 1");
    EXPECT_EQ(menu[0].enabled, !busy);
    EXPECT_TRUE(menu[1].separator);
    EXPECT_EQ(menu[2].text, "item 4");
    ASSERT_EQ(menu[2].sub.size(), 3u);
    EXPECT_EQ(menu[2].sub[0].enabled, !busy);
    EXPECT_FALSE(menu[2].sub[1].enabled);  // the provider says so
    EXPECT_TRUE(menu[2].sub[2].separator);
    EXPECT_EQ(menu[3].enabled, !busy);
  }
}

const char* kWatcherXml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
</interface></node>)";

bool indicatorMapped() {
  std::ifstream in("/proc/self/maps");
  const std::string maps{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return maps.find("libayatana-appindicator3.so") != std::string::npos;
}

// A menu of real labels whose choices are recorded.
class RecordingMenu : public FakeMenu {
 public:
  std::vector<int> getMenuItems() const override { return {1, 3, 4, 12, 7, 10, 12, 11}; }
  std::vector<int> getCommandItems() const override { return {160, 163, 12, 20}; }
  std::string getLabel(int item) const override {
    switch (item) {
      case 1: return "Host a Meeting...";
      case 3: return "Join a Meeting...";
      case 4: return "In-meeting Commands";
      case 7: return "Report a problem...";
      case 10: return "About Quorvane";
      case 11: return "Quit Quorvane";
      case 160: return "Show Invite\tCtrl+Shift+1";
      case 163: return "Show Dialpad";
      case 20: return "Edit Shortcuts...";
      default: return "?";
    }
  }
  bool isEnabled(int item) const override { return item == 20; }
  void execute(int item) override { chosen.push_back(item); }
  std::vector<int> chosen;
};

// One entry of a menu layout as the host reads it.
struct HostEntry {
  int32_t id = 0;
  std::string label, type;
  bool enabled = true;
  std::vector<HostEntry> children;
};

HostEntry readLayout(GVariant* node) {
  HostEntry e;
  GVariant* props = nullptr;
  GVariantIter* children = nullptr;
  g_variant_get(node, "(i@a{sv}av)", &e.id, &props, &children);
  const char* text = nullptr;
  if (g_variant_lookup(props, "label", "&s", &text)) e.label = text;
  if (g_variant_lookup(props, "type", "&s", &text)) e.type = text;
  gboolean enabled = TRUE;
  if (g_variant_lookup(props, "enabled", "b", &enabled)) e.enabled = enabled;
  g_variant_unref(props);
  GVariant* child = nullptr;
  while (g_variant_iter_next(children, "v", &child)) {
    e.children.push_back(readLayout(child));
    g_variant_unref(child);
  }
  g_variant_iter_free(children);
  return e;
}

// A call to the item from the test's own thread, answered while the loop
// runs (the item lives on this thread's loop); null when it failed.
GVariant* callItem(GDBusConnection* bus, const std::string& name, const std::string& path, const char* interface,
                   const char* method, GVariant* args) {
  struct Reply {
    bool done = false;
    GVariant* value = nullptr;
  } reply;
  g_dbus_connection_call(
      bus, name.c_str(), path.c_str(), interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Reply*>(data);
        r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        r->done = true;
      },
      &reply);
  qrv_test::pumpUntil([&] { return reply.done; });
  return reply.value;
}

// The look-up of the tray host runs away from the UI thread: install()
// returns before it answers, and the answer comes on the UI thread's loop.
// The indicator library is loaded only for an icon a host will show.
TEST(TrayIcon, ShowsOnceATrayHostAnswersAndStaysHiddenWithoutOne) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  qrv_test::PrivateBus bus;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  RecordingMenu provider;
  const auto install = [](Application::TrayIcon& icon) {
    auto answer = std::make_shared<std::optional<bool>>();
    icon.install([answer](bool shown) { *answer = shown; });
    return answer;
  };

  {
    Application::TrayIcon icon(provider, {}, "/nonexistent");
    const auto answer = install(icon);
    EXPECT_FALSE(answer->has_value());
    ASSERT_TRUE(qrv_test::pumpUntil([&] { return answer->has_value(); }));
    EXPECT_FALSE(**answer);
    EXPECT_FALSE(icon.installed());
  }
  EXPECT_FALSE(indicatorMapped()) << "loaded without a tray host";

  qrv_test::BusService service(bus.address());
  std::mutex lock;
  std::string itemName, itemPath;
  service.serve("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherXml,
                [&](const std::string&, GVariant* args, GDBusMethodInvocation* invocation) {
                  const char* given = nullptr;
                  g_variant_get(args, "(&s)", &given);
                  std::lock_guard<std::mutex> guard(lock);
                  const std::string item = given ? given : "";
                  itemName = item.empty() || item[0] == '/' ? g_dbus_method_invocation_get_sender(invocation) : item;
                  itemPath = !item.empty() && item[0] == '/' ? item : "/StatusNotifierItem";
                  g_dbus_method_invocation_return_value(invocation, nullptr);
                });
  // An icon that goes while its look-up runs never hears of it.
  auto gone = std::make_unique<Application::TrayIcon>(provider, Application::TrayIcon::Hooks{}, "/nonexistent");
  const auto goneAnswer = install(*gone);
  gone.reset();

  Application::TrayIcon icon(provider, {}, "/nonexistent");
  icon.setTrayIconState(2);
  const auto answer = install(icon);
  EXPECT_FALSE(icon.installed());
  ASSERT_TRUE(qrv_test::pumpUntil([&] { return answer->has_value(); }));
  EXPECT_TRUE(**answer);
  EXPECT_TRUE(icon.installed());
  EXPECT_TRUE(indicatorMapped());
  // Once shown, a second install answers at once.
  EXPECT_EQ(*install(icon), std::optional<bool>(true));
  EXPECT_FALSE(goneAnswer->has_value());

  // As a desktop's tray host reads the item: its icon, the menu's labels in
  // order with the separators, the sub-menu and its greyed entries; a click
  // on an entry reaches the model and a new state changes the icon.
  ASSERT_TRUE(qrv_test::pumpUntil([&] {
    std::lock_guard<std::mutex> guard(lock);
    return !itemName.empty();
  }));
  const std::string name = itemName, path = itemPath;
  GDBusConnection* host = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_TRUE(host);
  const auto property = [&](const char* which) {
    std::string out;
    if (GVariant* v = callItem(host, name, path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", which))) {
      GVariant* inner = nullptr;
      g_variant_get(v, "(v)", &inner);
      if (g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(inner, G_VARIANT_TYPE_OBJECT_PATH))
        out = g_variant_get_string(inner, nullptr);
      g_variant_unref(inner);
      g_variant_unref(v);
    }
    return out;
  };
  EXPECT_EQ(property("IconName"), "qrv-tray-201");
  const std::string menuPath = property("Menu");
  ASSERT_FALSE(menuPath.empty());

  HostEntry root;
  const auto readMenu = [&] {
    const char* wanted[] = {"label", "type", "enabled", nullptr};
    GVariant* v = callItem(host, name, menuPath, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii^as)", 0, -1, wanted));
    if (!v) return false;
    guint32 revision = 0;
    GVariant* layout = nullptr;
    g_variant_get(v, "(u@(ia{sv}av))", &revision, &layout);
    root = readLayout(layout);
    g_variant_unref(layout);
    g_variant_unref(v);
    return root.children.size() > 1;
  };
  ASSERT_TRUE(qrv_test::pumpUntil(readMenu));
  std::vector<std::string> labels;
  for (const auto& e : root.children) labels.push_back(e.type == "separator" ? "---" : e.label);
  // The first entry stands for the left click that opens the program.
  EXPECT_EQ(labels, (std::vector<std::string>{"Quorvane", "Host a Meeting...", "Join a Meeting...",
                                              "In-meeting Commands", "---", "Report a problem...", "About Quorvane",
                                              "---", "Quit Quorvane"}));
  const HostEntry& commands = root.children.at(3);
  ASSERT_EQ(commands.children.size(), 4u);
  EXPECT_EQ(commands.children[0].label, "Show Invite\tCtrl+Shift+1");
  EXPECT_FALSE(commands.children[0].enabled);
  EXPECT_FALSE(commands.children[1].enabled);
  EXPECT_EQ(commands.children[2].type, "separator");
  EXPECT_TRUE(commands.children[3].enabled);
  EXPECT_TRUE(root.children.at(5).enabled);  // items of the main list always are

  // A click on "Report a problem..." reaches the model.
  GVariant* clicked = callItem(host, name, menuPath, "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", root.children.at(5).id, "clicked", g_variant_new_int32(0), 0u));
  if (clicked) g_variant_unref(clicked);
  ASSERT_TRUE(qrv_test::pumpUntil([&] { return !provider.chosen.empty(); }));
  EXPECT_EQ(provider.chosen, std::vector<int>{7});

  // Back to idle, the icon changes.
  icon.setTrayIconState(0);
  EXPECT_TRUE(qrv_test::pumpUntil([&] { return property("IconName") == "qrv-tray-200"; }));
  g_object_unref(host);
}

// A program started for a test, ended with it.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, args.data(), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                       &pid_, &error)) {
      error_ = error->message;
      g_error_free(error);
      pid_ = 0;
    }
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& error() const { return error_; }

 private:
  GPid pid_ = 0;
  std::string error_;
};

// A toplevel of ours that is shown and passes `wanted`, or null.
template <typename Wanted>
GtkWidget* shownToplevel(Wanted wanted) {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l && !found; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (gtk_widget_get_mapped(w) && wanted(w)) found = w;
  }
  g_list_free(all);
  return found;
}

bool clickAt(int x, int y, int button) {
  const std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click " +
                              std::to_string(button);
  return std::system(command.c_str()) == 0;
}

// Without a tray host on the bus, the icon docks in the X desktop's tray (a
// real XEmbed tray here): a left click on it brings the program forward, a
// right click opens the tray's menu, whose entries reach the model.
TEST(DockedTrayIcon, DocksInAnXTrayWhereNoHostWatchesAndAnswersBothButtons) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  qrv_test::PrivateBus bus;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  RecordingMenu provider;
  int shown = 0;
  Application::TrayIcon::Hooks hooks;
  hooks.showFromTray = [&] { ++shown; };
  Application::TrayIcon icon(provider, hooks, QRV_TRAY_ICON_FOLDER);

  Child tray({"trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "64", "--heighttype",
              "pixel", "--height", "32", "--SetDockType", "false", "--SetPartialStrut", "false"});
  ASSERT_EQ(tray.error(), "");
  ASSERT_TRUE(qrv_test::pumpUntil([] { return Application::xTrayPresent(); })) << "the tray never took its selection";

  auto answer = std::make_shared<std::optional<bool>>();
  icon.install([answer](bool ok) { *answer = ok; });
  ASSERT_TRUE(qrv_test::pumpUntil([&] { return answer->has_value(); }));
  EXPECT_TRUE(**answer);
  EXPECT_TRUE(icon.installed());
  EXPECT_FALSE(indicatorMapped()) << "the indicator library without a tray host";

  // The docked icon is a plug of ours the tray embeds (the plug's type is
  // looked up by name: its header would bring Xlib's names in).
  GtkWidget* plug = nullptr;
  ASSERT_TRUE(qrv_test::pumpUntil([&] {
    plug = shownToplevel([](GtkWidget* w) { return G_TYPE_CHECK_INSTANCE_TYPE(w, g_type_from_name("GtkPlug")); });
    gboolean embedded = FALSE;
    if (plug) g_object_get(plug, "embedded", &embedded, nullptr);
    return embedded == TRUE;
  })) << "the icon never docked";
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(plug), &x, &y);
  x += gtk_widget_get_allocated_width(plug) / 2;
  y += gtk_widget_get_allocated_height(plug) / 2;

  ASSERT_TRUE(clickAt(x, y, 1));
  EXPECT_TRUE(qrv_test::pumpUntil([&] { return shown == 1; })) << "the left click did not bring the program forward";

  ASSERT_TRUE(clickAt(x, y, 3));
  GtkWidget* popup = nullptr;
  ASSERT_TRUE(qrv_test::pumpUntil([&] {
    popup = shownToplevel([](GtkWidget* w) { return GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(w))); });
    return popup != nullptr;
  })) << "the right click opened no menu";
  GtkWidget* menu = gtk_bin_get_child(GTK_BIN(popup));
  std::vector<std::string> labels;
  GtkWidget* report = nullptr;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = items; l; l = l->next) {
    GtkWidget* item = GTK_WIDGET(l->data);
    const char* label = GTK_IS_SEPARATOR_MENU_ITEM(item) ? "---" : gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    labels.push_back(label ? label : "");
    if (labels.back() == "Report a problem...") report = item;
  }
  g_list_free(items);
  EXPECT_EQ(labels, (std::vector<std::string>{"Host a Meeting...", "Join a Meeting...", "In-meeting Commands", "---",
                                              "Report a problem...", "About Quorvane", "---", "Quit Quorvane"}));
  ASSERT_TRUE(report);
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), report, TRUE);
  EXPECT_TRUE(qrv_test::pumpUntil([&] { return !provider.chosen.empty(); }));
  EXPECT_EQ(provider.chosen, std::vector<int>{7});
  EXPECT_EQ(shown, 1);
}

class Clicks : public Notifications::ClickTarget {
 public:
  void showMainWindow() override { calls.push_back("main"); }
  void showAttendeeList() override { calls.push_back("attendees"); }
  void openChat(const std::array<uint8_t, 16>&) override { calls.push_back("chat"); }
  void showSettings(int panel) override { calls.push_back("settings " + std::to_string(panel)); }
  std::vector<std::string> calls;
};

TEST(DesktopNotifications, TheDaemonGetsFittedTextsAndItsDefaultActionActsOnTheKind) {
  qrv_test::PrivateBus bus;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  qrv_test::BusService service(bus.address());
  FakeDaemon daemon(service);

  Clicks clicks;
  Application::DesktopNotifications center;
  center.setClickTarget(&clicks);
  auto n = std::make_shared<Notifications::Notification>();
  n->kind = Notifications::kindProfile;
  n->title = repeat("T", 64);
  n->text = repeat("\xE2\x82\xAC", 300);
  n->sound = false;
  center.showNotification(n);
  ASSERT_TRUE(qrv_test::pumpUntil([&] { return daemon.shown().size() == 1; }));
  Shown s = daemon.shown()[0];
  EXPECT_EQ(s.app, "Quorvane");
  EXPECT_EQ(s.summary, repeat("T", 58) + "...");
  EXPECT_EQ(s.body, repeat("\xE2\x82\xAC", 249) + "...");
  EXPECT_EQ(s.timeout, 10000);
  EXPECT_TRUE(s.suppressSound);
  ASSERT_GE(s.actions.size(), 2u);
  EXPECT_EQ(s.actions[0], "default");
  EXPECT_EQ(center.current, n);

  daemon.click(7);
  ASSERT_TRUE(qrv_test::pumpUntil([&] { return !clicks.calls.empty(); }));
  EXPECT_EQ(clicks.calls, (std::vector<std::string>{"main", "settings 2"}));

  // The next one replaces it, with sound and an empty title.
  auto next = std::make_shared<Notifications::Notification>();
  next->text = "short";
  center.showNotification(next);
  ASSERT_TRUE(qrv_test::pumpUntil([&] { return daemon.shown().size() == 2; }));
  s = daemon.shown()[1];
  EXPECT_EQ(s.replaces, 7u);
  EXPECT_EQ(s.summary, "Quorvane");
  EXPECT_EQ(s.body, "short");
  EXPECT_FALSE(s.suppressSound);
  // Whoever made a notice, a name in it reaches the desktop without
  // controls, escape sequences or direction characters; a title of nothing
  // else is the program's name.
  const std::string evil = "Eve\a\x1B[31m\r\nX\xE2\x80\xAE" "evil";
  for (const auto& [title, summary] : {std::pair<std::string, std::string>{evil, "Eve Xevil"},
                                       {"\x1B]0;x\a\xE2\x80\xAE", "Quorvane"}}) {
    auto named = std::make_shared<Notifications::Notification>();
    named->title = title;
    named->text = evil + " is calling";
    const size_t before = daemon.shown().size();
    center.showNotification(named);
    ASSERT_TRUE(qrv_test::pumpUntil([&] { return daemon.shown().size() == before + 1; }));
    EXPECT_EQ(daemon.shown().back().summary, summary);
    EXPECT_EQ(daemon.shown().back().body, "Eve Xevil is calling");
  }
  // The isolate a sentence sets around a name stays; one left open goes.
  const std::string fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9";
  auto sentence = std::make_shared<Notifications::Notification>();
  sentence->text = fsi + evil + pdi + " joined the meeting." + fsi;
  const size_t before = daemon.shown().size();
  center.showNotification(sentence);
  ASSERT_TRUE(qrv_test::pumpUntil([&] { return daemon.shown().size() == before + 1; }));
  EXPECT_EQ(daemon.shown().back().body, fsi + "Eve Xevil" + pdi + " joined the meeting.");
}

}  // namespace
