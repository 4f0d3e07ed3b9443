// Meetings of two in the real window: A in its window, B headless, each
// with its own microphone and speaker; what they hear of each other, mute,
// leave, and meetings one after another in one run.
#include <signal.h>
#include <sys/wait.h>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../../system/tests/FakeNotificationDaemon.h"
#include "InstanceObjects.h"
#include "ProgramDriver.h"
#include "SignedInDriver.h"
#include "ui/bridge/PageBridge.h"
#include "ui/gtk/ControlClient.h"
#include "ui/gtk/XdoTool.h"
#include "qrv_test/ProgramLog.h"

namespace meeting_audio_window_test {

using namespace qrv_program;
using namespace std::chrono_literals;
using uie::gtk::xdotool;

// The milestone of a meeting, end to end: in the real window the demo user
// signs in, joins the fixture meeting from the home screen and picks
// computer audio; a second, headless instance joins from its command line.
// Each instance has its own microphone and speaker on one private sound
// server; tones go through the local service's gateway, conference bridge and
// media bridge. Mute both ways, A's computer sound shared with its screen,
// then the leave from the toolbar.
class MeetingWithTwoClients : public MeetingDriver {};

TEST_F(MeetingWithTwoClients, JoinHearMuteAndLeave) {
  const std::string meeting = "meet.quorvane.test/hana.host";
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));

  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  snapshot("meeting-live-home-800x600");
  ASSERT_TRUE(eval("window.meetingEnds = 0; host.on('meeting-end', () => { meetingEnds += 1; }); return 0;"));

  // Join from the home screen; the lobby asks how to connect audio.
  ASSERT_NO_FATAL_FAILURE(sendJoinForm(meeting));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting' &&"
                          "(document.documentElement.dataset.meetingLobby ?? '') !== '' &&"
                          "document.getElementById('lobby-primary') !== null")) << lastReply_ << log();
  // The card is drawn again when the session has joined; the choice is made
  // on the card that stays.
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.getElementById('lobby-primary') !== null")) << lastReply_;
  check("meeting-live-lobby-800x600");
  ASSERT_NO_FATAL_FAILURE(joinWithComputerAudio());
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_ << log();

  // The second one, a guest, joins from its command line in a window of its
  // own, below A's and clear of it (B is driven through its control
  // channel); A's panel lists both.
  secondWindowed_ = true;
  ASSERT_NO_FATAL_FAILURE(startSecond(meeting));
  secondWindowed_ = false;
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_;
  unsigned long bWindow = 0;
  for (int i = 0; i < 600 && !bWindow; ++i, std::this_thread::sleep_for(100ms)) bWindow = secondWindow();
  ASSERT_NE(bWindow, 0u) << secondLog();
  ASSERT_TRUE(xdotool({"windowsize", std::to_string(bWindow), "800", "600"}));
  ASSERT_TRUE(xdotool({"windowmove", std::to_string(bWindow), "480", "824"}));
  xdotool({"windowraise", std::to_string(window)});
  xdotool({"windowfocus", std::to_string(window)});
  ASSERT_TRUE(waitForTrue("document.hasFocus()")) << lastReply_;
  clickOn("#tool-participants");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'open' &&"
                          "document.querySelectorAll('#meeting-panel .attendee-row').length === 2")) << lastReply_;
  std::optional<uie::Value> names = eval(
      "return [...document.querySelectorAll('#meeting-panel .attendee-row .row-name')].map((e) => e.textContent)"
      "  .sort().join('|');");
  ASSERT_TRUE(names) << lastReply_;
  EXPECT_EQ(names->toUtf8(), "Dana Demo|Second Tester");
  ASSERT_TRUE(waitForSecondLog("[meeting] Meeting started in", 1)) << secondLog();
  check("meeting-live-two-attendees-800x600");

  // The meeting's chat: A opens it from the toolbar and writes at once, the
  // focus in the message field; Enter sends to everyone and the panel shows
  // the message as text, the composer emptied and still focused. Escape
  // gives the panel back to the participants.
  ASSERT_TRUE(waitForTrue("document.getElementById('tool-chat') !== null")) << lastReply_ << log();
  clickOn("#tool-chat");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'chat' &&"
                          "document.getElementById('chat-recipient')?.value === ''")) << lastReply_;
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'chat-input'")) << focused();
  type("Hello <all> from A");
  key("Return");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingChatMessages === '1' &&"
                          "document.querySelector('#chat-messages .chat-text')?.textContent === 'Hello <all> from A' &&"
                          "document.getElementById('chat-input').value === ''")) << lastReply_ << log();
  EXPECT_EQ(focused(), "chat-input") << "the composer keeps the keyboard for the next message";
  // The message reaches the chat service: it no longer waits in A's panel.
  ASSERT_TRUE(waitForTrue("document.querySelector('#chat-messages .chat-message.pending') === null")) << lastReply_;
  // The composer keeps its size at the smallest window: the text field the
  // panel's width, its placeholder on one line.
  EXPECT_TRUE(waitForTrue("document.getElementById('chat-input').getBoundingClientRect().width >= 200 &&"
                          "document.getElementById('chat-input').getBoundingClientRect().height >= 56"))
      << eval("const r = document.getElementById('chat-input').getBoundingClientRect(); return r.width + 'x' + r.height;")
             .value_or(uie::Value("?")).toUtf8();
  check("meeting-chat-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("meeting-chat-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));

  // B, the guest, reads it in its own panel and answers everyone; A's
  // panel shows the answer under B's name.
  const std::string bTexts = "[...document.querySelectorAll('#chat-messages .chat-text')].map((e) => e.textContent)";
  ASSERT_TRUE(waitForSecondTrue("document.getElementById('tool-chat') !== null")) << lastReply_ << secondLog();
  ASSERT_TRUE(evalSecond("document.getElementById('tool-chat').click(); return 0;")) << lastReply_;
  ASSERT_TRUE(waitForSecondTrue("document.documentElement.dataset.meetingPanel === 'chat' &&" + bTexts +
                         ".join('|') === 'Hello <all> from A'"))
      << lastReply_ << evalSecond("return " + bTexts + ".join('|');").value_or(uie::Value()).toUtf8() << secondLog();
  ASSERT_TRUE(evalSecond("document.getElementById('chat-input').value = 'Hi A, Second here';"
                         "document.getElementById('chat-send').click(); return 0;")) << lastReply_;
  ASSERT_TRUE(waitForSecondTrue(bTexts + ".join('|') === 'Hello <all> from A|Hi A, Second here' &&"
                         "document.querySelector('#chat-messages .chat-message.pending') === null"))
      << lastReply_ << secondLog();
  ASSERT_TRUE(evalSecond("await document.fonts.ready;"
                         "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                         "return 0;")) << lastReply_;
  EXPECT_EQ(uie::gtk::controlRequest(secondSocket_, R"({"cmd":"snapshot","window":"main","path":)" +
                                                        uie::bridge::jsonQuote(keptSnapshot("meeting-live-chat-guest-800x600.png")) + "}"),
            R"({"ok":true,"result":null})");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingChatMessages === '2' &&"
                          "document.querySelectorAll('#chat-messages .chat-text')[1]?.textContent === 'Hi A, Second here'"))
      << lastReply_ << log();
  std::optional<uie::Value> author = eval("return document.querySelectorAll('#chat-messages .chat-author')[1]?.textContent;");
  ASSERT_TRUE(author) << lastReply_;
  EXPECT_EQ(author->toUtf8(), "Second Tester");
  check("meeting-live-chat-800x600");

  // A, the host, writes to B alone: the recipient choice offers B after
  // everyone; picked by keyboard (Shift+Tab from the composer, Down), the
  // message shows as private to B in A's panel and as private in B's.
  std::optional<uie::Value> offered = eval(
      "return [...document.querySelectorAll('#chat-recipient option')].map((o) => o.textContent).join('|');");
  ASSERT_TRUE(offered) << lastReply_;
  EXPECT_EQ(offered->toUtf8(), "Everyone|Second Tester");
  clickOn("#chat-input");
  key("shift+Tab");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'chat-recipient'")) << lastReply_;
  key("Down");
  ASSERT_TRUE(waitForTrue("document.querySelector('#chat-recipient option:checked')?.textContent === 'Second Tester'"))
      << lastReply_;
  clickOn("#chat-input");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'chat-input'")) << lastReply_;
  type("Just for you, B");
  key("Return");
  const std::string privateOne = "[...document.querySelectorAll('#chat-messages .chat-message.private')]"
                                 ".find((m) => m.querySelector('.chat-text')?.textContent === 'Just for you, B')";
  ASSERT_TRUE(waitForTrue(privateOne + "?.classList.contains('pending') === false &&" + privateOne +
                          ".querySelector('.chat-to')?.textContent.endsWith('Second Tester')"))
      << lastReply_ << eval("return document.getElementById('chat-messages')?.innerHTML;").value_or(uie::Value()).toUtf8()
      << log();
  EXPECT_EQ(eval("return document.querySelector('#chat-recipient option:checked')?.textContent;")
                .value_or(uie::Value()).toUtf8(), "Second Tester") << "the recipient stays chosen for the next message";
  ASSERT_TRUE(waitForSecondTrue(privateOne + " !== undefined"))
      << lastReply_ << evalSecond("return " + bTexts + ".join('|');").value_or(uie::Value()).toUtf8() << secondLog();
  check("meeting-live-chat-private-800x600");
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'open' &&"
                          "document.querySelectorAll('#meeting-panel .attendee-row').length === 2")) << lastReply_;

  // Each hears the other, by frequency.
  const auto [atA, atB] = listenBothWays();
  EXPECT_GT(atA.atTone, 100 * atA.atOther) << "B's 1 kHz tone is not on A's speaker";
  EXPECT_GT(atA.atTone, 1000.0);
  EXPECT_GT(atB.atTone, 100 * atB.atOther) << "A's 700 Hz tone is not on B's speaker";
  EXPECT_GT(atB.atTone, 1000.0);

  // A mutes: A's toolbar and row, NOTIFY-MUTE for A in B's log, and A's tone
  // leaves B's speaker; unmuting restores all three.
  const std::optional<Leg> a = leg("Dana Demo");
  ASSERT_TRUE(a);
  const size_t unmutesBefore = mutesSeenBySecond(a->sid, false);
  clickOn("#tool-audio");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'muted' &&"
                          "document.getElementById('tool-audio').getAttribute('aria-pressed') === 'true'"))
      << lastReply_;
  ASSERT_TRUE(waitForTrue("(() => { const r = [...document.querySelectorAll('#meeting-panel .attendee-row')]"
                          "  .find((e) => e.querySelector('.row-name')?.textContent === 'Dana Demo');"
                          "  return r?.querySelector('.row-state')?.classList.contains('muted'); })()")) << lastReply_;
  EXPECT_TRUE(waitForMutesSeenBySecond(a->sid, true, 1)) << "no NOTIFY-MUTE for A in B's log";
  check("meeting-live-muted-800x600");
  const ToneHeard mutedAtB = playAndListen("a_in", 700, "b_out.monitor", 1000);
  EXPECT_LT(mutedAtB.atTone, atB.atTone / 100) << "A's tone still reaches B while A is muted";

  clickOn("#tool-audio");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_;
  EXPECT_EQ(rowMuted("Dana Demo"), "false");
  EXPECT_TRUE(waitForMutesSeenBySecond(a->sid, false, unmutesBefore + 1))
      << "no NOTIFY-MUTE lifting A's mute in B's log";
  const ToneHeard unmutedAtB = listenUntilHeard("a_in", 700, "b_out.monitor", 1000);
  EXPECT_GT(unmutedAtB.atTone, 100 * unmutedAtB.atOther) << "A's tone does not come back after unmuting";

  // B's window as B's page draws it, kept beside A's snapshots.
  const auto secondSnapshot = [&](const std::string& name) {
    ASSERT_TRUE(evalSecond("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 0;"))
        << lastReply_;
    EXPECT_EQ(uie::gtk::controlRequest(secondSocket_, R"({"cmd":"snapshot","window":"main","path":)" +
                                                          uie::bridge::jsonQuote(keptSnapshot(name + ".png")) + "}"),
              R"({"ok":true,"result":null})");
  };

  // A raises its hand from the Reactions menu: the hand shows on A's tile
  // at B and on A's own; chosen again, it is lowered and leaves both. A
  // like follows the same way, and Clear takes it back.
  const std::string handAtB =
      "(document.querySelector('.tile[data-attendee]:not([data-self]) .tile-reaction')?.dataset.reaction ?? '')";
  const std::string handAtA = "(document.querySelector('.tile[data-self] .tile-reaction')?.dataset.reaction ?? '')";
  clickOn("#tool-reactions");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingMenu === 'reactions' &&"
                          "document.getElementById('reaction-raisehand') !== null")) << lastReply_;
  check("meeting-reactions-menu-800x600");
  clickOn("#reaction-raisehand");
  ASSERT_TRUE(waitForTrue(handAtA + " === 'raisehand' &&"
                          "document.getElementById('tool-reactions').classList.contains('toggled') &&"
                          "document.documentElement.dataset.meetingMenu === ''"))
      << lastReply_ << log();
  ASSERT_TRUE(waitForSecondTrue(handAtB + " === 'raisehand'"))
      << lastReply_ << evalSecond("return document.getElementById('meeting-stage')?.innerHTML;")
                           .value_or(uie::Value()).toUtf8() << secondLog();
  check("meeting-hand-raised-800x600");
  secondSnapshot("meeting-hand-raised-guest-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  clickOn("#tool-reactions");
  ASSERT_TRUE(waitForTrue("document.getElementById('reaction-clear') !== null")) << lastReply_;
  check("meeting-reactions-menu-1280x800");
  clickOn("#reaction-raisehand");
  ASSERT_TRUE(waitForSecondTrue(handAtB + " === ''")) << lastReply_ << secondLog();
  ASSERT_TRUE(waitForTrue(handAtA + " === ''")) << lastReply_;
  // By keyboard: the menu's button, Return, the like, Return.
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  clickOn("#tool-reactions");
  ASSERT_TRUE(waitForTrue("document.getElementById('reaction-like') !== null")) << lastReply_;
  ASSERT_TRUE(eval("document.getElementById('reaction-like').focus(); return 0;")) << lastReply_;
  key("Return");
  ASSERT_TRUE(waitForSecondTrue(handAtB + " === 'like'")) << lastReply_ << secondLog();
  clickOn("#tool-reactions");
  ASSERT_TRUE(waitForTrue("document.getElementById('reaction-clear') !== null")) << lastReply_;
  clickOn("#reaction-clear");
  ASSERT_TRUE(waitForSecondTrue(handAtB + " === ''")) << lastReply_ << secondLog();

  // Noise suppression takes a steady tone for noise: switched on in A's
  // audio menu it holds A's tone down at B, switched off it lets it
  // through again.
  clickOn("#tool-audio-menu");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingMenu === 'audio' &&"
                          "document.getElementById('audio-krisp') !== null")) << lastReply_;
  check("meeting-audio-menu-800x600");
  clickOn("#audio-krisp");
  ASSERT_TRUE(waitForTrue("document.getElementById('audio-krisp')?.getAttribute('aria-checked') === 'true'"))
      << lastReply_ << log();
  const ToneHeard suppressed = listenUntil("a_in", 700, "b_out.monitor", 1000,
                                           [&](const ToneHeard& h) { return h.atTone < unmutedAtB.atTone / 10; });
  EXPECT_LT(suppressed.atTone, unmutedAtB.atTone / 10) << "noise suppression lets A's steady tone through";
  clickOn("#audio-krisp");
  ASSERT_TRUE(waitForTrue("document.getElementById('audio-krisp')?.getAttribute('aria-checked') === 'false'"))
      << lastReply_;
  const ToneHeard unsuppressed = listenUntilHeard("a_in", 700, "b_out.monitor", 1000);
  EXPECT_GT(unsuppressed.atTone, 100 * unsuppressed.atOther) << "A's tone stays held down with noise suppression off";
  EXPECT_GT(unsuppressed.atTone, 5 * suppressed.atTone);

  // Hold Space to talk (on unless the user turned it off): switched off
  // and on again in the same menu, then the keypad shown; A mutes, and
  // while Space is held B hears A, the audio button saying "Speaking"; let
  // go, A is muted again.
  const std::string pttOn = "document.getElementById('audio-ptt')?.getAttribute('aria-checked') === 'true'";
  const std::optional<uie::Value> wasOn = eval("return " + pttOn + ";");
  ASSERT_TRUE(wasOn) << lastReply_;
  if (wasOn->boolValue()) {
    clickOn("#audio-ptt");
    ASSERT_TRUE(waitForTrue("!(" + pttOn + ")")) << lastReply_;
  }
  clickOn("#audio-ptt");
  ASSERT_TRUE(waitForTrue(pttOn)) << lastReply_;
  clickOn("#audio-keypad");
  ASSERT_TRUE(waitForTrue("document.querySelectorAll('#audio-menu .keypad-key').length === 12")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("meeting-audio-menu-keypad-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  check("meeting-audio-menu-keypad-800x600");
  // A touch tone from the keypad reaches the bridge as A's leg's digit.
  const auto digitsAtBridge = [&] {
    const std::optional<uie::Value> parsed = uie::parseJson(service.admin("GET", "/_admin/bridge/legs").body);
    const uie::Value legs = parsed ? parsed->getOr("legs") : uie::Value();
    std::string all;
    for (size_t i = 0; i < legs.length(); ++i) all += legs.at(i).getOr("digits").toUtf8();
    return all;
  };
  clickOn("#dtmf-5");
  clickOn("#dtmf-hash");
  std::string digits;
  // A's leg sent both keys, B's none.
  for (int i = 0; i < 100 && digits != "5#"; ++i, std::this_thread::sleep_for(100ms)) digits = digitsAtBridge();
  EXPECT_EQ(digits, "5#") << service.admin("GET", "/_admin/bridge/legs").body;
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingMenu === '' &&"
                          "document.activeElement?.id === 'tool-audio-menu'")) << lastReply_;
  clickOn("#tool-audio");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'muted'")) << lastReply_;
  EXPECT_TRUE(waitForMutesSeenBySecond(a->sid, true, 2)) << secondLog();
  ASSERT_TRUE(eval("window.keysSeen = []; addEventListener('keydown', (e) => keysSeen.push(e.key + ':' + e.defaultPrevented), true);"
                   "return 0;")) << lastReply_;
  ASSERT_TRUE(xdotool({"keydown", "space"}));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'unmuted' &&"
                          "document.getElementById('tool-audio-status')?.textContent === 'Speaking'"))
      << lastReply_ << eval("const m = await ScriptOM.meeting; const a = await m.audio; const d = await ScriptOM.audioDevices;"
                            "const st = await d.getState();"
                            "return JSON.stringify(await a.getState()) + ' allowed ' + (await a.isTemporarilyUnmuteAllowed()) +"
                            "' ptt ' + st.pttEnabled + ' focus ' + document.activeElement?.id + ' keys ' + keysSeen.join(',');")
                           .value_or(uie::Value()).toUtf8() << lastReply_;
  check("meeting-speaking-800x600");
  const ToneHeard held = listenUntilHeard("a_in", 700, "b_out.monitor", 1000);
  ASSERT_TRUE(xdotool({"keyup", "space"}));
  EXPECT_GT(held.atTone, 100 * held.atOther) << "B does not hear A while A holds Space";
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'muted' &&"
                          "document.getElementById('tool-audio-status')?.hidden === true")) << lastReply_;
  const ToneHeard letGo = playAndListen("a_in", 700, "b_out.monitor", 1000);
  EXPECT_LT(letGo.atTone, held.atTone / 100) << "A's tone still reaches B after Space came up";
  clickOn("#tool-audio");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_;

  // A shares its screen with the computer's sound: a 1 kHz tone played into
  // A's default output (a sink of its own; A's microphone stays silent)
  // reaches B's speaker while A shares, and no longer once A stops.
  ASSERT_TRUE(pulse_->pactl({"load-module module-null-sink sink_name=a_sound"})) << pulse_->error();
  ASSERT_TRUE(pulse_->pactl({"set-default-sink a_sound"})) << pulse_->error();
  const ToneHeard unshared = playAndListen("a_sound", 1000, "b_out.monitor", 700);
  // The selection's thumbnails are drawn again as they change; its
  // controls are pressed as long as a person presses them.
  const std::chrono::milliseconds press(250);
  clickOn("#tool-share");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSi2s === 'start:main' &&"
                          "document.querySelector('.share-thumb[data-src=\"350\"]') !== null &&"
                          "document.querySelector('input[data-action=\"si2s-sound\"]:not([disabled])') !== null"))
      << pageState() << log();
  clickOn(".share-thumb[data-src=\"350\"]", press);
  ASSERT_TRUE(waitForTrue("document.getElementById('si2s-continue')?.disabled === false")) << pageState();
  clickUntil("label.share-switch:has(input[data-action=\"si2s-sound\"])",
             "document.querySelector('input[data-action=\"si2s-sound\"]')?.checked === true");
  ASSERT_TRUE(waitForTrue("document.querySelector('input[data-action=\"si2s-sound\"]')?.checked === true")) << pageState();
  clickOn("#si2s-continue", press);
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharing === 'presenting-screen'")) << pageState() << log();
  const ToneHeard shared = listenUntilHeard("a_sound", 1000, "b_out.monitor", 700);
  EXPECT_GT(shared.atTone, 1000.0) << "A's shared sound is not on B's speaker" << log();
  EXPECT_GT(shared.atTone, 100 * unshared.atTone) << "the computer's sound reached B before A shared it";
  EXPECT_GT(shared.atTone, 100 * shared.atOther);
  ASSERT_NO_FATAL_FAILURE(clickUntil("#share-stop", "document.documentElement.dataset.meetingSharing === 'none'"));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharing === 'none'")) << pageState() << log();
  const ToneHeard stopped = playAndListen("a_sound", 1000, "b_out.monitor", 700);
  EXPECT_LT(stopped.atTone, shared.atTone / 100) << "A's computer sound still reaches B after the share";
  ASSERT_TRUE(pulse_->pactl({"set-default-sink a_in"})) << pulse_->error();

  // B muted by the bridge's moderator route shows muted in A's panel.
  const std::optional<Leg> b = leg("Second Tester");
  ASSERT_TRUE(b);
  service.admin("POST", "/_admin/conference/mute",
                 "{\"sid\": " + std::to_string(b->sid) + ", \"muted\": true}");
  ASSERT_TRUE(waitForTrue("(() => { const r = [...document.querySelectorAll('#meeting-panel .attendee-row')]"
                          "  .find((e) => e.querySelector('.row-name')?.textContent === 'Second Tester');"
                          "  return r?.querySelector('.row-state')?.classList.contains('muted'); })()")) << lastReply_;
  ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), "1280", "800"}));
  ASSERT_TRUE(waitForTrue("innerWidth === 1280 && innerHeight === 800")) << lastReply_;
  check("meeting-live-second-muted-1280x800");
  clickOn("#tool-chat");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'chat' &&"
                          "document.querySelectorAll('#chat-messages .chat-message').length === 3")) << lastReply_;
  check("meeting-live-chat-1280x800");
  clickOn("#tool-chat");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'open'")) << lastReply_;

  // Leave from A's toolbar and answer yes: one teardown, one "meeting-end",
  // one ended leg at the bridge, NOTIFY-DROP for A in B's log.
  clickOn("#tool-leave");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLeave === 'asking' &&"
                          "document.getElementById('leave-confirm') !== null")) << lastReply_;
  clickOn("#leave-confirm");
  ASSERT_TRUE(waitForTrue("window.meetingEnds >= 1 && document.documentElement.dataset.screen !== 'meeting'"))
      << lastReply_;
  EXPECT_TRUE(waitForSecondLog("RT_MESSAGE: NOTIFY-DROP, " + std::to_string(a->sid) + ",", 1)) << secondLog();
  std::optional<Leg> left;
  for (int i = 0; i < 200 && !(left && left->ended); ++i) {
    std::this_thread::sleep_for(50ms);
    left = leg("Dana Demo");
  }
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->ended);
  const std::optional<Leg> stays = leg("Second Tester");
  ASSERT_TRUE(stays);
  EXPECT_FALSE(stays->ended);
  std::this_thread::sleep_for(1s);  // a late second end would be counted below
  std::optional<uie::Value> ends = eval("return meetingEnds;");
  ASSERT_TRUE(ends);
  EXPECT_EQ(ends->intReading(), 1);
  EXPECT_EQ(count(log(), "[meeting] Session ended. gotEndSession=0"), 1u);

  EXPECT_EQ(stop(), 0);
  ::kill(second_, SIGTERM);
  int status = 0;
  ::waitpid(second_, &status, 0);
  second_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(pageScriptFailure(log()), "");
  // Nothing failed in the whole meeting, its end and both exits: neither
  // program logged a fault beyond those of a shared screen.
  EXPECT_EQ(faultLines(log(), {&qrv_test::kScreenSharingFaults}), "");
  EXPECT_EQ(faultLines(secondLog(), {&qrv_test::kScreenSharingFaults}), "");
}

