// The demo user signed in in the real window with the local service: what
// the meeting, phone and messages window tests share. A meeting's guest B
// (a headless instance of its own), the bridge's and the phone service's
// state read through the service's admin routes, a call rung to A and
// answered, the meetings joined, heard and left from the toolbar, and the
// desktop's notification daemon on a bus of the test's own.
//
// Threads: the test's thread only (a tone may play on a thread of its own
// while the far party's reports are read).
#pragma once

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

#include "../../../system/tests/FakeNotificationDaemon.h"
#include "InstanceObjects.h"
#include "ProgramDriver.h"
#include "ui/bridge/PageBridge.h"
#include "ui/gtk/ControlClient.h"
#include "ui/gtk/XdoTool.h"

namespace qrv_program {

using namespace std::chrono_literals;
using uie::gtk::xdotool;

// The desktop's notification daemon, on a bus of the test's own.
struct NotificationDesk {
  qrv_test::PrivateBus bus;
  qrv_test::BusService busService{bus.address()};
  qrv_test::FakeDaemon daemon{busService};
};

class SignedInDriver : public MeetingDriver {
 protected:
 protected:
  void SetUp() override {
    MeetingDriver::SetUp();
    if (HasFatalFailure()) return;
    // A killed program's leg ends this long after its connection broke.
    ASSERT_EQ(service.admin("POST", "/_admin/sipgw/settings", R"({"session_timeout": 2})").body,
              "{}");
  }

