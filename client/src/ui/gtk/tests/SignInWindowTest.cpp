// The sign-in of a new user in the real main window, against the local
// service, by keys, and the home screen's join and host around it.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgramDriver.h"
#include "ui/bridge/PageBridge.h"
#include "ui/gtk/XdoTool.h"

namespace sign_in_window_test {

using namespace qrv_program;
using namespace std::chrono_literals;

// A restart is signed in from the stored tokens, and the sign-out returns
// to the signed-out home page. At each state the page is snapshotted and
// checked: not blank, the error next to its field, nothing wider than the
// window at its smallest size.
class SignInWindow : public ProgramDriver {
 protected:
  bool usesLocalService() const override { return true; }

  // The next start's brand, set in the preferences the last run wrote.
  void setBrand(const std::string& brand) {
    std::string file = preferencesBytes();
    const std::regex general(R"re("cobrand"\s*:\s*"[^"]*")re");
    ASSERT_TRUE(std::regex_search(file, general)) << file;
    file = std::regex_replace(file, general, "\"cobrand\": \"" + brand + "\"", std::regex_constants::format_first_only);
    std::ofstream(root_ / "data" / "QRV" / "QRV.json", std::ios::binary | std::ios::trunc) << file;
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }

  // The connection check from the home page: opened by a click and by
  // keys, every stage passing in order, then a configuration server that
  // answers 503 and a download too slow to take part.
  void connectionCheck();
  // Waits until the popup shows these four statuses.
  bool checkShows(const std::string& statuses) {
    std::optional<uie::Value> shown =
        waitFor("document.documentElement.dataset.checkConnection === '" + statuses + "'", 1500);
    return shown && shown->boolValue();
  }
  void closeCheck() {
    key("Escape");
    ASSERT_TRUE(waitForTrue("!document.getElementById('check-connection') &&"
                            "document.activeElement?.dataset?.action === 'check-connection'")) << lastReply_;
  }
  void configAdmin(const std::string& path, const std::string& body) {
    const auto reply = service.admin(Testing::LocalService::portOf(service.configUrl()), "POST", path, body);
    ASSERT_TRUE(reply.ok()) << path << ": " << reply.body;
  }
};

void SignInWindow::connectionCheck() {
  // By a click: the focus moves in, onto the first row; the stages pass in
  // order, each seen on its way.
  clickOn("[data-action=\"check-connection\"]");
  ASSERT_TRUE(waitForTrue("document.getElementById('check-connection') !== null &&"
                          "document.activeElement?.id === 'check-row-onlineConfiguration'")) << lastReply_;
  std::optional<uie::Value> ring = eval("const s = getComputedStyle(document.activeElement);"
                                        "return s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2;");
  ASSERT_TRUE(ring) << lastReply_;
  EXPECT_TRUE(ring->boolValue()) << "no visible focus on the row";
  snapshot("check-running-800x600");
  // The page records each change of the statuses while the check runs.
  std::optional<uie::Value> passed = waitFor(
      "((seen, now) => { if (now && seen[seen.length - 1] !== now) seen.push(now);"
      "  return now === 'success success success success'; })("
      "window.checkSeen = window.checkSeen || [], document.documentElement.dataset.checkConnection)", 1500);
  ASSERT_TRUE(passed && passed->boolValue()) << lastReply_ << log();
  std::optional<uie::Value> order = eval("return window.checkSeen;");
  ASSERT_TRUE(order) << lastReply_ << log();
  for (size_t i = 1; i < order->length(); ++i) {
    // A stage never goes back, and a later one never passes before it.
    const std::string before = order->at(i - 1).toUtf8(), after = order->at(i).toUtf8();
    EXPECT_EQ(before.find("fail"), std::string::npos) << before;
    EXPECT_LE(std::count(before.begin(), before.end(), 's'), std::count(after.begin(), after.end(), 's'));
  }
  // The bandwidth row opens latency and speeds.
  key("Tab");
  key("Tab");
  key("Tab");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'check-row-availableBandwidth'")) << lastReply_;
  key("Return");
  ASSERT_TRUE(waitForTrue("!document.getElementById('check-measurements').hidden &&"
                          "document.getElementById('check-latency').textContent.startsWith('Latency: ')")) << lastReply_;
  std::optional<uie::Value> speeds = eval("return [document.getElementById('check-upload').textContent,"
                                          "document.getElementById('check-download').textContent];");
  ASSERT_TRUE(speeds) << lastReply_;
  EXPECT_EQ(speeds->at(0).toUtf8().rfind("Upload speed: ", 0), 0u) << speeds->at(0).toUtf8();
  EXPECT_EQ(speeds->at(1).toUtf8().rfind("Download speed: ", 0), 0u) << speeds->at(1).toUtf8();
  snapshot("check-passed-800x600");
  resizeTo(1280, 800);
  snapshot("check-passed-1280x800");
  resizeTo(800, 600);
  ASSERT_NO_FATAL_FAILURE(closeCheck());

  // By keys: Enter on the focused control opens it, Escape closes it and
  // gives the focus back.
  ASSERT_TRUE(eval("document.querySelector('[data-action=\"check-connection\"]').focus(); return 0;"));
  key("Return");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'check-row-onlineConfiguration'")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(closeCheck());

  // The configuration server answers 503: every stage fails, the reason
  // beside the first.
  ASSERT_NO_FATAL_FAILURE(configAdmin("/_admin/config/actions",
                                      R"({"query_action": "check_connection", "kind": "status", "status": 503})"));
  clickOn("[data-action=\"check-connection\"]");
  ASSERT_TRUE(checkShows("fail fail fail fail")) << lastReply_;
  std::optional<uie::Value> offline = eval(
      "const r = document.getElementById('check-report-online_configuration');"
      "const row = document.getElementById('check-row-onlineConfiguration').getBoundingClientRect();"
      "const b = r.getBoundingClientRect();"
      "return [r.textContent, b.top >= row.bottom && b.top - row.bottom <= 12, b.bottom <= innerHeight];");
  ASSERT_TRUE(offline) << lastReply_;
  EXPECT_EQ(offline->at(0).toUtf8(),
            "The Internet connection appears to be offline - make sure your firewall doesn't block " +
                service.configUrl() + "/config");
  EXPECT_TRUE(offline->at(1).boolValue()) << "the report is not right under its stage";
  EXPECT_TRUE(offline->at(2).boolValue());
  snapshot("check-config-failed-800x600");
  resizeTo(1280, 800);
  snapshot("check-config-failed-1280x800");
  resizeTo(800, 600);
  ASSERT_NO_FATAL_FAILURE(closeCheck());
  ASSERT_NO_FATAL_FAILURE(configAdmin("/_admin/config/reset", "{}"));

  // A download held to 800 kbit/s: the bandwidth stage fails with the speed's
  // own text, shown without being asked for.
  ASSERT_TRUE(service.admin("POST", "/_admin/mediagw/bwm", R"({"throttle_kbps": 800})").ok());
  clickOn("[data-action=\"check-connection\"]");
  ASSERT_TRUE(checkShows("success success success fail")) << lastReply_ << log();
  std::optional<uie::Value> slow = eval(
      "return [document.getElementById('check-download').textContent,"
      "        document.getElementById('check-measurements').hidden,"
      "        document.querySelectorAll('.check-report').length];");
  ASSERT_TRUE(slow) << lastReply_;
  const std::string download = slow->at(0).toUtf8();
  EXPECT_EQ(download.rfind("Download speed ", 0), 0u) << download;
  EXPECT_NE(download.find("Kb/s is too low to participate in the meeting"), std::string::npos) << download;
  EXPECT_FALSE(slow->at(1).boolValue());
  EXPECT_EQ(slow->at(2).intReading().value_or(-1), 0);
  snapshot("check-too-slow-800x600");
  resizeTo(1280, 800);
  snapshot("check-too-slow-1280x800");
  resizeTo(800, 600);
  ASSERT_NO_FATAL_FAILURE(closeCheck());
  ASSERT_TRUE(service.admin("POST", "/_admin/mediagw/bwm", R"({"throttle_kbps": null})").ok());
}

TEST_F(SignInWindow, ANewUserSignsInWithKeysSignsOutAndIsSignedInAgainAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  snapshot("home-signed-out-800x600");

  // The sign-in page opens on its first empty field; Escape goes back.
  clickOn("[data-action=\"login\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'login' &&"
                          "document.activeElement?.id === 'login-email'")) << lastReply_;
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'home'")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(clickUntil("[data-action=\"login\"]", "document.activeElement?.id === 'login-email'"));
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'login-email'")) << pageState();