// Meetings one after another in one run of the program, as a user has them.
// A (the demo user, in the window) hosts its own meeting, joins the fixture
// meeting, leaves and joins it again, then joins the lobby meeting and is
// closed while in it. In each meeting a headless instance B is there first,
// and A and B hear each other. Every session ends once in A's log, and the
// local service's conferences keep no leg of a program that left, was
// closed or was killed (after the gateway's session time-out).
class MeetingsInOneRun : public SignedInDriver {};

TEST_F(MeetingsInOneRun, HostJoinLeaveJoinAgainAndTheLobbyThenCloseLeaveNoLegBehind) {
  const std::string own = "meet.quorvane.test/dana.demo", ownKey = "12125550143_4471290";
  const std::string hana = "meet.quorvane.test/hana.host", hanaKey = "12125550166_6693124";
  const std::string lou = "meet.quorvane.test/lou.lobby", louKey = "12125550167_7714530";
  const std::string b = "Second Tester";
  NotificationDesk desk;
  useNotificationDesk(desk);
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  // The phone registered, for the call rung in the second meeting.
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.phone).getState())?.ready === true")) << lastReply_ << log();
  sessionsBefore_ = sessionsEnded();

  // A hosts its own meeting; B joins it and is closed in it, and A leaves.
  clickOn("[data-action=\"host\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting'")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
  ASSERT_NO_FATAL_FAILURE(startGuest(own));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_;
  clickOn("#tool-participants");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'open' &&"
                          "document.querySelectorAll('#meeting-panel .attendee-row').length === 2")) << lastReply_;
  snapshot("meetings-in-one-run-hosted");
  hearEachOther("hosted");
  endGuest(SIGTERM);
  EXPECT_TRUE(presentLegsBecome({"Dana Demo@" + ownKey})) << testing::PrintToString(presentLegs());
  EXPECT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '1'")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(leaveFromToolbar(true));
  // Back on the home page the host started from.
  EXPECT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'home' &&"
                          "document.documentElement.dataset.homePage === 'home'")) << lastReply_;
  EXPECT_TRUE(presentLegsBecome({})) << testing::PrintToString(presentLegs());
  EXPECT_EQ(sessionsEnded(), 1u);
  // The account badge shows the user's own picture over the initials (the
  // fixture's, published at an address without a file name extension).
  const std::string ownPicture = ".account-card .avatar > img.avatar-image";
  EXPECT_TRUE(waitForTrue(avatarFixtureLoaded(ownPicture))) << pageState() << log();
  std::string seen;
  EXPECT_TRUE(screenShowsAvatarFixture(ownPicture, &seen)) << "the own picture on the home page: " << seen;
  EXPECT_TRUE(waitForTrue("document.querySelector('.account-card .avatar')?.textContent === 'DD'")) << pageState();
  check("home-account-picture-800x600");

  // Hosting again, alone: a call answered meanwhile replaces the meeting,
  // whose session ends and whose leg leaves.
  clickOn("[data-action=\"host\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting'")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
  ASSERT_TRUE(presentLegsBecome({"Dana Demo@" + ownKey})) << testing::PrintToString(presentLegs());
  ASSERT_NO_FATAL_FAILURE(answerARing(2));
  EXPECT_EQ(sessionsEnded(), 2u) << log();
  EXPECT_TRUE(presentLegsBecome({})) << testing::PrintToString(presentLegs());
  ASSERT_NO_FATAL_FAILURE(openScreen("home"));

  // The fixture meeting twice, B there all along; then B is killed.
  ASSERT_NO_FATAL_FAILURE(startGuest(hana));
  ASSERT_TRUE(presentLegsBecome({b + "@" + hanaKey})) << testing::PrintToString(presentLegs());
  for (int round = 1; round <= 2; ++round) {
    const std::string name = "joined-" + std::to_string(round);
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(joinFromHome(hana));
    ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_;
    // The panel follows this meeting, not one before: B, muted by the bridge
    // in the first round, shows muted when A comes back, and unmuted once
    // the bridge lifts it.
    clickOn("#tool-participants");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'open' &&"
                            "document.querySelectorAll('#meeting-panel .attendee-row').length === 2")) << lastReply_;
    const auto rowOfBMuted = [&](bool muted) {
      return waitForTrue("(() => { const r = [...document.querySelectorAll('#meeting-panel .attendee-row')]"
                         "  .find((e) => e.querySelector('.row-name')?.textContent === '" + b + "');"
                         "  return r?.querySelector('.row-state')?.classList.contains('muted') === " +
                         (muted ? "true" : "false") + "; })()");
    };
    const auto bridgeMutesB = [&](bool muted) {
      service.admin("POST", "/_admin/conference/mute",
                     "{\"sid\": " + std::to_string(presentSid(b, hanaKey)) + ", \"conference\": \"" + hanaKey +
                         "\", \"muted\": " + (muted ? "true" : "false") + "}");
    };
    if (round == 1) {
      hearEachOther(name);
      bridgeMutesB(true);
      EXPECT_TRUE(rowOfBMuted(true)) << lastReply_;
    } else {
      EXPECT_TRUE(rowOfBMuted(true)) << lastReply_;
      bridgeMutesB(false);
      EXPECT_TRUE(rowOfBMuted(false)) << lastReply_;
      hearEachOther(name);
    }
    snapshot("meetings-in-one-run-" + name);
    ASSERT_NO_FATAL_FAILURE(leaveFromToolbar());
    // Back on the join form the meeting was joined from.
    EXPECT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'home' &&"
                            "document.documentElement.dataset.homePage === 'join_meeting'")) << lastReply_;
    EXPECT_TRUE(presentLegsBecome({b + "@" + hanaKey})) << testing::PrintToString(presentLegs());
    EXPECT_EQ(sessionsEnded(), static_cast<size_t>(2 + round));
  }
  endGuest(SIGKILL);
  EXPECT_TRUE(presentLegsBecome({})) << "a killed program's leg stays after the gateway's time-out: "
                                     << testing::PrintToString(presentLegs());

  // The lobby meeting: B waits in its lobby, then A; both are admitted.
  ASSERT_NO_FATAL_FAILURE(startGuest(lou));
  ASSERT_TRUE(presentLegsBecome({b + "@" + louKey})) << testing::PrintToString(presentLegs());
  ASSERT_NO_FATAL_FAILURE(joinFromHome(lou));
  ASSERT_TRUE(presentLegsBecome({"Dana Demo@" + louKey, b + "@" + louKey})) << testing::PrintToString(presentLegs());
  // Computer audio chosen before the host admits: the lobby waits, then
  // starts the meeting's audio once A is let in.
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.getElementById('lobby-primary') !== null")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(joinWithComputerAudio());
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLobby === 'waiting'")) << lastReply_ << log();
  // The card's new panel takes the focus: the keyboard can leave at once.
  EXPECT_TRUE(waitForTrue("document.activeElement?.dataset.action === 'lobby-cancel'")) << lastReply_;
  snapshot("meetings-in-one-run-lobby-waiting");
  for (const std::string& who : {b, std::string("Dana Demo")}) {
    const int sid = presentSid(who, louKey);
    ASSERT_NE(sid, 0) << who;
    EXPECT_NE(service.admin("POST", "/_admin/conference/admit",
                             "{\"sid\": " + std::to_string(sid) + ", \"conference\": \"" + louKey + "\"}").body,
              "") << who;
  }
  ASSERT_TRUE(waitForTrue("(document.documentElement.dataset.meetingLobby ?? '') === '' &&"
                          "document.documentElement.dataset.meetingAudio === 'unmuted' &&"
                          "document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_ << log();
  snapshot("meetings-in-one-run-lobby-admitted");
  hearEachOther("lobby meeting");

  // A is closed in the meeting: its session ends once, its leg leaves.
  const int a = presentSid("Dana Demo", louKey);
  ASSERT_NE(a, 0);
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(sessionsEnded(), 5u) << log();
  EXPECT_TRUE(presentLegsBecome({b + "@" + louKey})) << testing::PrintToString(presentLegs());
  EXPECT_TRUE(waitForSecondLog("RT_MESSAGE: NOTIFY-DROP, " + std::to_string(a) + ",", 1)) << secondLog();
  endGuest(SIGTERM);
  EXPECT_TRUE(presentLegsBecome({}));
  EXPECT_EQ(pageScriptFailure(log()), "");
}

// The own meeting hosted from the join form: a guest waits in its lobby, the
// host lets it in from the panel, and ends the meeting for all on leaving.
TEST_F(MeetingsInOneRun, TheOwnMeetingIdHostsAndTheHostAdmitsFromThePanelThenEndsItForAll) {
  const std::string lou = "meet.quorvane.test/lou.lobby", louKey = "12125550167_7714530";
  const std::string b = "Second Tester";
  NotificationDesk desk;
  useNotificationDesk(desk);
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAs("lobby@quorvane.test", "lobby-password", "Lou Lobby"));
  // An account without team chat has no messages.
  ASSERT_NO_FATAL_FAILURE(expectNoMessagesScreen());

  // The own meeting's id typed into the join form is hosted, not joined.
  ASSERT_NO_FATAL_FAILURE(sendMeetingId(lou));
  EXPECT_NE(log().find("[meeting] Host conference with own meeting ID: " + lou), std::string::npos) << log();
  ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());

  // B waits in the lobby: the host's waiting-list bubble says so; reached
  // from the toolbar by keys, its Enter opens the panel, which shows B under
  // "Meeting lobby".
  ASSERT_NO_FATAL_FAILURE(startGuest(lou));
  ASSERT_TRUE(presentLegsBecome({"Lou Lobby@" + louKey, b + "@" + louKey})) << testing::PrintToString(presentLegs());
  ASSERT_TRUE(waitForTrue("document.querySelector('#bubble-waiting-list .bubble-text')?.textContent === '\\u2068" +
                          b + "\\u2069 is waiting in the Meeting lobby.'")) << lastReply_ << log();
  check("lobby-host-bubble-800x600");
  ASSERT_TRUE(eval("document.getElementById('tool-audio').focus(); return 0;")) << lastReply_;
  key("shift+Tab");
  key("shift+Tab");
  ASSERT_TRUE(waitForTrue("document.activeElement?.matches('#bubble-waiting-list .bubble-text')")) << lastReply_;
  key("Return");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'open'")) << lastReply_ << log();
  ASSERT_TRUE(waitForTrue("document.querySelector('#meeting-panel .group-header.waiting .group-name')?.textContent === "
                          "'Meeting lobby' && document.querySelector('#meeting-panel .group-header.waiting .group-count')"
                          "?.textContent === '1' && document.querySelector('#meeting-panel .attendee-row.waiting "
                          ".row-name')?.textContent === '" + b + "'")) << lastReply_ << log();
  EXPECT_TRUE(waitForTrue("document.querySelector('#meeting-panel .group-header:not(.waiting) .group-name')"
                          "?.textContent === 'In-meeting list'")) << lastReply_;
  EXPECT_TRUE(told(isolated(b) + " is waiting in the Meeting lobby.")) << testing::PrintToString(noticesShown());
  check("lobby-host-panel-800x600");
  resizeTo(1280, 800);
  check("lobby-host-panel-1280x800");
  resizeTo(800, 600);

  // Admit: B leaves the lobby group and is in the meeting.
  clickOn("#meeting-panel [data-action=\"attendee-admit\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('#meeting-panel .attendee-row.waiting') === null &&"
                          "document.querySelectorAll('#meeting-panel .attendee-row').length === 2")) << lastReply_ << log();
  EXPECT_TRUE(told(isolated(b) + " was moved to the meeting.")) << testing::PrintToString(noticesShown());

  // A crowd waits: the header counts all of them, the list draws the rows
  // in view; scrolled to its end it draws the last ones there and stays
  // where it was scrolled to.
  {
    std::string names;
    // Numbered with two digits: the list orders them by name.
    for (int i = 1; i <= 60; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%s\"Waiting Guest %02d\"", i > 1 ? "," : "", i);
      names += name;
    }
    const std::optional<uie::Value> added = uie::parseJson(
        service.admin("POST", "/_admin/conference/legs", "{\"names\": [" + names + "], \"lobby\": true}").body);
    const uie::Value sids = added ? added->getOr("legs") : uie::Value();
    ASSERT_EQ(sids.length(), 60u);
    ASSERT_TRUE(waitForTrue("document.querySelector('#meeting-panel .group-header.waiting .group-count')?.textContent "
                            "=== '60' && document.querySelectorAll('#meeting-panel .attendee-row.waiting').length > 0"))
        << lastReply_ << log();
    EXPECT_LT(eval("return document.querySelectorAll('#meeting-panel .attendee-row.waiting').length;")
                  .value_or(uie::Value()).intReading().value_or(60), 60) << lastReply_;
    ASSERT_TRUE(eval("const l = document.getElementById('attendee-list'); l.scrollTop = l.scrollHeight; return 0;"));
    EXPECT_TRUE(waitForTrue(
        "(() => { const l = document.getElementById('attendee-list');"
        " const names = [...l.querySelectorAll('.attendee-row .row-name')].map((n) => n.textContent);"
        " return names.includes('Waiting Guest 60') && names.includes('Second Tester') && l.scrollTop > 0 &&"
        " l.scrollTop + l.clientHeight >= l.scrollHeight - 1; })()"))
        << lastReply_
        << eval("const l = document.getElementById('attendee-list'); return [l.scrollTop, l.clientHeight, l.scrollHeight,"
                " [...l.querySelectorAll('.row-name')].map((n) => n.textContent).join('|')].join(' ');")
               .value_or(uie::Value()).toUtf8();
    for (size_t i = 0; i < sids.length(); ++i)
      service.admin("POST", "/_admin/conference/drop", "{\"sid\": " + std::to_string(sids.at(i).intReading().value_or(0)) + "}");
    ASSERT_TRUE(waitForTrue("document.querySelector('#meeting-panel .attendee-row.waiting') === null &&"
                            "document.querySelectorAll('#meeting-panel .attendee-row').length === 2")) << lastReply_ << log();
  }

  // Leave with B in: the leave box, Cancel focused first; ending for all
  // ends B's session too.
  clickOn("#tool-leave");
  ASSERT_TRUE(waitForTrue("document.querySelector('#modal-layer:not([hidden]) button[data-answer=\"end\"]') !== null"))
      << lastReply_ << log();
  EXPECT_TRUE(waitForTrue("document.activeElement?.dataset.answer === 'cancel' &&"
                          "document.getElementById('leave-confirm') === null")) << lastReply_;
  check("lobby-leave-box-800x600");
  clickOn("#modal-layer button[data-answer=\"end\"]");
  EXPECT_TRUE(presentLegsBecome({})) << testing::PrintToString(presentLegs());
  endGuest(SIGTERM);
  EXPECT_EQ(pageScriptFailure(log()), "");
}


