// The phone screen in the real window, the demo user signed in with the
// local service's phone service: the history, the dialpad, calls to the
// service's numbers and to another account, an SMS to that account
// answered from its chats list, calls rung to the user outside
// and during a meeting, the voicemail, and a call the service loses. The
// chapters share one run of the program.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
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

namespace phone_window_test {

using namespace qrv_program;
using namespace std::chrono_literals;

// Call takes clicks at all times (a click may come before the number's keys)
// and says whether a call can be placed.
constexpr const char* kCallAvailable =
    "document.querySelector('[data-action=\"call\"]').getAttribute('aria-disabled') !== 'true'";

class PhoneScreen : public SignedInChapters {};

// The history the service keeps, a number typed by keys and shown
// formatted, a number the service refuses, a call that rings and is hung up.
TEST_F(PhoneScreen, TheHistoryTheDialpadARefusedNumberAndARingingCall) {
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.phone).getState())?.ready === true")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(openScreen("phone"));
  ASSERT_TRUE(waitForTrue("document.querySelectorAll('.phone-list .line').length >= 3")) << pageState();
  EXPECT_TRUE(waitForTrue("[...document.querySelectorAll('.line-count')].some((e) => e.textContent === '(2)') &&"
                          "document.querySelector('.line-missed') !== null")) << pageState();
  snapshot("phone-history-800x600");

  clickOn("#phone-number");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'phone-number'")) << pageState();
  type("2125550100");
  EXPECT_TRUE(waitForTrue("document.getElementById('phone-number').value ==="
                          "await (await ScriptOM.phone).formatNumber('2125550100')")) << pageState();
  key("BackSpace");
  EXPECT_TRUE(waitForTrue("document.getElementById('phone-number').value ==="
                          "await (await ScriptOM.phone).formatNumber('212555010') && " +
                          std::string(kCallAvailable))) << pageState();
  snapshot("phone-dialpad-800x600");

  // A number the service refuses as a number: the error beside the field.
  for (int i = 0; i < 9; ++i) key("BackSpace");
  ASSERT_TRUE(waitForTrue("document.getElementById('phone-number').value === ''")) << pageState();
  type("12");
  key("Return");
  EXPECT_TRUE(waitForTrue("!document.getElementById('phone-number-error').hidden &&"
                          "document.getElementById('phone-number').getAttribute('aria-invalid') === 'true'"))
      << pageState();
  snapshot("phone-invalid-number-800x600");

  // A call to a callee that only rings: calling, ringing, hung up, and
  // the call first in the history.
  key("BackSpace");
  key("BackSpace");
  type("15550199");
  ASSERT_TRUE(waitForTrue("document.getElementById('phone-number-error').hidden")) << pageState();
  key("Return");
  ASSERT_TRUE(waitForTrue("document.querySelector('.call-panel .call-status')?.textContent === 'Ringing…'"))
      << pageState() << eval("return document.querySelector('.phone-call-area')?.outerHTML;").value_or(uie::Value())
                            .toUtf8() << log();
  EXPECT_TRUE(waitForTrue("document.querySelector('.call-panel .call-name')?.textContent.includes('5550199')"))
      << pageState();
  snapshot("phone-ringing-800x600");
  clickOn("[data-action=\"hangup\"]");
  ASSERT_TRUE(waitForTrue("document.getElementById('phone-number') !== null")) << pageState();
  EXPECT_TRUE(waitForTrue("document.querySelector('.phone-list .line .line-primary')?.textContent"
                          ".includes('5550199')")) << pageState();
}

// A number typed by keys and dialled at once, by Enter right after its last
// digit and by a click on Call, ten times each way: each press places one
// call, to the whole number.
TEST_F(PhoneScreen, ANumberDialledRightAfterItsLastDigitIsCalledWhole) {
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.phone).getState())?.ready === true")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(openScreen("phone"));
  const auto dialled = [&] {
    std::vector<std::string> out;
    std::optional<uie::Value> state = uie::parseJson(service.admin("GET", "/_admin/phone/state").body);
    const uie::Value sessions = state ? state->getOr("sessions") : uie::Value();
    for (size_t i = 0; i < sessions.length(); ++i) {
      if (sessions.at(i).getOr("subscription_id").toUtf8() != "1001") continue;
      const uie::Value commands = sessions.at(i).getOr("commands");
      for (size_t c = 0; c < commands.length(); ++c) {
        std::string tag = commands.at(c).getOr("tag").toUtf8();
        std::transform(tag.begin(), tag.end(), tag.begin(), ::tolower);
        if (tag == "start-call") out.push_back(digitsOf(commands.at(c).getOr("attributes").getOr("to").toUtf8()));
      }
    }
    return out;
  };
  const size_t before = dialled().size();
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const bool byEnter = i < 10;
    clickOn("#phone-number");
    ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'phone-number'")) << pageState();
    // The last call's number stays in the field.
    key("ctrl+a");
    key("BackSpace");
    ASSERT_TRUE(waitForTrue("document.getElementById('phone-number').value === ''")) << pageState();
    type("15550199");
    if (byEnter) {
      key("Return");
    } else {
      clickOn("[data-action=\"call\"]");
    }
    ASSERT_TRUE(waitForTrue("document.querySelector('.call-panel .call-status')?.textContent === 'Ringing…'"))
        << pageState() << " " << testing::PrintToString(dialled());
    const std::vector<std::string> calls = dialled();
    ASSERT_EQ(calls.size(), before + i + 1) << testing::PrintToString(calls);
    EXPECT_EQ(calls.back(), "15550199");
    clickOn("[data-action=\"hangup\"]");
    ASSERT_TRUE(waitForTrue("document.getElementById('phone-number') !== null")) << pageState();
  }
}