  // B: a headless instance of its own, joined from its command line.
  void startGuest(const std::string& meeting) {
    ASSERT_LE(second_, 0) << "the last guest still runs";
    startSecond(meeting);
  }
  void endGuest(int signal) {
    ::kill(second_, signal);
    int status = 0;
    ::waitpid(second_, &status, 0);
    second_ = -1;
    if (signal == SIGTERM) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // The next guest starts from nothing. Moved aside, not deleted: a helper
    // process of the last one may still write there. The folders of guests
    // of earlier chapters of the run are there too.
    fs::path aside;
    do aside = root_ / ("second-" + std::to_string(++guestsEnded_));
    while (fs::exists(aside));
    std::error_code ec;
    fs::rename(secondHome_, aside, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  int guestsEnded_ = 0;

  // Types a meeting id alone into the home screen's join form and sends it
  // (the signed-in name stays), then waits for the meeting screen.
  void sendMeetingId(const std::string& meeting) {
    clickOn("[data-action=\"join\"]");
    ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'join-meeting-id'")) << lastReply_;
    type(meeting);
    ASSERT_TRUE(waitForTrue("document.getElementById('join-meeting-id').value === '" + meeting + "'")) << lastReply_;
    key("Return");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting'")) << lastReply_ << log();
  }

  // What the far party with that tone (the service's tone number: 700 Hz;
  // its ringing number 15550111: 500 Hz) hears now: the strongest
  // frequency, 0 for nothing.
  double farPartyHears(int toneHz = 700) {
    std::optional<uie::Value> bridge = uie::parseJson(service.admin("GET", "/_admin/bridge/legs").body);
    if (!bridge) return -1;
    const uie::Value far = bridge->getOr("far_parties");
    for (size_t i = 0; i < far.length(); ++i)
      if (far.at(i).getOr("tone_hz").intReading() == toneHz)
        return far.at(i).getOr("hears_hz").floatReading().value_or(0);
    return -1;
  }
  // A's tone (1 kHz) played into A's microphone while A's speaker is
  // recorded, and what the far party heard meanwhile: A's ear, and the
  // frequency nearest 1 kHz the far party reported (0 when none).
  struct CallSound {
    ToneHeard ear;  // atTone: A's own 1 kHz, atOther: the far party's tone
    double farHeard = 0;
  };
  CallSound speakIntoTheCall(int farToneHz = 700) {
    CallSound out;
    std::atomic<bool> done{false};
    std::thread speaker([&] {
      out.ear = playAndListen("a_in", 1000, "a_out.monitor", farToneHz);
      done = true;
    });
    while (!done) {
      const double hz = farPartyHears(farToneHz);
      if (std::abs(hz - 1000) < std::abs(out.farHeard - 1000)) out.farHeard = hz;
      std::this_thread::sleep_for(100ms);
    }
    speaker.join();
    return out;
  }
  // The digits the media bridge took from the phone call's leg (its
  // conference "spc_<call id>").
  std::string phoneLegDigits() {
    std::optional<uie::Value> bridge = uie::parseJson(service.admin("GET", "/_admin/bridge/legs").body);
    if (!bridge) return "?";
    const uie::Value legs = bridge->getOr("legs");
    for (size_t i = 0; i < legs.length(); ++i)
      if (legs.at(i).getOr("conference").toUtf8().rfind("spc_", 0) == 0) return legs.at(i).getOr("digits").toUtf8();
    return "";
  }

  // Speaks into the call until both ways carry sound (the path may still be
  // starting on a busy machine): the far party's reports are read as A's
  // tone plays on, until one is A's 1 kHz (within kFarHeardHz).
  static constexpr double kFarHeardHz = 15;
  CallSound talkUntilHeard(int farToneHz) {
    CallSound talk;
    talk.ear = listenUntil("a_in", 1000, "a_out.monitor", farToneHz, [&](const ToneHeard& ear) {
      const double hz = farPartyHears(farToneHz);
      if (std::abs(hz - 1000) < std::abs(talk.farHeard - 1000)) talk.farHeard = hz;
      return ear.atOther > 100 * ear.atTone && ear.atOther > 1000.0 && std::abs(talk.farHeard - 1000) <= kFarHeardHz;
    });
    return talk;
  }
  // The legs still present in the conferences of phone calls ("spc_...").
  size_t phoneCallLegsPresent() {
    std::optional<std::vector<PresentLeg>> legs = presentLegList();
    if (!legs) return 99;
    return static_cast<size_t>(std::count_if(legs->begin(), legs->end(), [](const PresentLeg& l) {
      return l.conference.rfind("spc_", 0) == 0;
    }));
  }
  // A call to A rung by the service from that number: its id.
  std::string ringFrom(const std::string& number) {
    const Testing::LocalService::Reply ring =
        service.admin("POST", "/_admin/phone/call", R"({"action": "ring", "from": ")" + number + R"("})");
    EXPECT_TRUE(ring.ok()) << ring.body;
    const size_t at = ring.body.find("\"id\": \"");
    if (at == std::string::npos) return "";
    return ring.body.substr(at + 7, ring.body.find('"', at + 7) - at - 7);
  }
  // Notices of the desktop's notification daemon, when the test has one.
  qrv_test::FakeDaemon* daemon_ = nullptr;
  size_t toldTimes(const std::string& text) {
    size_t n = 0;
    if (daemon_)
      for (const auto& shown : daemon_->shown()) n += shown.body == text;
    return n;
  }
  // Whether the daemon has shown that notice `times` times, within 15 s.
  bool told(const std::string& text, size_t times = 1) {
    for (int i = 0; daemon_ && i < 300; ++i, std::this_thread::sleep_for(50ms))
      if (toldTimes(text) >= times) return true;
    return false;
  }
  // A name as the program's own sentences hold it (in an isolate of its
  // own), for a notice's text to be compared with.
  static std::string isolated(const std::string& name) { return "\xE2\x81\xA8" + name + "\xE2\x81\xA9"; }
  // How many notices the daemon has shown, for a failure's report.
  size_t noticesShown() const { return daemon_ ? daemon_->shown().size() : 0; }

  // A message of that account's to the demo user (1001) through the chat
  // service: its stamp as the service wrote it (a 64-bit number is more
  // than a double holds), 0 (with a failure added) when it was refused.
  uint64_t sayToDemo(int from, const std::string& text) {
    const auto said = service.admin("POST", "/_admin/chat/say", "{\"from\": " + std::to_string(from) +
                                                                   ", \"to\": 1001, \"text\": \"" + text + "\"}");
    EXPECT_TRUE(said.ok()) << said.body;
    const size_t at = said.body.find("\"stamp\": ");
    EXPECT_NE(at, std::string::npos) << said.body;
    return said.ok() && at != std::string::npos ? std::stoull(said.body.substr(at + 9)) : 0;
  }

  // A call from the service's number 15550111, answered: from the banner
  // outside a meeting (mode 1), from the incoming-call window during one
  // (mode 2, replacing the meeting). The call carries sound both ways; the
  // caller hangs up, and the call's meeting stops: its session ends once
  // and no leg of it stays.
  void answerARing(int mode, const std::string& snapshots = "") {
    static const std::string incoming = "this://app/phone/incoming-call-window/incoming-call-window.html";
    const size_t phoneSessionsBefore = count(log(), "[meeting][phone] Session ended.");
    const std::string ringId = ringFrom("15550111");
    ASSERT_NE(ringId, "");
    const std::string answer = "[data-action=\"answer\"][data-mode=\"" + std::to_string(mode) + "\"]";
    if (mode == 1) {
      ASSERT_TRUE(waitForTrue("!document.querySelector('.incoming-banner').hidden &&"
                              "document.querySelector('.incoming-banner " + answer + "') !== null"))
          << pageState() << log();
      if (!snapshots.empty()) {
        ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
        snapshot(snapshots + "-incoming-1280x800");
        ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
      }
      clickOn(".incoming-banner " + answer);
    } else {
      std::optional<uie::Value> shown;
      for (int i = 0; i < 200 && !(shown && shown->boolValue()); ++i) {
        // The caller's number, under the contact's name or, for a number no
        // contact has, in its place.
        shown = evalIn(incoming, "return document.querySelector('" + answer + "') !== null &&"
                                 "document.querySelector('.incoming-call')?.textContent.includes('5550111');");
        if (!(shown && shown->boolValue())) std::this_thread::sleep_for(100ms);
      }
      ASSERT_TRUE(shown && shown->boolValue())
          << lastReply_ << evalIn(incoming, "return document.body.innerHTML;").value_or(uie::Value()).toUtf8() << log();
      // The window comes above the meeting by itself, drawn (not a black
      // square), with the keyboard on its first button, Answer: nothing here
      // raises or focuses it.
      const unsigned long handle = windowHandleIn(incoming);
      ASSERT_NE(handle, 0u);
      const std::optional<Rect> button = rectIn(incoming, answer);
      ASSERT_TRUE(button) << lastReply_;
      const int x = (*button)[0] + (*button)[2] / 2, y = (*button)[1] + (*button)[3] / 2;
      XUser user;
      ASSERT_TRUE(user);
      bool onTop = false;
      for (int i = 0; i < 100 && !onTop; ++i) {
        onTop = user.showsAt(handle, x, y) && user.showsAt(handle, 4, 4);
        if (!onTop) std::this_thread::sleep_for(50ms);
      }
      ASSERT_TRUE(onTop) << "the incoming-call window stays below another window";
      std::optional<ScreenRegion> drawn;
      for (int i = 0; i < 50 && !(drawn && drawn->mean(0) > 160 && drawn->colours() > 2); ++i) {
        if (i > 0) std::this_thread::sleep_for(100ms);
        drawn = ScreenRegion::grab(handle, 0, 0, 360, 220);
      }
      ASSERT_TRUE(drawn);
      EXPECT_GT(drawn->mean(0), 160) << "the incoming-call window shows dark";
      EXPECT_GT(drawn->colours(), 2u) << "the incoming-call window shows no card";
      if (!snapshots.empty()) {
        ASSERT_TRUE(evalIn(incoming, "await document.fonts.ready; return true;"));
        const std::string shot = keptSnapshot(snapshots + "-incoming-window.png");
        EXPECT_EQ(control(R"({"cmd":"snapshot","window":)" + uie::bridge::jsonQuote(incoming) + R"(,"path":)" +
                          uie::bridge::jsonQuote(shot) + "}"),
                  R"({"ok":true,"result":null})");
      }
      std::optional<uie::Value> focused;
      for (int i = 0; i < 100 && !(focused && focused->boolValue()); ++i) {
        focused = evalIn(incoming, "return document.hasFocus() && document.activeElement?.matches('" + answer + "') === true;");
        if (!(focused && focused->boolValue())) std::this_thread::sleep_for(100ms);
      }
      ASSERT_TRUE(focused && focused->boolValue()) << "the incoming-call window does not take the keyboard " << lastReply_;
      key("Return");
      // The keyboard back in the main window once the incoming one is gone.
      ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'phone'")) << pageState();
      xdotool({"windowraise", std::to_string(window)});
      xdotool({"windowfocus", std::to_string(window)});
    }
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'phone' &&"
                            "document.querySelector('.call-panel')?.dataset.stage === 'connected'"))
        << pageState()
        << eval("return document.querySelector('.phone-call-area')?.outerHTML;").value_or(uie::Value()).toUtf8()
        << eval("return JSON.stringify(await (await ScriptOM.phone).getState());").value_or(uie::Value()).toUtf8()
        << log();
    EXPECT_TRUE(waitForTrue("document.querySelector('.call-panel')?.textContent.includes('5550111')")) << pageState();
    const CallSound talk = talkUntilHeard(500);
    EXPECT_GT(talk.ear.atOther, 1000.0) << "the caller's 500 Hz is not on A's speaker";
    EXPECT_NEAR(talk.farHeard, 1000, kFarHeardHz) << "the caller does not hear A's 1 kHz";
    if (!snapshots.empty()) {
      ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
      snapshot(snapshots + "-connected-1280x800");
      ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
    }

    ASSERT_TRUE(service.admin("POST", "/_admin/phone/call", R"({"action": "finish", "id": ")" + ringId + R"("})")
                    .ok());
    ASSERT_TRUE(waitForTrue("document.querySelector('.call-panel.post-call') !== null ||"
                            "document.getElementById('phone-number') !== null")) << pageState();
    for (int i = 0; i < 200 && count(log(), "[meeting][phone] Session ended.") == phoneSessionsBefore; ++i)
      std::this_thread::sleep_for(50ms);
    for (int i = 0; i < 200 && phoneCallLegsPresent() != 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(phoneCallLegsPresent(), 0u) << testing::PrintToString(presentLegs());
    if (eval("return document.querySelector('.call-panel.post-call') !== null;").value_or(uie::Value()).boolValue())
      clickOn("[data-action=\"close-post-call\"]");
    ASSERT_TRUE(waitForTrue("document.getElementById('phone-number') !== null")) << pageState();
    EXPECT_EQ(count(log(), "[meeting][phone] Session ended."), phoneSessionsBefore + 1) << log();
  }

  // The phone screen's number field emptied by Backspace (the last call's
  // number stays in it); the field has the keyboard.
  void emptyPhoneNumber() {
    for (int i = 0; i < 24; ++i) {
      std::optional<uie::Value> left = eval("return document.getElementById('phone-number').value.length;");
      if (!left || left->intReading().value_or(0) == 0) break;
      for (int64_t k = left->intReading().value_or(0); k > 0; --k) key("BackSpace");
      waitFor("document.getElementById('phone-number').value === ''", 20);
    }
    ASSERT_TRUE(waitForTrue("document.getElementById('phone-number').value === ''")) << pageState();
  }

  // B: another instance in a window of its own at the screen's lower right
  // (A's over it), signed in as the second account (1002) by keys in its
  // window; both phones registered with the phone service (calls and SMS
  // go through them), and the keyboard back in A's window. Guests started
  // later are headless again.
  void startSecondAccountInItsWindow() {
    secondWindowed_ = true;
    ASSERT_NO_FATAL_FAILURE(startSecond(""));
    secondWindowed_ = false;
    bWindow_ = 0;
    for (int i = 0; i < 600 && !bWindow_; ++i, std::this_thread::sleep_for(100ms)) bWindow_ = secondWindow();
    ASSERT_NE(bWindow_, 0u) << secondLog();
    ASSERT_TRUE(xdotool({"windowsize", std::to_string(bWindow_), "800", "600"}));
    ASSERT_TRUE(xdotool({"windowmove", std::to_string(bWindow_), "480", "424"}));
    std::optional<uie::Value> loaded;
    for (int i = 0; i < 600 && !(loaded && loaded->toUtf8() == "complete"); ++i, std::this_thread::sleep_for(100ms))
      loaded = evalSecond("return document.readyState;");
    ASSERT_TRUE(loaded && loaded->toUtf8() == "complete") << lastReply_ << secondLog();
    // Sign in again while the home page still offers it: a busy machine can
    // lose the click (the page drawn anew between the button's press and
    // its release).
    bool form = false;
    for (int attempt = 0; attempt < 3 && !form; ++attempt) {
      ASSERT_NO_FATAL_FAILURE(clickInSecond("[data-action=\"login\"]"));
      form = waitForSecondTrue("document.activeElement?.id === 'login-email'");
      if (!form && !evalSecond("return document.querySelector('[data-action=\"login\"]') !== null;")
                        .value_or(uie::Value())
                        .boolValue())
        break;
    }
    ASSERT_TRUE(form) << secondPageState();
    type("second@quorvane.test");
    ASSERT_TRUE(waitForSecondTrue("document.getElementById('login-email').value === 'second@quorvane.test'"))
        << secondPageState();
    key("Tab");
    ASSERT_TRUE(waitForSecondTrue("document.activeElement?.id === 'login-password'")) << secondPageState();
    type("second-password");
    key("Return");
    ASSERT_TRUE(waitForSecondTrue("document.getElementById('account-name')?.textContent === 'Sam Second'"))
        << secondPageState() << secondLog();
    ASSERT_TRUE(waitForSecondTrue("(await (await ScriptOM.phone).getState())?.ready === true")) << lastReply_;
    std::string a, b;
    for (int i = 0; i < 600 && ((a = registeredPhone("1001")).empty() || (b = registeredPhone("1002")).empty()); ++i)
      std::this_thread::sleep_for(50ms);
    ASSERT_NE(a, "") << log();
    ASSERT_NE(b, "") << secondLog();
    ASSERT_NO_FATAL_FAILURE(focusFirst());
  }
  // B's main window while it runs in one (startSecondAccountInItsWindow).
  unsigned long bWindow_ = 0;
  // A real click on an element of B's main window, raised first; and B's
  // window given the keyboard, for keys typed next.
  void clickInSecond(const std::string& selector) {
    ASSERT_NO_FATAL_FAILURE(focusSecond());
    ASSERT_NO_FATAL_FAILURE(clickIn("main", selector, secondSocket_));
  }
  void focusSecond() {
    activate(bWindow_);
    xdotool({"windowfocus", "--sync", std::to_string(bWindow_)});
    ASSERT_TRUE(waitForSecondTrue("document.hasFocus()")) << secondPageState();
  }
  // A's window raised and given the keyboard again.
  void focusFirst() {
    activate(window);
    xdotool({"windowfocus", "--sync", std::to_string(window)});
    ASSERT_TRUE(waitForTrue("document.hasFocus()")) << pageState();
  }
  // Opens a screen from B's sidebar by a real click, given again when a
  // busy machine loses it.
  void openSecondScreen(const std::string& screen) {
    const std::string shown = "document.documentElement.dataset.screen === '" + screen + "'";
    for (int attempt = 0; attempt < 3; ++attempt) {
      ASSERT_NO_FATAL_FAILURE(clickInSecond("#sidebar [data-screen=\"" + screen + "\"]"));
      if (waitForSecondTrue(shown)) return;
    }
    FAIL() << screen << ": " << secondPageState();
  }
  // B's screen and keyboard focus, for a failure's report.
  std::string secondPageState() {
    std::optional<uie::Value> state =
        evalSecond("return JSON.stringify({screen: document.documentElement.dataset.screen ?? null,"
                   " focus: document.activeElement?.id || document.activeElement?.tagName || null});");
    return state ? state->toUtf8() : lastReply_;
  }

  // The phone number a signed-in session of that subscription registered
  // with the phone service, as it sent it; empty before it has.
  std::string registeredPhone(const std::string& subscription) {
    std::optional<uie::Value> state = uie::parseJson(service.admin("GET", "/_admin/phone/state").body);
    const uie::Value sessions = state ? state->getOr("sessions") : uie::Value();
    for (size_t i = 0; i < sessions.length(); ++i) {
      if (sessions.at(i).getOr("subscription_id").toUtf8() != subscription) continue;
      const uie::Value commands = sessions.at(i).getOr("commands");
      for (size_t c = 0; c < commands.length(); ++c) {
        std::string tag = commands.at(c).getOr("tag").toUtf8();
        std::transform(tag.begin(), tag.end(), tag.begin(), ::tolower);
        const std::string phone = commands.at(c).getOr("attributes").getOr("phone").toUtf8();
        if (tag == "register" && !phone.empty()) return phone;
      }
    }
    return "";
  }
  static std::string digitsOf(const std::string& text) {
    std::string out;
    for (char c : text)
      if (c >= '0' && c <= '9') out += c;
    return out;
  }

  // The newest message the chat service holds in the private chat of the
  // demo user (1001) and that account; undefined without one.
  uie::Value newestHeldWith(int64_t account) {
    std::optional<uie::Value> state = uie::parseJson(service.admin("GET", "/_admin/chat/state").body);
    if (!state) return uie::Value();
    const uie::Value chats = state->getOr("chats");
    for (size_t i = 0; i < chats.length(); ++i) {
      const uie::Value members = chats.at(i).getOr("members");
      bool withAccount = false;
      for (size_t m = 0; m < members.length(); ++m) {
        const uie::Value member = members.at(m);
        // Each member as [user id, read mark, second mark].
        const uie::Value id = member.isArray() ? member.at(0) : member;
        if (id.intReading().value_or(0) == account) withAccount = true;
      }
      const uie::Value newest = chats.at(i).getOr("newest");
      if (withAccount && members.length() == 2 && newest.isMap()) return newest;
    }
    return uie::Value();
  }
  // Whether the chat service comes to hold a chat of exactly these members
  // within 20 s.
  bool serviceHoldsChatOf(const std::set<int64_t>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
      std::optional<uie::Value> state = uie::parseJson(service.admin("GET", "/_admin/chat/state").body);
      const uie::Value chats = state ? state->getOr("chats") : uie::Value();
      for (size_t i = 0; i < chats.length(); ++i) {
        const uie::Value members = chats.at(i).getOr("members");
        std::set<int64_t> ids;
        for (size_t m = 0; m < members.length(); ++m) ids.insert(members.at(m).at(0).intReading().value_or(0));
        if (ids == wanted) return true;
      }
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  // That message as {text, edited}; none without one.
  std::optional<std::pair<std::string, bool>> newestHeldFrom(int64_t account) {
    const uie::Value newest = newestHeldWith(account);
    if (!newest.isMap()) return std::nullopt;
    return std::pair{newest.getOr("text").toUtf8(), newest.getOr("edited").boolValue()};
  }
  bool serviceHoldsNewest(int64_t account, const std::string& text, bool edited) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (newestHeldFrom(account) != std::optional{std::pair{text, edited}}) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }

  // The lines of the program's log that hold one of the words.
  std::string logLinesWith(std::initializer_list<const char*> words) {
    std::istringstream in(log());
    std::string line, out;
    while (std::getline(in, line))
      for (const char* word : words)
        if (line.find(word) != std::string::npos) {
          out += line + "\n";
          break;
        }
    return out;
  }

  // Whether the service holds the demo user's (1001) read mark in its
  // private chat with that account at the stamp or later.
  bool serviceHoldsReadMark(int64_t account, uint64_t stamp) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::optional<uie::Value> state = uie::parseJson(service.admin("GET", "/_admin/chat/state").body);
      const uie::Value chats = state ? state->getOr("chats") : uie::Value();
      for (size_t i = 0; i < chats.length(); ++i) {
        const uie::Value members = chats.at(i).getOr("members");
        // Marks are JSON numbers: compared as doubles (rounding keeps the order).
        std::optional<double> mark;
        bool withAccount = false;
        for (size_t m = 0; m < members.length(); ++m) {
          const uie::Value member = members.at(m);
          if (!member.isArray()) continue;
          const int64_t id = member.at(0).intReading().value_or(0);
          if (id == account) withAccount = true;
          if (id == 1001) mark = member.at(1).floatReading().value_or(0);
        }
        if (withAccount && members.length() == 2 && mark && *mark >= static_cast<double>(stamp)) return true;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // The legs present (not ended) in the local service's conferences.
  struct PresentLeg {
    std::string name;
    std::string conference;
    int sid = 0;
  };
  std::optional<std::vector<PresentLeg>> presentLegList() {
    std::optional<uie::Value> state =
        uie::parseJson(service.admin("GET", "/_admin/conference/state").body);
    if (!state) return std::nullopt;
    std::vector<PresentLeg> out;
    const uie::Value conferences = state->getOr("conferences");
    for (size_t c = 0; c < conferences.length(); ++c) {
      const uie::Value legs = conferences.at(c).getOr("legs");
      for (size_t i = 0; i < legs.length(); ++i)
        if (!legs.at(i).getOr("ended").boolValue())
          out.push_back({legs.at(i).getOr("name").toUtf8(), conferences.at(c).getOr("key").toUtf8(),
                         static_cast<int>(legs.at(i).getOr("sid").intReading().value_or(0))});
    }
    return out;
  }
  // As "name@conference", sorted.
  std::vector<std::string> presentLegs() {
    std::optional<std::vector<PresentLeg>> legs = presentLegList();
    if (!legs) return {"?"};
    std::vector<std::string> out;
    for (const PresentLeg& l : *legs) out.push_back(l.name + "@" + l.conference);
    std::sort(out.begin(), out.end());
    return out;
  }
  // The session id of the named present leg of that conference; 0 without one.
  int presentSid(const std::string& name, const std::string& conference) {
    for (const PresentLeg& l : presentLegList().value_or(std::vector<PresentLeg>{}))
      if (l.name == name && l.conference == conference) return l.sid;
    return 0;
  }
  bool presentLegsBecome(const std::vector<std::string>& want, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (presentLegs() != want) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }

  // A's lobby card: computer audio, then in the meeting with the microphone on.
  void chooseComputerAudio() {
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                            "document.getElementById('lobby-primary') !== null")) << lastReply_ << log();
    ASSERT_NO_FATAL_FAILURE(joinWithComputerAudio());
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                            "document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_ << log();
  }