// Hana Host's own meeting, hosted twice from the window with B in a window of
// its own. In the first the host records, then ends the meeting for all: B
// reads that the meeting has ended (not that its session broke), and the host
// gets the recording's link. Between the two the host sets "Who joins
// without waiting" to "Only me" in the settings by real input: in the next
// meeting B waits for the host, who sees B under "Meeting lobby" and lets B
// in from the panel.
TEST_F(MeetingsInOneRun, AHostEndsARecordedMeetingForAllThenItsLobbyChoiceHoldsInTheNextOne) {
  const std::string hana = "meet.quorvane.test/hana.host", hanaKey = "12125550166_6693124";
  const std::string b = "Second Tester";
  const std::string box = "#modal-layer:not([hidden]) .modal-dialog";
  writeAudioPreferences(root_ / "data", "A");
  secondWindowed_ = true;
  // B's window, once there, below A's and clear of it; A's has the focus.
  const auto placeGuest = [&] {
    unsigned long bWindow = 0;
    for (int i = 0; i < 600 && !bWindow; ++i, std::this_thread::sleep_for(100ms)) bWindow = secondWindow();
    ASSERT_NE(bWindow, 0u) << secondLog();
    ASSERT_TRUE(xdotool({"windowsize", std::to_string(bWindow), "800", "600"}));
    ASSERT_TRUE(xdotool({"windowmove", std::to_string(bWindow), "480", "824"}));
    xdotool({"windowraise", std::to_string(window)});
    xdotool({"windowfocus", std::to_string(window)});
    ASSERT_TRUE(waitForTrue("document.hasFocus()")) << lastReply_;
  };
  // A condition in B's page, polled for at most 20 s (its page may still be loading at first).
  const auto secondTrue = [&](const std::string& condition) {
    for (int i = 0; i < 80; ++i, std::this_thread::sleep_for(250ms)) {
      std::optional<uie::Value> v = evalSecond("return Boolean(" + condition + ");");
      if (v && v->boolValue()) return true;
    }
    return false;
  };
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAs(Testing::LocalService::kHostEmail, Testing::LocalService::kHostPassword, "Hana Host"));

  // The first meeting: B comes straight in, the lobby being off.
  clickOn("[data-action=\"host\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting'")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
  ASSERT_NO_FATAL_FAILURE(startGuest(hana));
  ASSERT_NO_FATAL_FAILURE(placeGuest());
  ASSERT_TRUE(presentLegsBecome({"Hana Host@" + hanaKey, b + "@" + hanaKey})) << testing::PrintToString(presentLegs());
  ASSERT_TRUE(secondTrue("document.documentElement.dataset.meetingAttendees === '2' &&"
                                "(document.documentElement.dataset.meetingLobby ?? '') === ''")) << secondLog();
  clickOn("#tool-record");
  ASSERT_TRUE(waitForTrue("document.querySelector('#tool-record[aria-pressed=\"true\"]') !== null")) << lastReply_;
  EXPECT_TRUE(waitForSecondLog("NOTIFY-RECORDING, True", 1)) << secondLog();
  ASSERT_NO_FATAL_FAILURE(
      clickUntil("#tool-leave", "document.querySelector('#modal-layer:not([hidden]) button[data-answer=\"end\"]') !== null"));
  clickOn("#modal-layer button[data-answer=\"end\"]");
  ASSERT_TRUE(secondTrue("document.querySelector('" + box + "[data-box=\"meeting_ended_auto_close\"] #pmp-message')"
                                "?.textContent === 'The meeting has ended'"))
      << evalSecond("return document.getElementById('modal-layer')?.textContent ?? '';").value_or(uie::Value()).toUtf8()
      << secondLog();
  EXPECT_FALSE(evalSecond("return document.querySelector('[data-box-action=\"try-again\"]') !== null;")
                   .value_or(uie::Value(true)).boolValue());
  {
    const std::string path = keptSnapshot("meetings-in-one-run-host-ended-at-the-guest.png");
    EXPECT_EQ(uie::gtk::controlRequest(secondSocket_, R"({"cmd":"snapshot","window":"main","path":)" +
                                                          uie::bridge::jsonQuote(path) + "}"),
              R"({"ok":true,"result":null})");
  }
  // The host: the recording's link (shortened by the service), from the
  // service's record of it.
  ASSERT_TRUE(waitForTrue("document.querySelector('" + box + "[data-box=\"recording_ready\"] #pmp-link')"
                          "?.textContent.includes('/s/')")) << pageState() << log();
  EXPECT_NE(log().find("api/v4/recordings/70001"), std::string::npos);
  snapshot("meetings-in-one-run-recording-link-800x600");
  clickOn(box + " [data-box-action=\"close\"]");
  ASSERT_TRUE(waitForTrue("document.getElementById('modal-layer').hidden")) << lastReply_;
  EXPECT_TRUE(presentLegsBecome({})) << testing::PrintToString(presentLegs());
  endGuest(SIGTERM);

  // "Only me", chosen in the meeting settings by a click on the tab and a key.
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'home'")) << lastReply_;
  clickOn("[data-action=\"settings\"]");
  for (int i = 0; i < 200 && !trueIn("settings", "document.documentElement.dataset.settingsReady"); ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_NO_FATAL_FAILURE(clickIn("settings", "#tab-meeting_settings"));
  ASSERT_TRUE(trueIn("settings", "document.getElementById('ms-conference_lobby')?.value === 'off'")) << lastReply_;
  activate(windowHandle("settings"));
  ASSERT_TRUE(evalIn("settings", "document.getElementById('ms-conference_lobby').focus(); return 0;")) << lastReply_;
  ASSERT_TRUE(trueIn("settings", "document.activeElement?.id === 'ms-conference_lobby'")) << lastReply_;
  // "Everyone", "Only me", "My organization" (the account has teammates): one step down.
  key("Down");
  ASSERT_TRUE(trueIn("settings", "document.getElementById('ms-conference_lobby')?.value === 'wait'"))
      << evalIn("settings", "const e = document.getElementById('ms-conference_lobby');"
                            "return [e.value, [...e.options].map((o) => o.value).join(), document.activeElement?.id,"
                            " document.hasFocus()].join(' ');").value_or(uie::Value()).toUtf8()
      << [&] {
           std::istringstream lines(log());
           std::string out, line;
           while (std::getline(lines, line))
             if (line.find("audio_attrs") != std::string::npos || line.find("conference_lobby") != std::string::npos)
               out += line.substr(0, 300) + "\n";
           return out;
         }();
  std::string lobby;
  for (int i = 0; i < 200 && lobby != "wait"; ++i, std::this_thread::sleep_for(50ms)) {
    std::optional<uie::Value> v = evalIn("settings", "const p = await (await ScriptOM.settings).panel('meeting_settings');"
                                                     "return String(await p.conference_lobby);");
    lobby = v ? v->toUtf8() : "";
  }
  EXPECT_EQ(lobby, "wait");
  activate(windowHandle("settings"));
  key("Escape");
  for (int i = 0; i < 200 && windowHandle("settings") != 0; ++i) std::this_thread::sleep_for(50ms);

  // The next meeting: B waits until the host lets it in from the panel.
  clickOn("[data-action=\"host\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting'")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
  ASSERT_NO_FATAL_FAILURE(startGuest(hana));
  ASSERT_NO_FATAL_FAILURE(placeGuest());
  ASSERT_TRUE(secondTrue("document.documentElement.dataset.meetingLobby === 'waiting'")) << secondLog();
  clickOn("#tool-participants");
  ASSERT_TRUE(waitForTrue("document.querySelector('#meeting-panel .group-header.waiting .group-count')?.textContent === '1' &&"
                          "document.querySelector('#meeting-panel .attendee-row.waiting .row-name')?.textContent === '" +
                          b + "'")) << lastReply_ << log();
  check("meetings-in-one-run-only-me-waiting-800x600");
  clickOn("#meeting-panel [data-action=\"attendee-admit\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('#meeting-panel .attendee-row.waiting') === null &&"
                          "document.querySelectorAll('#meeting-panel .attendee-row').length === 2")) << lastReply_ << log();
  ASSERT_TRUE(secondTrue("(document.documentElement.dataset.meetingLobby ?? '') === '' &&"
                                "document.documentElement.dataset.meetingAttendees === '2'")) << secondLog();
  hearEachOther("admitted");
  ASSERT_NO_FATAL_FAILURE(
      clickUntil("#tool-leave", "document.querySelector('#modal-layer:not([hidden]) button[data-answer=\"end\"]') !== null"));
  clickOn("#modal-layer button[data-answer=\"end\"]");
  EXPECT_TRUE(presentLegsBecome({})) << testing::PrintToString(presentLegs());
  endGuest(SIGTERM);
  EXPECT_EQ(pageScriptFailure(log()), "");
}

// Joining with computer audio, as the host of the own meeting, after being
// an attendee of a meeting its host ended for all: A (the demo user) joins
// the fixture meeting with computer audio, the meeting is ended for all,
// A switches "Who joins without waiting" to "Only me" by keys and hosts its
// own meeting with computer audio; a guest waits in its lobby and A lets
// it in from the panel, then ends the meeting for all. Round after round
// (QRV_TEST_JOIN_ROUNDS, 3 unless given), the camera card's Join joins each
// time: no step stalls.
class JoiningWithComputerAudio : public SignedInDriver {
 protected:
  static constexpr const char* kHana = "meet.quorvane.test/hana.host";
  static constexpr const char* kHanaKey = "12125550166_6693124";
  static constexpr const char* kOwnKey = "12125550143_4471290";
  static constexpr const char* kLou = "12125550167_7714530";

