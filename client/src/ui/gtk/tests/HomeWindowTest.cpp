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
// connection is being restored within seconds, the team chat and the phone
// try again less and less often meanwhile, and once the service is back the
// notice goes.
TEST_F(HomeScreen, AServiceLostOutsideAMeetingIsShownAndItsChannelsBackOff) {
  using Clock = std::chrono::steady_clock;
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.phone).getState())?.ready === true &&"
                          "(await (await ScriptOM.chats).getOnlineStatus()) >= 0")) << lastReply_ << log();
  const std::string notice = "document.getElementById('service-notice')";
  EXPECT_TRUE(waitForTrue(notice + ".hidden")) << pageState();

  service.useStateDir(service.stateDir());
  const auto lost = Clock::now();
  ASSERT_EQ(service.stop(), 0);
  ASSERT_TRUE(waitForTrue("!" + notice + ".hidden && " + notice + ".textContent ==="
                          "'The connection to the service was lost. Reconnecting…'")) << pageState() << log();
  EXPECT_LT(Clock::now() - lost, 5s) << "the window said nothing for too long";
  check("home-service-lost-800x600");

  // Counted from the loss on, for 25 s: at a fixed 1.5 s the phone alone
  // would try sixteen times.
  const size_t from = log().size();
  std::this_thread::sleep_until(lost + 25s);
  const std::string outage = log().substr(from);
  const size_t phoneTries = count(outage, "[phone] onStateChanged from 1 to 2");
  const size_t chatTries = count(outage, "TeamChat error: Connection refused");
  std::cout << "tries while the service was away: phone " << phoneTries << ", team chat " << chatTries << "\n";
  EXPECT_LE(phoneTries, 6u) << outage;
  EXPECT_GE(phoneTries, 2u) << outage;
  EXPECT_LE(chatTries, 6u) << outage;
  EXPECT_FALSE(eval("return " + notice + ".hidden;").value_or(uie::Value(true)).boolValue()) << pageState();

  ASSERT_NO_THROW(service.start());
  bool back = false;
  for (int i = 0; i < 3 && !back; ++i)
    back = waitForTrue(notice + ".hidden && (await (await ScriptOM.phone).getState())?.ready === true &&"
                       "(await (await ScriptOM.chats).getOnlineStatus()) >= 0");
  EXPECT_TRUE(back) << pageState() << log();
  EXPECT_EQ(log().find("page script failed"), std::string::npos);
}

}  // namespace home_window_test