  // The join form from the home screen (after a join the screen comes back
  // to it), filled in by keys and sent.
  void joinFromHome(const std::string& meeting) {
    if (!waitForTrue("document.documentElement.dataset.screen === 'home'")) {
      snapshot("meetings-in-one-run-not-home");
      std::optional<uie::Value> d = eval("return JSON.stringify(document.documentElement.dataset);");
      FAIL() << (d ? d->toUtf8() : lastReply_);
    }
    std::optional<uie::Value> page = eval("return document.documentElement.dataset.homePage;");
    ASSERT_TRUE(page) << lastReply_;
    if (page->toUtf8() != "join_meeting") clickOn("[data-action=\"join\"]");
    if (!waitForTrue("document.documentElement.dataset.homePage === 'join_meeting' &&"
                     "document.getElementById('join-meeting-id') !== null")) {
      snapshot("meetings-in-one-run-no-join-form");
      std::optional<uie::Value> d = eval("return JSON.stringify(document.documentElement.dataset) + ' ' +"
                                         "String(document.querySelector('[data-action=\"join\"]')?.outerHTML);");
      FAIL() << "was " << page->toUtf8() << ", now " << (d ? d->toUtf8() : lastReply_);
    }
    for (const auto& [field, text] : {std::pair<std::string, std::string>{"join-meeting-id", meeting},
                                      {"join-name", "Dana Demo"}}) {
      clickOn("#" + field);
      ASSERT_TRUE(waitForTrue("document.activeElement?.id === '" + field + "'")) << lastReply_;
      key("ctrl+a");
      type(text);
      ASSERT_TRUE(waitForTrue("document.getElementById('" + field + "').value === '" + text + "'")) << lastReply_;
    }
    key("Return");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting'")) << lastReply_ << log();
  }