// A click on Call dials as soon as the number's keys typed before it have
// reached the page, and at once when they already have, also when the field
// was emptied with Ctrl+A and BackSpace as a user does. Five calls each by
// Enter, by a click right after the last digit and by a click a second
// later, timed from the page's own time of the press to the service's
// reading of the call (the same machine's clock, not the test's).
TEST_F(PhoneScreen, AClickOnCallDialsAsSoonAsTheKeysBeforeItCame) {
  using Clock = std::chrono::steady_clock;
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.phone).getState())?.ready === true")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(openScreen("phone"));
  // The page notes the time of each press that dials, on its own clock.
  ASSERT_TRUE(eval("if (!window.__dialPresses) {"
                   "  window.__dialPresses = [];"
                   "  addEventListener('click', (e) => {"
                   "    if (e.target.closest?.('[data-action=\"call\"]')) __dialPresses.push(Date.now()); }, true);"
                   "  addEventListener('keydown', (e) => {"
                   "    if (e.key === 'Enter' && e.target.id === 'phone-number') __dialPresses.push(Date.now()); }, true);"
                   "}"
                   "return true;"));
  // The service's time of each call it was asked to place, in order.
  const auto placed = [&] {
    std::vector<long long> out;
    std::optional<uie::Value> state = uie::parseJson(service.admin("GET", "/_admin/phone/state").body);
    const uie::Value sessions = state ? state->getOr("sessions") : uie::Value();
    for (size_t i = 0; i < sessions.length(); ++i) {
      if (sessions.at(i).getOr("subscription_id").toUtf8() != "1001") continue;
      const uie::Value commands = sessions.at(i).getOr("commands");
      for (size_t c = 0; c < commands.length(); ++c)
        if (commands.at(c).getOr("tag").toUtf8() == "start-call")
          out.push_back(static_cast<long long>(commands.at(c).getOr("at").floatReading().value_or(0)));
    }
    return out;
  };
  const std::string formatted =
      eval("return await (await ScriptOM.phone).formatNumber('15550199');").value_or(uie::Value()).toUtf8();
  ASSERT_FALSE(formatted.empty());

  enum class Press { Enter, ClickAtOnce, ClickASecondLater };
  std::map<Press, std::vector<long long>> took;
  const Press order[] = {Press::Enter, Press::ClickAtOnce, Press::ClickASecondLater};
  for (int round = 0; round < 5; ++round) {
    for (const Press press : order) {
      SCOPED_TRACE("round " + std::to_string(round) + ", press " + std::to_string(static_cast<int>(press)));
      clickOn("#phone-number");
      ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'phone-number'")) << pageState();
      // The last call's number stays in the field.
      key("ctrl+a");
      key("BackSpace");
      ASSERT_TRUE(waitForTrue("document.getElementById('phone-number').value === ''")) << pageState();
      std::optional<uie::Value> call = eval(
          "const r = document.querySelector('[data-action=\"call\"]').getBoundingClientRect();"
          "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2), __dialPresses.length];");
      ASSERT_TRUE(call && call->length() == 3) << lastReply_;
      const size_t presses = static_cast<size_t>(call->at(2).intReading().value_or(0));
      const size_t before = placed().size();
      type("15550199");
      const auto typed = Clock::now();
      if (press == Press::Enter) {
        key("Return");
      } else {
        if (press == Press::ClickASecondLater) {
          EXPECT_TRUE(waitForTrue("document.getElementById('phone-number').value === '" + formatted + "'"))
              << pageState();
          std::this_thread::sleep_until(typed + 1s);
        }
        XUser user;
        ASSERT_TRUE(user);
        user.click(window, call->at(0).intReading().value_or(0), call->at(1).intReading().value_or(0));
      }
      ASSERT_TRUE(waitForTrue("document.querySelector('.call-panel .call-status')?.textContent === 'Ringing…'"))
          << pageState();
      const std::vector<long long> calls = placed();
      ASSERT_EQ(calls.size(), before + 1);
      std::optional<uie::Value> pressedAt = eval("return __dialPresses.slice(" + std::to_string(presses) + ");");
      ASSERT_TRUE(pressedAt && pressedAt->length() == 1) << lastReply_;
      took[press].push_back(calls.back() - static_cast<long long>(pressedAt->at(0).floatReading().value_or(0)));
      clickOn("[data-action=\"hangup\"]");
      ASSERT_TRUE(waitForTrue("document.getElementById('phone-number') !== null")) << pageState();
    }
  }
  const auto shown = [](const std::vector<long long>& ms) {
    std::string out;
    for (long long m : ms) out += std::to_string(m) + " ";
    return out;
  };
  const long long slowestEnter = *std::max_element(took[Press::Enter].begin(), took[Press::Enter].end());
  std::cout << "press to service (ms): Enter " << shown(took[Press::Enter]) << "| click at once "
            << shown(took[Press::ClickAtOnce]) << "| click a second later " << shown(took[Press::ClickASecondLater])
            << "\n";
  for (const Press press : {Press::ClickAtOnce, Press::ClickASecondLater}) {
    const long long slowest = *std::max_element(took[press].begin(), took[press].end());
    EXPECT_LE(slowest, 500) << "a click waited before it dialled: " << shown(took[press]);
    EXPECT_LE(slowest, slowestEnter + 300) << "a click took longer than Enter: " << shown(took[press]);
  }
}