  // The Tab order as designed.
  std::vector<std::string> order{focused()};
  for (int i = 0; i < 7; ++i) {
    key("Tab");
    const std::string before = order.back();
    ASSERT_TRUE(waitForTrue("(document.activeElement?.id || document.activeElement?.dataset?.sso ||"
                            " document.activeElement?.dataset?.action || '') !== '" + before + "'")) << lastReply_;
    order.push_back(focused());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"login-email", "login-password", "login-persist", "forgot",
                                             "login-submit", "google", "facebook", "apple"}));
  // Every control shows a visible focus ring.
  std::optional<uie::Value> ring = eval("const s = getComputedStyle(document.activeElement);"
                                        "return s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2;");
  ASSERT_TRUE(ring) << lastReply_;
  EXPECT_TRUE(ring->boolValue());

  // Enter on the empty form: the e-mail's error under the e-mail field, the
  // focus on it.
  clickOn("#login-email");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'login-email'")) << lastReply_;
  key("Return");
  ASSERT_TRUE(waitForTrue("!document.getElementById('login-email-error').hidden")) << lastReply_;
  expectErrorUnder("login-email-error", "#login-email", "Please enter an email.");
  std::optional<uie::Value> tied = eval(
      "const i = document.getElementById('login-email');"
      "return [i.getAttribute('aria-invalid'), i.getAttribute('aria-describedby'), document.activeElement === i];");
  ASSERT_TRUE(tied) << lastReply_;
  EXPECT_EQ(tied->at(0).toUtf8(), "true");
  EXPECT_EQ(tied->at(1).toUtf8(), "login-email-error");
  EXPECT_TRUE(tied->at(2).boolValue());
  snapshot("login-empty-email-800x600");

  // The demo e-mail with a wrong password: the summary above the button.
  type(Testing::LocalService::kDemoEmail);
  key("Tab");
  type("wrong-password");
  key("Return");
  ASSERT_TRUE(waitForTrue("!document.getElementById('login-summary').hidden && "
                          "document.documentElement.dataset.homeBusy === 'false'")) << lastReply_;
  std::optional<uie::Value> summary = eval(
      "const s = document.getElementById('login-summary').getBoundingClientRect();"
      "const b = document.getElementById('login-submit').getBoundingClientRect();"
      "return [document.getElementById('login-summary').textContent, s.bottom <= b.top && b.top - s.bottom <= 16,"
      "        s.top >= 0 && s.bottom <= innerHeight, document.getElementById('login-email-error').hidden,"
      "        document.activeElement?.id];");
  ASSERT_TRUE(summary) << lastReply_;
  EXPECT_EQ(summary->at(0).toUtf8(), "Invalid email or password.");
  EXPECT_TRUE(summary->at(1).boolValue()) << "the summary is not right above the button";
  EXPECT_TRUE(summary->at(2).boolValue());
  EXPECT_TRUE(summary->at(3).boolValue());
  EXPECT_EQ(summary->at(4).toUtf8(), "login-password");
  snapshot("login-wrong-password-800x600");

  // The demo password (typed over the selected wrong one): the home page
  // with the account's name.
  type(Testing::LocalService::kDemoPassword);
  key("Return");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'home' &&"
                          "document.getElementById('account-name')?.textContent === 'Dana Demo'")) << lastReply_;
  std::optional<uie::Value> email = eval("return document.getElementById('account-email').textContent;");
  ASSERT_TRUE(email);
  EXPECT_EQ(email->toUtf8(), Testing::LocalService::kDemoEmail);
  // The account has team chat: the sidebar offers its messages now.
  const std::string messagesEntry = "document.querySelector('#sidebar [data-screen=\"messages\"]')";
  EXPECT_TRUE(waitForTrue(messagesEntry + " !== null")) << pageState();
  snapshot("home-signed-in-800x600");

  // Scheduling by keys: the page opens on the subject; an address the
  // service refuses comes back beside the invitees' field, then the
  // invitation goes and the home page is back.
  clickOn("[data-action=\"schedule\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'schedule' &&"
                          "document.activeElement?.id === 'schedule-subject'")) << lastReply_ << pageState();
  type("Planning");
  key("Tab");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'schedule-emails'")) << lastReply_;
  type("refused@quorvane.test");
  key("Return");
  ASSERT_TRUE(waitForTrue("!document.getElementById('schedule-emails-error').hidden &&"
                          "document.documentElement.dataset.homeBusy === 'false'")) << lastReply_;
  expectErrorUnder("schedule-emails-error", "#schedule-emails-hint", "Incorrect email: refused@quorvane.test");
  snapshot("schedule-refused-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  snapshot("schedule-refused-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  clickOn("#schedule-emails");
  key("ctrl+a");
  type("ann@example.test");
  key("Return");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'home'")) << lastReply_ << pageState();
  const auto sent = service.admin("GET", "/_admin/invitations");
  ASSERT_TRUE(sent.ok()) << sent.body;
  EXPECT_NE(sent.body.find(R"("emails": ["ann@example.test"], "subject": "Planning")"), std::string::npos) << sent.body;
  EXPECT_NE(log().find("[home] Schedule successfully sent"), std::string::npos);

  // Copy: the account's invitation on the X clipboard, the button saying so.
  const std::string copied = "document.getElementById('copy-invitation')?.dataset.state === 'copied'";
  ASSERT_NO_FATAL_FAILURE(clickUntil("#copy-invitation", copied));
  ASSERT_TRUE(waitForTrue(copied)) << lastReply_;
  EXPECT_NE(readClipboard().find("4471290"), std::string::npos) << readClipboard();
  EXPECT_EQ(stop(), 0);

  // The next start is signed in from the stored tokens, which the file holds
  // only protected.
  const std::string file = preferencesBytes();
  EXPECT_NE(file.find("1001"), std::string::npos) << "the subscription id is stored";
  for (const char* secret : {"ws-demo-token", "demo-password"}) {
    EXPECT_EQ(file.find(secret), std::string::npos) << secret << " in the clear in QRV.json";
  }
  EXPECT_EQ(Testing::LocalService::issuedTokenIn(file), "") << "a token in the clear in QRV.json";
  // The restart is a cobranded one: the partner's banner, styled by the
  // package the service hands out, shows above the home page.
  setBrand("acme");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_TRUE(waitForTrue("document.getElementById('account-name')?.textContent === 'Dana Demo'")) << lastReply_;
  EXPECT_TRUE(waitForTrue(messagesEntry + " !== null")) << pageState();
  ASSERT_TRUE(waitForTrue("(() => { const b = document.getElementById('cobrand-banner');"
                          "  return !!b && getComputedStyle(b).backgroundColor === 'rgb(11, 92, 171)' &&"
                          "    getComputedStyle(b).backgroundImage.includes('cobrand/banner.png'); })()"))
      << lastReply_ << pageState();
  snapshot("home-restarted-signed-in-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  snapshot("home-banner-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));

  // Sign-out: back to the signed-out home page.
  clickOn("[data-action=\"logout\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('[data-action=\"login\"]') !== null")) << lastReply_;
  EXPECT_TRUE(waitForTrue(messagesEntry + " === null")) << pageState();
  snapshot("home-signed-out-again-800x600");

  // The sign-up link pressed twice before the popup is up: one popup, on
  // its e-mail field; Escape closes it and gives the focus back.
  const size_t boxesBefore = count(log(), "[screen] showModalBox: 16");
  ASSERT_TRUE(eval("const b = document.getElementById('signup-button'); b.focus(); b.click(); b.click(); return 0;"))
      << lastReply_;
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.modal === 'signup_popup' &&"
                          "document.activeElement?.id === 'signup-email'")) << lastReply_ << pageState();
  EXPECT_EQ(count(log(), "[screen] showModalBox: 16"), boxesBefore + 1);
  snapshot("signup-800x600");
  key("Tab");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'signup-password'")) << lastReply_;
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.modal === '' &&"
                          "document.activeElement?.id === 'signup-button'")) << lastReply_ << pageState();

  // The join form: opened on its first empty field; Enter with no meeting id
  // shows the error under that field.
  clickOn("[data-action=\"join\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'join_meeting' &&"
                          "document.activeElement?.id === 'join-meeting-id'")) << lastReply_;
  key("Return");
  ASSERT_TRUE(waitForTrue("!document.getElementById('join-meeting-id-error').hidden")) << lastReply_;
  expectErrorUnder("join-meeting-id-error", "#join-meeting-id", "Missing online meeting ID or Unidial");
  snapshot("join-errors-800x600");

  // The first size of the window reads as well.
  ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), "1024", "768"}));
  ASSERT_TRUE(waitForTrue("innerWidth === 1024 && innerHeight === 768")) << lastReply_;
  snapshot("join-errors-1024x768");
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'home'")) << lastReply_;
  clickOn("[data-action=\"host\"]");  // signed out: the sign-in offers to host
  ASSERT_TRUE(waitForTrue("document.getElementById('login-submit')?.textContent === 'Sign in and host'")) << lastReply_;
  snapshot("login-host-1024x768");

  // The wait for a single sign-on in the browser stands alone; Escape
  // cancels it.
  ASSERT_EQ(control(R"({"cmd":"native","name":"homePage","args":["sso_wait"]})"), R"({"ok":true,"result":null})");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'sso_wait' &&"
                          "document.documentElement.dataset.sidebar === 'hidden'")) << lastReply_;
  snapshot("sso-wait-1024x768");
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'home' &&"
                          "document.documentElement.dataset.sidebar === 'shown'")) << lastReply_;
  EXPECT_EQ(stop(), 0);

  // The log of the whole run holds no password and no token.
  const std::string text = log();
  for (const char* secret : {"demo-password", "wrong-password", "ws-demo-token"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in the log";
  }
  EXPECT_EQ(Testing::LocalService::issuedTokenIn(text), "") << "a token in the log";
  EXPECT_EQ(pageScriptFailure(text), "") << text;
}