  // The own meeting's entry policy set to "off" (Everyone) or "wait" (Only
  // me) in the settings window by keys, one step from the other; the window
  // closes again.
  void chooseWhoJoinsWithoutWaiting(const std::string& value) {
    clickOn("[data-action=\"settings\"]");
    for (int i = 0; i < 200 && !trueIn("settings", "document.documentElement.dataset.settingsReady"); ++i)
      std::this_thread::sleep_for(50ms);
    ASSERT_NO_FATAL_FAILURE(clickIn("settings", "#tab-meeting_settings"));
    ASSERT_TRUE(trueIn("settings", "['off', 'wait'].includes(document.getElementById('ms-conference_lobby')?.value)"))
        << lastReply_;
    activate(windowHandle("settings"));
    ASSERT_TRUE(evalIn("settings", "document.getElementById('ms-conference_lobby').focus(); return 0;")) << lastReply_;
    ASSERT_TRUE(trueIn("settings", "document.activeElement?.id === 'ms-conference_lobby'")) << lastReply_;
    if (!trueIn("settings", "document.getElementById('ms-conference_lobby').value === '" + value + "'"))
      key(value == "wait" ? "Down" : "Up");
    std::string stored;
    for (int i = 0; i < 200 && stored != value; ++i, std::this_thread::sleep_for(50ms)) {
      std::optional<uie::Value> v = evalIn("settings", "const p = await (await ScriptOM.settings).panel('meeting_settings');"
                                                       "return String(await p.conference_lobby);");
      stored = v ? v->toUtf8() : "";
    }
    ASSERT_EQ(stored, value);
    activate(windowHandle("settings"));
    key("Escape");
    for (int i = 0; i < 200 && windowHandle("settings") != 0; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(windowHandle("settings"), 0u);
  }

  // A leg without a client waits in the conference's lobby; its session id.
  int addWaitingGuest(const std::string& conference, const std::string& name) {
    std::optional<uie::Value> added = uie::parseJson(service.admin(
        "POST", "/_admin/conference/legs",
        "{\"names\": [\"" + name + "\"], \"lobby\": true, \"conference\": \"" + conference + "\"}").body);
    return added ? added->getOr("legs").at(0).intReading().value_or(0) : 0;
  }
  // Whether the leg has been let in (it is present and out of the lobby).
  bool admitted(int sid) {
    for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(50ms)) {
      std::optional<uie::Value> state = uie::parseJson(service.admin("GET", "/_admin/conference/state").body);
      const uie::Value conferences = state ? state->getOr("conferences") : uie::Value();
      for (size_t c = 0; c < conferences.length(); ++c) {
        const uie::Value legs = conferences.at(c).getOr("legs");
        for (size_t l = 0; l < legs.length(); ++l)
          if (legs.at(l).getOr("sid").intReading() == sid && !legs.at(l).getOr("ended").boolValue() &&
              !legs.at(l).getOr("in_lobby").boolValue())
            return true;
      }
    }
    return false;
  }
  // The home page, with its Host button (a join leaves the join form up).
  void backToTheHomePage() {
    std::optional<uie::Value> page = eval("return document.documentElement.dataset.homePage;");
    ASSERT_TRUE(page) << lastReply_;
    if (page->toUtf8() != "home") clickOn("[data-action=\"back\"]");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'home' &&"
                            "document.querySelector('[data-action=\"host\"]') !== null")) << pageState();
  }
  void endForAllFromTheToolbar() {
    ASSERT_NO_FATAL_FAILURE(
        clickUntil("#tool-leave", "document.querySelector('#modal-layer:not([hidden]) button[data-answer=\"end\"]') !== null"));
    clickOn("#modal-layer button[data-answer=\"end\"]");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'home'")) << lastReply_ << log();
  }
};

TEST_F(JoiningWithComputerAudio, AnAttendeeOfAMeetingEndedForAllThenHostingWithOnlyMeJoinsEveryRound) {
  const char* asked = std::getenv("QRV_TEST_JOIN_ROUNDS");
  const int rounds = asked && std::atoi(asked) > 0 ? std::atoi(asked) : 3;
  const std::string box = "#modal-layer:not([hidden]) .modal-dialog";
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::fprintf(stderr, "[test] round %d of %d\n", round, rounds);
    // An attendee of a meeting that is then ended for all.
    ASSERT_NO_FATAL_FAILURE(joinFromHome(kHana));
    ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
    ASSERT_EQ(service.admin("POST", "/_admin/conference/end", std::string("{\"conference\": \"") + kHanaKey + "\"}").status,
              200);
    ASSERT_TRUE(waitForTrue("document.querySelector('" + box + "[data-box=\"meeting_ended_auto_close\"] #pmp-message')"
                            "?.textContent === 'The meeting has ended'")) << pageState() << log();
    clickOn(box + " [data-box-action=\"close\"]");
    ASSERT_TRUE(waitForTrue("document.getElementById('modal-layer').hidden &&"
                            "document.documentElement.dataset.screen === 'home'")) << pageState() << log();
    // "Only me", switched to from "Everyone".
    ASSERT_NO_FATAL_FAILURE(backToTheHomePage());
    ASSERT_NO_FATAL_FAILURE(chooseWhoJoinsWithoutWaiting("off"));
    ASSERT_NO_FATAL_FAILURE(chooseWhoJoinsWithoutWaiting("wait"));
    // Hosting with computer audio: the camera card's Join joins.
    clickOn("[data-action=\"host\"]");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting'")) << lastReply_ << log();
    ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
    // A guest waits and is let in from the panel.
    const int guest = addWaitingGuest(kOwnKey, "Waiting Guest");
    ASSERT_NE(guest, 0);
    std::optional<uie::Value> panel = eval("return document.documentElement.dataset.meetingPanel === 'open';");
    if (!(panel && panel->boolValue())) clickOn("#tool-participants");
    ASSERT_TRUE(waitForTrue("document.querySelector('#meeting-panel .attendee-row.waiting .row-name')?.textContent === "
                            "'Waiting Guest'")) << lastReply_ << log();
    clickOn("#meeting-panel [data-action=\"attendee-admit\"]");
    ASSERT_TRUE(admitted(guest)) << service.admin("GET", "/_admin/conference/state").body;
    ASSERT_NO_FATAL_FAILURE(endForAllFromTheToolbar());
  }
  const std::string text = log();
  EXPECT_EQ(count(text, "[LobbyController] join step stalled"), 0u);
  // Each computer-audio choice was carried out: as an attendee and as host.
  EXPECT_EQ(count(text, "postAppEvent enter_meeting/enter_audio_voip"), static_cast<size_t>(2 * rounds));
  EXPECT_EQ(count(text, "[LobbyController] continue with VoIP"), static_cast<size_t>(2 * rounds));
  EXPECT_EQ(pageScriptFailure(log()), "");
}

// A join step that does not come: the gateway holds the call's answer, and
// Lou Lobby, hosting the own meeting (whose guests wait) with computer audio,
// waits on the camera card's Join. Past the bound the card says the step is
// taking too long, its buttons work again and Try again has the focus. The
// answer comes: the host is in the meeting with the card still up, a guest
// waits, the card says so with the button that lets the guest in, which
// does; Try again joins with computer audio.
TEST_F(JoiningWithComputerAudio, AStalledJoinStepSaysSoTheHostStillAdmitsAndTryAgainJoins) {
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAs("lobby@quorvane.test", "lobby-password", "Lou Lobby"));
  ASSERT_EQ(service.admin("POST", "/_admin/sipgw/script", R"({"hold_invites": true})").status, 200);
  // Whatever happens here, the gateway answers again for the chapters after it.
  struct Release {
    Testing::LocalService& service;
    ~Release() { service.admin("POST", "/_admin/sipgw/script", R"({"hold_invites": false})"); }
  } release{service};
  clickOn("[data-action=\"host\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting' &&"
                          "document.getElementById('lobby-primary') !== null")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(joinWithComputerAudio());
  ASSERT_TRUE(waitForTrue("document.querySelector('#lobby-primary[data-action=\"lobby-join\"][aria-busy=\"true\"]') !== null"))
      << lastReply_ << log();

  // Past the bound: the step is said to be stalled, Try again has the focus.
  std::optional<uie::Value> stalled = waitFor(
      "document.querySelector('.lobby-card[data-stalled=\"voip\"] #lobby-stalled') !== null &&"
      "document.activeElement?.id === 'lobby-primary' && !document.activeElement.disabled &&"
      "document.activeElement.textContent === 'Try again' &&"
      "document.querySelector('[data-action=\"lobby-back\"]:not([disabled])') !== null", 1000);
  ASSERT_TRUE(stalled && stalled->boolValue()) << pageState() << log();
  EXPECT_EQ(count(log(), "[LobbyController] join step stalled: the meeting has not been entered"), 1u);
  check("meeting-lobby-join-stalled-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("meeting-lobby-join-stalled-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));

  // The answer comes: in the meeting, the card stays until the choice is
  // made again, and a guest who waits is let in from it.
  ASSERT_EQ(service.admin("POST", "/_admin/sipgw/script", R"({"hold_invites": false})").status, 200);
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.querySelector('.lobby-card[data-stalled=\"voip\"]') !== null")) << pageState() << log();
  const int guest = addWaitingGuest(kLou, "Waiting Guest");
  ASSERT_NE(guest, 0);
  ASSERT_TRUE(waitForTrue("document.querySelector('#lobby-waiting .lobby-waiting-text')?.textContent === "
                          "'\\u2068Waiting Guest\\u2069 is waiting in the Meeting lobby.' &&"
                          "document.querySelector('#lobby-admit:not([disabled])') !== null")) << pageState() << log();
  check("meeting-lobby-host-waiting-guest-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("meeting-lobby-host-waiting-guest-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  clickOn("#lobby-admit");
  ASSERT_TRUE(admitted(guest)) << service.admin("GET", "/_admin/conference/state").body;
  ASSERT_TRUE(waitForTrue("document.getElementById('lobby-waiting') === null")) << pageState();

  clickOn("#lobby-primary");
  ASSERT_TRUE(waitForTrue("(document.documentElement.dataset.meetingLobby ?? '') === '' &&"
                          "document.documentElement.dataset.meetingAudio === 'unmuted' &&"
                          "document.documentElement.dataset.meetingAttendees === '2'")) << pageState() << log();
  const std::string text = log();
  EXPECT_EQ(count(text, "[LobbyController] join step stalled"), 1u);
  EXPECT_EQ(count(text, "[LobbyController] trying the join step again"), 1u);
  EXPECT_EQ(count(text, "[LobbyController] continue with VoIP"), 1u);
  ASSERT_NO_FATAL_FAILURE(endForAllFromTheToolbar());
  EXPECT_EQ(pageScriptFailure(log()), "");
  // A call answered late is no fault.
  EXPECT_EQ(faultLines(log()), "");
}