// A call that connects: to the service's callee that answers at once with
// its 700 Hz tone. The running time, the far party heard and hearing A,
// hold (the tone gone), mute (A's voice gone), touch tones by the keypad,
// the hang-up and the panel after the call.
TEST_F(PhoneScreen, ACallToTheToneNumberIsHeardHeldMutedAndDialled) {
  ASSERT_NO_FATAL_FAILURE(openScreen("phone"));
  const size_t sessionsBefore = count(log(), "[meeting][phone] Session ended.");
  ASSERT_TRUE(eval("window.phoneCallStarts = 0; host.on('phone-call-start', () => { phoneCallStarts += 1; });"
                   "return 0;"));
  clickOn("#phone-number");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'phone-number'")) << pageState();
  // The last call's number stays in the field.
  for (int i = 0; i < 8; ++i) key("BackSpace");
  ASSERT_TRUE(waitForTrue("document.getElementById('phone-number').value === ''")) << pageState();
  type("15550100");
  ASSERT_TRUE(waitForTrue(kCallAvailable)) << pageState();
  key("Return");
  const std::string status = "document.querySelector('.call-panel .call-status')?.textContent";
  ASSERT_TRUE(waitForTrue("window.phoneCallStarts === 1 &&"
                          "document.querySelector('.call-panel')?.dataset.stage === 'connected'"))
      << pageState() << log() << "\nconferences: " << service.admin("GET", "/_admin/conference/state").body;
  EXPECT_TRUE(waitForTrue("/^00:0[2-9]$/.test(" + status + ")")) << pageState();
  snapshot("phone-connected-800x600");

  const CallSound talk = talkUntilHeard(700);
  EXPECT_GT(talk.ear.atOther, 1000.0) << "the far party's 700 Hz is not on A's speaker";
  EXPECT_NEAR(talk.farHeard, 1000, kFarHeardHz) << "the far party does not hear A's 1 kHz";

  // Hold: the status says so, and the far tone leaves A's speaker.
  ASSERT_TRUE(eval("window.callButtons = ['mute', 'hold', 'keypad', 'hangup']"
                   "  .map((a) => document.querySelector(`.call-panel [data-action=\"${a}\"]`)); return 0;"));
  clickOn(".call-panel [data-action=\"hold\"]");
  ASSERT_TRUE(waitForTrue(status + " === 'On hold' &&"
                          "document.querySelector('[data-action=\"hold\"]').getAttribute('aria-pressed') === 'true'"))
      << pageState();
  snapshot("phone-on-hold-800x600");
  // What A said just before the hold has faded at the far party first.
  for (int i = 0; i < 100 && farPartyHears() != 0; ++i) std::this_thread::sleep_for(50ms);
  const CallSound held = speakIntoTheCall();
  EXPECT_LT(held.ear.atOther, talk.ear.atOther / 100) << "the far tone still reaches A on hold";
  EXPECT_EQ(held.farHeard, 0) << "the far party hears A on hold";
  clickOn(".call-panel [data-action=\"hold\"]");
  ASSERT_TRUE(waitForTrue("/^\\d\\d:\\d\\d$/.test(" + status + ") &&"
                          "document.querySelector('[data-action=\"hold\"]').getAttribute('aria-pressed') === 'false'"))
      << pageState();

  // The call's news (held, resumed, its time) changed the panel in place:
  // its buttons are those drawn before, so a click that spans news lands.
  std::optional<uie::Value> kept = eval("return window.callButtons.every((b) => b?.isConnected) &&"
                                        "  window.callButtons[1] === document.querySelector('[data-action=\"hold\"]');");
  ASSERT_TRUE(kept) << lastReply_;
  EXPECT_TRUE(kept->boolValue()) << pageState();

  // Mute: the far party hears nothing of A; unmuted it hears A again.
  const std::string muted = "document.querySelector('[data-action=\"mute\"]').getAttribute('aria-pressed') === 'true'";
  // A click lost on a busy machine is given again.
  ASSERT_NO_FATAL_FAILURE(clickUntil(".call-panel [data-action=\"mute\"]", muted));
  ASSERT_TRUE(waitForTrue(muted))
      << pageState();
  for (int i = 0; i < 100 && farPartyHears() != 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(speakIntoTheCall().farHeard, 0) << "the far party hears A while muted";
  const std::string unmuted = "document.querySelector('[data-action=\"mute\"]').getAttribute('aria-pressed') === 'false'";
  ASSERT_NO_FATAL_FAILURE(clickUntil(".call-panel [data-action=\"mute\"]", unmuted));
  ASSERT_TRUE(waitForTrue(unmuted)) << pageState();

  // Touch tones from the keypad reach the media bridge as digits.
  clickOn(".call-panel [data-action=\"keypad\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('.call-keypad') !== null")) << pageState();
  // Each key once its tone shows (a click can be lost under load; a second
  // click of a taken key would send its tone twice).
  std::string typed;
  for (const char* tone : {"1", "2", "#"}) {
    typed += tone;
    ASSERT_NO_FATAL_FAILURE(clickUntil(std::string(".call-keypad [data-tone=\"") + tone + "\"]",
                                       "document.querySelector('.call-tones')?.textContent === '" + typed + "'"));
  }
  EXPECT_TRUE(waitForTrue("document.querySelector('.call-tones')?.textContent === '12#'")) << pageState();
  std::string digits;
  for (int i = 0; i < 100 && (digits = phoneLegDigits()) != "12#"; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(digits, "12#");

  // Recording: the user's own start and stop are desktop notices; a start
  // the full recording storage refuses says so in a box.
  const std::string record = ".call-panel [data-action=\"record\"]";
  const std::string recordPressed = "document.querySelector('" + record + "')?.getAttribute('aria-pressed')";
  const std::string box = "#modal-layer:not([hidden]) .modal-dialog";
  ASSERT_NO_FATAL_FAILURE(clickUntil(record + ":not([disabled])", recordPressed + " === 'true'"));
  EXPECT_TRUE(waitForTrue(recordPressed + " === 'true'")) << pageState();
  EXPECT_TRUE(told("You started call recording")) << log();
  ASSERT_NO_FATAL_FAILURE(clickUntil(record + ":not([disabled])", recordPressed + " === 'false'"));
  EXPECT_TRUE(waitForTrue(recordPressed + " === 'false'")) << pageState();
  EXPECT_TRUE(told("You stopped call recording")) << log();
  ASSERT_EQ(service.admin("POST", "/_admin/conference/spc_recording", R"({"quota": "REJECT"})").status, 200);
  ASSERT_TRUE(waitForTrue("document.querySelector('" + record + ":not([disabled])') !== null")) << pageState();
  clickOn(record);
  ASSERT_TRUE(waitForTrue("document.querySelector('" + box + " #modal-title')?.textContent ==="
                          "'Recording was not started' &&"
                          "document.querySelector('" + box + "')?.textContent.includes('recording storage is full') &&"
                          "[...document.querySelectorAll('" + box + " button[data-answer]')].map((b) => b.dataset.answer)"
                          ".join() === 'ok'"))
      << pageState() << log();
  snapshot("phone-recording-refused-800x600");
  key("Return");
  ASSERT_TRUE(waitForTrue("document.getElementById('modal-layer').hidden && " + recordPressed + " === 'false'"))
      << pageState();
  ASSERT_EQ(service.admin("POST", "/_admin/conference/spc_recording", R"({"quota": null})").status, 200);
  EXPECT_EQ(toldTimes("You started call recording"), 1u);

  // The hang-up: the panel after the call with its duration; closed, the
  // dial pad again, and the call first in the history.
  ASSERT_NO_FATAL_FAILURE(clickUntil("[data-action=\"hangup\"]", "document.querySelector('.call-panel.post-call') !== null"));
  ASSERT_TRUE(waitForTrue("document.querySelector('.call-panel.post-call') !== null")) << pageState();
  EXPECT_TRUE(waitForTrue("/\\d\\d:\\d\\d/.test(document.querySelector('.post-call .call-duration').textContent) &&"
                          "!document.querySelector('.post-call .call-duration').textContent.includes('00:00')"))
      << pageState();
  snapshot("phone-post-call-800x600");
  clickOn("[data-action=\"close-post-call\"]");
  ASSERT_TRUE(waitForTrue("document.getElementById('phone-number') !== null")) << pageState();
  EXPECT_TRUE(waitForTrue("document.querySelector('.phone-list .line .line-primary')?.textContent"
                          ".includes('5550100')")) << pageState();
  EXPECT_EQ(count(log(), "[meeting][phone] Session ended."), sessionsBefore + 1) << log();
}

// A call rung by the service and ended by its caller: the banner while it
// rings, then a new missed line and 1 on the Phone entry once another
// screen is shown; opening the history clears it.
TEST_F(PhoneScreen, AMissedCallTheVoicemailPlayedAndARingAnsweredOutsideAMeeting) {
  ASSERT_NO_FATAL_FAILURE(openScreen("home"));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'home'")) << pageState();
  const std::string ringId = ringFrom("15550111");
  ASSERT_NE(ringId, "");
  ASSERT_TRUE(waitForTrue("!document.querySelector('.incoming-banner').hidden &&"
                          "document.querySelector('.incoming-banner [data-action=\"answer\"]') !== null"))
      << pageState() << log();
  snapshot("phone-incoming-800x600");
  ASSERT_TRUE(service.admin("POST", "/_admin/phone/call", R"({"action": "finish", "id": ")" + ringId + R"("})")
                  .ok());
  ASSERT_TRUE(waitForTrue("document.querySelector('.incoming-banner').hidden")) << pageState();
  EXPECT_TRUE(waitForTrue("document.querySelector('#sidebar [data-badge=\"phone\"]')?.textContent === '1'"))
      << pageState();
  ASSERT_NO_FATAL_FAILURE(openScreen("phone"));
  ASSERT_TRUE(waitForTrue("document.querySelector('.phone-list .line')?.classList.contains('line-missed') &&"
                          "document.querySelector('.phone-list .line')?.dataset.new === ''")) << pageState();
  EXPECT_TRUE(waitForTrue("document.querySelector('#sidebar [data-badge=\"phone\"]') === null")) << pageState();

  clickOn("#phone-tab-voicemail");
  ASSERT_TRUE(waitForTrue("document.querySelector('.line[data-id=\"vm-1\"]') !== null &&"
                          "document.querySelector('#phone-tab-voicemail .badge') === null")) << pageState();
  const std::string play = ".line[data-id=\"vm-1\"] [data-action=\"toggle-playback\"]";
  const std::string bar = "Number(document.querySelector('.line[data-id=\"vm-1\"] .line-position').value)";
  // The message is known by ear: what A's speaker gives out goes with the
  // file the service serves, from its start (the caller's greeting) and,
  // after a pause, on from where it stood.
  const auto served = service.admin("GET", "/phone/media/vm-1.wav");
  ASSERT_TRUE(served.ok()) << served.status;
  const std::optional<Sound> message = readWav(served.body);
  ASSERT_TRUE(message);
  std::optional<MonitorRecording> ear;
  ear.emplace("a_out.monitor");
  ASSERT_NO_FATAL_FAILURE(clickUntil(play, "document.querySelector('" + play + "')?.getAttribute('aria-pressed') === 'true'"));
  ASSERT_TRUE(waitForTrue("document.querySelector('" + play + "')?.getAttribute('aria-pressed') === 'true'"))
      << pageState() << log();
  EXPECT_TRUE(waitForTrue(bar + " > 0.5")) << pageState();
  snapshot("phone-voicemail-playing-800x600");
  EXPECT_TRUE(waitForTrue(bar + " >= 1.5")) << pageState();
  clickOn(play);
  ASSERT_TRUE(waitForTrue("document.querySelector('" + play + "')?.getAttribute('aria-pressed') === 'false'"))
      << pageState();
  const SoundMatch greeting = findInSound(ear->take(), MonitorRecording::kRate, *message);
  EXPECT_GT(greeting.correlation, 0.7) << "heard " << greeting.seconds << " s, best at " << greeting.at << " s";
  EXPECT_NEAR(greeting.at, 0, 0.3) << "heard " << greeting.seconds << " s, r " << greeting.correlation;
  EXPECT_GT(greeting.seconds, 1.0);
  std::optional<uie::Value> paused = eval("return " + bar + ";");
  ASSERT_TRUE(paused);
  const double pausedAt = paused->floatReading().value_or(0);
  const std::string at = std::to_string(pausedAt);
  ear.emplace("a_out.monitor");
  clickOn(play);
  EXPECT_TRUE(waitForTrue("document.querySelector('" + play + "')?.getAttribute('aria-pressed') === 'true' && " +
                          bar + " >= " + at)) << pageState();
  EXPECT_TRUE(waitForTrue(bar + " >= " + std::to_string(pausedAt + 1.5))) << pageState();
  clickOn(play);
  EXPECT_TRUE(waitForTrue("document.querySelector('" + play + "')?.getAttribute('aria-pressed') === 'false'"));
  const SoundMatch rest = findInSound(ear->take(), MonitorRecording::kRate, *message);
  EXPECT_GT(rest.correlation, 0.7) << "heard " << rest.seconds << " s, best at " << rest.at << " s";
  // The bar shows a quarter second late at most; a pause between two words
  // moves the first sound heard on.
  EXPECT_GE(rest.at, pausedAt - 0.3) << "heard " << rest.seconds << " s, r " << rest.correlation;
  EXPECT_LE(rest.at, pausedAt + 0.8) << "heard " << rest.seconds << " s, r " << rest.correlation;
  EXPECT_GT(rest.seconds, 1.0);

  // Another call from the same number, answered outside a meeting.
  ASSERT_NO_FATAL_FAILURE(answerARing(1, "phone-answered"));

  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  clickOn("#phone-tab-history");
  ASSERT_TRUE(waitForTrue("document.getElementById('phone-tab-history').getAttribute('aria-selected') === 'true'"));
  snapshot("phone-history-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  ASSERT_NO_FATAL_FAILURE(openScreen("home"));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'home'")) << pageState();
}