// "Remember me" holds across restarts of the local service: signed in with
// it ticked, the user stays signed in while the service restarts under the
// running program, and the next start of the program after another
// restart signs in from the stored tokens, which the restarted service
// still takes (its team chat too).
TEST_F(SignInWindow, ARememberedSignInOutlastsRestartsOfTheService) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  // A click a busy machine lost while the home page was drawn anew is given again.
  ASSERT_NO_FATAL_FAILURE(clickUntil("[data-action=\"login\"]", "document.activeElement?.id === 'login-email'"));
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'login-email'")) << pageState();
  type(Testing::LocalService::kDemoEmail);
  key("Tab");
  type(Testing::LocalService::kDemoPassword);
  ASSERT_TRUE(waitForTrue("document.getElementById('login-persist')?.checked === true")) << lastReply_;
  key("Return");
  const std::string signedIn = "document.documentElement.dataset.homePage === 'home' &&"
                               "document.getElementById('account-name')?.textContent === 'Dana Demo'";
  const std::string messagesEntry = "document.querySelector('#sidebar [data-screen=\"messages\"]') !== null";
  ASSERT_TRUE(waitForTrue(signedIn)) << lastReply_;
  ASSERT_TRUE(waitForTrue(messagesEntry)) << pageState();

  // The service restarts under the running program, on the same state.
  service.useStateDir(service.stateDir());
  ASSERT_EQ(service.stop(), 0);
  ASSERT_NO_THROW(service.start());
  const size_t before = log().size();
  // The account stays while the program goes on talking to the service.
  std::this_thread::sleep_for(std::chrono::seconds(8));
  EXPECT_TRUE(waitForTrue(signedIn + " && " + messagesEntry)) << pageState();
  EXPECT_EQ(log().find("BadToken", before), std::string::npos) << log().substr(before);
  EXPECT_EQ(stop(), 0);

  // Another restart while the program is away; its next start is signed in.
  ASSERT_EQ(service.stop(), 0);
  ASSERT_NO_THROW(service.start());
  const size_t second = log().size();
  ASSERT_NO_FATAL_FAILURE(open("home"));
  EXPECT_TRUE(waitForTrue(signedIn)) << pageState() << log().substr(second);
  EXPECT_TRUE(waitForTrue(messagesEntry)) << pageState();
  // The team chat logs in with the token the last run of the service issued.
  bool chatIn = false;
  for (int i = 0; i < 200 && !chatIn; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    const auto state = uie::parseJson(service.admin("GET", "/_admin/chat/state").body);
    const uie::Value connections = state ? state->getOr("connections") : uie::Value();
    for (size_t c = 0; c < connections.length(); ++c)
      chatIn = chatIn || (connections.at(c).getOr("user_id").intReading() == 1001 &&
                          connections.at(c).getOr("connected").boolValue());
  }
  EXPECT_TRUE(chatIn) << fileText(service.stateDir() / "service.log");
  snapshot("home-signed-in-after-service-restarts-800x600");
  EXPECT_EQ(log().find("BadToken", second), std::string::npos) << log().substr(second);
  EXPECT_EQ(log().find("[account] Logout", second), std::string::npos);
  EXPECT_EQ(stop(), 0);

  // At the next start the service refuses the remembered sign-in's token:
  // the sign-in form says why, in two sentences, and holds the account's
  // e-mail, so that only the password is asked.
  ASSERT_TRUE(service.admin("POST", "/_admin/faults",
                            R"({"path": "/api/v4/subscription", "fault": "status", "status": 400, "count": 1})").ok());
  ASSERT_NO_FATAL_FAILURE(open("login"));
  EXPECT_TRUE(waitForTrue("document.getElementById('login-summary')?.textContent ==="
                          " 'The password on your account has changed. Please log in to continue.'"))
      << pageState() << log();
  EXPECT_TRUE(waitForTrue("document.getElementById('login-email')?.value === '" +
                          std::string(Testing::LocalService::kDemoEmail) + "' &&"
                          " document.getElementById('login-password')?.value === ''")) << pageState();
  check("signin-token-refused-800x600");
  EXPECT_EQ(stop(), 0);
  // The folder kept for the restarts goes with the test.
  const std::filesystem::path kept = service.stateDir();
  EXPECT_EQ(service.stop(), 0);
  std::error_code ignored;
  std::filesystem::remove_all(kept, ignored);
}