// Breakout rooms in the real window: Hana Host opens one room with random
// assignment by clicks, B is moved there and neither hears the other; Hana
// sets the room's minute in its timer box, moves B out and back in and
// renames the room in its management box, joins it and both hear each other; the timer runs
// down in the row until the bridge's clock fires it, and both are back in
// the main room, hearing each other. Then, in the same meeting, Hana
// records (both are told), a recording the service refuses says so in a
// box, and the invitation box copies the invitation to the CLIPBOARD
// selection.
TEST_F(MeetingsInOneRun, TheHostOpensARoomJoinsItAndItsTimerBringsEveryoneBack) {
  const std::string hana = "meet.quorvane.test/hana.host", hanaKey = "12125550166_6693124";
  const std::string b = "Second Tester";
  NotificationDesk desk;
  useNotificationDesk(desk);
  // The rooms' timers move only when the test says so.
  ASSERT_EQ(service.admin("POST", "/_admin/conference/timer_clock", R"({"hold": true})").status, 200);
  auto roomOf = [&](const std::string& name) {
    std::optional<uie::Value> state = uie::parseJson(service.admin("GET", "/_admin/conference/state").body);
    const uie::Value conferences = state ? state->getOr("conferences") : uie::Value();
    for (size_t c = 0; c < conferences.length(); ++c) {
      const uie::Value legs = conferences.at(c).getOr("legs");
      for (size_t i = 0; i < legs.length(); ++i)
        if (legs.at(i).getOr("name").toUtf8() == name && !legs.at(i).getOr("ended").boolValue())
          return legs.at(i).getOr("room").intReading().value_or(-1);
    }
    return -1;
  };
  auto roomBecomes = [&](const std::string& name, int room) {
    for (int i = 0; i < 200; ++i) {
      if (roomOf(name) == room) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };

  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAs("host@quorvane.test", "host-password", "Hana Host"));
  ASSERT_NO_FATAL_FAILURE(sendMeetingId(hana));
  ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
  ASSERT_NO_FATAL_FAILURE(startGuest(hana));
  ASSERT_TRUE(presentLegsBecome({"Hana Host@" + hanaKey, b + "@" + hanaKey})) << testing::PrintToString(presentLegs());
  ASSERT_TRUE(waitForSecondLog("[meeting] Meeting started in", 1)) << secondLog();

  // The host's whole toolbar at the smallest size: every tool with its
  // label shown whole, none past the next or under Leave.
  ASSERT_TRUE(waitForTrue("document.getElementById('tool-chat') !== null && document.getElementById('tool-record') !== null"))
      << lastReply_;
  EXPECT_TRUE(waitForTrue("(() => { const tools = [...document.querySelectorAll('#meeting-toolbar .tool-button')];"
                          "  const rects = tools.map((b) => b.getBoundingClientRect());"
                          "  const labels = tools.map((b) => b.querySelector('.tool-label')).filter(Boolean);"
                          "  return labels.length === tools.filter((b) => b.id !== 'tool-video-menu').length &&"
                          "    labels.every((l) => l.getClientRects().length > 0 && l.scrollWidth <= l.clientWidth + 1) &&"
                          "    rects.every((r, i) => i === 0 || r.left >= rects[i - 1].right - 0.5); })()"))
      << eval("return [...document.querySelectorAll('#meeting-toolbar .tool-button')].map((b) => b.id + ':' +"
              "  Math.round(b.getBoundingClientRect().left) + '-' + Math.round(b.getBoundingClientRect().right) + ':' +"
              "  (b.querySelector('.tool-label') ? b.querySelector('.tool-label').scrollWidth + '/' +"
              "  b.querySelector('.tool-label').clientWidth : '-')).join(' ');").value_or(uie::Value("?")).toUtf8();
  snapshot("meeting-host-toolbar-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  snapshot("meeting-host-toolbar-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));

  // The set-up form: one room, attendees assigned at random (the default);
  // by clicks and keys. One participant to place: one room is proposed.
  clickOn("#tool-participants");
  ASSERT_NO_FATAL_FAILURE(clickUntil("#panel-tab-rooms", "document.getElementById('rooms-setup') !== null"));
  ASSERT_TRUE(waitForTrue("document.getElementById('rooms-setup') !== null &&"
                          "document.getElementById('rooms-count')?.value === '1' &&"
                          "document.getElementById('rooms-figures')?.textContent === '1 participant, about 1 per room'"))
      << lastReply_ << log();
  clickOn("#rooms-count");
  key("ctrl+a");
  type("1");
  key("Tab");
  ASSERT_TRUE(waitForTrue("document.getElementById('rooms-count').value === '1' &&"
                          "document.getElementById('rooms-assign').checked")) << lastReply_;
  // The form gives way to the rooms (or their progress) once the click is taken.
  ASSERT_NO_FATAL_FAILURE(clickUntil("#rooms-open", "document.getElementById('rooms-setup') === null"));
  EXPECT_TRUE(told("Host has moved you to Breakout room Room 1", 1)) << testing::PrintToString(noticesShown());
  ASSERT_TRUE(roomBecomes(b, 1)) << roomOf(b);
  EXPECT_EQ(roomOf("Hana Host"), 0);
  // Apart, neither hears the other: both tones at once, each listened for
  // on the other's speaker.
  ToneHeard apartAtA;
  std::thread towardsA([&] { apartAtA = playAndListen("b_in", 1000, "a_out.monitor", 700); });
  const ToneHeard apartAtB = playAndListen("a_in", 700, "b_out.monitor", 1000);
  towardsA.join();

  // The room's timer box: no timer yet; an empty field is refused beside
  // it, then one minute by keys, and Enter sets it.
  const std::string box = "#modal-layer:not([hidden]) .modal-dialog";
  ASSERT_TRUE(waitForTrue("document.querySelector('#room-list [data-action=\"room-timer\"][data-room=\"1\"]') !== null"))
      << lastReply_;
  clickOn("#room-list [data-action=\"room-timer\"][data-room=\"1\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('" + box + "[data-box=\"room_timer\"]') !== null &&"
                          "document.getElementById('room-timer-status')?.textContent === 'No time limit' &&"
                          "document.activeElement?.id === 'room-timer-minutes'")) << lastReply_ << log();
  key("ctrl+a");
  key("BackSpace");
  key("Return");
  ASSERT_TRUE(waitForTrue("document.getElementById('room-timer-error')?.textContent === 'Enter the minutes.' &&"
                          "document.activeElement?.id === 'room-timer-minutes'")) << lastReply_;
  expectErrorUnder("room-timer-error", "#room-timer-minutes", "Enter the minutes.");
  type("1");
  check("rooms-live-timer-box-800x600");
  key("Return");
  ASSERT_TRUE(waitForTrue("document.getElementById('modal-layer').hidden")) << lastReply_;

  // The row counts its minute down.
  ASSERT_TRUE(waitForTrue("document.querySelector('#room-list .room-row[data-room=\"1\"] .room-time.running')"
                          "?.textContent.startsWith('Time left 00:5') &&"
                          "document.querySelector('#room-list .room-row[data-room=\"1\"] .room-count')?.textContent ==="
                          "'1 in the room'")) << lastReply_ << log();
  check("rooms-live-timer-800x600");

  // The management box lists B in the room; B is moved out to the main
  // room and back in from the list of the others; the room is renamed there.
  clickOn("#room-list [data-action=\"room-manage\"][data-room=\"1\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('" + box + "[data-box=\"manage_room\"]') !== null &&"
                          "document.getElementById('modal-title')?.textContent === 'Manage Room 1' &&"
                          "[...document.querySelectorAll('#manage-room-rows .row-name')].map((e) => e.textContent)"
                          "  .join('|') === '" + b + "'")) << lastReply_ << log();
  check("rooms-live-manage-800x600");
  clickOn("#manage-room-rows [data-box-action=\"move-out\"]");
  ASSERT_TRUE(roomBecomes(b, 0)) << roomOf(b);
  EXPECT_TRUE(told("Host has moved you to the Main room", 1)) << testing::PrintToString(noticesShown());
  ASSERT_TRUE(waitForTrue("document.getElementById('manage-room-empty')?.textContent === 'Nobody is in this room.'"))
      << lastReply_;
  // The others: both, in the main room.
  clickOn("[data-box-action=\"view-out\"]");
  const auto others = [&](const std::string& names) {
    return waitForTrue("[...document.querySelectorAll('#manage-room-rows .row-name')].map((e) => e.textContent)"
                       "  .sort().join('|') === '" + names + "' && [...document.querySelectorAll('#manage-room-rows "
                       ".row-detail')].every((e) => e.textContent === 'In Main Room')");
  };
  ASSERT_TRUE(others("Hana Host|" + b))
      << lastReply_ << eval("return document.getElementById('modal-page')?.textContent;").value_or(uie::Value()).toUtf8();
  check("rooms-live-manage-others-800x600");
  // The search narrows the list as it is typed.
  clickOn("#manage-room-search");
  type("sec");
  ASSERT_TRUE(others(b)) << lastReply_;
  std::optional<uie::Value> bRow = eval(
      "return [...document.querySelectorAll('#manage-room-rows .box-row')].find((r) =>"
      "  r.querySelector('.row-name').textContent === '" + b + "')?.dataset.attendee;");
  ASSERT_TRUE(bRow) << lastReply_;
  clickOn("#manage-room-rows [data-box-action=\"move-in\"][data-attendee=\"" + bRow->toUtf8() + "\"]");
  ASSERT_TRUE(roomBecomes(b, 1)) << roomOf(b);
  EXPECT_TRUE(told("Host has moved you to Breakout room Room 1", 2)) << testing::PrintToString(noticesShown());
  clickOn("#manage-room-name");
  key("ctrl+a");
  type("Design");
  key("Return");
  ASSERT_TRUE(waitForTrue("document.getElementById('modal-title')?.textContent === 'Manage Design' &&"
                          "document.querySelector('#room-list .room-row[data-room=\"1\"] .row-name')?.textContent ==="
                          "'Design'")) << lastReply_;
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.getElementById('modal-layer').hidden")) << lastReply_;

  // Hana joins the room: both hear each other there.
  clickOn("#room-list [data-action=\"room-join\"][data-room=\"1\"]");
  ASSERT_TRUE(roomBecomes("Hana Host", 1)) << roomOf("Hana Host");
  EXPECT_TRUE(told("You have joined Breakout room Design", 1));
  ASSERT_TRUE(waitForTrue("document.getElementById('room-banner')?.textContent.startsWith('You are in Design')"))
      << lastReply_;
  const auto [roomAtA, roomAtB] = listenBothWays();
  EXPECT_GT(roomAtA.atTone, 100 * roomAtA.atOther) << "B's tone does not reach A in the room";
  EXPECT_LT(apartAtA.atTone, roomAtA.atTone / 100) << "B's tone reached A from another room";
  EXPECT_LT(apartAtB.atTone, roomAtB.atTone / 100) << "A's tone reached B from another room";
  check("rooms-live-inside-800x600");

  // The bridge's clock passes the minute: the room closes, both are back.
  ASSERT_EQ(service.admin("POST", "/_admin/conference/timer_clock", R"({"advance": 60})").status, 200);
  EXPECT_TRUE(roomBecomes(b, 0) && roomBecomes("Hana Host", 0)) << roomOf(b) << roomOf("Hana Host");
  EXPECT_TRUE(told("Host has moved you to the Main room", 3)) << testing::PrintToString(noticesShown());
  ASSERT_TRUE(waitForTrue("document.getElementById('room-banner') === null &&"
                          "document.getElementById('rooms-setup') !== null")) << lastReply_;
  const ToneHeard backAtA = listenUntilHeard("b_in", 1000, "a_out.monitor", 700);
  EXPECT_GT(backAtA.atTone, 100 * backAtA.atOther) << "B's tone does not reach A in the main room";
  ASSERT_NO_FATAL_FAILURE(clickUntil("#panel-tab-attendees", "document.getElementById('rooms-setup') === null"));

  // Recording: the host's button; both are told (B's notices reach the
  // same daemon), B by the bridge's notice.
  clickOn("#tool-record");
  EXPECT_TRUE(told("Recording has started", 2)) << testing::PrintToString(noticesShown());
  ASSERT_TRUE(waitForTrue("document.querySelector('#tool-record[aria-pressed=\"true\"]') !== null &&"
                          "document.querySelector('.recording-mark') !== null")) << lastReply_;
  EXPECT_TRUE(waitForSecondLog("NOTIFY-RECORDING, True", 1)) << secondLog();
  // The host's whole toolbar while recording, the chat's button in it: at
  // the smallest size too every tool stands whole in the window, none over
  // the next, and Leave at its place at the right end.
  {
    const std::string fits =
        "(() => { const tools = [...document.querySelectorAll('#meeting-toolbar .tool-button, #meeting-toolbar "
        ".tool-chevron')].map((b) => b.getBoundingClientRect());"
        "  const mark = document.getElementById('recording-mark').getBoundingClientRect();"
        "  return document.getElementById('tool-chat') !== null && mark.width > 0 && mark.right <= innerWidth &&"
        "    tools.every((r, i) => r.left >= 0 && r.right <= innerWidth + 0.5 &&"
        "      (i === 0 || r.left >= tools[i - 1].right - 0.5)); })()";
    const std::string toolbar =
        "return [innerWidth, ...[...document.querySelectorAll('#meeting-toolbar .tool-button, #meeting-toolbar "
        ".tool-chevron, #recording-mark')].map((b) => b.id + ':' + Math.round(b.getBoundingClientRect().left) + '-' +"
        "  Math.round(b.getBoundingClientRect().right))].join(' ');";
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{1280, 800}}) {
      ASSERT_NO_FATAL_FAILURE(resizeTo(width, height));
      EXPECT_TRUE(waitForTrue(fits)) << eval(toolbar).value_or(uie::Value("?")).toUtf8();
      EXPECT_TRUE(waitForTrue("Math.round(document.getElementById('tool-leave').getBoundingClientRect().right) === "
                              "innerWidth - 16")) << eval(toolbar).value_or(uie::Value("?")).toUtf8();
      check("meeting-host-recording-" + std::to_string(width) + "x" + std::to_string(height));
    }
    ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  }
  clickOn("#tool-record");
  EXPECT_TRUE(told("Recording has stopped", 2)) << testing::PrintToString(noticesShown());
  EXPECT_TRUE(waitForSecondLog("NOTIFY-RECORDING, False", 1)) << secondLog();
  // A start the service refuses for the account (reason 1) says so in a box.
  ASSERT_TRUE(waitForTrue("document.querySelector('#tool-record[aria-pressed=\"false\"]:not([disabled])') !== null"))
      << lastReply_;
  ASSERT_EQ(service.admin("POST", "/_admin/conference/recording",
                          R"({"answer": {"code": 1, "text": "Recording is disabled"}})").status, 200);
  clickOn("#tool-record");
  ASSERT_TRUE(waitForTrue("document.querySelector('" + box + " #modal-title')?.textContent === 'Recording was not started'"))
      << lastReply_ << log();
  key("Return");
  ASSERT_TRUE(waitForTrue("document.getElementById('modal-layer').hidden")) << lastReply_;
  EXPECT_EQ(toldTimes("Recording has started"), 2u);

  // The invitation box from the panel's header, by keys: its copy lands on
  // the CLIPBOARD selection; Escape gives the focus back to its button.
  clickOn("#panel-invite");
  ASSERT_TRUE(waitForTrue("document.querySelector('" + box + "[data-box=\"in_meeting_invite\"]') !== null &&"
                          "document.getElementById('invite-link')?.textContent.includes('hana.host') &&"
                          "document.activeElement?.id === 'invite-copy'")) << lastReply_ << log();
  check("invite-live-800x600");
  key("Return");
  std::string clipboard;
  for (int i = 0; i < 100 && clipboard.find("hana.host") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    clipboard = readClipboard();
  }
  EXPECT_NE(clipboard.find("hana.host"), std::string::npos) << clipboard;
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.getElementById('modal-layer').hidden &&"
                          "document.activeElement?.id === 'panel-invite'")) << lastReply_;

  // Calls by phone from the same box. A call that starts closes it on the
  // participants: a number that does not answer rings there, then says so;
  // another rings, answers and joins as a telephone participant. The
  // ringing lasts long enough to be seen on a loaded machine.
  ASSERT_EQ(service.admin("POST", "/_admin/conference/dialout", R"({"noanswer_ms": 6000})").status, 200);
  const std::string dialoutRole = "document.querySelector('#attendee-list .attendee-row.dialout .row-role')?.textContent";
  auto callByPhone = [&](const std::string& number) {
    clickOn("#panel-invite");
    ASSERT_TRUE(waitForTrue("document.querySelector('" + box + " #invite-phone-number:not([disabled])') !== null"))
        << lastReply_ << log();
    clickOn("#invite-phone-number");
    ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'invite-phone-number'")) << lastReply_;
    type(number);
    ASSERT_TRUE(waitForTrue("document.getElementById('invite-phone-number')?.value === '" + number + "'"))
        << [&] {
             const auto typed = eval("return document.getElementById('invite-phone-number')?.value + ' in ' +"
                                     "document.activeElement?.id;");
             return typed ? typed->toUtf8() : lastReply_;
           }();
    key("Return");
  };
  ASSERT_NO_FATAL_FAILURE(callByPhone("2025552222"));
  ASSERT_TRUE(waitForTrue("document.getElementById('modal-layer').hidden && " + dialoutRole + " === 'Ringing…'"))
      << lastReply_ << log();
  check("invite-phone-ringing-800x600");
  ASSERT_TRUE(waitForTrue(dialoutRole + " === 'No answer' &&"
                          "document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_ << log();

  ASSERT_NO_FATAL_FAILURE(callByPhone("2025550177"));
  ASSERT_TRUE(waitForTrue("document.getElementById('modal-layer').hidden &&"
                          "document.documentElement.dataset.meetingAttendees === '3' &&"
                          "[...document.querySelectorAll('#attendee-list .attendee-row:not(.dialout) .row-name')]"
                          ".some((n) => n.textContent.includes('2025550177'))")) << lastReply_ << log();
  check("invite-phone-joined-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("invite-phone-joined-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  EXPECT_TRUE(waitForSecondLog("2025550177", 1)) << "B is not told of the telephone participant";

  endGuest(SIGTERM);
  EXPECT_EQ(pageScriptFailure(log()), "");
}


// A call whose UDP to the bridge is blocked (B forces the gateway): B's
// audio crosses the local service's media gateway over ws, and comes back
// after the gateway drops the tunnel.
TEST_F(MeetingWithTwoClients, WithUDPBlockedTheToneCrossesTheGatewayAndReturnsAfterADrop) {
  const std::string meeting = "meet.quorvane.test/hana.host";
  ASSERT_NO_FATAL_FAILURE(joinAsDemoWithComputerAudio(meeting));
  ASSERT_NO_FATAL_FAILURE(startSecond(meeting, {"ZV_FORCE_USE_GW=YES"}));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_;
  ASSERT_TRUE(waitForSecondLog("[meeting] Meeting started in", 1)) << secondLog();

  const ToneHeard atA = listenUntilHeard("b_in", 1000, "a_out.monitor", 700);
  EXPECT_GT(atA.atTone, 100 * atA.atOther) << "B's 1 kHz tone is not on A's speaker";
  EXPECT_GT(atA.atTone, 1000.0);
  // B's audio went through an RTP tunnel of the direct gateway to the
  // bridge's audio pair, both ways. A tunnel the client closed again
  // unused (a first attempt it gave up on a busy machine) carried nothing;
  // the open one carries the call.
  const std::string state = service.admin("GET", "/_admin/mediagw/state").body;
  const std::optional<uie::Value> parsed = uie::parseJson(state);
  ASSERT_TRUE(parsed && parsed->getOr("rtp_tunnels").isArray()) << state;
  const std::string audioPair = service.mediaBridgeAddress() + ":" + std::to_string(service.mediaBridgePort());
  bool audioTunnel = false;
  const uie::Value tunnels = parsed->getOr("rtp_tunnels");
  for (size_t i = 0; i < tunnels.length(); ++i) {
    const uie::Value& t = tunnels.at(i);
    if (t.getOr("destination").toUtf8() != audioPair || !t.getOr("open").boolValue()) continue;
    EXPECT_FALSE(audioTunnel) << "two open tunnels to the audio pair: " << state;
    audioTunnel = true;
    EXPECT_EQ(t.getOr("ch").toUtf8(), "1") << state;
    EXPECT_GT(t.getOr("to_bridge").getOr("rtp").intReading().value_or(0), 0) << state;
    EXPECT_GT(t.getOr("from_bridge").getOr("rtp").intReading().value_or(0), 0) << state;
    ASSERT_GT(t.getOr("commands").length(), 0u) << state;
    EXPECT_EQ(t.getOr("commands").at(0).toUtf8(), "ACTIVATE") << state;
  }
  EXPECT_TRUE(audioTunnel) << state;
  EXPECT_NE(secondLog().find("MTE:: ZV_FORCE_USE_GW set to YES"), std::string::npos);

  // The gateway drops every tunnel: B says so and A hears B again.
  const auto dropped = service.admin("POST", "/_admin/mediagw/drop", "{}");
  EXPECT_EQ(dropped.status, 200) << dropped.body;
  ASSERT_TRUE(waitForSecondLog("lost connection, retry in 500ms", 1)) << secondLog();
  const ToneHeard again = listenUntilHeard("b_in", 1000, "a_out.monitor", 700);
  EXPECT_GT(again.atTone, 100 * again.atOther) << "B's tone does not come back after the drop";
  EXPECT_GT(again.atTone, 1000.0);
}

// A joins from a command line handed to its running window, with computer
// audio, and hears B. The local service goes away and comes back as a new
// process on the same ports; the new gateway does not know the session, so
// the meeting ends and the box offers to join again. After Yes, A is back
// with computer audio on the devices it had, asked nothing, and hears B.
TEST_F(MeetingWithTwoClients, JoinedFromTheCommandLineAndJoinedAgainAfterALostServiceAHearsWithoutBeingAsked) {
  const std::string meeting = "meet.quorvane.test/hana.host";
  const std::string inMeetingWithAudio = "document.documentElement.dataset.meetingState === 'in-meeting' &&"
                                         "document.documentElement.dataset.meetingAudio === 'unmuted' &&"
                                         "document.documentElement.dataset.meetingConnection === 'connected'";
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_TRUE(eval(kWatchForTheAudioQuestion)) << lastReply_;
  ASSERT_EQ(runAgain({"--join", meeting, "-n", "Anna Audio", "--media", "audio"}), 0);
  ASSERT_TRUE(waitForTrue(inMeetingWithAudio)) << lastReply_ << pageState() << log();
  EXPECT_EQ(eval(kAudioQuestionSeen).value_or(uie::Value()).toUtf8(), "");
  ASSERT_NO_FATAL_FAILURE(startSecond(meeting));
  ASSERT_TRUE(waitForSecondLog("[meeting] Meeting started in", 1)) << secondLog();
  const ToneHeard before = listenUntilHeard("b_in", 1000, "a_out.monitor", 700);
  ASSERT_GT(before.atTone, 100 * before.atOther) << "B's 1 kHz tone is not on A's speaker";
  // B goes before the service does: its own offer to join again would wait
  // for an answer nobody gives.
  EXPECT_EQ(endSecond(SIGTERM), 0);

  service.useStateDir(service.stateDir());
  ASSERT_EQ(service.stop(), 0);
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingConnection === 'reconnecting'")) << lastReply_;
  ASSERT_NO_THROW(service.start());
  ASSERT_TRUE(waitForTrue("document.querySelector('#modal-layer:not([hidden]) .modal-dialog "
                          "button[data-answer=\"yes\"]') !== null && document.documentElement.dataset.screen !== 'meeting'"))
      << lastReply_ << log();
  ASSERT_TRUE(eval(kWatchForTheAudioQuestion)) << lastReply_;
  clickOn(".modal-dialog button[data-answer=\"yes\"]");
  ASSERT_TRUE(waitForTrue(inMeetingWithAudio)) << lastReply_ << pageState() << log();
  EXPECT_EQ(eval(kAudioQuestionSeen).value_or(uie::Value()).toUtf8(), "") << "the audio question came again";
  check("meeting-rejoined-command-line-800x600");

  // B's log goes on where its first run left it.
  const size_t bStarts = count(secondLog(), "[meeting] Meeting started in");
  ASSERT_NO_FATAL_FAILURE(startSecond(meeting));
  ASSERT_TRUE(waitForSecondLog("[meeting] Meeting started in", bStarts + 1)) << secondLog();
  const ToneHeard after = listenUntilHeard("b_in", 1000, "a_out.monitor", 700);
  EXPECT_GT(after.atTone, 100 * after.atOther) << "B's tone is not on A's speaker after joining again";
  EXPECT_GT(after.atTone, 1000.0);
  EXPECT_NE(log().find("[meeting] Join the meeting again with computer audio"), std::string::npos);
  EXPECT_EQ(pageScriptFailure(log()), "");
  EXPECT_EQ(endSecond(SIGTERM), 0);
}

// A meeting of two whose bridge offers peer-to-peer media: both clients
// find each other (LAN, and STUN candidates through the local service's
// reflector), the bridge starts the path once both report it up, and B's
// tone reaches A while the media bridge forwards none of their audio; the
// bridge's stop puts the audio back on the bridge and the tone goes on.
TEST_F(MeetingWithTwoClients, APairGoesPeerToPeerAndBackToTheBridgeWhenStopped) {
  const std::string meeting = "meet.quorvane.test/hana.host";
  const auto enabled = service.admin("POST", "/_admin/conference/p2p", "{\"enabled\": true}");
  ASSERT_EQ(enabled.status, 200) << enabled.body;
  ASSERT_NO_FATAL_FAILURE(joinAsDemoWithComputerAudio(meeting));
  ASSERT_NO_FATAL_FAILURE(startSecond(meeting));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_;

  // The conference's audio path, as the bridge sees it.
  std::string state;
  auto conference = [&]() -> std::optional<uie::Value> {
    state = service.admin("GET", "/_admin/conference/state").body;
    std::optional<uie::Value> parsed = uie::parseJson(state);
    if (!parsed || parsed->getOr("conferences").length() != 1) return std::nullopt;
    return parsed->getOr("conferences").at(0);
  };
  auto bothActive = [&] {
    const std::optional<uie::Value> c = conference();
    if (!c) return false;
    const uie::Value audio = c->getOr("p2p").getOr("audio");
    if (!audio.getOr("started").boolValue()) return false;
    const uie::Value status = audio.getOr("status");
    size_t active = 0;
    for (const auto& entry : status.entries()) active += entry.second.toUtf8() == "ACTIVE";
    return active == 2;
  };
  bool up = false;
  for (int i = 0; i < 300 && !(up = bothActive()); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(up) << state << secondLog();
  EXPECT_NE(secondLog().find(", LAN]::setStatus(2) - old status 1"), std::string::npos)
      << "B's LAN path never came up";
  // Each announced a STUN candidate (type 2) to the other.
  const std::optional<uie::Value> c = conference();
  ASSERT_TRUE(c);
  const uie::Value legs = c->getOr("legs");
  for (size_t i = 0; i < legs.length(); ++i) {
    bool stunCandidate = false;
    const uie::Value sent = legs.at(i).getOr("rt_sent");
    for (size_t j = 0; j < sent.length(); ++j) {
      const std::string line = sent.at(j).toUtf8();
      stunCandidate |= line.rfind("NOTIFY-P2P-ICE", 0) == 0 && line.find(" audio type:2,") != std::string::npos;
    }
    EXPECT_TRUE(stunCandidate) << state;
  }

  // While the path carries the audio the media bridge forwards none of it.
  auto forwarded = [&] {
    const std::string body = service.admin("GET", "/_admin/bridge/legs").body;
    const std::optional<uie::Value> parsed = uie::parseJson(body);
    int64_t total = 0;
    if (parsed)
      for (size_t i = 0; i < parsed->getOr("legs").length(); ++i)
        total += parsed->getOr("legs").at(i).getOr("rtp").getOr("forwarded").intReading().value_or(0);
    return total;
  };
  const int64_t before = forwarded();
  const ToneHeard direct = listenUntilHeard("b_in", 1000, "a_out.monitor", 700);
  EXPECT_GT(direct.atTone, 100 * direct.atOther) << "B's 1 kHz tone is not on A's speaker";
  EXPECT_GT(direct.atTone, 1000.0);
  EXPECT_EQ(forwarded(), before) << "the bridge forwarded audio of a peer-to-peer pair";

  // Stopped by the bridge while A's tone plays on (A's silence would send
  // nearly nothing): at most 10 packets (of 20 ms) missing at B. A's last
  // packet on the direct path left no earlier than the stop went out, so
  // the bridge must forward A's next one to B within 220 ms of it.
  double sessionOfA = 0;  // A's session, by which the media bridge knows its leg
  for (size_t i = 0; i < legs.length(); ++i)
    if (legs.at(i).getOr("name").toUtf8() == "Dana Demo")
      sessionOfA = legs.at(i).getOr("session").floatReading().value_or(0);
  ASSERT_NE(sessionOfA, 0) << state;
  constexpr int kRate = 48000;
  const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
  std::atomic<bool> playing{true};
  std::thread mouth([&] {
    int e = 0;
    pa_simple* out = pa_simple_new(nullptr, "tone test", PA_STREAM_PLAYBACK, "a_in", "mouth", &spec, nullptr,
                                   nullptr, &e);
    if (!out) return;  // then the tone is never heard at B
    std::vector<int16_t> chunk(kRate / 50);
    for (int64_t n = 0, i = 0; playing && i < 1500; ++i) {  // 30 s at most
      for (int16_t& x : chunk)
        x = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 700 * static_cast<double>(n++) / kRate));
      pa_simple_write(out, chunk.data(), chunk.size() * sizeof(int16_t), &e);
    }
    pa_simple_free(out);
  });
  // The tone has reached B's speaker over the direct path: A sends.
  bool heardAtB = false;
  {
    int e = 0;
    pa_simple* ear = pa_simple_new(nullptr, "tone test", PA_STREAM_RECORD, "b_out.monitor", "ear", &spec, nullptr,
                                   nullptr, &e);
    if (!ear) ADD_FAILURE() << "recording b_out.monitor: " << pa_strerror(e);
    std::vector<int16_t> chunk(kRate / 10);
    for (int i = 0; ear && i < 200 && !heardAtB; ++i) {
      if (pa_simple_read(ear, chunk.data(), chunk.size() * sizeof(int16_t), &e) != 0) break;
      const double tone = goertzel(chunk, 700, kRate);
      heardAtB = tone > 1000.0 && tone > 100 * goertzel(chunk, 1000, kRate);
    }
    if (ear) pa_simple_free(ear);
  }
  const int64_t forwardedBeforeStop = forwarded();
  service.admin("DELETE", "/_admin/bridge/times");
  const auto stopped = service.admin("POST", "/_admin/conference/p2p", "{\"action\": \"stop\"}");
  double firstToB = 0;
  std::string bridgeLegs;
  for (int i = 0; i < 100 && firstToB == 0; ++i) {
    bridgeLegs = service.admin("GET", "/_admin/bridge/legs").body;
    if (std::optional<uie::Value> parsed = uie::parseJson(bridgeLegs))
      for (size_t j = 0; j < parsed->getOr("legs").length(); ++j)
        if (parsed->getOr("legs").at(j).getOr("sid").floatReading().value_or(0) == sessionOfA)
          firstToB = parsed->getOr("legs").at(j).getOr("rtp").getOr("first_forward_ns").floatReading().value_or(0);
    if (firstToB == 0) std::this_thread::sleep_for(50ms);
  }
  playing = false;
  mouth.join();
  ASSERT_TRUE(heardAtB) << "A's tone never reached B over the direct path";
  EXPECT_EQ(forwardedBeforeStop, before) << "the bridge forwarded audio of a peer-to-peer pair";
  ASSERT_EQ(stopped.status, 200) << stopped.body;
  const std::optional<uie::Value> stop = uie::parseJson(stopped.body);
  ASSERT_TRUE(stop) << stopped.body;
  const double stoppedAt = stop->getOr("at_ns").floatReading().value_or(0);
  ASSERT_GT(firstToB, 0) << "the bridge never forwarded A's audio again: " << bridgeLegs;
  EXPECT_LE((firstToB - stoppedAt) / 20e6, 11.0) << "packets of A missing at B between the paths: " << bridgeLegs;

  // The audio stays on the bridge and B's tone goes on.
  const ToneHeard bridged = listenUntilHeard("b_in", 1000, "a_out.monitor", 700);
  EXPECT_GT(bridged.atTone, 100 * bridged.atOther) << "B's tone is lost when the bridge takes the audio back";
  EXPECT_GT(forwarded(), before) << "the audio did not come back to the bridge";


  EXPECT_EQ(faultLines(secondLog()), "");
  // The keys of the direct path never reach either log in the clear.
  const std::regex key("sec:[A-Za-z0-9+/]");
  EXPECT_FALSE(std::regex_search(log(), key));
  EXPECT_FALSE(std::regex_search(secondLog(), key));
  EXPECT_NE(secondLog().find("sec:****"), std::string::npos) << "the peer info was never logged masked";
}

// A meeting of three through the local service's bridge, which mixes for
// three and more: each client's microphone beeps its own tone (400 ms in
// every 600 ms, all at once), and each speaker must carry both others'
// beeps, found at their frequencies in most of its 100 ms frames, and never
// its own.
class MeetingWithThreeClients : public MeetingDriver {
 protected:
  std::vector<qrv_test::PulseDaemon::Sink> soundDevices() const override {
    std::vector<qrv_test::PulseDaemon::Sink> devices = MeetingDriver::soundDevices();
    devices.push_back({"c_in", "Mouth_C"});
    devices.push_back({"c_out", "Ear_C"});
    return devices;
  }

  void TearDown() override {
    if (third_ > 0) {
      ::kill(third_, SIGKILL);
      ::waitpid(third_, nullptr, 0);
    }
    if (!thirdHome_.empty()) qrv_ipc_test::removeInstanceObjects(thirdHome_ / "run");
    MeetingDriver::TearDown();
  }

  // C, headless as B, under a home, name and pair of devices of its own.
  void startThird(const std::string& meeting) {
    thirdHome_ = root_ / "third";
    fs::create_directories(thirdHome_ / "run");
    fs::permissions(thirdHome_ / "run", fs::perms::owner_all);
    writeAudioPreferences(thirdHome_ / "data", "C");
    std::vector<std::string> env{"HOME=" + thirdHome_.string(), "XDG_RUNTIME_DIR=" + (thirdHome_ / "run").string(),
                                 "XDG_DATA_HOME=" + (thirdHome_ / "data").string(), "QRV_MULTIPLE_INSTANCES=1"};
    for (const std::string& e : env_)
      if (e.rfind("HOME=", 0) && e.rfind("XDG_", 0) && e.rfind("QRV_UI_CONTROL=", 0) && e.rfind("DISPLAY=", 0))
        env.push_back(e);
    third_ = spawnProgram(QRV_PROGRAM, {QRV_PROGRAM, "--join", meeting, "-n", "Third Tester", "--media", "audio"},
                          std::move(env));
    ASSERT_GT(third_, 0);
  }

  std::string thirdLog() const { return qrv_test::programLog(thirdHome_ / ".qrv"); }

  // What the bridge's mix has taken so far: per leg its 20 ms frames,
  // those of them that carried sound and its packets dropped; and the ticks
  // the mix's clock left out, having fallen far behind.
  struct MixFigures {
    struct Leg {
      int64_t sid;  // beyond the 32-bit integer reading
      int32_t taken, sounding, dropped;
    };
    std::vector<Leg> legs;
    int32_t skipped = 0;
  };
  MixFigures mixFigures() {
    MixFigures figures;
    const std::optional<uie::Value> parsed = uie::parseJson(service.admin("GET", "/_admin/bridge/legs").body);
    if (!parsed) return figures;
    const uie::Value legs = parsed->getOr("legs");
    for (size_t i = 0; i < legs.length(); ++i) {
      const uie::Value mix = legs.at(i).getOr("mix");
      figures.legs.push_back({static_cast<int64_t>(legs.at(i).getOr("sid").floatReading().value_or(0)),
                              mix.getOr("taken").intReading().value_or(0),
                              mix.getOr("sounding").intReading().value_or(0),
                              mix.getOr("dropped").intReading().value_or(0)});
    }
    const uie::Value mixes = parsed->getOr("mixes");
    if (mixes.length() > 0) figures.skipped = mixes.at(0).getOr("skipped").intReading().value_or(0);
    return figures;
  }
  // A round at the bridge: the share of each leg's frames that carried
  // sound (about 0.67 for beeps that reached the bridge whole; a sender
  // whose echo canceller held its voice back shows less), its drops, and
  // the ticks left out (a starved service: what the legs sent meanwhile
  // was lost).
  static std::string mixDuring(const MixFigures& before, const MixFigures& after) {
    std::string text = "the bridge:";
    for (const MixFigures::Leg& now : after.legs) {
      MixFigures::Leg then{now.sid, 0, 0, 0};
      for (const MixFigures::Leg& l : before.legs)
        if (l.sid == now.sid) then = l;
      const int32_t taken = now.taken - then.taken;
      char leg[128];
      std::snprintf(leg, sizeof leg, " leg %lld sounding %.2f of %d frames, %d dropped;",
                    static_cast<long long>(now.sid),
                    taken > 0 ? static_cast<double>(now.sounding - then.sounding) / taken : 0.0, taken,
                    now.dropped - then.dropped);
      text += leg;
    }
    return text + " " + std::to_string(after.skipped - before.skipped) + " ticks left out";
  }

  pid_t third_ = -1;
  fs::path thirdHome_;
};

// The beeps: 400 ms of the tone in every 600 ms, at 48 kHz into a sink.
// Irregular beeps keep that share on average, each beep 300 to 500 ms and
// each gap 100 to 300 ms, as a talker's syllables would: a copy of them
// that comes back later matches them at no delay, where the regular beeps
// match a copy of themselves one period later.
void beep(const std::string& sink, double hz, double seconds, const std::atomic<bool>& stop, bool irregular = false) {
  constexpr int kRate = 48000;
  const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 1};
  int error = 0;
  pa_simple* out =
      pa_simple_new(nullptr, "beep test", PA_STREAM_PLAYBACK, sink.c_str(), "mouth", &format, nullptr, nullptr, &error);
  if (!out) {
    ADD_FAILURE() << "playing into " << sink << ": " << pa_strerror(error);
    return;
  }
  std::vector<int16_t> chunk(kRate / 50);
  const int64_t total = static_cast<int64_t>(seconds * kRate);
  // Each talker's own sequence, the same at every run.
  std::minstd_rand lengths(static_cast<unsigned>(hz));
  std::uniform_int_distribution<int64_t> spread(-kRate / 10, kRate / 10);
  int64_t beepEnd = kRate * 4 / 10, gapEnd = kRate * 6 / 10;
  for (int64_t n = 0; !stop && n < total;) {
    for (int16_t& x : chunk) {
      if (irregular && n == gapEnd) {
        beepEnd = n + kRate * 4 / 10 + spread(lengths);
        gapEnd = beepEnd + kRate * 2 / 10 + spread(lengths);
      }
      const bool on = irregular ? n < beepEnd : n % (kRate * 6 / 10) < kRate * 4 / 10;
      x = on ? static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * static_cast<double>(n) / kRate)) : 0;
      ++n;
    }
    pa_simple_write(out, chunk.data(), chunk.size() * sizeof(int16_t), &error);
  }
  pa_simple_free(out);
}

