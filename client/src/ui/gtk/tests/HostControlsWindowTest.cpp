// The host's controls in the real window, with three clients: A hosts in
// its window, B is a guest in a window of its own, C a headless guest. The
// host strip locks the meeting (a fourth caller is turned away until it is
// unlocked), mutes everyone, holds a lecture and runs questions; the row's
// menu makes B co-host (B's panel then shows the strip) and renames a
// telephone line for everyone; rooms get one more while open, and B moves
// itself once switching is allowed.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "InstanceObjects.h"
#include "ProgramDriver.h"
#include "SignedInDriver.h"
#include "ui/gtk/XdoTool.h"
#include "qrv_test/ProgramLog.h"

namespace host_controls_window_test {

using namespace qrv_program;
using namespace std::chrono_literals;
using uie::gtk::xdotool;

// Drives one meeting with up to four clients at once: the base class runs A and B, and this class
// adds headless guests as plain child processes with homes of their own. A test acts through a
// window, then looks for the effect where it should arrive: in the other window's page, in a
// guest's log, or in the conference state that the bridge reports over the admin interface. That
// state arrives late, so most checks poll. The extra guests are members, so TearDown can end them
// and clear their instance objects even when a failed assertion leaves the test early.
class HostControlsWithThreeClients : public SignedInDriver {
 protected:
  // Adds a pair of sound devices for the guests that are started with the letter C. The base list
  // is extended, not replaced, because A and B still need theirs.
  std::vector<qrv_test::PulseDaemon::Sink> soundDevices() const override {
    std::vector<qrv_test::PulseDaemon::Sink> devices = SignedInDriver::soundDevices();
    devices.push_back({"c_in", "Mouth_C"});
    devices.push_back({"c_out", "Ear_C"});
    return devices;
  }

  // Runs after a failed assertion too, so a guest may still be alive here. Each one is killed and
  // reaped before its instance objects are removed. The two conditions are separate because
  // endExtra clears the pid but leaves the home, so a guest that ended normally still has its
  // objects cleared. The base class is torn down last.
  void TearDown() override {
    for (Extra* e : {&third_, &fourth_}) {
      if (e->pid > 0) {
        ::kill(e->pid, SIGKILL);
        ::waitpid(e->pid, nullptr, 0);
      }
      if (!e->home.empty()) qrv_ipc_test::removeInstanceObjects(e->home / "run");
    }
    SignedInDriver::TearDown();
  }