// A call the user declines from the banner while it rings: listed as a
// declined call, neither missed nor new (which the Phone entry would count).
TEST_F(PhoneScreen, ACallDeclinedFromTheBannerIsNoNewMissedCall) {
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.phone).getState())?.ready === true")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(openScreen("home"));
  // A number of its own: its line is not grouped with another caller's.
  const std::string ringId = ringFrom("15550142");
  ASSERT_NE(ringId, "");
  ASSERT_TRUE(waitForTrue("!document.querySelector('.incoming-banner').hidden &&"
                          "document.querySelector('.incoming-banner [data-action=\"decline\"]') !== null"))
      << pageState() << log();
  clickOn(".incoming-banner [data-action=\"decline\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('.incoming-banner').hidden")) << pageState();
  ASSERT_NO_FATAL_FAILURE(openScreen("phone"));
  const std::string line = "document.querySelector('.phone-list .line[data-id=\"" + ringId + "\"]')";
  ASSERT_TRUE(waitForTrue(line + " !== null")) << pageState();
  EXPECT_TRUE(waitForTrue("!" + line + ".classList.contains('line-missed') && " + line + ".dataset.new === undefined &&" +
                          line + ".querySelector('.line-kind')?.dataset.kind === 'declined' &&" + line +
                          ".querySelector('.line-kind').textContent === 'Declined'"))
      << eval("return " + line + ".outerHTML;").value_or(uie::Value("?")).toUtf8();
  ASSERT_NO_FATAL_FAILURE(snapshot("phone-declined-800x600"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  ASSERT_NO_FATAL_FAILURE(snapshot("phone-declined-1280x800"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
}

// A calls B, another account signed in in a window of its own: A types
// B's number by keys (shown formatted) and Enter: "Calling…", then
// "Ringing…"; B's incoming-call window names A and B clicks its Answer;
// both timers run and each hears the other's tone; A holds (B's tone is
// gone from A's speaker) and resumes; A hangs up: the panel after the call
// with its duration, and the call first in both histories.
TEST_F(PhoneScreen, ACallToAnotherAccountSignedInInAWindowOfItsOwn) {
  static const std::string incoming = "this://app/phone/incoming-call-window/incoming-call-window.html";
  ASSERT_NO_FATAL_FAILURE(startSecondAccountInItsWindow());
  const std::string bPhone = registeredPhone("1002"), aPhone = registeredPhone("1001");
  ASSERT_NE(bPhone, "");
  ASSERT_NE(aPhone, "");
  const std::string dialled = (bPhone[0] == '+' ? "+" : "") + digitsOf(bPhone);

  // A dials by keys, with the keyboard back in A's window (B's took it on
  // opening).
  xdotool({"windowraise", std::to_string(window)});
  xdotool({"windowfocus", std::to_string(window)});
  ASSERT_TRUE(waitForTrue("document.hasFocus()")) << pageState();
  ASSERT_NO_FATAL_FAILURE(openScreen("phone"));
  ASSERT_TRUE(waitForTrue("document.getElementById('phone-number') !== null")) << pageState();
  clickOn("#phone-number");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'phone-number'")) << pageState();
  ASSERT_NO_FATAL_FAILURE(emptyPhoneNumber());
  type(dialled);
  ASSERT_TRUE(waitForTrue("document.getElementById('phone-number').value === await (await ScriptOM.phone)"
                          ".formatNumber(" + uie::bridge::jsonQuote(dialled) + ") && " + kCallAvailable))
      << pageState();
  ASSERT_TRUE(eval("window.statusesSeen = [];"
                   "new MutationObserver(() => { const s = document.querySelector('.call-panel .call-status')"
                   "  ?.textContent; if (s && statusesSeen.at(-1) !== s) statusesSeen.push(s); })"
                   ".observe(document.body, {childList: true, subtree: true, characterData: true}); return 0;"));
  // The check before the call held: A shows the call being placed, with
  // the number, until the configuration answers.
  const unsigned short config = Testing::LocalService::portOf(service.configUrl());
  ASSERT_TRUE(service.admin(config, "POST", "/_admin/config/actions",
                            R"({"query_action": "join_meeting", "kind": "held"})").ok());
  key("Return");
  ASSERT_TRUE(waitForTrue("document.querySelector('.call-panel .call-status')?.textContent === 'Calling…' &&"
                          "document.querySelector('.call-panel .call-name')?.textContent ==="
                          "  await (await ScriptOM.phone).formatNumber(" + uie::bridge::jsonQuote(dialled) + ")"))
      << pageState();
  snapshot("phone-calling-800x600");
  ASSERT_TRUE(service.admin(config, "POST", "/_admin/config/reset", "{}").ok());
  ASSERT_TRUE(waitForTrue("document.querySelector('.call-panel .call-status')?.textContent === 'Ringing…'"))
      << pageState() << log();
  snapshot("phone-call-ringing-the-other-800x600");

  // B's incoming-call window names A; B answers there.
  std::optional<uie::Value> names;
  for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(100ms)) {
    names = evalIn(incoming, "return document.querySelector('[data-action=\"answer\"]') ?"
                             "  document.querySelector('.incoming-call')?.textContent : null;", secondSocket_);
    if (names && names->isString()) break;
  }
  ASSERT_TRUE(names && names->isString()) << lastReply_ << secondLog();
  EXPECT_TRUE(names->toUtf8().find("Dana Demo") != std::string::npos ||
              digitsOf(names->toUtf8()).find(digitsOf(aPhone).substr(digitsOf(aPhone).size() - 7)) !=
                  std::string::npos) << names->toUtf8();
  ASSERT_TRUE(evalIn(incoming, "await document.fonts.ready;"
                               "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                               "return 0;", secondSocket_)) << lastReply_;
  const std::string shot = keptSnapshot("phone-incoming-window.png");
  EXPECT_EQ(uie::gtk::controlRequest(secondSocket_, R"({"cmd":"snapshot","window":)" +
                                                        uie::bridge::jsonQuote(incoming) + R"(,"path":)" +
                                                        uie::bridge::jsonQuote(shot) + "}"),
            R"({"ok":true,"result":null})");
  ASSERT_NO_FATAL_FAILURE(clickIn(incoming, "[data-action=\"answer\"]", secondSocket_));

  // Both connected, both timers running.
  const std::string status = "document.querySelector('.call-panel .call-status')?.textContent";
  xdotool({"windowraise", std::to_string(window)});
  ASSERT_TRUE(waitForTrue("document.querySelector('.call-panel')?.dataset.stage === 'connected' &&"
                          "/^\\d\\d:\\d\\d$/.test(" + status + ")")) << pageState() << log();
  ASSERT_TRUE(waitForSecondTrue("document.documentElement.dataset.screen === 'phone' &&"
                                "document.querySelector('.call-panel')?.dataset.stage === 'connected'"))
      << lastReply_ << secondLog();
  EXPECT_TRUE(waitForTrue("/^00:0[2-9]$/.test(" + status + ")")) << pageState();
  EXPECT_TRUE(waitForSecondTrue("/^00:0[2-9]$/.test(" + status + ")")) << lastReply_;
  std::optional<uie::Value> seen = eval("return statusesSeen.join('|');");
  ASSERT_TRUE(seen);
  // "Calling…" from Enter on, also for a callee that rings at once.
  EXPECT_TRUE(std::regex_search(seen->toUtf8(), std::regex("^Calling…\\|Ringing…\\|00:0"))) << seen->toUtf8();
  snapshot("phone-call-with-the-other-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  snapshot("phone-call-with-the-other-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));

  const ToneHeard atA = hearEachOther("a call between two accounts");

  // A holds: B's tone leaves A's speaker; A resumes.
  clickOn(".call-panel [data-action=\"hold\"]");
  ASSERT_TRUE(waitForTrue(status + " === 'On hold'")) << pageState();
  const ToneHeard heldAtA = playAndListen("b_in", 1000, "a_out.monitor", 700);
  EXPECT_LT(heldAtA.atTone, atA.atTone / 100) << "B's tone still reaches A on hold";
  clickOn(".call-panel [data-action=\"hold\"]");
  ASSERT_TRUE(waitForTrue("/^\\d\\d:\\d\\d$/.test(" + status + ")")) << pageState();
  const ToneHeard resumedAtA = listenUntilHeard("b_in", 1000, "a_out.monitor", 700);
  EXPECT_GT(resumedAtA.atTone, 100 * resumedAtA.atOther) << "B's tone does not come back after the hold";

  // A hangs up: the panel after the call, then the call first in both
  // histories.
  clickOn("[data-action=\"hangup\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('.call-panel.post-call') !== null &&"
                          "/\\d\\d:\\d\\d/.test(document.querySelector('.post-call .call-duration')?.textContent)"))
      << pageState();
  clickOn("[data-action=\"close-post-call\"]");
  ASSERT_TRUE(waitForTrue("document.getElementById('phone-number') !== null")) << pageState();
  const std::string bTail = digitsOf(bPhone).substr(digitsOf(bPhone).size() - 7);
  const std::string aTail = digitsOf(aPhone).substr(digitsOf(aPhone).size() - 7);
  const std::string firstLine = "(document.querySelector('.phone-list .line .line-primary')?.textContent ?? '')";
  EXPECT_TRUE(waitForTrue(firstLine + ".replace(/\\D/g, '').includes('" + bTail + "') ||" + firstLine +
                          ".includes('Sam Second')")) << pageState();
  const std::string bSeesA = firstLine + ".replace(/\\D/g, '').includes('" + aTail + "') || " + firstLine +
                             ".includes('Dana Demo')";
  // B's call has ended too: its panel after the call, closed.
  EXPECT_TRUE(waitForSecondTrue("document.querySelector('.call-panel.post-call') !== null ||"
                                "document.querySelector('.call-panel') === null")) << lastReply_;
  evalSecond("document.querySelector('[data-action=\"close-post-call\"]')?.click(); return 0;");
  EXPECT_TRUE(waitForSecondTrue("document.getElementById('phone-number') !== null && (" + bSeesA + ")"))
      << lastReply_;
  endGuest(SIGTERM);
  ASSERT_NO_FATAL_FAILURE(openScreen("home"));
}

// A text message written from A's phone screen to B, the second account
// signed in in a window of its own, reaches B as an SMS chat in B's chats
// list, and B's answer from there comes back into A's conversation. Real
// clicks and keys in both windows.
TEST_F(PhoneScreen, AnSmsFromThePhoneScreenIsTheOthersSmsChatAndIsAnsweredFromThere) {
  ASSERT_NO_FATAL_FAILURE(startSecondAccountInItsWindow());
  // B's account number, as the second fixture account lists it.
  const std::string bDigits = "493055501299";

  // A types B's number on the phone screen and presses Message: the
  // number's SMS chat opens on the messages screen, its header offering
  // the number's call.
  ASSERT_NO_FATAL_FAILURE(focusFirst());
  ASSERT_NO_FATAL_FAILURE(openScreen("phone"));
  ASSERT_TRUE(waitForTrue("document.getElementById('phone-number') !== null")) << pageState();
  clickOn("#phone-number");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'phone-number'")) << pageState();
  ASSERT_NO_FATAL_FAILURE(emptyPhoneNumber());
  // First a number the phone service refuses text messages to: the screen
  // stays, the refusal said by the number's field.
  type("+15550166");
  ASSERT_TRUE(waitForTrue("document.getElementById('phone-number').value.replace(/\\D/g, '') === '15550166' &&"
                          "document.querySelector('[data-action=\"message\"]')?.disabled === false")) << pageState();
  clickOn("[data-action=\"message\"]");
  EXPECT_TRUE(waitForTrue("document.getElementById('phone-number-error')?.textContent ==="
                          "'Text messages to this number are blocked.' &&"
                          "document.getElementById('phone-number').getAttribute('aria-invalid') === 'true' &&"
                          "document.documentElement.dataset.screen === 'phone'"))
      << pageState() << logLinesWith({"lookup", "chat-add"});
  check("phone-sms-refused-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("phone-sms-refused-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  clickOn("#phone-number");
  ASSERT_NO_FATAL_FAILURE(emptyPhoneNumber());
  type("+" + bDigits);
  ASSERT_TRUE(waitForTrue("document.getElementById('phone-number').value.replace(/\\D/g, '') === '" + bDigits +
                          "' && document.querySelector('[data-action=\"message\"]')?.disabled === false"))
      << pageState()
      << eval("return document.getElementById('phone-number').value + ' / ' +"
              "  (document.querySelector('.phone-message-button')?.outerHTML ?? 'no message button');").value_or(uie::Value()).toUtf8();
  clickUntil("[data-action=\"message\"]", "document.documentElement.dataset.screen === 'messages'");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'messages' &&"
                          "document.getElementById('conversation-title')?.textContent.replace(/\\D/g, '')"
                          "  .endsWith('" + bDigits + "') &&"
                          "document.querySelector('#call-buttons [data-action=\"dial\"]') !== null &&"
                          "!document.getElementById('composer-input').disabled"))
      << pageState()
      << eval("return document.querySelector('.conversation-header')?.outerHTML;").value_or(uie::Value()).toUtf8();
  clickOn("#composer-input");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'composer-input'")) << pageState();
  type("Are you there?");
  ASSERT_TRUE(waitForTrue("document.getElementById('composer-input').value === 'Are you there?'")) << pageState();
  key("Return");
  ASSERT_TRUE(waitForTrue("document.getElementById('composer-input').value === '' &&"
                          "[...document.querySelectorAll('#message-list .message.mine .message-text')]"
                          "  .some((e) => e.textContent === 'Are you there?')"))
      << pageState();
  // The chat stands in A's own chats list too, named by the number.
  const std::string aRow = "[...document.querySelectorAll('#chat-list .chat-row')].find((r) =>"
                           "  r.querySelector('.chat-name')?.textContent.replace(/\\D/g, '').endsWith('" + bDigits +
                           "'))";
  EXPECT_TRUE(waitForTrue(aRow + " !== undefined")) << pageState();
  // A's text is A's, under A's name; the number's avatar is no "+4".
  const std::string mineAuthor = "[...document.querySelectorAll('#message-list .message.mine')].find((m) =>"
                                 "  m.querySelector('.message-text')?.textContent === 'Are you there?')"
                                 "  ?.querySelector('.message-author')?.textContent";
  EXPECT_TRUE(waitForTrue(mineAuthor + " === 'Dana Demo' && " + aRow + "?.querySelector('.avatar')?.textContent === '#'"))
      << eval("return " + mineAuthor + " + ' / ' + " + aRow + "?.querySelector('.avatar')?.textContent;")
             .value_or(uie::Value("?")).toUtf8();
  // At the smallest size the composer keeps the row's width for the text,
  // its placeholder on one line (Send goes under it).
  EXPECT_TRUE(waitForTrue("document.getElementById('composer-input').getBoundingClientRect().width >= 200"))
      << eval("return document.getElementById('composer-input').getBoundingClientRect().width;")
             .value_or(uie::Value("?")).toUtf8();
  ASSERT_NO_FATAL_FAILURE(snapshot("phone-sms-sent-800x600"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  ASSERT_NO_FATAL_FAILURE(snapshot("phone-sms-sent-1280x800"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));

  // B: the badge on the sidebar, then the SMS chat in the chats list,
  // named by A's number, with A's text as its last line.
  EXPECT_TRUE(waitForSecondTrue("Number(document.querySelector('#sidebar [data-badge=\"messages\"]')?.textContent) >= 1"))
      << secondPageState() << secondLog();
  ASSERT_NO_FATAL_FAILURE(openSecondScreen("messages"));
  // The chat is named by the number A's texts go out from.
  const std::string bRow = "[...document.querySelectorAll('#chat-list .chat-row')].find((r) =>"
                           "  /^[+0-9 ()-]{7,}$/.test(r.querySelector('.chat-name')?.textContent ?? '') &&"
                           "  r.querySelector('.chat-last')?.textContent === 'Are you there?')";
  ASSERT_TRUE(waitForSecondTrue(bRow + " !== undefined"))
      << secondPageState()
      << evalSecond("return document.getElementById('chat-list')?.innerHTML;").value_or(uie::Value()).toUtf8();
  std::optional<uie::Value> key = evalSecond("return " + bRow + ".dataset.chat;");
  ASSERT_TRUE(key && !key->toUtf8().empty()) << lastReply_;
  const std::string row = "#chat-list .chat-row[data-chat=\"" + key->toUtf8() + "\"]";

  // B opens it by a click: an SMS chat, answered by keys.
  ASSERT_NO_FATAL_FAILURE(clickInSecond(row));
  ASSERT_TRUE(waitForSecondTrue("document.querySelector('" + row + "')?.getAttribute('aria-selected') === 'true' &&"
                                "document.querySelector('#call-buttons [data-action=\"dial\"]') !== null &&"
                                "[...document.querySelectorAll('#message-list .message.theirs .message-text')]"
                                "  .some((e) => e.textContent === 'Are you there?')"))
      << secondPageState();
  ASSERT_NO_FATAL_FAILURE(clickInSecond("#composer-input"));
  ASSERT_TRUE(waitForSecondTrue("document.activeElement?.id === 'composer-input'")) << secondPageState();
  type("Yes, here");
  ASSERT_TRUE(waitForSecondTrue("document.getElementById('composer-input').value === 'Yes, here'"))
      << secondPageState();
  this->key("Return");
  ASSERT_TRUE(waitForSecondTrue("[...document.querySelectorAll('#message-list .message.mine .message-text')]"
                                "  .some((e) => e.textContent === 'Yes, here')"))
      << secondPageState();

  // A's open conversation shows the answer as the other side's.
  ASSERT_NO_FATAL_FAILURE(focusFirst());
  EXPECT_TRUE(waitForTrue("[...document.querySelectorAll('#message-list .message.theirs .message-text')]"
                          "  .some((e) => e.textContent === 'Yes, here')"))
      << pageState() << log();
}

// A call that rings while the user is in a meeting: its window comes above
// the meeting, drawn and with the keyboard on Answer, and answering there
// replaces the meeting with the call.
TEST_F(PhoneScreen, ACallRingingDuringAMeetingComesAboveItAndIsAnsweredThere) {
  const std::string ownKey = "12125550143_4471290";
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.phone).getState())?.ready === true")) << lastReply_ << log();
  sessionsBefore_ = sessionsEnded();
  clickOn("[data-action=\"host\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting'")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
  ASSERT_TRUE(presentLegsBecome({"Dana Demo@" + ownKey})) << testing::PrintToString(presentLegs());
  ASSERT_NO_FATAL_FAILURE(answerARing(2, "phone-in-meeting"));
  EXPECT_EQ(sessionsEnded(), 1u) << log();
  EXPECT_TRUE(presentLegsBecome({})) << testing::PrintToString(presentLegs());
}

// "Answer in my meeting" on a call that rings during a meeting answers it
// into the user's own meeting. In the own meeting the caller joins it as a
// telephone participant: a row in the participants, the caller's tone on
// A's speaker, gone when the caller hangs up. In another's meeting the
// caller waits in the own meeting at the service, and a box says so.
TEST_F(PhoneScreen, AnAnswerInMyMeetingBringsTheCallerIntoTheOwnMeetingOrSaysWhereTheCallerWent) {
  static const std::string incoming = "this://app/phone/incoming-call-window/incoming-call-window.html";
  const std::string ownKey = "12125550143_4471290", hanaKey = "12125550166_6693124";
  const std::string box = "document.querySelector('#modal-layer:not([hidden]) .modal-dialog')";
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.phone).getState())?.ready === true")) << lastReply_ << log();
  const auto answerInMyMeeting = [&](std::string& ringId) {
    ringId = ringFrom("15550111");
    ASSERT_NE(ringId, "");
    const std::string button = "[data-action=\"answer\"][data-mode=\"4\"]";
    std::optional<uie::Value> shown;
    for (int i = 0; i < 200 && !(shown && shown->boolValue()); ++i) {
      shown = evalIn(incoming, "return document.querySelector('" + button + "') !== null;");
      if (!(shown && shown->boolValue())) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(shown && shown->boolValue()) << lastReply_ << log();
    clickIn(incoming, button);
    xdotool({"windowraise", std::to_string(window)});
    xdotool({"windowfocus", std::to_string(window)});
  };
  const auto hangUp = [&](const std::string& ringId) {
    ASSERT_TRUE(service.admin("POST", "/_admin/phone/call", R"({"action": "finish", "id": ")" + ringId + R"("})")
                    .ok());
  };

  // The own meeting, hosted with computer audio.
  clickOn("[data-action=\"host\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting'")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
  ASSERT_TRUE(presentLegsBecome({"Dana Demo@" + ownKey})) << testing::PrintToString(presentLegs());
  std::string ownCall;
  ASSERT_NO_FATAL_FAILURE(answerInMyMeeting(ownCall));
  EXPECT_TRUE(presentLegsBecome({"15550111@" + ownKey, "Dana Demo@" + ownKey}))
      << testing::PrintToString(presentLegs());
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting' &&"
                          "document.documentElement.dataset.meetingAttendees === '2'")) << pageState() << log();
  clickOn("#tool-participants");
  const std::string callerRow = "[...document.querySelectorAll('#meeting-panel .attendee-row .row-name')]"
                                ".some((n) => n.textContent.includes('15550111'))";
  EXPECT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'open' && " + callerRow)) << pageState();
  check("phone-answered-in-own-meeting-800x600");
  // Both ways: the caller's 500 Hz on A's speaker, A's 1 kHz at the caller.
  const CallSound talk = talkUntilHeard(500);
  EXPECT_GT(talk.ear.atOther, 1000.0) << "the caller's 500 Hz is not on A's speaker";
  EXPECT_NEAR(talk.farHeard, 1000, kFarHeardHz) << "the caller does not hear A's 1 kHz";
  EXPECT_EQ(eval("return " + box + " === null;").value_or(uie::Value()).boolValue(), true) << "a box came";
  EXPECT_NE(log().find("[phone] Call ID " + ownCall + " joins the running meeting"), std::string::npos) << log();
  ASSERT_NO_FATAL_FAILURE(hangUp(ownCall));
  EXPECT_TRUE(presentLegsBecome({"Dana Demo@" + ownKey})) << testing::PrintToString(presentLegs());
  EXPECT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '1' && !(" + callerRow + ")"))
      << pageState();
  ASSERT_NO_FATAL_FAILURE(leaveFromToolbar(true));

  // Another's meeting: the caller goes to the own meeting all the same, and
  // the box says where.
  ASSERT_NO_FATAL_FAILURE(joinFromHome("meet.quorvane.test/hana.host"));
  ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
  ASSERT_TRUE(presentLegsBecome({"Dana Demo@" + hanaKey})) << testing::PrintToString(presentLegs());
  std::string elsewhere;
  ASSERT_NO_FATAL_FAILURE(answerInMyMeeting(elsewhere));
  ASSERT_TRUE(waitForTrue(box + " !== null")) << pageState() << log();
  std::optional<uie::Value> said = eval(
      "const d = " + box + ";"
      "return [d.querySelector('.modal-title').textContent, d.querySelector('.modal-message').textContent];");
  ASSERT_TRUE(said) << lastReply_;
  EXPECT_EQ(said->at(0).toUtf8(), "Call answered in your meeting");
  const std::string message = said->at(1).toUtf8();
  EXPECT_NE(message.find("5550111"), std::string::npos) << message;
  EXPECT_NE(message.find("is waiting for you in your own meeting (meet.quorvane.test/dana.demo)"), std::string::npos)
      << message;
  check("phone-answered-in-own-meeting-elsewhere-800x600");
  EXPECT_TRUE(presentLegsBecome({"15550111@" + ownKey, "Dana Demo@" + hanaKey}))
      << testing::PrintToString(presentLegs());
  EXPECT_EQ(eval("return document.documentElement.dataset.meetingAttendees;").value_or(uie::Value()).toUtf8(), "1");
  clickOn("#modal-layer .modal-dialog button");
  ASSERT_TRUE(waitForTrue(box + " === null")) << pageState();
  ASSERT_NO_FATAL_FAILURE(hangUp(elsewhere));
  EXPECT_TRUE(presentLegsBecome({"Dana Demo@" + hanaKey})) << testing::PrintToString(presentLegs());
  ASSERT_NO_FATAL_FAILURE(leaveFromToolbar());
}