// A recording's level at a frequency in each of its 100 ms frames, and at
// one that none of the tones has.
struct FrameLevels {
  std::vector<double> tone, none;
};
FrameLevels frameLevels(const std::vector<int16_t>& heard, int rate, double hz) {
  const size_t frame = static_cast<size_t>(rate / 10);
  FrameLevels levels;
  for (size_t at = 0; at + frame <= heard.size(); at += frame) {
    const std::vector<int16_t> part(heard.begin() + static_cast<std::ptrdiff_t>(at),
                                    heard.begin() + static_cast<std::ptrdiff_t>(at + frame));
    levels.tone.push_back(goertzel(part, hz, rate));
    levels.none.push_back(goertzel(part, 2600, rate));
  }
  return levels;
}

// The share of the frames that hold the tone: above `floor` at its
// frequency, and well above the frequency none of the tones has.
double toneShare(const FrameLevels& levels, double floor) {
  size_t holding = 0;
  for (size_t i = 0; i < levels.tone.size(); ++i)
    holding += levels.tone[i] > floor && levels.tone[i] > 30 * levels.none[i];
  return levels.tone.empty() ? 0 : static_cast<double>(holding) / static_cast<double>(levels.tone.size());
}

// The tone's median level in the frames that hold it.
double heldLevel(const FrameLevels& levels) {
  std::vector<double> held;
  for (size_t i = 0; i < levels.tone.size(); ++i)
    if (levels.tone[i] > 1000.0 && levels.tone[i] > 30 * levels.none[i]) held.push_back(levels.tone[i]);
  if (held.empty()) return 0;
  std::nth_element(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(held.size() / 2), held.end());
  return held[held.size() / 2];
}