// The sanitizer build's program started as a user starts it, without the
// tests' leak options: the suppressions it carries itself leave out what
// GTK, WebKit and the system libraries keep, so signing in and quitting
// ends with 0 and no leak report.
TEST_F(SignInWindow, StartedByHandTheSanitizerBuildSignsInAndQuitsCleanly) {
#ifndef QRV_LSAN_SUPPRESSIONS
  GTEST_SKIP() << "not a sanitizer build";
#endif
  std::erase_if(env_, [](const std::string& e) { return e.rfind("LSAN_OPTIONS=", 0) == 0; });
  ASSERT_NO_FATAL_FAILURE(open("home"));
  // A click a busy machine lost while the home page was drawn anew is given again.
  ASSERT_NO_FATAL_FAILURE(clickUntil("[data-action=\"login\"]", "document.activeElement?.id === 'login-email'"));
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'login-email'")) << pageState();
  type(Testing::LocalService::kDemoEmail);
  key("Tab");
  type(Testing::LocalService::kDemoPassword);
  key("Return");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'home' &&"
                          "document.getElementById('account-name')?.textContent === 'Dana Demo'")) << lastReply_;
  // The leak check at the exit comes after the last log line: how long the
  // whole end took is printed (it was seconds when the check symbolized).
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(stop(), 0) << "a leak report, or another fault, at the exit";
  std::printf("[stop] started by hand and signed in, the program ended %.2f s after SIGTERM\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
}