// A phone call while the service goes away and comes back as a new process:
// the call's panel says that the phone service is lost and its time stops;
// the new service does not know the call, which ends saying why, its
// duration the time it ran.
TEST_F(PhoneScreen, APhoneCallTheServiceLosesSaysSoAndEndsWithTheReason) {
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.phone).getState())?.ready === true")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(openScreen("phone"));
  clickOn("#phone-number");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'phone-number'")) << pageState();
  // The last call's number stays in the field.
  key("ctrl+a");
  key("BackSpace");
  ASSERT_TRUE(waitForTrue("document.getElementById('phone-number').value === ''")) << pageState();
  type("15550100");
  ASSERT_TRUE(waitForTrue(kCallAvailable)) << pageState();
  key("Return");
  const std::string status = "document.querySelector('.call-panel .call-status')?.textContent";
  ASSERT_TRUE(waitForTrue("document.querySelector('.call-panel')?.dataset.stage === 'connected' &&"
                          "/^00:0[2-9]$/.test(" + status + ")")) << pageState() << log();

  service.useStateDir(service.stateDir());
  ASSERT_EQ(service.stop(), 0);
  const std::string lost = status + " === 'Connection to the phone service lost. Reconnecting…'";
  ASSERT_TRUE(waitForTrue(lost)) << pageState() << log();
  check("phone-call-service-lost-800x600");
  // The time does not run on meanwhile.
  std::this_thread::sleep_for(4s);
  EXPECT_TRUE(waitForTrue(lost)) << pageState()
      << eval("return document.querySelector('.phone-call-area')?.outerHTML;").value_or(uie::Value()).toUtf8();

  ASSERT_NO_THROW(service.start());
  bool told = false;
  for (int i = 0; i < 4 && !told; ++i)
    told = waitForTrue("document.querySelector('.call-panel.post-call .call-reason')?.textContent ==="
                       "'The call was cut off: the connection to the phone service was lost.'");
  ASSERT_TRUE(told) << pageState() << log();
  const std::optional<uie::Value> duration =
      eval("return document.querySelector('.post-call .call-duration')?.textContent ?? '';");
  ASSERT_TRUE(duration);
  EXPECT_TRUE(std::regex_match(duration->toUtf8(), std::regex("Duration 00:0[2-9]"))) << duration->toUtf8();
  check("phone-call-cut-off-800x600");
  clickOn("[data-action=\"close-post-call\"]");
  ASSERT_TRUE(waitForTrue("document.getElementById('phone-number') !== null")) << pageState();

  // Between calls the dial pad says it while the phone reconnects, and
  // stops saying it once the phone is back.
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.phone).getState())?.ready === true")) << lastReply_ << log();
  const std::string away = "document.querySelector('.dialer .phone-status')?.textContent ==="
                           " 'Connection to the phone service lost. Reconnecting…'";
  EXPECT_TRUE(waitForTrue("document.querySelector('.dialer .phone-status') === null")) << pageState();
  ASSERT_EQ(service.stop(), 0);
  ASSERT_TRUE(waitForTrue(away)) << pageState() << log();
  check("phone-service-lost-800x600");
  ASSERT_NO_THROW(service.start());
  // The reconnection backs off: the registration before held only briefly.
  const std::optional<uie::Value> back = waitFor("(await (await ScriptOM.phone).getState())?.ready === true &&"
                                                 " document.querySelector('.dialer .phone-status') === null", 1600);
  EXPECT_TRUE(back && back->boolValue()) << pageState() << log();
  EXPECT_EQ(pageScriptFailure(log()), "");
}