// A and B talk at once, then C joins and the three talk at once, each with
// no path from its speaker to its microphone (a headset): everyone hears
// the others' beeps as they were sent. Then A's speaker reaches A's
// microphone 20 dB down: the others' tones do not come back to them, and
// A's tone still goes out while they talk.
TEST_F(MeetingWithThreeClients, EachHearsTheOthersWhileAllTalkAndNoOneHearsItselfBack) {
  const std::string meeting = "meet.quorvane.test/hana.host";
  ASSERT_NO_FATAL_FAILURE(joinAsDemoWithComputerAudio(meeting));
  ASSERT_NO_FATAL_FAILURE(startSecond(meeting));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_ << log();
  ASSERT_TRUE(waitForSecondLog("[meeting] Meeting started in", 1)) << secondLog();

  // Everyone beeps at once for 12 s; the last 6 s heard are weighed (the
  // paths may take a while to start on a busy machine), from 6 s after the
  // beeps start.
  struct Client {
    std::string mouth, ear;
    double hz;
  };
  // No tone is another's sum, difference or 2f1 - f2 with a third (what a
  // codec's distortion of two makes of them).
  const Client a{"a_in", "a_out.monitor", 700}, b{"b_in", "b_out.monitor", 1000}, c{"c_in", "c_out.monitor", 1450};
  constexpr int kRate = MonitorRecording::kRate;
  // The beeps' own share of the frames is 0.67; a listener hears another
  // in at least 0.1 less.
  constexpr double kHeard = 0.57;
  // Rounds of `talking` beeping at once while every ear is recorded. On a
  // busy machine the mix may still drop beeps in the first rounds; a round
  // in which an ear misses another's beeps is beeped again, three rounds at
  // most, and the checks hold for the last one. No round may carry a
  // listener's own tone back (with `echoOf` set, that listener's speaker
  // reaches its microphone: the others' own tones may come back, 20 dB
  // below their level in its ear at most, in the last round).
  auto talkAtOnce = [&](const std::vector<Client>& talking, const Client* echoOf) {
    for (int round = 1; round <= 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round) + " of " + std::to_string(talking.size()) + " talking" +
                   (echoOf ? " with an echo path" : ""));
      const MixFigures before = mixFigures();
      std::vector<std::unique_ptr<MonitorRecording>> ears;
      for (const Client& t : talking) ears.push_back(std::make_unique<MonitorRecording>(t.ear));
      std::atomic<bool> stop{false};
      std::vector<std::thread> mouths;
      for (const Client& t : talking)
        mouths.emplace_back([&stop, t, echoOf] { beep(t.mouth, t.hz, 12.5, stop, echoOf != nullptr); });
      std::this_thread::sleep_for(12s);
      std::vector<std::vector<int16_t>> heard;
      for (auto& ear : ears) heard.push_back(ear->take());
      stop = true;
      for (std::thread& t : mouths) t.join();
      // What the bridge's mix took, dropped and ran short of for each leg.
      const std::string legsHeard = service.admin("GET", "/_admin/bridge/legs").body;
      const std::string atTheBridge = mixDuring(before, mixFigures());
      std::printf("%s\n", atTheBridge.c_str());

      bool missed = false;
      std::string misses;
      std::vector<std::vector<int16_t>> last;
      for (size_t listener = 0; listener < talking.size(); ++listener) {
        ASSERT_GE(heard[listener].size(), static_cast<size_t>(8 * kRate)) << talking[listener].ear;
        last.emplace_back(heard[listener].end() - 6 * kRate, heard[listener].end());
      }
      for (size_t listener = 0; listener < talking.size(); ++listener) {
        const Client& l = talking[listener];
        double quietest = 0;
        for (size_t speaker = 0; speaker < talking.size(); ++speaker) {
          if (speaker == listener) continue;
          const FrameLevels levels = frameLevels(last[listener], kRate, talking[speaker].hz);
          const double on = toneShare(levels, 1000.0);
          const double level = heldLevel(levels);
          std::printf("%s: %.0f Hz on %.2f at %.0f\n", l.ear.c_str(), talking[speaker].hz, on, level);
          if (on < kHeard) {
            missed = true;
            misses += l.ear + " misses the " + std::to_string(static_cast<int>(talking[speaker].hz)) +
                      " Hz beeps (on " + std::to_string(on) + "); ";
          }
          quietest = quietest == 0 ? level : std::min(quietest, level);
        }
        const FrameLevels own = frameLevels(last[listener], kRate, l.hz);
        if (echoOf && echoOf->hz != l.hz) {
          // Its tone as the listener with the echo path hears it, and what
          // comes back of it (the median of the frames that hold it: while
          // both talk, the canceller lets a little more of the echo through).
          size_t at = 0;
          while (talking[at].hz != echoOf->hz) ++at;
          const double there = heldLevel(frameLevels(last[at], kRate, l.hz));
          const double back = heldLevel(own);
          std::printf("%s: its own %.0f Hz back at %.0f, %.1f dB below its level in %s\n", l.ear.c_str(), l.hz,
                      back, 10 * std::log10(there / std::max(back, 1.0)), echoOf->ear.c_str());
          // A canceller still learning the path lets more through: beeped
          // again, like a missed beep.
          if (!(back * 100 < there)) {
            missed = true;
            misses += l.ear + " hears its own " + std::to_string(static_cast<int>(l.hz)) + " Hz back through " +
                      echoOf->ear + "'s microphone, " + std::to_string(10 * std::log10(there / std::max(back, 1.0))) +
                      " dB below its level there; ";
          }
          continue;
        }
        // The listener's own tone, were it sent back, would come as loud as
        // the others': it may show only far below them (the codec's
        // distortion of their sum), in few frames.
        const double back = toneShare(own, std::max(1000.0, quietest / 100));
        std::printf("%s: its own %.0f Hz on %.2f, at most %.0f\n", l.ear.c_str(), l.hz, back,
                    *std::max_element(own.tone.begin(), own.tone.end()));
        EXPECT_LT(back, 0.05) << l.ear << " carries its own " << l.hz << " Hz";
      }
      if (!missed) break;
      if (round == 3) ADD_FAILURE() << misses << atTheBridge << "; " << legsHeard;
    }
  };

  ASSERT_NO_FATAL_FAILURE(talkAtOnce({a, b}, nullptr));

  ASSERT_NO_FATAL_FAILURE(startThird(meeting));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '3'")) << lastReply_ << log();
  for (int i = 0; i < 600 && count(thirdLog(), "[meeting] Meeting started in") == 0; ++i)
    std::this_thread::sleep_for(100ms);
  ASSERT_NE(count(thirdLog(), "[meeting] Meeting started in"), 0u) << thirdLog();

  // A raises its hand from its toolbar: B and C are told it for A's
  // session, and told it is taken back once A lowers it.
  {
    const std::optional<Leg> a = leg("Dana Demo");
    ASSERT_TRUE(a);
    for (const char* reaction : {":1,", ":0,"}) {
      const std::string heard = "RT_MESSAGE: NOTIFY-TELEMOJI, " + std::to_string(a->sid) + reaction;
      // Clicks a busy machine lost are given again: the menu opens, then the
      // entry chosen closes it.
      ASSERT_NO_FATAL_FAILURE(clickUntil("#tool-reactions", "document.getElementById('reaction-raisehand') !== null"));
      ASSERT_TRUE(waitForTrue("document.getElementById('reaction-raisehand') !== null")) << pageState();
      ASSERT_NO_FATAL_FAILURE(clickUntil("#reaction-raisehand", "false"));
      EXPECT_TRUE(waitForSecondLog(heard, 1)) << secondLog();
      for (int i = 0; i < 100 && count(thirdLog(), heard) == 0; ++i) std::this_thread::sleep_for(100ms);
      EXPECT_EQ(count(thirdLog(), heard), 1u) << thirdLog();
    }
  }
  std::string bridgeLegs;
  bool mixed = false;
  for (int i = 0; i < 200 && !mixed; ++i) {
    bridgeLegs = service.admin("GET", "/_admin/bridge/legs").body;
    const std::optional<uie::Value> parsed = uie::parseJson(bridgeLegs);
    const uie::Value mixes = parsed ? parsed->getOr("mixes") : uie::Value();
    mixed = mixes.length() == 1 && mixes.at(0).getOr("legs").length() == 3;
    if (!mixed) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(mixed) << "the bridge does not mix the three: " << bridgeLegs;
  ASSERT_NO_FATAL_FAILURE(talkAtOnce({a, b, c}, nullptr));

  // A's speaker into A's microphone, 20 dB down (a tenth of the amplitude).
  ASSERT_TRUE(pulse_->pactl({"load-module module-loopback source=a_out.monitor sink=a_in latency_msec=30 adjust_time=0 "
                             "source_dont_move=true sink_dont_move=true sink_input_properties=media.name=echo"}))
      << pulse_->error();
  std::string inputs;
  for (int i = 0; i < 50 && inputs.find("echo") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    FILE* list = ::popen("pactl list sink-inputs", "r");
    ASSERT_NE(list, nullptr);
    inputs.clear();
    char line[512];
    while (std::fgets(line, sizeof line, list)) inputs += line;
    ::pclose(list);
  }
  std::smatch echoInput;
  ASSERT_TRUE(std::regex_search(inputs, echoInput, std::regex("Sink Input #([0-9]+)[^#]*media.name = \"echo\"")))
      << inputs;
  ASSERT_TRUE(pulse_->pactl({"set-sink-input-volume " + echoInput[1].str() + " " +
                             std::to_string(static_cast<int>(std::lround(std::cbrt(0.1) * 65536)))}))
      << pulse_->error();
  // A's canceller learns the path while B and C talk and A is silent; the
  // bridge holds back what A sends meanwhile, so that B and C do not hear
  // their own beeps come back from A before its canceller knew the path.
  // The beeps of this part are irregular: a copy of regular beeps coming
  // back one period late matches the beep after it, which the others'
  // cancellers take for an echo path of theirs and suppress them by for
  // rounds on end (speech keeps no period).
  const std::optional<Leg> legA = leg("Dana Demo");
  ASSERT_TRUE(legA);
  const auto bridgeMutesA = [&](bool muted) {
    service.admin("POST", "/_admin/conference/mute",
                  "{\"sid\": " + std::to_string(legA->sid) + ", \"muted\": " + (muted ? "true" : "false") + "}");
  };
  bridgeMutesA(true);
  {
    std::atomic<bool> stop{false};
    std::thread mouthB([&] { beep(b.mouth, b.hz, 8, stop, true); }), mouthC([&] { beep(c.mouth, c.hz, 8, stop, true); });
    mouthB.join();
    mouthC.join();
  }
  bridgeMutesA(false);
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(talkAtOnce({a, b, c}, &a));

  bridgeLegs = service.admin("GET", "/_admin/bridge/legs").body;
  const std::optional<uie::Value> parsed = uie::parseJson(bridgeLegs);
  ASSERT_TRUE(parsed) << bridgeLegs;
  const uie::Value legs = parsed->getOr("legs");
  for (size_t i = 0; i < legs.length(); ++i) {
    const uie::Value& l = legs.at(i);
    EXPECT_TRUE(l.getOr("mixing").boolValue()) << bridgeLegs;
    EXPECT_GT(l.getOr("rtp").getOr("mixed").intReading().value_or(0), 0) << bridgeLegs;
  }
  EXPECT_EQ(faultLines(secondLog()), "");
  EXPECT_EQ(faultLines(thirdLog()), "");
}


// Two accounts, each in its own window: A (the demo user, driven by real X
// input) and B (the host account, driven through its control channel).
class TwoAccountsInWindows : public MeetingsInOneRun {
 protected:
  // B in a window of its own, signed in as the host account, with team chat.
  void startSignedInSecond() {
    secondWindowed_ = true;
    ASSERT_NO_FATAL_FAILURE(startSecond(""));
    unsigned long bWindow = 0;
    for (int i = 0; i < 600 && !bWindow; ++i, std::this_thread::sleep_for(100ms)) bWindow = secondWindow();
    ASSERT_NE(bWindow, 0u) << secondLog();
    ASSERT_TRUE(xdotool({"windowsize", std::to_string(bWindow), "800", "600"}));
    ASSERT_TRUE(xdotool({"windowmove", std::to_string(bWindow), "480", "424"}));
    std::optional<uie::Value> ready;
    for (int i = 0; i < 600 && !(ready && ready->toUtf8() == "complete"); ++i, std::this_thread::sleep_for(100ms))
      ready = evalSecond("return document.readyState;");
    ASSERT_TRUE(ready && ready->toUtf8() == "complete") << lastReply_ << secondLog();
    std::optional<uie::Value> signedIn = evalSecond(
        kWaitInPage +
        "if (!await wait(() => document.querySelector('[data-action=\"login\"]'))) return 'no sign-in button';"
        "document.querySelector('[data-action=\"login\"]').click();"
        "if (!await wait(() => document.getElementById('login-email'))) return 'no sign-in form';"
        "document.getElementById('login-email').value = 'host@quorvane.test';"
        "document.getElementById('login-password').value = 'host-password';"
        "document.getElementById('login-form').requestSubmit();"
        "return await wait(() => document.getElementById('account-name')?.textContent === 'Hana Host') ?"
        "  'signed in' : document.getElementById('account-name')?.textContent ?? 'no name';");
    ASSERT_TRUE(signedIn) << lastReply_ << secondLog();
    ASSERT_EQ(signedIn->toUtf8(), "signed in") << secondLog();
    ASSERT_TRUE(waitForSecondTrue("(await (await ScriptOM.chats).getOnlineStatus()) >= 0")) << lastReply_;
    // A keeps the keyboard.
    xdotool({"windowraise", std::to_string(window)});
    xdotool({"windowfocus", std::to_string(window)});
    ASSERT_TRUE(waitForTrue("document.hasFocus()")) << pageState();
  }

  // The contrast of an element's text against the first background under
  // it that is drawn (WCAG's ratio, 1 to 21).
  double contrastOf(const std::string& selector) {
    std::optional<uie::Value> ratio = eval(
        "const el = document.querySelector('" + selector + "');"
        "if (!el) return -1;"
        "const rgba = (s) => (s.match(/[\\d.]+/g) || []).map(Number);"
        "const lum = (c) => { const [r, g, b] = c.slice(0, 3).map((v) => { v /= 255;"
        "  return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }); return 0.2126 * r + 0.7152 * g + 0.0722 * b; };"
        "let bg = [255, 255, 255];"
        "for (let n = el; n && n.nodeType === 1; n = n.parentElement) {"
        "  const c = rgba(getComputedStyle(n).backgroundColor);"
        "  if (c.length === 3 || (c.length === 4 && c[3] > 0.5)) { bg = c; break; }"
        "}"
        "const [hi, lo] = [lum(rgba(getComputedStyle(el).color)), lum(bg)].sort((x, y) => y - x);"
        "return (hi + 0.05) / (lo + 0.05);");
    return ratio ? ratio->floatReading().value_or(-1) : -1;
  }

  // Both sizes of the state, kept beside the test.
  void snapshotBothSizes(const std::string& name) {
    snapshot(name + "-800x600");
    ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
    snapshot(name + "-1280x800");
    ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  }

  // A script that answers whether the page's own message of that text
  // shows "Read" within 5 s: a read mark follows the reading at once.
  static std::string readSoon(const std::string& text) {
    return "for (let i = 0; i < 100; ++i) {"
           "  if ([...document.querySelectorAll('#message-list .message.mine')].some((m) =>"
           "      m.querySelector('.message-text')?.textContent === '" + text + "' &&"
           "      m.querySelector('.read-mark')?.textContent === 'Read')) return true;"
           "  await new Promise((r) => setTimeout(r, 50));"
           "}"
           "return false;";
  }
  std::string secondMessages() {
    return evalSecond("return document.getElementById('message-list')?.innerHTML;").value_or(uie::Value()).toUtf8();
  }