// Signed in, the program ends soon after SIGTERM: signed in during the run,
// started signed in from the kept sign-in, and so started with its service
// gone. Timed by its own clock, from the close's first line to its last
// one; the waits of a slow end are shown. The second is the Release
// program's (bench/SignedInStopBench.cpp times it too): a sanitizer build's
// stop on loaded cores takes longer, so there the time is shown only.
TEST_F(SignInWindow, SignedInTheProgramEndsWithinASecondOfSigterm) {
  struct Row {
    const char* label;
    bool signsIn;
    bool serviceGone;
  };
  const Row rows[] = {{"signed in during the run", true, false},
                      {"started signed in", false, false},
                      {"started signed in, its service gone", false, true}};
  size_t from = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.serviceGone) {
      ASSERT_EQ(service.stop(), 0);
    }
    ASSERT_NO_FATAL_FAILURE(open("home"));
    if (row.signsIn) {
      ASSERT_NO_FATAL_FAILURE(clickUntil("[data-action=\"login\"]", "document.activeElement?.id === 'login-email'"));
      ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'login-email'")) << pageState();
      type(Testing::LocalService::kDemoEmail);
      key("Tab");
      type(Testing::LocalService::kDemoPassword);
      key("Return");
    }
    ASSERT_TRUE(waitForTrue("document.getElementById('account-name')?.textContent === 'Dana Demo'")) << lastReply_;
    if (row.serviceGone) {
      // Up long enough to have tried the service.
      ASSERT_TRUE(waitForTrue("(await (await ScriptOM.phone).getState())?.ready === false")) << lastReply_;
      std::this_thread::sleep_for(3s);
    } else {
      ASSERT_TRUE(waitForTrue("(await (await ScriptOM.phone).getState())?.ready === true")) << lastReply_ << log();
    }
    const auto asked = std::chrono::steady_clock::now();
    ::kill(pid_, SIGTERM);
    const std::optional<int> status = ended(60s);
    ASSERT_TRUE(status) << "the program runs on after SIGTERM\n" << log();
    EXPECT_EQ(*status, 0);
    std::printf("[stop] %s: the program ended %.2f s after SIGTERM\n", row.label,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    const std::string text = log();
    const size_t close = text.find("[exit] Application close. Exiting", from);
    ASSERT_NE(close, std::string::npos) << text.substr(from);
    const size_t last = text.rfind('\n', text.size() - 2) + 1;
    const std::optional<long long> began = logLineTime(text, close), gone = logLineTime(text, last);
    ASSERT_TRUE(began && gone) << text.substr(close);
    std::printf("[stop] %s: %lld ms by its own clock from the close to its last line\n", row.label, *gone - *began);
#ifdef QRV_LSAN_SUPPRESSIONS
    constexpr bool kTimed = false;
#else
    constexpr bool kTimed = true;
#endif
    if (*gone - *began > 1000) {
      std::string waits;
      long long before = *began;
      for (size_t at = close; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (const std::optional<long long> t = logLineTime(text, at)) {
          if (*t - before >= 100) waits += std::to_string(*t - before) + " ms, then: " + text.substr(at, end - at) + "\n";
          before = *t;
        }
        if (end == std::string::npos) break;
        at = end + 1;
      }
      if (kTimed)
        ADD_FAILURE() << "the program took " << *gone - *began << " ms to end; its waits:\n" << waits;
      else
        std::printf("[stop] %s: a sanitizer build's end; its waits:\n%s", row.label, waits.c_str());
    }
    from = text.size();
  }
}

