// Fitting texts, the tray's menu, the tray icon beside a fake tray host, and
// notifications shown through a fake notification daemon, both on a private
// bus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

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
#include "screen/Tray.h"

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

// The look-up of the tray host runs away from the UI thread: install()
// returns before it answers, and the answer comes on the UI thread's loop.
// The indicator library is loaded only for an icon a host will show.
TEST(TrayIcon, ShowsOnceATrayHostAnswersAndStaysHiddenWithoutOne) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  qrv_test::PrivateBus bus;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  FakeMenu provider;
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
  service.serve("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherXml,
                [](const std::string&, GVariant*, GDBusMethodInvocation* invocation) {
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
}

}  // namespace