  // Both ways, by frequency; what A heard of B.
  ToneHeard hearEachOther(const std::string& when) {
    SCOPED_TRACE(when);
    const auto [atA, atB] = listenBothWays();
    EXPECT_GT(atA.atTone, 100 * atA.atOther) << "B's 1 kHz tone is not on A's speaker";
    EXPECT_GT(atA.atTone, 1000.0);
    EXPECT_GT(atB.atTone, 100 * atB.atOther) << "A's 700 Hz tone is not on B's speaker";
    EXPECT_GT(atB.atTone, 1000.0);
    return atA;
  }

  // The leave from A's toolbar, answered yes, with one question: the page's
  // own, or (programAsks: a host alone with audio) the program's box alone.
  void leaveFromToolbar(bool programAsks = false) {
    ASSERT_TRUE(eval("window.meetingEnds = 0; window.pageAsked = false; host.on('meeting-end', () => { meetingEnds += 1; });"
                     "new MutationObserver(() => { if (document.getElementById('leave-confirm')) pageAsked = true; })"
                     ".observe(document.body, {childList: true, subtree: true}); return 0;"));
    clickOn("#tool-leave");
    if (programAsks) {
      ASSERT_TRUE(waitForTrue("document.querySelector('#modal-layer:not([hidden]) button[data-answer=\"yes\"]')"))
          << lastReply_;
      clickOn("#modal-layer button[data-answer=\"yes\"]");
    } else {
      ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLeave === 'asking' &&"
                              "document.getElementById('leave-confirm') !== null")) << lastReply_;
      clickOn("#leave-confirm");
    }
    ASSERT_TRUE(waitForTrue("window.meetingEnds >= 1 && document.documentElement.dataset.screen !== 'meeting'"))
        << lastReply_ << log();
    if (programAsks) {
      EXPECT_TRUE(waitForTrue("window.pageAsked === false"));
    }
  }

  // The meeting sessions ended since the count was last set aside (the
  // messages screen's chat call has one of its own).
  size_t sessionsEnded() { return count(log(), "[meeting] Session ended.") - sessionsBefore_; }
  size_t sessionsBefore_ = 0;

  // The program started next talks to the desk's notification daemon.
  void useNotificationDesk(NotificationDesk& desk) {
    std::erase_if(env_, [](const std::string& e) { return e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0; });
    env_.push_back("DBUS_SESSION_BUS_ADDRESS=" + desk.bus.address());
    daemon_ = &desk.daemon;
  }

  // The demo user signed in on the home screen at 800 by 600, a guest of
  // an earlier chapter ended: the program is brought back home when it
  // runs, and started again (signed in, or still signed in from before)
  // when it does not or cannot come home.
  void signedInAtHome() {
    if (second_ > 0) endGuest(SIGKILL);
    const std::string home = "document.documentElement.dataset.screen === 'home'";
    if (programRuns()) {
      const auto isHome = [&] { return eval("return " + home + ";").value_or(uie::Value(false)).boolValue(); };
      for (int attempt = 0; attempt < 3 && !isHome(); ++attempt) {
        // A dialog or call panel of a chapter that failed goes first.
        key("Escape");
        if (eval("return document.querySelector('#sidebar [data-screen=\"home\"]') !== null;")
                .value_or(uie::Value(false)).boolValue())
          clickOn("#sidebar [data-screen=\"home\"]");
        for (int i = 0; i < 40 && !isHome(); ++i) std::this_thread::sleep_for(50ms);
      }
      if (!isHome()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        qrv_ipc_test::removeInstanceObjects(root_ / "run");
      }
    }
    if (!programRuns()) {
      ASSERT_NO_FATAL_FAILURE(open("home"));
      if (eval("return document.getElementById('account-name')?.textContent === 'Dana Demo';")
              .value_or(uie::Value(false)).boolValue())
        return;
      ASSERT_NO_FATAL_FAILURE(signInAsDemo());
      return;
    }
    ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  }
};

// The chapters of one signed-in run (see ChaptersOf): each starts on the
// home screen, the demo user signed in, with the notification daemon.
class SignedInChapters : public ChaptersOf<SignedInDriver> {
 public:
  static void TearDownTestSuite() {
    ChaptersOf<SignedInDriver>::TearDownTestSuite();
    desk_.reset();
  }

 protected:
  void SetUp() override {
    SignedInDriver::SetUp();
    if (HasFatalFailure()) return;
    if (freshRun()) {
      desk_ = std::make_unique<NotificationDesk>();
      writeAudioPreferences(root_ / "data", "A");
    }
    useNotificationDesk(*desk_);
    ASSERT_NO_FATAL_FAILURE(signedInAtHome());
  }

 private:
  static inline std::unique_ptr<NotificationDesk> desk_;
};

}  // namespace qrv_program