  static inline const std::string kWaitInPage =
      "const wait = async (f) => { for (let i = 0; i < 600; ++i) { if (await f()) return true;"
      "  await new Promise((r) => setTimeout(r, 50)); } return false; };";
};

// B hosts its meeting; A joins it from the home screen with the invitation's
// link, and again with its access code. After those meetings the phone's red
// buttons stay legible. Then B begins a chat with A while A reads another:
// A's conversation stays; A quotes B's message and B sees the quoted text;
// A's conversation search, cleared by its clear button, gives the whole
// conversation back. Each side's message shows Read within seconds of the
// other's reading it: when A opens the chat by the mouse, the first time and
// again after B wrote while A read another chat, and when B reads A's answer
// as it arrives.
TEST_F(TwoAccountsInWindows, TheInvitationJoinsRedButtonsStayLegibleAndChatsKeepTheirPlaceAndQuotes) {
  const std::string hanaKey = "12125550166_6693124";
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  ASSERT_NO_FATAL_FAILURE(startSignedInSecond());

  // B hosts its own meeting with computer audio.
  std::optional<uie::Value> hosted = evalSecond(
      kWaitInPage +
      "document.querySelector('[data-action=\"host\"]').click();"
      "if (!await wait(() => document.querySelector('#lobby-primary:not([disabled])'))) return 'no lobby';"
      "document.getElementById('lobby-primary').click();"
      "if (!await wait(() => document.querySelector('#lobby-primary[data-action=\"lobby-join\"]:not([disabled])')))"
      "  return 'no camera card';"
      "document.getElementById('lobby-primary').click();"
      "return await wait(() => document.documentElement.dataset.meetingAudio === 'unmuted') ? 'hosting' :"
      "  JSON.stringify(document.documentElement.dataset);");
  ASSERT_TRUE(hosted) << lastReply_ << secondLog();
  ASSERT_EQ(hosted->toUtf8(), "hosting") << secondLog();

  // The invitation's forms of the meeting, typed into A's join form.
  for (const std::string& written : {std::string("https://meet.quorvane.test/hana.host"), std::string("6693124")}) {
    SCOPED_TRACE(written);
    ASSERT_NO_FATAL_FAILURE(joinFromHome(written));
    ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_ << log();
    EXPECT_TRUE(presentLegsBecome({"Dana Demo@" + hanaKey, "Hana Host@" + hanaKey}))
        << testing::PrintToString(presentLegs());
    ASSERT_NO_FATAL_FAILURE(leaveFromToolbar());
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'home'")) << pageState();
  }
  snapshotBothSizes("two-accounts-join-form-after-meetings");
  // B leaves its meeting (alone in it, the program asks).
  std::optional<uie::Value> left = evalSecond(
      kWaitInPage +
      "document.getElementById('tool-leave').click();"
      "await wait(() => document.getElementById('leave-confirm') ||"
      "  document.querySelector('#modal-layer:not([hidden]) button[data-answer=\"yes\"]'));"
      "(document.getElementById('leave-confirm') ??"
      "  document.querySelector('#modal-layer:not([hidden]) button[data-answer=\"yes\"]'))?.click();"
      "return await wait(() => document.documentElement.dataset.screen !== 'meeting');");
  ASSERT_TRUE(left && left->boolValue()) << lastReply_ << secondLog();

  // After the meetings, an incoming call's Decline and the call's Hang up
  // are red with white text.
  ASSERT_NO_FATAL_FAILURE(openScreen("phone"));
  const std::string decline = ".incoming-banner [data-action=\"decline\"]";
  ASSERT_NE(ringFrom("15550111"), "");
  ASSERT_TRUE(waitForTrue("!document.querySelector('.incoming-banner').hidden &&"
                          "document.querySelector('" + decline + "') !== null")) << pageState() << log();
  EXPECT_GE(contrastOf(decline), 4.5);
  snapshotBothSizes("two-accounts-incoming-after-meetings");
  clickOn(decline);
  ASSERT_TRUE(waitForTrue("document.querySelector('.incoming-banner').hidden")) << pageState();
  clickOn("#phone-number");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'phone-number'")) << pageState();
  type("15550100");
  ASSERT_TRUE(waitForTrue("document.querySelector('[data-action=\"call\"]').getAttribute('aria-disabled') !== 'true'")) << pageState();
  key("Return");
  const std::string hangup = ".call-panel [data-action=\"hangup\"]";
  ASSERT_TRUE(waitForTrue("document.querySelector('.call-panel')?.dataset.stage === 'connected'")) << pageState() << log();
  // The first dial of the run reached every digit typed.
  EXPECT_TRUE(waitForTrue("document.querySelector('.call-panel .call-name')?.textContent.replace(/\\D/g, '') ==="
                          "'15550100'")) << pageState();
  EXPECT_GE(contrastOf(hangup), 4.5);
  snapshotBothSizes("two-accounts-call-after-meetings");
  clickOn(hangup);
  ASSERT_TRUE(waitForTrue("document.querySelector('.call-panel.post-call') !== null")) << pageState();
  clickOn("[data-action=\"close-post-call\"]");

  // A reads a colleague's chat.
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/generate",
                            R"({"users": 1, "chats": 0, "members": 1, "owner": 1001})").ok());
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/say", R"({"from": 500000, "to": 1001, "text": "Lunch at noon?"})").ok());
  ASSERT_NO_FATAL_FAILURE(openScreen("messages"));
  const std::string firstRow = "#chat-list .chat-row[data-chat]";
  ASSERT_TRUE(waitForTrue("[...document.querySelectorAll('" + firstRow + " .chat-last')]"
                          ".some((e) => e.textContent === 'Lunch at noon?')")) << pageState();
  std::optional<uie::Value> lunch = eval("return [...document.querySelectorAll('" + firstRow + "')].find((r) =>"
                                         " r.querySelector('.chat-last')?.textContent === 'Lunch at noon?').dataset.chat;");
  ASSERT_TRUE(lunch) << lastReply_;
  const std::string lunchRow = "#chat-list .chat-row[data-chat=\"" + lunch->toUtf8() + "\"]";
  clickOn(lunchRow);
  ASSERT_TRUE(waitForTrue("document.getElementById('conversation-title')?.textContent === 'First0 Last0' &&"
                          "document.activeElement?.id === 'composer-input'")) << pageState();

  // B opens a chat with A, types in it and writes: a chat A's list did not
  // hold. A's list gains it; A's conversation stays where A put it.
  std::optional<uie::Value> begun = evalSecond(
      kWaitInPage +
      "document.querySelector('#sidebar [data-screen=\"messages\"]').click();"
      "if (!await wait(() => document.getElementById('chat-search'))) return 'no chats search';"
      "const field = document.getElementById('chat-search');"
      "field.value = 'Dana'; field.dispatchEvent(new Event('input', {bubbles: true}));"
      "if (!await wait(() => document.querySelector('#chat-list .chat-row[data-contact]')))"
      "  return 'nobody found: ' + document.getElementById('chat-list')?.innerHTML;"
      "document.querySelector('#chat-list .chat-row[data-contact]').click();"
      "if (!await wait(() => document.getElementById('conversation-title')?.textContent === 'Dana Demo' &&"
      "  !document.getElementById('composer-input').disabled)) return 'no chat with Dana';"
      "const input = document.getElementById('composer-input');"
      "for (const text of ['Are', 'Are you', 'Are you there']) {"
      "  input.value = text; input.dispatchEvent(new Event('input', {bubbles: true}));"
      "  await new Promise((r) => setTimeout(r, 1200));"
      "}"
      "return 'typing';");
  ASSERT_TRUE(begun) << lastReply_ << secondLog();
  ASSERT_EQ(begun->toUtf8(), "typing") << secondLog();
  const std::string staysOnLunch = "document.getElementById('conversation-title')?.textContent === 'First0 Last0' &&"
                                   "document.querySelector('" + lunchRow + "')?.getAttribute('aria-selected') === 'true'";
  EXPECT_TRUE(waitForTrue(staysOnLunch)) << pageState();
  std::optional<uie::Value> sent = evalSecond(
      kWaitInPage +
      "const input = document.getElementById('composer-input');"
      "input.value = 'Are you free at two?'; input.dispatchEvent(new Event('input', {bubbles: true}));"
      "document.querySelector('[data-action=\"send\"]').click();"
      "return await wait(() => [...document.querySelectorAll('#message-list .message.mine .message-text')]"
      "  .some((e) => e.textContent === 'Are you free at two?'));");
  ASSERT_TRUE(sent && sent->boolValue()) << lastReply_ << secondLog();
  const std::string hanaRow = "[...document.querySelectorAll('#chat-list .chat-row')].find((r) =>"
                              " r.querySelector('.chat-name')?.textContent === 'Hana Host')";
  ASSERT_TRUE(waitForTrue(hanaRow + "?.querySelector('.chat-last')?.textContent === 'Are you free at two?'"))
      << pageState() << eval("return document.getElementById('chat-list')?.innerHTML;").value_or(uie::Value()).toUtf8();
  // A moment for a late switch, then still where A left it.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(waitForTrue(staysOnLunch)) << pageState();
  snapshotBothSizes("two-accounts-colleague-began-a-chat");

  // A opens B's chat and answers with a quote of B's message; B's side
  // shows the quoted text.
  std::optional<uie::Value> hana = eval("return " + hanaRow + ".dataset.chat;");
  ASSERT_TRUE(hana) << lastReply_;
  clickOn("#chat-list .chat-row[data-chat=\"" + hana->toUtf8() + "\"]");
  ASSERT_TRUE(waitForTrue("document.getElementById('conversation-title')?.textContent === 'Hana Host' &&"
                          "[...document.querySelectorAll('#message-list .message.theirs .message-text')]"
                          ".some((e) => e.textContent === 'Are you free at two?')")) << pageState();
  EXPECT_TRUE(evalSecond(readSoon("Are you free at two?")).value_or(uie::Value()).boolValue()) << secondMessages();
  clickOn("#message-list .message.theirs button[data-action=\"quote\"]");
  ASSERT_TRUE(waitForTrue("!document.getElementById('composer-quoting').hidden &&"
                          "document.activeElement?.id === 'composer-input'")) << pageState();
  type("Two works");
  key("Return");
  const std::string quotedMine = "[...document.querySelectorAll('#message-list .message.mine')].some((m) =>"
                                 " m.querySelector('.message-text')?.textContent === 'Two works' &&"
                                 " m.querySelector('.quote-text')?.textContent === 'Are you free at two?')";
  ASSERT_TRUE(waitForTrue(quotedMine)) << pageState();
  EXPECT_TRUE(waitForSecondTrue("[...document.querySelectorAll('#message-list .message.theirs')].some((m) =>"
                                " m.querySelector('.message-text')?.textContent === 'Two works' &&"
                                " m.querySelector('.quote-text')?.textContent === 'Are you free at two?')"))
      << lastReply_ << secondMessages();
  // B reads the answer as it arrives.
  EXPECT_TRUE(eval(readSoon("Two works")).value_or(uie::Value()).boolValue())
      << eval("return document.getElementById('message-list')?.innerHTML;").value_or(uie::Value()).toUtf8();
  snapshotBothSizes("two-accounts-quote-sent");

  // The search finds the answer; its clear button (the field's ✕) ends the
  // search: no count, the quote shown, and the next message in the list.
  clickOn("#conversation-search");
  type("two works");
  key("Return");
  ASSERT_TRUE(waitForTrue("document.getElementById('conversation-search-status')?.textContent === '1 of 1'"))
      << pageState();
  std::optional<uie::Value> clear = eval(
      "const f = document.getElementById('conversation-search'), r = f.getBoundingClientRect();"
      "const pad = parseFloat(getComputedStyle(f).paddingRight) || 0;"
      "return [Math.round(r.right - pad - 6), Math.round(r.top + r.height / 2)];");
  ASSERT_TRUE(clear) << lastReply_;
  {
    XUser user;
    ASSERT_TRUE(user);
    user.click(window, clear->at(0).intReading().value_or(0), clear->at(1).intReading().value_or(0));
  }
  EXPECT_TRUE(waitForTrue("document.getElementById('conversation-search').value === '' &&"
                          "document.getElementById('conversation-search-status')?.textContent === '' &&"
                          "document.querySelector('#message-list .message.found') === null && " + quotedMine))
      << pageState() << eval("return document.getElementById('message-list')?.innerHTML;").value_or(uie::Value()).toUtf8();
  clickOn("#composer-input");
  type("See you");
  key("Return");
  EXPECT_TRUE(waitForTrue("[...document.querySelectorAll('#message-list .message.mine .message-text')]"
                          ".some((e) => e.textContent === 'See you')")) << pageState();
  snapshotBothSizes("two-accounts-search-cleared");

  // A reads the colleague's chat while B writes again; A opens B's chat
  // again and B's message shows Read.
  clickOn(lunchRow);
  ASSERT_TRUE(waitForTrue("document.getElementById('conversation-title')?.textContent === 'First0 Last0'"))
      << pageState();
  std::optional<uie::Value> again = evalSecond(
      kWaitInPage +
      "const input = document.getElementById('composer-input');"
      "input.value = 'One more thing'; input.dispatchEvent(new Event('input', {bubbles: true}));"
      "document.querySelector('[data-action=\"send\"]').click();"
      "return await wait(() => [...document.querySelectorAll('#message-list .message.mine .message-text')]"
      "  .some((e) => e.textContent === 'One more thing'));");
  ASSERT_TRUE(again && again->boolValue()) << lastReply_ << secondLog();
  ASSERT_TRUE(waitForTrue(hanaRow + "?.querySelector('.chat-last')?.textContent === 'One more thing'")) << pageState();
  clickOn("#chat-list .chat-row[data-chat=\"" + hana->toUtf8() + "\"]");
  ASSERT_TRUE(waitForTrue("document.getElementById('conversation-title')?.textContent === 'Hana Host' &&"
                          "[...document.querySelectorAll('#message-list .message.theirs .message-text')]"
                          ".some((e) => e.textContent === 'One more thing')")) << pageState();
  EXPECT_TRUE(evalSecond(readSoon("One more thing")).value_or(uie::Value()).boolValue()) << secondMessages();
  EXPECT_EQ(pageScriptFailure(log()), "");
}


// A personal invitation another account sends through the chat service: it
// rings in the main window's banner; declined, the banner goes; accepted,
// the program joins the invitation's meeting as the signed-in account.
class InvitedToAMeeting : public MeetingDriver {};

TEST_F(InvitedToAMeeting, TheBannerRingsDeclineSilencesItAndAcceptJoinsTheMeeting) {
  const std::string meeting = "meet.quorvane.test/hana.host";
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());

  // The invitation, once the account's chat client is connected.
  auto invite = [this, &meeting](const std::string& id) {
    const std::string body = R"({"from": 1002, "to": 1001, "uuid": ")" + id + R"(", "text": "{\"id\":\")" + id +
                             R"(\",\"from\":1002,\"meeting_url\":\")" + meeting + R"(\"}"})";
    for (int i = 0; i < 200; ++i) {
      const auto answer = service.admin("POST", "/_admin/chat/invite", body);
      if (answer.ok() && answer.body.find("\"connections\": 0") == std::string::npos &&
          answer.body.find("\"connections\":0") == std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  const std::string ringing = "!document.querySelector('.incoming-banner').hidden &&"
                              "document.getElementById('incoming-title')?.textContent === 'Invitation to a meeting' &&"
                              "document.getElementById('incoming-name')?.textContent === '" + meeting + "'";
  ASSERT_TRUE(invite("inv-declined")) << log();
  ASSERT_TRUE(waitForTrue(ringing)) << lastReply_ << log();
  snapshot("invitation-banner-800x600");
  clickOn(".incoming-banner button[data-action=\"decline\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('.incoming-banner').hidden")) << lastReply_;
  EXPECT_EQ(eval("return JSON.stringify(await (await ScriptOM.chats).personalInvite);").value_or(uie::Value()).toUtf8(),
            R"({"id":"","from":"","meeting_url":""})");

  ASSERT_TRUE(invite("inv-accepted"));
  ASSERT_TRUE(waitForTrue(ringing)) << lastReply_;
  clickOn(".incoming-banner button[data-action=\"answer\"]");
  // The banner's answer takes the meeting with audio.
  ASSERT_TRUE(waitForTrue("document.querySelector('.incoming-banner').hidden &&"
                          "document.documentElement.dataset.screen === 'meeting' &&"
                          "document.documentElement.dataset.meetingState === 'in-meeting'"))
      << eval("const d = document.documentElement.dataset; return JSON.stringify([d.screen, d.meetingState, "
              "d.meetingLobby, document.querySelector('.incoming-banner').hidden]);")
             .value_or(uie::Value())
             .toUtf8();
  snapshot("invitation-accepted-meeting-800x600");
  EXPECT_EQ(pageScriptFailure(log()), "");
}

}  // namespace meeting_audio_window_test