  // A headless guest of its own home and name, joined from its command line.
  struct Extra {
    // A value of -1 means that no process is running. It must be tested before any kill, since
    // kill with pid -1 signals every process the user may signal.
    pid_t pid = -1;
    fs::path home;
  };
  // Prepares the home, the runtime folder and the audio preferences before the program is spawned,
  // because it reads its surroundings from them. The final assertion leaves only this helper, so
  // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
  void startExtra(Extra& e, const std::string& folder, const std::string& name, const std::string& meeting,
                  const std::string& devices) {
    e.home = root_ / folder;
    fs::create_directories(e.home / "run");
    // The XDG rules want the runtime directory open to its owner alone.
    fs::permissions(e.home / "run", fs::perms::owner_all);
    writeAudioPreferences(e.home / "data", devices);
    std::vector<std::string> env{"HOME=" + e.home.string(), "XDG_RUNTIME_DIR=" + (e.home / "run").string(),
                                 "XDG_DATA_HOME=" + (e.home / "data").string(), "QRV_MULTIPLE_INSTANCES=1"};
    // Passes on the rest of the test's environment. rfind with position 0 gives 0 when the string
    // starts with the prefix and npos otherwise, so a variable is kept only if all four results
    // are nonzero: "HOME=/x" gives 0 and is dropped, "PATH=/bin" gives npos four times and is
    // kept. Without DISPLAY the guest opens no X window, and without QRV_UI_CONTROL it does not
    // share the first program's setting.
    for (const std::string& v : env_)
      if (v.rfind("HOME=", 0) && v.rfind("XDG_", 0) && v.rfind("QRV_UI_CONTROL=", 0) && v.rfind("DISPLAY=", 0))
        env.push_back(v);
    e.pid = spawnProgram(QRV_PROGRAM, {QRV_PROGRAM, "--join", meeting, "-n", name, "--media", "audio"},
                         std::move(env));
    ASSERT_GT(e.pid, 0);
  }
  // Ends a guest by SIGTERM; its exit status, or -1 when it was still there
  // after 20 s (it is killed then).
  int endExtra(Extra& e) {
    ::kill(e.pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs, so done stays 0 only when all 400
    // waits of 50 ms have passed, which is 20 s.
    for (int i = 0; i < 400 && (done = ::waitpid(e.pid, &status, WNOHANG)) == 0; ++i) std::this_thread::sleep_for(50ms);
    if (done == 0) {
      ::kill(e.pid, SIGKILL);
      ::waitpid(e.pid, &status, 0);
    }
    // The child has been reaped and the system may give its number to another process, so TearDown
    // must not signal it again.
    e.pid = -1;
    // A normal exit gives its own code and a death by signal gives 128 plus the signal, as in a
    // shell: SIGTERM, 15, would give 143. A caller that expects 0 therefore also learns whether
    // the guest handled SIGTERM itself.
    return done == 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Reads from the guest's home, which outlives the process, so the log can still be checked after
  // endExtra.
  std::string extraLog(const Extra& e) const { return qrv_test::programLog(e.home / ".qrv"); }

  // The named leg of the conference as the bridge keeps it (the last one
  // of that name): a field of it, as JSON.
  std::optional<uie::Value> legNamed(const std::string& name) {
    // Asks the service afresh on each call, so two calls in a row may see different states. The
    // result is empty when no leg has the name. Legs that have ended can still be listed, so a
    // caller that needs a live one must test "ended" as well.
    std::optional<uie::Value> state = uie::parseJson(service.admin("GET", "/_admin/conference/state").body);
    const uie::Value conferences = state ? state->getOr("conferences") : uie::Value();
    std::optional<uie::Value> found;
    for (size_t c = 0; c < conferences.length(); ++c) {
      const uie::Value legs = conferences.at(c).getOr("legs");
      for (size_t i = 0; i < legs.length(); ++i)
        if (legs.at(i).getOr("name").toUtf8() == name) found = legs.at(i);
    }
    return found;
  }
  // Polls up to 400 times with 50 ms between readings, so at least 20 s before it gives up. A leg
  // that is not there yet counts as not passing. The first reading that passes ends the wait, so a
  // condition that already holds returns true at once and proves no change.
  bool legBecomes(const std::string& name, const std::function<bool(const uie::Value&)>& test) {
    for (int i = 0; i < 400; ++i) {
      if (std::optional<uie::Value> l = legNamed(name); l && test(*l)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // For failure messages only: it takes a new reading, which may be later than the one that
  // failed.
  std::string legText(const std::string& name) {
    std::optional<uie::Value> l = legNamed(name);
    return l ? uie::toJson(*l) : "(none)";
  }

  // The selector of the named attendee's row in A's panel, by its id.
  std::string rowOf(const std::string& name) {
    // The text must match the whole name, and the name is pasted into a quoted script string, so
    // it must not contain an apostrophe. A missing row gives an empty string, which would make a
    // selector that matches nothing useful; callers that depend on the id should test it first.
    std::optional<uie::Value> id =
        eval("const r = [...document.querySelectorAll('#meeting-panel .attendee-row')]"
             "  .find((e) => e.querySelector('.row-name')?.textContent === '" + name + "');"
             "return r ? r.dataset.attendee : '';");
    return id ? id->toUtf8() : "";
  }

  // B's window: raised and given the keyboard for a real click in it.
  void clickInB(const std::string& selector) {
    // The window is raised and focused, and then the page itself must confirm the focus, before
    // the click is made over B's control socket. The keyboard goes back to A at the end, since the
    // test's next clicks and keys are meant for A's window.
    activate(bWindow_);
    xdotool({"windowfocus", "--sync", std::to_string(bWindow_)});
    ASSERT_TRUE(waitForSecondTrue("document.hasFocus()")) << lastReply_;
    ASSERT_NO_FATAL_FAILURE(clickIn("main", selector, secondSocket_));
    ASSERT_NO_FATAL_FAILURE(focusFirst());
  }

  // The second guest slot is used twice in the test, first for the caller who is turned away and
  // then for the one who is let in.
  Extra third_, fourth_;
};

// One long scenario whose parts build on each other. Each part undoes its setting before the next
// begins: the lock, the mute, the lecture, the questions, the sharing rule and B's role. A new
// step put in between must do the same, or later checks on who is muted or who has the strip will
// read its leftovers.
TEST_F(HostControlsWithThreeClients, LockMuteLectureQuestionsCoHostRenameAndRooms) {
  // The second string is the part after the @ in the names that presentLegs gives, as in "Hana
  // Host@" followed by it.
  const std::string hana = "meet.quorvane.test/hana.host", key_ = "12125550166_6693124";
  const std::string b = "Second Tester", c = "Third Tester";
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAs("host@quorvane.test", "host-password", "Hana Host"));
  ASSERT_NO_FATAL_FAILURE(sendMeetingId(hana));
  ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
  // Set only around the start of B, so that B gets a window.
  secondWindowed_ = true;
  ASSERT_NO_FATAL_FAILURE(startSecond(hana));
  secondWindowed_ = false;
  // Waits up to 600 rounds of 100 ms, a minute, for B's window to exist. Its id is needed for
  // every later click in B.
  for (int i = 0; i < 600 && !bWindow_; ++i, std::this_thread::sleep_for(100ms)) bWindow_ = secondWindow();
  ASSERT_NE(bWindow_, 0u) << secondLog();
  // B's window covers 480 to 1280 across and 424 to 1024 down.
  ASSERT_TRUE(xdotool({"windowsize", std::to_string(bWindow_), "800", "600"}));
  ASSERT_TRUE(xdotool({"windowmove", std::to_string(bWindow_), "480", "424"}));
  ASSERT_NO_FATAL_FAILURE(startExtra(third_, "third", c, hana, "C"));
  ASSERT_TRUE(presentLegsBecome({"Hana Host@" + key_, b + "@" + key_, c + "@" + key_}, 60s))
      << testing::PrintToString(presentLegs());
  ASSERT_TRUE(waitForSecondLog("[meeting] Meeting started in", 1)) << secondLog();
  ASSERT_NO_FATAL_FAILURE(focusFirst());

  // The host's strip tops A's panel; the guests have none.
  clickOn("#tool-participants");
  ASSERT_TRUE(waitForTrue("document.getElementById('host-strip') !== null &&"
                          "document.querySelectorAll('#meeting-panel .attendee-row').length === 3")) << lastReply_;
  // B must be in the meeting before its strip is looked for, or the strip could be absent merely
  // because the page is not ready. In the check that follows, a failed script counts as true and
  // so fails the test.
  ASSERT_TRUE(waitForSecondTrue("document.documentElement.dataset.meetingState === 'in-meeting'")) << lastReply_;
  EXPECT_FALSE(evalSecond("return document.getElementById('host-strip') !== null;").value_or(uie::Value(true)).boolValue());
  check("host-panel-800x600");

  // Locked: a fourth caller is turned away, and let in once unlocked.
  ASSERT_NO_FATAL_FAILURE(clickUntil("#host-lock", "document.getElementById('host-lock')?.getAttribute('aria-pressed') === 'true'"));
  ASSERT_NO_FATAL_FAILURE(startExtra(fourth_, "fourth", "Fourth Tester", hana, "C"));
  EXPECT_TRUE(legBecomes("Fourth Tester", [](const uie::Value& l) {
    return l.getOr("ended").boolValue() && l.getOr("end_reason").toUtf8() == "Secured conference";
  })) << legText("Fourth Tester");
  // Turned away, it still ends when asked.
  EXPECT_EQ(endExtra(fourth_), 0);
  // Read after the process has ended, so the log is complete.
  EXPECT_NE(count(extraLog(fourth_), "Secured conference"), 0u) << extraLog(fourth_);
  ASSERT_NO_FATAL_FAILURE(clickUntil("#host-lock", "document.getElementById('host-lock')?.getAttribute('aria-pressed') === 'false'"));
  // The next start uses the same folder name. Moving the old home away gives the second attempt a
  // fresh one, with a log that holds nothing of the refused call.
  fs::rename(fourth_.home, root_ / "fourth-turned-away");
  ASSERT_NO_FATAL_FAILURE(startExtra(fourth_, "fourth", "Fourth Tester", hana, "C"));
  EXPECT_TRUE(presentLegsBecome({"Fourth Tester@" + key_, "Hana Host@" + key_, b + "@" + key_, c + "@" + key_}, 60s))
      << testing::PrintToString(presentLegs());
  // The exit status is not checked here. What matters is the wait that follows, which brings the
  // meeting back to three legs before anyone is muted.
  endExtra(fourth_);
  ASSERT_TRUE(presentLegsBecome({"Hana Host@" + key_, b + "@" + key_, c + "@" + key_}, 30s))
      << testing::PrintToString(presentLegs());

  // Mute all: B and C muted at the bridge and in B's toolbar; Lecture
  // keeps B muted when B presses unmute; off lets them speak again.
  auto muted = [](const uie::Value& l) { return l.getOr("muted").boolValue(); };
  // An ended leg must not pass as one that can speak, so both fields are tested.
  auto unmuted = [](const uie::Value& l) { return !l.getOr("muted").boolValue() && !l.getOr("ended").boolValue(); };
  ASSERT_NO_FATAL_FAILURE(clickUntil("#host-mute-all", "document.getElementById('host-mute-all')?.getAttribute('aria-pressed') === 'true'"));
  EXPECT_TRUE(legBecomes(b, muted)) << legText(b);
  EXPECT_TRUE(legBecomes(c, muted)) << legText(c);
  EXPECT_TRUE(waitForSecondTrue("document.documentElement.dataset.meetingAudio === 'muted'")) << lastReply_;
  // Muting everyone leaves out the host who asked for it.
  EXPECT_FALSE(legNamed("Hana Host")->getOr("muted").boolValue());
  ASSERT_NO_FATAL_FAILURE(clickUntil("#host-lecture", "document.getElementById('host-lecture')?.getAttribute('aria-pressed') === 'true'"));
  ASSERT_NO_FATAL_FAILURE(clickInB("#tool-audio"));
  // Nothing can be polled for here: B is already muted, so a wait for "muted" would pass at once.
  // The pause gives a wrongly accepted unmute time to reach the bridge.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(legNamed(b)->getOr("muted").boolValue()) << "a lecture let B unmute: " << legText(b);
  EXPECT_EQ(legNamed(b)->getOr("mute_policy").toUtf8(), "Strict");
  check("host-panel-lecture-800x600");
  ASSERT_NO_FATAL_FAILURE(clickUntil("#host-lecture", "document.getElementById('host-lecture')?.getAttribute('aria-pressed') === 'false'"));
  EXPECT_TRUE(legBecomes(c, unmuted)) << legText(c);
  // C being unmuted shows that the end of the lecture has reached the bridge. B pressed its own
  // button during the lecture, so it may be left either way, and it presses again only if it is
  // still muted.
  if (legNamed(b)->getOr("muted").boolValue()) {
    ASSERT_NO_FATAL_FAILURE(clickInB("#tool-audio"));
  }
  EXPECT_TRUE(legBecomes(b, unmuted)) << legText(b);

  // Questions: B raises one from its panel, A clears the queue; B raises
  // again, A gives it the floor and hears B.
  const std::string bRow = rowOf(b);
  ASSERT_NE(bRow, "");
  // Starting questions shows their queue.
  ASSERT_NO_FATAL_FAILURE(clickUntil("#host-qa", "document.getElementById('host-qa')?.getAttribute('aria-pressed') === 'true' &&"
                                                 "document.getElementById('panel-tab-qa')?.getAttribute('aria-selected') === 'true'"));
  EXPECT_TRUE(legBecomes(b, muted)) << legText(b);
  // Clicks only while the panel is not open, at most three times, and a failed reading counts as
  // not open. The wait's result is not used, because the assertion after the loop decides.
  for (int i = 0; i < 3 && !evalSecond("return document.documentElement.dataset.meetingPanel === 'open';")
                                  .value_or(uie::Value(false)).boolValue(); ++i) {
    ASSERT_NO_FATAL_FAILURE(clickInB("#tool-participants"));
    waitForSecondTrue("document.documentElement.dataset.meetingPanel === 'open'");
  }
  // The text after << is built only when the assertion fails, so these extra scripts cost nothing
  // on a good run.
  ASSERT_TRUE(waitForSecondTrue("document.getElementById('qa-ask')?.textContent === 'Raise a question'"))
      << evalSecond("const m = await ScriptOM.meeting; return JSON.stringify({audio: await (await m.audio).getState(),"
                    "  panel: document.documentElement.dataset.meetingPanel,"
                    "  top: document.getElementById('meeting-panel')?.innerHTML.slice(0, 600)});")
             .value_or(uie::Value("?")).toUtf8() << legText(b);
  ASSERT_NO_FATAL_FAILURE(clickInB("#qa-ask"));
  ASSERT_TRUE(waitForTrue("document.getElementById('qa-count')?.textContent === '1 waiting' &&"
                          "document.querySelector('#meeting-panel [data-attendee=\"" + bRow + "\"] [data-mark=\"question\"]') !== null"))
      << eval("const l = await (await ScriptOM.meeting).attendeeList; return JSON.stringify({state: await l.getState(),"
              "  count: document.getElementById('qa-count')?.textContent,"
              "  b: document.querySelector('#meeting-panel [data-attendee=\"" + bRow + "\"]')?.outerHTML.slice(0, 900)});")
             .value_or(uie::Value("?")).toUtf8() << legText(b).substr(0, 400);
  check("host-panel-question-800x600");
  ASSERT_NO_FATAL_FAILURE(clickUntil("#qa-clear", "document.getElementById('qa-count')?.textContent === 'No questions yet.'"));
  // A's count and B's button change separately. B's button must be back to its first label before
  // it is clicked again, or the click would still belong to the cleared question.
  ASSERT_TRUE(waitForSecondTrue("document.getElementById('qa-ask')?.textContent === 'Raise a question'")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(clickInB("#qa-ask"));
  ASSERT_TRUE(waitForTrue("document.getElementById('qa-count')?.textContent === '1 waiting'")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(clickUntil("#qa-next", "document.querySelector('#meeting-panel [data-attendee=\"" + bRow +
                                                     "\"] [data-mark=\"talking\"]') !== null"));
  EXPECT_TRUE(legBecomes(b, unmuted)) << legText(b);
  // Tests the sound itself and not only the flags: a tone is played into B's input device and
  // looked for on the monitor of A's output, which carries what that device plays.
  const ToneHeard heard = listenUntilHeard("b_in", 1000, "a_out.monitor", 700);
  EXPECT_GT(heard.atTone, 1000.0) << "A does not hear B with the floor";
  ASSERT_NO_FATAL_FAILURE(clickUntil("#host-qa", "document.getElementById('host-qa')?.getAttribute('aria-pressed') === 'false'"));
  EXPECT_TRUE(legBecomes(c, unmuted)) << legText(c);

  // Who can share: the host only takes B's Share away; everyone gives it
  // back and B presents; A takes presenting back from B.
  ASSERT_NO_FATAL_FAILURE(clickUntil("#share-policy-host", "document.getElementById('share-policy-host')?.getAttribute('aria-pressed') === 'true'"));
  // The share button would also be missing if B had dropped out, so B must still be in the meeting
  // for its absence to count.
  EXPECT_TRUE(waitForSecondTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                                "document.getElementById('tool-share') === null")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(clickUntil("#share-policy-all", "document.getElementById('share-policy-all')?.getAttribute('aria-pressed') === 'true'"));
  ASSERT_TRUE(waitForSecondTrue("document.getElementById('tool-share') !== null")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(clickInB("#tool-share"));
  const std::string bMonitor = ".share-option[data-type=\"monitor\"]";
  ASSERT_TRUE(waitForSecondTrue("document.querySelector('" + bMonitor + "') !== null")) << lastReply_ << secondLog();
  // The screen may already be chosen when the list appears, so it is clicked only if it is not
  // pressed.
  if (!evalSecond("return document.querySelector('" + bMonitor + "').getAttribute('aria-pressed') === 'true';")
           .value_or(uie::Value(false)).boolValue()) {
    ASSERT_NO_FATAL_FAILURE(clickInB(bMonitor));
  }
  // While the button does not exist the expression is undefined, not false, so this waits for the
  // button to appear and to be enabled.
  ASSERT_TRUE(waitForSecondTrue("document.getElementById('si2s-continue')?.disabled === false")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(clickInB("#si2s-continue"));
  ASSERT_TRUE(waitForSecondTrue("document.documentElement.dataset.meetingSharing === 'presenting-screen'"))
      << lastReply_ << secondLog();
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharing === 'watching-screen' &&"
                          "document.getElementById('host-stop-presenter') !== null")) << lastReply_;
  check("host-panel-watching-800x600");
  ASSERT_NO_FATAL_FAILURE(clickUntil("#host-stop-presenter", "document.documentElement.dataset.meetingSharing === 'none'"));
  EXPECT_TRUE(waitForSecondTrue("document.documentElement.dataset.meetingSharing === 'none'")) << lastReply_;

  // B made co-host from its row's menu, after the program's question: B's
  // panel shows the host's strip.
  const std::string menuButton = "[data-action=\"attendee-menu\"][data-attendee=\"" + bRow + "\"]";
  ASSERT_NO_FATAL_FAILURE(clickUntil(menuButton, "document.getElementById('row-menu') !== null"));
  // The keys that follow go to whatever has the focus, so it must first be inside the menu.
  ASSERT_TRUE(waitForTrue("document.activeElement?.closest('#row-menu') !== null")) << lastReply_;
  check("host-row-menu-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("host-row-menu-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  key("Down");
  // Return picks the focused entry, so the test first makes sure that Down has reached the
  // intended role.
  ASSERT_TRUE(waitForTrue("document.activeElement?.dataset.role === '129'")) << lastReply_;
  key("Return");
  ASSERT_TRUE(waitForTrue("document.querySelector('#modal-layer:not([hidden]) button[data-answer=\"yes\"]') !== null"))
      << lastReply_ << log();
  clickOn("#modal-layer button[data-answer=\"yes\"]");
  EXPECT_TRUE(waitForSecondTrue("document.getElementById('host-strip') !== null")) << lastReply_ << secondLog();
  EXPECT_TRUE(waitForTrue("document.querySelector('#meeting-panel [data-attendee=\"" + bRow + "\"] [data-mark=\"role\"]')?.textContent"
                          " === 'Co-host'")) << lastReply_;

  // A telephone line renamed from its row's menu: the new name in every
  // client's list.
  ASSERT_EQ(service.admin("POST", "/_admin/conference/legs", R"({"names": ["Line 5550"], "phone": true})").status, 200);
  ASSERT_TRUE(waitForTrue("[...document.querySelectorAll('#meeting-panel .row-name')].some((e) => e.textContent === 'Line 5550')"))
      << lastReply_;
  const std::string lineRow = rowOf("Line 5550");
  ASSERT_NO_FATAL_FAILURE(clickUntil("[data-action=\"attendee-menu\"][data-attendee=\"" + lineRow + "\"]",
                                     "document.getElementById('row-menu') !== null"));
  ASSERT_TRUE(waitForTrue("document.querySelector('#row-menu [data-action=\"attendee-rename\"]') !== null"))
      << eval("const l = await (await ScriptOM.meeting).attendeeList; const a = await l.getConferenceAttendee(" + lineRow +
              "); return JSON.stringify(await a.permissions) + document.getElementById('row-menu')?.outerHTML;")
             .value_or(uie::Value("?")).toUtf8();
  clickOn("#row-menu [data-action=\"attendee-rename\"]");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'rename-input'"))
      << eval("return String(document.getElementById('meeting-panel')?.querySelector('[data-attendee=\"" + lineRow +
              "\"]')?.outerHTML).slice(0, 1500) + ' active: ' + document.activeElement?.outerHTML.slice(0, 200);")
             .value_or(uie::Value("?")).toUtf8();
  // Empties the field and submits it. The refusal leaves the field open, which is why the new name
  // can be typed straight away.
  key("ctrl+a");
  key("BackSpace");
  key("Return");
  ASSERT_TRUE(waitForTrue("document.getElementById('rename-error')?.textContent === 'Enter a name.'")) << lastReply_;
  // Four rows and the open field: the list scrolls to the field.
  snapshot("host-rename-error-800x600");
  type("Front Desk");
  key("Return");
  const std::string renamed = "[...document.querySelectorAll('#meeting-panel .row-name')].some((e) => e.textContent === 'Front Desk')";
  EXPECT_TRUE(waitForTrue(renamed)) << lastReply_;
  EXPECT_TRUE(waitForSecondTrue(renamed)) << lastReply_;
  // C has no page to question, so its log is polled for the notification, up to 200 times with 50
  // ms between, about 10 s.
  for (int i = 0; i < 200 && count(extraLog(third_), "NOTIFY-SET_CUSTOMNAME") == 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_NE(count(extraLog(third_), "NOTIFY-SET_CUSTOMNAME"), 0u) << extraLog(third_);
  EXPECT_TRUE(legBecomes("Line 5550", [](const uie::Value& l) { return l.getOr("custom_name").toUtf8() == "Front Desk"; }));

  // B back to a participant; rooms opened with one room, a second added
  // while open, switching allowed: B moves itself to room 2.
  ASSERT_NO_FATAL_FAILURE(clickUntil(menuButton, "document.getElementById('row-menu') !== null"));
  clickOn("#row-menu [data-role=\"2\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('#modal-layer:not([hidden]) button[data-answer=\"yes\"]') !== null"))
      << lastReply_;
  clickOn("#modal-layer button[data-answer=\"yes\"]");
  // B must have lost the strip before the rooms part, which shows a plain participant moving
  // itself.
  EXPECT_TRUE(waitForSecondTrue("document.getElementById('host-strip') === null")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(clickUntil("#panel-tab-rooms", "document.getElementById('rooms-count') !== null"));
  clickOn("#rooms-count");
  key("ctrl+a");
  type("1");
  // Leaving the field makes the browser fire its change event for the typed number.
  key("Tab");
  ASSERT_NO_FATAL_FAILURE(clickUntil("#rooms-open", "document.getElementById('rooms-add') !== null"));
  ASSERT_TRUE(waitForTrue("document.querySelectorAll('#room-list .room-row').length >= 1"))
      << eval("return document.querySelector('#meeting-panel .rooms-section')?.outerHTML.slice(0, 1500);")
             .value_or(uie::Value("?")).toUtf8();
  // The count is read rather than taken to be one. With one row listed, the test waits for two and
  // then uses "2" as the added room's number, both in B's list and at the bridge.
  const int opened = static_cast<int>(
      eval("return document.querySelectorAll('#room-list .room-row').length;").value_or(uie::Value(0)).intReading().value_or(0));
  ASSERT_NO_FATAL_FAILURE(clickUntil("#rooms-add", "document.querySelectorAll('#room-list .room-row').length === " +
                                                       std::to_string(opened + 1)));
  const std::string added = std::to_string(opened + 1);
  // A click on a box that is already ticked would clear it.
  if (!eval("return document.getElementById('rooms-allow-switch').checked;").value_or(uie::Value(false)).boolValue())
    clickOn("#rooms-allow-switch");
  ASSERT_TRUE(waitForTrue("document.getElementById('rooms-allow-switch')?.checked === true")) << lastReply_;
  check("host-rooms-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("host-rooms-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  ASSERT_TRUE(waitForSecondTrue("document.querySelector('#room-switch-list [data-room=\"" + added + "\"] button:not([disabled])') !== null"))
      << lastReply_;
  // Kept so that the second click is given only if B has not moved at all. A leg without a
  // readable room counts as -1.
  const int before = legNamed(b)->getOr("room").intReading().value_or(-1);
  const auto inAdded = [&](const uie::Value& l) { return l.getOr("room").intReading() == opened + 1; };
  ASSERT_NO_FATAL_FAILURE(clickInB("#room-switch-list [data-room=\"" + added + "\"] button"));
  // A click a busy machine lost is given again, once, while B is still in
  // its room.
  if (!legBecomes(b, inAdded) &&
      legNamed(b).value_or(uie::Value()).getOr("room").intReading().value_or(-1) == before)
    ASSERT_NO_FATAL_FAILURE(clickInB("#room-switch-list [data-room=\"" + added + "\"] button"));
  // When the first wait succeeded this returns on its first reading; otherwise it gives the
  // repeated click its own 20 s.
  EXPECT_TRUE(legBecomes(b, inAdded)) << "B was in room " << before << ": " << legText(b);

  // Checked last, so the logs cover the whole run.
  EXPECT_EQ(pageScriptFailure(log()), "");
  EXPECT_EQ(faultLines(log(), {&qrv_test::kScreenSharingFaults}), "");
  EXPECT_EQ(faultLines(secondLog(), {&qrv_test::kScreenSharingFaults}), "");
}

}  // namespace host_controls_window_test
