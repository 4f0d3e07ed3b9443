/*
 * Brings up two signed-in clients, A and B, on one display and gives tests the means to drive B's
 * window. startBoth runs first: it starts A, then B, signs B in with real key input, and sets
 * ready_ once both phones are registered. Keys go to whichever window has the focus, so input for
 * B follows focusSecond, and focusFirst hands the keyboard back to A. Page state is polled through
 * script evaluation, and failed waits print the page state or the log.
 */
#include "TwoAccounts.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <thread>

#include "localservice/LocalService.h"
#include "ui/gtk/XdoTool.h"

namespace qrv_program {

using namespace std::chrono_literals;
using uie::gtk::xdotool;

void TwoAccounts::startBoth() {
  ASSERT_NO_FATAL_FAILURE(SetUp());
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());

  secondWindowed_ = true;
  ASSERT_NO_FATAL_FAILURE(startSecond(""));
  // Zero means no window yet. The sleep sits in the loop's step, so 600 passes give B about a
  // minute to appear.
  for (int i = 0; i < 600 && !bWindow_; ++i, std::this_thread::sleep_for(100ms)) bWindow_ = secondWindow();
  ASSERT_NE(bWindow_, 0u) << secondLog();
  // B's window to the screen's lower right, A's over it.
  ASSERT_TRUE(xdotool({"windowsize", std::to_string(bWindow_), "800", "600"}));
  // With the 800x600 size, this puts the bottom right corner at 480+800=1280, 424+600=1024.
  ASSERT_TRUE(xdotool({"windowmove", std::to_string(bWindow_), "480", "424"}));
  std::optional<uie::Value> loaded;
  for (int i = 0; i < 600 && !(loaded && loaded->toUtf8() == "complete"); ++i, std::this_thread::sleep_for(100ms))
    loaded = evalSecond("return document.readyState;");
  ASSERT_TRUE(loaded && loaded->toUtf8() == "complete") << lastReply_ << secondLog();
  // B signs in by keys in its own window.
  ASSERT_NO_FATAL_FAILURE(clickInSecond("[data-action=\"login\"]"));
  // Typed keys land in the focused element, so each field must have focus before its text is sent.
  ASSERT_TRUE(waitForSecondTrue("document.activeElement?.id === 'login-email'")) << secondPageState();
  type("second@quorvane.test");
  // Tab waits until the whole address has arrived, so that no late characters fall into the
  // password field.
  ASSERT_TRUE(waitForSecondTrue("document.getElementById('login-email').value === 'second@quorvane.test'"))
      << secondPageState();
  key("Tab");
  ASSERT_TRUE(waitForSecondTrue("document.activeElement?.id === 'login-password'")) << secondPageState();
  type("second-password");
  key("Return");
  ASSERT_TRUE(waitForSecondTrue("document.getElementById('account-name')?.textContent === 'Sam Second'"))
      << secondPageState() << secondLog();
  // Both phones registered with the phone service: SMS goes through them.
  std::string a, b;
  // The || stops at an empty a, so B's phone is not asked for until A's is found.
  for (int i = 0; i < 600 && ((a = registeredPhone("1001")).empty() || (b = registeredPhone("1002")).empty()); ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_NE(a, "") << log();
  ASSERT_NE(b, "") << secondLog();
  ASSERT_NO_FATAL_FAILURE(focusFirst());
  // Reached only when every step above passed, since a fatal failure returns early.
  ready_ = true;
}

void TwoAccounts::stopBoth() {
  ready_ = false;
  TearDown();
}

std::string TwoAccounts::registeredPhone(const std::string& subscription) {
  std::optional<uie::Value> state = uie::parseJson(service.admin("GET", "/_admin/phone/state").body);
  const uie::Value sessions = state ? state->getOr("sessions") : uie::Value();
  for (size_t i = 0; i < sessions.length(); ++i) {
    if (sessions.at(i).getOr("subscription_id").toUtf8() != subscription) continue;
    const uie::Value commands = sessions.at(i).getOr("commands");
    for (size_t c = 0; c < commands.length(); ++c) {
      std::string tag = commands.at(c).getOr("tag").toUtf8();
      // Lowercasing lets "REGISTER" and "register" both match; tolower needs the unsigned char.
      std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char ch) { return std::tolower(ch); });
      const std::string phone = commands.at(c).getOr("attributes").getOr("phone").toUtf8();
      if (tag == "register" && !phone.empty()) return phone;
    }
  }
  return "";
}

// Drops everything but digits, so "+1 (555) 010-0199" becomes "15550100199".
std::string TwoAccounts::digitsOf(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  return digits;
}

void TwoAccounts::clickInSecond(const std::string& selector) {
  ASSERT_NO_FATAL_FAILURE(focusSecond());
  ASSERT_NO_FATAL_FAILURE(clickIn("main", selector, secondSocket_));
}

void TwoAccounts::focusSecond() {
  activate(bWindow_);
  // The result is ignored because the page's own document.hasFocus() decides below.
  xdotool({"windowfocus", "--sync", std::to_string(bWindow_)});
  ASSERT_TRUE(waitForSecondTrue("document.hasFocus()")) << secondPageState();
}

void TwoAccounts::focusFirst() {
  activate(window);
  xdotool({"windowfocus", "--sync", std::to_string(window)});
  ASSERT_TRUE(waitForTrue("document.hasFocus()")) << pageState();
}

// The name is spliced unescaped into a script and a selector, so it must contain no quotes.
void TwoAccounts::openSecondScreen(const std::string& screen) {
  const std::string shown = "document.documentElement.dataset.screen === '" + screen + "'";
  // A click lost on a busy machine is given again, as for A.
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_NO_FATAL_FAILURE(clickInSecond("#sidebar [data-screen=\"" + screen + "\"]"));
    if (waitForSecondTrue(shown)) return;
  }
  FAIL() << screen << ": " << secondPageState();
}

// Falls back to the last raw reply when the script gives no value, so a failure message still has
// something to show.
std::string TwoAccounts::secondPageState() {
  std::optional<uie::Value> state =
      evalSecond("return JSON.stringify({screen: document.documentElement.dataset.screen ?? null,"
                 " focus: document.activeElement?.id || document.activeElement?.tagName || null});");
  return state ? state->toUtf8() : lastReply_;
}

}  // namespace qrv_program