// A join handed to the program while it shows the phone screen, as a link
// and as a command line, neither with a name: the window goes to the
// meeting, which the user enters under the account's own name (the join
// form's, as the home screen fills it in), both times.
TEST_F(PhoneScreen, AJoinHandedToTheProgramOnThePhoneScreenEntersTheMeetingAsTheUser) {
  const std::string hanaKey = "12125550166_6693124";
  struct Way {
    const char* label;
    std::vector<std::string> args;
    const char* snapshot;
  };
  const Way ways[] = {{"a link", {"quorvane://--join%206693124"}, "phone-join-link"},
                      {"a command line", {"--join", "6693124"}, "phone-join-command-line"}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.label);
    ASSERT_NO_FATAL_FAILURE(openScreen("phone"));
    const size_t from = log().size();
    EXPECT_EQ(runAgain(way.args), 0);
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting'"))
        << pageState() << log().substr(from);
    EXPECT_NE(log().find("[home] submitJoinForm: meeting 6693124, name Dana Demo, ", from), std::string::npos)
        << log().substr(from);
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                            "document.getElementById('lobby-primary') !== null")) << pageState() << log().substr(from);
    check(std::string(way.snapshot) + "-800x600");
    ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
    check(std::string(way.snapshot) + "-1280x800");
    ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
    ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
    EXPECT_TRUE(presentLegsBecome({"Dana Demo@" + hanaKey})) << testing::PrintToString(presentLegs());
    ASSERT_NO_FATAL_FAILURE(leaveFromToolbar());
  }
}