// A meeting the service does not know, by its address and by digits (tried
// as a dial-in number, then as a meeting id): the join form says so above
// its button, keeps what was typed and selects the id to be typed again.
TEST_F(SignInWindow, AMeetingThatIsNotThereIsSaidOnTheFormWithWhatWasTyped) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  clickOn("[data-action=\"join\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'join_meeting' &&"
                          "document.activeElement?.id === 'join-meeting-id'")) << lastReply_;
  bool first = true;
  for (const std::string id : {"meet.quorvane.test/nobody.here", "2-811-999"}) {
    SCOPED_TRACE(id);
    type(id);  // over the selected id of the round before
    if (first) {
      key("Tab");
      type("Guest Tester");
      first = false;
    }
    ASSERT_TRUE(waitForTrue("document.getElementById('join-meeting-id').value === '" + id + "' &&"
                            "document.getElementById('join-name').value === 'Guest Tester'")) << lastReply_;
    // The line of the round before goes, so that only this round's answer
    // shows it again.
    ASSERT_TRUE(eval("const line = document.getElementById('join-summary');"
                     "line.textContent = ''; line.hidden = true; return 0;")) << lastReply_;
    key("Return");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homeBusy === 'false' &&"
                            "!document.getElementById('join-summary').hidden")) << lastReply_ << log();
    std::optional<uie::Value> shown = eval(
        "const s = document.getElementById('join-summary').getBoundingClientRect();"
        "const b = document.getElementById('join-submit').getBoundingClientRect();"
        "const input = document.getElementById('join-meeting-id');"
        "return [document.getElementById('join-summary').textContent, document.documentElement.dataset.homePage,"
        "        document.documentElement.dataset.screen, input.value, document.getElementById('join-name').value,"
        "        document.documentElement.dataset.modal ?? '', document.activeElement === input,"
        "        input.selectionStart === 0 && input.selectionEnd === input.value.length,"
        "        s.bottom <= b.top && b.top - s.bottom <= 16];");
    ASSERT_TRUE(shown) << lastReply_;
    EXPECT_EQ(shown->at(0).toUtf8(), "Invalid online meeting ID or Unidial");
    EXPECT_EQ(shown->at(1).toUtf8(), "join_meeting");
    EXPECT_EQ(shown->at(2).toUtf8(), "home");
    EXPECT_EQ(shown->at(3).toUtf8(), id);
    EXPECT_EQ(shown->at(4).toUtf8(), "Guest Tester");
    EXPECT_EQ(shown->at(5).toUtf8(), "") << "a box instead of the form's own line";
    EXPECT_TRUE(shown->at(6).boolValue()) << "the id does not have the focus";
    EXPECT_TRUE(shown->at(7).boolValue()) << "the id is not selected";
    EXPECT_TRUE(shown->at(8).boolValue()) << "the line is not right above the button";
  }
  snapshot("join-not-found-800x600");
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'home'")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(connectionCheck());
  EXPECT_EQ(stop(), 0);
  const std::string text = log();
  // The check's sign-in probe never shows its password.
  for (const char* shown : {"password=qrv-connection-check", "\"password\":\"qrv-connection-check"})
    EXPECT_EQ(text.find(shown), std::string::npos) << shown;
  EXPECT_EQ(text.find("Everything is OK"), std::string::npos);
  EXPECT_EQ(pageScriptFailure(text), "") << text;
}

