// The home screen in the real window, the demo user signed in with the
// local service: what it says while the service is lost.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgramDriver.h"
#include "SignedInDriver.h"

namespace home_window_test {

using namespace qrv_program;
using namespace std::chrono_literals;

class HomeScreen : public SignedInDriver {};

// The service lost while no meeting runs: the main window says that the
// connection is being restored within seconds, meanwhile the phone resumes
// its session at its fixed delay and the team chat tries again less and
// less often, and once the service is back the notice goes.
TEST_F(HomeScreen, AServiceLostOutsideAMeetingIsShownAndItsChannelsBackOff) {
  using Clock = std::chrono::steady_clock;
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.phone).getState())?.ready === true &&"
                          "(await (await ScriptOM.chats).getOnlineStatus()) >= 0")) << lastReply_ << log();
  const std::string notice = "document.getElementById('service-notice')";
  EXPECT_TRUE(waitForTrue(notice + ".hidden")) << pageState();

  service.useStateDir(service.stateDir());
  // The page notes when it shows the notice, on the machine's clock.
  ASSERT_TRUE(eval("window.__noticeAt = 0; const n = " + notice + ";"
                   "new MutationObserver(() => { if (!n.hidden && !window.__noticeAt) window.__noticeAt = Date.now(); })"
                   ".observe(n, {attributes: true, childList: true}); return true;"));
  const auto lost = Clock::now();
  const size_t beforeStop = log().size();
  ASSERT_EQ(service.stop(), 0);
  ASSERT_TRUE(waitForTrue("!" + notice + ".hidden && " + notice + ".textContent ==="
                          "'The connection to the service was lost. Reconnecting…'")) << pageState() << log();
  // How soon the window said so, by the program's own clocks: from the log
  // line of the first channel that saw the service go to the page's note
  // (a busy machine's slow test does not count).
  {
    const std::string text = log();
    size_t at = std::string::npos;
    for (const char* line : {"[phone] onStateChanged from 4 to 1", "TeamChat error: "})
      at = std::min(at, text.find(line, beforeStop));
    ASSERT_NE(at, std::string::npos) << text.substr(beforeStop);
    const std::optional<long long> sawAt = localLogLineTime(text, at);
    const std::optional<uie::Value> note = eval("return window.__noticeAt;");
    const double shownAt = note ? note->floatReading().value_or(0) : 0;
    ASSERT_TRUE(sawAt && shownAt > 0) << lastReply_;
    std::cout << "the window said so " << static_cast<long long>(shownAt) - *sawAt << " ms after the program saw it\n";
    EXPECT_LT(static_cast<long long>(shownAt) - *sawAt, 5000) << "the window said nothing for too long";
  }
  check("home-service-lost-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("home-service-lost-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));

  // Counted from the loss on, for 25 s: the phone resumes its session every
  // 1.5 s (about sixteen tries), the team chat backs off.
  const size_t from = log().size();
  std::this_thread::sleep_until(lost + 25s);
  const std::string outage = log().substr(from);
  const size_t phoneTries = count(outage, "[phone] onStateChanged from 1 to 2");
  const size_t chatTries = count(outage, "TeamChat error: Connection refused");
  std::cout << "tries while the service was away: phone " << phoneTries << ", team chat " << chatTries << "\n";
  EXPECT_LE(phoneTries, 18u) << outage;
  EXPECT_GE(phoneTries, 10u) << outage;
  EXPECT_LE(chatTries, 6u) << outage;
  EXPECT_FALSE(eval("return " + notice + ".hidden;").value_or(uie::Value(true)).boolValue()) << pageState();

  ASSERT_NO_THROW(service.start());
  bool back = false;
  for (int i = 0; i < 3 && !back; ++i)
    back = waitForTrue(notice + ".hidden && (await (await ScriptOM.phone).getState())?.ready === true &&"
                       "(await (await ScriptOM.chats).getOnlineStatus()) >= 0");
  EXPECT_TRUE(back) << pageState() << log();
  EXPECT_EQ(pageScriptFailure(log()), "");
}

// Channels that were up and are given up for good, without a sign-out:
// nothing is being restored, so the window does not say so. The phone
// service withdraws the phone (its goodbye says the account is blocked) and
// the phone no longer tries: the notice never shows. The team chat loses
// its connection (the notice shows) and the server then refuses its login:
// the notice ends, though the team chat asks again later.
TEST_F(HomeScreen, AChannelGivenUpForGoodIsNoLostService) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.phone).getState())?.ready === true &&"
                          "(await (await ScriptOM.chats).getOnlineStatus()) >= 0")) << lastReply_ << log();
  const std::string notice = "document.getElementById('service-notice')";
  ASSERT_TRUE(waitForTrue(notice + ".hidden")) << pageState();
  // The page notes whether the notice ever shows, and each reading of the
  // service's state (each sets the window's data-service).
  ASSERT_TRUE(eval("window.__noticeShown = false; window.__readings = 0; const n = " + notice + ";"
                   "new MutationObserver(() => { if (!n.hidden) window.__noticeShown = true; })"
                   ".observe(n, {attributes: true});"
                   "new MutationObserver(() => { window.__readings += 1; })"
                   ".observe(document.documentElement, {attributes: true, attributeFilter: ['data-service']});"
                   "return true;"));
  ASSERT_TRUE(service.admin("POST", "/_admin/phone/send", R"({"kind": "bye", "reason": "blocked:withdrawn"})").ok());
  ASSERT_TRUE(waitForTrue("((s) => !s.ready && !s.lost)(await (await ScriptOM.phone).getState())"))
      << lastReply_ << log();
  // A reading made after the phone stopped: it has shown what it says.
  const std::optional<uie::Value> readings = eval("return window.__readings;");
  ASSERT_TRUE(readings);
  ASSERT_EQ(control(R"({"cmd":"post-event","name":"phone-change"})"), R"({"ok":true,"result":null})");
  ASSERT_TRUE(waitForTrue("window.__readings > " + std::to_string(readings->intReading().value_or(0))));
  EXPECT_FALSE(eval("return window.__noticeShown;").value_or(uie::Value(true)).boolValue()) << pageState();
  EXPECT_TRUE(eval("return " + notice + ".hidden;").value_or(uie::Value(false)).boolValue()) << pageState();
  check("home-phone-given-up-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("home-phone-given-up-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));

  // The team chat's connection lost: restored from its next try on, whose
  // login the server refuses.
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/script", R"({"login_error": 7})").ok());
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/drop", "{}").ok());
  ASSERT_TRUE(waitForTrue("!" + notice + ".hidden")) << pageState() << log();
  EXPECT_TRUE(waitForTrue(notice + ".hidden && (await (await ScriptOM.chats).getOnlineStatus()) === -1"))
      << pageState() << log();
  EXPECT_NE(log().find("UCC:: Login failed 7"), std::string::npos) << log();
}

}  // namespace home_window_test