// A call to the service's tone number turned into the own meeting from the
// call panel: the far party is in the meeting with the user, the call's own
// conference gone; the panel said the call's direction before.
TEST_F(PhoneScreen, ACallUnderWayTurnedIntoTheOwnMeetingBringsTheFarPartyThere) {
  const std::string ownKey = "12125550143_4471290";
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.phone).getState())?.ready === true")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(openScreen("phone"));
  // The history's last call is offered again at the dial pad.
  EXPECT_TRUE(waitForTrue("document.querySelector('.dialer [data-action=\"redial\"] bdi')?.textContent.length > 0"))
      << pageState();
  check("phone-dialer-redial-800x600");
  clickOn("#phone-number");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'phone-number'")) << pageState();
  key("ctrl+a");
  key("BackSpace");
  for (int i = 0; i < 12; ++i) key("BackSpace");
  ASSERT_TRUE(waitForTrue("document.getElementById('phone-number').value === ''")) << pageState();
  type("15550100");
  ASSERT_TRUE(waitForTrue(kCallAvailable)) << pageState();
  key("Return");
  ASSERT_TRUE(waitForTrue("document.querySelector('.call-panel')?.dataset.stage === 'connected' &&"
                          "document.querySelector('.call-direction')?.dataset.direction === 'outgoing' &&"
                          "document.querySelector('.call-panel [data-action=\"meet\"]:not([disabled])') !== null"))
      << pageState() << log();
  check("phone-call-meet-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("phone-call-meet-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  std::string callId;
  {
    std::optional<uie::Value> state = uie::parseJson(service.admin("GET", "/_admin/phone/state").body);
    const uie::Value calls = state ? state->getOr("calls") : uie::Value();
    for (size_t i = 0; i < calls.length(); ++i)
      if (calls.at(i).getOr("status").toUtf8() == "established") callId = calls.at(i).getOr("id").toUtf8();
    if (callId.empty() && calls.length()) callId = calls.at(0).getOr("id").toUtf8();
  }
  ASSERT_NE(callId, "") << service.admin("GET", "/_admin/phone/state").body;

  // By the keyboard: the button takes the focus and Return presses it.
  ASSERT_TRUE(eval("document.querySelector('.call-panel [data-action=\"meet\"]').focus(); return 0;"));
  key("Return");
  // The call's audio goes on in the meeting: no audio choice comes.
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting' &&"
                          "document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.documentElement.dataset.meetingAudio === 'unmuted'")) << pageState() << log();
  ASSERT_TRUE(presentLegsBecome({"15550100@" + ownKey, "Dana Demo@" + ownKey}))
      << testing::PrintToString(presentLegs()) << service.admin("GET", "/_admin/phone/state").body;
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << pageState();
  const CallSound talk = talkUntilHeard(700);
  EXPECT_GT(talk.ear.atOther, 1000.0) << "the far party's 700 Hz is not on A's speaker in the meeting";
  ASSERT_TRUE(service.admin("POST", "/_admin/phone/call", R"({"action": "finish", "id": ")" + callId + R"("})").ok());
  EXPECT_TRUE(presentLegsBecome({"Dana Demo@" + ownKey})) << testing::PrintToString(presentLegs());
  ASSERT_NO_FATAL_FAILURE(leaveFromToolbar(true));
}