// Hosting one's own meeting when the service names no meeting server that
// can be reached (its equipment's address lacks the scheme): the box says so
// plainly instead of reporting an internal server error, and the user stays
// on the home page, signed in.
TEST_F(SignInWindow, HostingWithoutAMeetingServerAddressSaysSoPlainly) {
  // A service of the test's own, whose default equipment has that address.
  ASSERT_EQ(service.stop(), 0);
  const fs::path fixtures = root_ / "fixtures";
  fs::copy(QRV_LOCALSERVICE_FIXTURES, fixtures, fs::copy_options::recursive);
  std::string accounts;
  {
    std::ifstream in(fixtures / "accounts.json");
    accounts.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string equipment = R"("default": {"id": "eq-1", "sbc_url": ")";
  const size_t at = accounts.find(equipment);
  ASSERT_NE(at, std::string::npos);
  const size_t value = at + equipment.size();
  accounts.replace(value, accounts.find('"', value) - value, "sip.quorvane.test");
  std::ofstream(fixtures / "accounts.json", std::ios::trunc) << accounts;
  Testing::LocalServiceOptions options;
  options.extraArgs = {"--fixtures", fixtures.string()};
  Testing::LocalService own(options);
  ASSERT_NO_THROW(own.start());
  std::erase_if(env_, [](const std::string& e) { return e.rfind("QRV_SERVICE_URLS=", 0) == 0; });
  env_.push_back("QRV_SERVICE_URLS=" + own.urlsFile().string());

  ASSERT_NO_FATAL_FAILURE(open("home"));
  // A click a busy machine lost while the home page was drawn anew is given again.
  ASSERT_NO_FATAL_FAILURE(clickUntil("[data-action=\"login\"]", "document.activeElement?.id === 'login-email'"));
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'login-email'")) << pageState();
  type(Testing::LocalService::kDemoEmail);
  key("Tab");
  type(Testing::LocalService::kDemoPassword);
  key("Return");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'home' &&"
                          "document.getElementById('account-name')?.textContent === 'Dana Demo'")) << lastReply_;
  clickOn("[data-action=\"host\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('#modal-layer:not([hidden]) .modal-dialog') !== null"))
      << lastReply_ << log();
  std::optional<uie::Value> box = eval(
      "const d = document.querySelector('.modal-dialog');"
      "return [d.querySelector('.modal-title').textContent, d.querySelector('.modal-message').textContent,"
      "        document.documentElement.dataset.screen];");
  ASSERT_TRUE(box) << lastReply_;
  EXPECT_EQ(box->at(0).toUtf8(), "Quorvane");
  EXPECT_EQ(box->at(1).toUtf8(),
            "This meeting cannot start: the service gave no address of a meeting server to connect to. Please "
            "contact Customer Support.");
  EXPECT_EQ(box->at(2).toUtf8(), "home");
  snapshot("host-no-meeting-server-800x600");
  key("Return");
  ASSERT_TRUE(waitForTrue("document.getElementById('modal-layer').hidden &&"
                          "document.documentElement.dataset.homePage === 'home' &&"
                          "document.getElementById('account-name')?.textContent === 'Dana Demo'")) << lastReply_;
  EXPECT_EQ(stop(), 0);
  const std::string text = log();
  EXPECT_NE(text.find("[meeting] No meeting server to connect to: 'sip.quorvane.test' is not a web socket address"),
            std::string::npos);
  EXPECT_EQ(text.find("internal server error"), std::string::npos);
  EXPECT_EQ(text.find("Malformed URL"), std::string::npos);
  EXPECT_EQ(own.stop(), 0);
}

}  // namespace sign_in_window_test