// The phone contacts' tab: a contact's two numbers, the second made the
// primary one by the keyboard and sent to the service.
TEST_F(PhoneScreen, AContactsSecondNumberMadeItsPrimaryFromTheContactsTab) {
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.phone).getState())?.contactsEnabled === true")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(openScreen("phone"));
  clickOn("#phone-tab-contacts");
  const std::string sam = "document.querySelector('[data-contact=\"501\"]')";
  ASSERT_TRUE(waitForTrue(sam + "?.querySelectorAll('.contact-number').length === 2 &&" + sam +
                          ".querySelector('[data-number-id=\"9001\"]').hasAttribute('data-primary')"))
      << pageState();
  check("phone-contacts-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("phone-contacts-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  ASSERT_TRUE(eval("document.querySelector('[data-number-id=\"9002\"] [data-action=\"make-primary\"]').focus();"
                   "return 0;"));
  key("space");
  ASSERT_TRUE(waitForTrue(sam + ".querySelector('[data-number-id=\"9002\"]').hasAttribute('data-primary') &&"
                          "!" + sam + ".querySelector('[data-number-id=\"9001\"]').hasAttribute('data-primary') &&"
                          "document.activeElement?.closest('[data-contact]')?.dataset.contact === '501'"))
      << pageState() << log();
  // The contacts object says so too.
  EXPECT_TRUE(waitForTrue("(await (await (await ScriptOM.contacts).phone).byID('501'))?.primary?.e164_phone_number"
                          " === '+14155550112'")) << lastReply_;
  EXPECT_NE(log().find("updateContactPhoneNumber"), std::string::npos) << log();
  // Back as it was for the other chapters.
  ASSERT_NO_FATAL_FAILURE(clickUntil("[data-number-id=\"9001\"] [data-action=\"make-primary\"]",
                                     sam + ".querySelector('[data-number-id=\"9001\"]').hasAttribute('data-primary')"));
  clickOn("#phone-tab-history");
  ASSERT_TRUE(waitForTrue("document.querySelector('.phone-contacts') === null")) << pageState();
}

}  // namespace phone_window_test
