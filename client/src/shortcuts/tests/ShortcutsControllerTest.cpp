// The shortcuts controller's decisions over a recording key service, and the
// key rules.
#include "shortcuts/ShortcutsController.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "common/Logger.h"

namespace shortcuts_controller_test {

using Shortcuts::ShortcutsController;
using Set = std::set<uint32_t>;
constexpr uint32_t kAlt = Shortcuts::kAlt, kCtrl = Shortcuts::kCtrl, kShift = Shortcuts::kShift,
                   kWin = Shortcuts::kWin;

// Stands in for the platform's service and keeps the arguments of each install(), so a test can
// count the calls and compare the last. The key rules and the shortcut map come from the base
// class.
class RecordingNative : public Shortcuts::NativeShortcuts {
 public:
  void install(bool lowLevel, const std::set<uint32_t>& commands) override {
    installs.push_back({lowLevel, commands});
  }
  // The tests see the controller's setConfiguring() arrive here.
  void setSilent(bool s) override { silent = s; }
  struct Install {
    bool lowLevel;
    Set commands;
    // Lets EXPECT_EQ compare a whole call, the low-level flag together with the set.
    bool operator==(const Install&) const = default;
  };
  std::vector<Install> installs;
  bool silent = false;
};

class ShortcutsControllerTest : public ::testing::Test {
 protected:
  // The lambdas read the fixture's members when they are called, so a test may change view, or
  // replace native before start(), without setting the neighbours again. isBusy and the watch
  // functions stay empty, which the controller accepts; the tests then call its callbacks
  // directly.
  void SetUp() override {
    ShortcutsController::Neighbours n;
    n.makeNative = [this](Shortcuts::ShortcutCommands&) { return native; };
    n.meeting = [this] { return view; };
    n.run = [this](uint32_t command) { ran.push_back(command); };
    controller->setNeighbours(std::move(n));
  }
  void startWith(bool enabled, std::vector<::Controllers::Preferences::Shortcut> stored = {}) {
    ::Controllers::Preferences::Shortcuts settings;
    settings.enabled = enabled;
    settings.shortcuts = std::move(stored);
    controller->start(settings);
  }

  std::shared_ptr<RecordingNative> native = std::make_shared<RecordingNative>();
  std::shared_ptr<ShortcutsController> controller = std::make_shared<ShortcutsController>();
  // Changing this alone does nothing: the controller reads it when a meeting or audio callback is
  // called.
  ShortcutsController::MeetingView view;
  std::vector<uint32_t> ran;
};

// Each row drives a new controller through one meeting state and checks the set, the commands it
// permits and what the service was told.
TEST_F(ShortcutsControllerTest, TheActiveSetFollowsTheMeeting) {
  struct Case {
    const char* label;
    bool enabled, running, conference, host, audio, presenting, dialpad;
    // The rows follow the conditions in installShortcuts(): 160 to 162 need only the conference,
    // 163 the dial pad's permission, 164 the host. 150 needs the setting and audio, 151 and 152
    // the setting and presenting. The last row has everything but the setting, so just those three
    // are missing.
    Set installed;
  } cases[] = {
      {"outside a meeting", true, false, true, true, true, true, true, {}},
      {"a meeting without its conference", true, true, false, true, true, true, true, {}},
      {"a non-host without audio", true, true, true, false, false, false, false, {160, 161, 162}},
      {"the host", true, true, true, true, false, false, false, {160, 161, 162, 164}},
      {"audio and the dial pad", true, true, true, false, true, false, true, {150, 160, 161, 162, 163}},
      {"presenting", true, true, true, false, false, true, false, {151, 152, 160, 161, 162}},
      {"shortcuts off", false, true, true, true, true, true, true, {160, 161, 162, 163, 164}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Replaced for each row so that no flag or recorded call carries over. The new controller has
    // no neighbours yet, hence the explicit SetUp() after gtest's own.
    controller = std::make_shared<ShortcutsController>();
    native = std::make_shared<RecordingNative>();
    SetUp();
    startWith(c.enabled);
    EXPECT_TRUE(native->installs.empty()) << "nothing is installed at start";
    // The fields are conference, host, lobby and audio; the lobby stays false, as it would refuse
    // commands that are installed.
    view = {c.conference, c.host, false, c.audio};
    // This only sets a flag, so it has to come before the state change that computes the set.
    controller->setDialpadAllowed(c.dialpad);
    // Before the meeting runs the set is still empty, so this call installs nothing and just
    // leaves the flag for the next step.
    if (c.presenting) controller->onPresentingStarted();
    controller->onMeetingStateChanged(c.running);
    EXPECT_EQ(controller->installed(), c.installed);
    for (uint32_t command : {150u, 151u, 152u, 160u, 161u, 162u, 163u, 164u})
      EXPECT_EQ(controller->isCommandEnabled(command), c.installed.count(command) == 1) << command;
    // An empty result equals the controller's initial set, so in those rows the service is never
    // called.
    if (!c.installed.empty()) {
      ASSERT_FALSE(native->installs.empty());
      EXPECT_EQ(native->installs.back(), (RecordingNative::Install{c.enabled, c.installed}));
    }
  }
}

// Counts the calls to the service through a series of changes: a call is expected when the set
// changes and none when it stays the same.
TEST_F(ShortcutsControllerTest, ChangesInstallOnlyWhatDiffers) {
  startWith(true);
  view = {true, false, false, true};
  controller->onMeetingStateChanged(true);
  ASSERT_EQ(native->installs.size(), 1u);
  EXPECT_EQ(controller->installed(), (Set{150, 160, 161, 162}));

  {
    // The inner scope ends this capture before the next one starts, so the silence checked here
    // covers these three calls alone.
    qrv_test::ScopedCapture log;
    controller->installShortcuts();
    controller->onMeetingChanged();
    controller->onAudioChanged();
    EXPECT_EQ(native->installs.size(), 1u) << "unchanged flags call nothing";
    EXPECT_TRUE(log->messages().empty());
  }

  qrv_test::ScopedCapture log;
  controller->setEnabled(false);
  ASSERT_EQ(native->installs.size(), 2u);
  EXPECT_EQ(native->installs.back(), (RecordingNative::Install{false, {160, 161, 162}}));
  // The flags are printed in stateText()'s order: enabled, conference, host, meeting, lobby,
  // presenting, configuring, audio. Here the conference, the meeting and the audio are true.
  EXPECT_TRUE(log->contains(
      "[shortcuts] Install shortcuts: State: false, true, false, true, false, false, false, true, \nEnabled: 160, "
      "161, 162, "));
  controller->setEnabled(true);
  // The first call brings 150 back as the third install; the second finds the same set and adds
  // none.
  controller->setEnabled(true);
  EXPECT_EQ(native->installs.size(), 3u);

  // Without any of 150 to 152 installed, switching off changes nothing.
  view.audioConnected = false;
  // Losing the audio removes 150 and makes the fourth install. What is left, 160 to 162, does not
  // depend on the setting, so switching it off below adds no fifth.
  controller->onAudioChanged();
  EXPECT_EQ(native->installs.size(), 4u);
  controller->setEnabled(false);
  EXPECT_EQ(native->installs.size(), 4u);

  controller->onMeetingStateChanged(false);
  // The low-level flag is still false because the setting is carried over when the other flags are
  // reset.
  EXPECT_EQ(native->installs.back(), (RecordingNative::Install{false, {}}));
  EXPECT_FALSE(controller->flags().inConference);
}

// Keeps the callbacks the controller registers and calls them as the screen sharing would, to
// check both their effect and the time they are held.
TEST_F(ShortcutsControllerTest, PresentingIsWatchedDuringAMeetingOnly) {
  std::vector<bool> watching;
  std::function<void()> started, ended;
  ShortcutsController::Neighbours n;
  n.makeNative = [this](Shortcuts::ShortcutCommands&) { return native; };
  n.meeting = [this] { return view; };
  n.watchPresenting = [&](bool on, std::function<void()> s, std::function<void()> e) {
    watching.push_back(on);
    started = std::move(s);
    ended = std::move(e);
  };
  controller->setNeighbours(std::move(n));
  startWith(true);
  // start() alone does not register; that waits for a running meeting with a conference.
  EXPECT_TRUE(watching.empty());
  view = {true, false, false, false};
  controller->onMeetingStateChanged(true);
  EXPECT_EQ(watching, std::vector<bool>{true});
  ASSERT_TRUE(started && ended);
  started();
  // 150 is absent because the view has no audio.
  EXPECT_EQ(controller->installed(), (Set{151, 152, 160, 161, 162}));
  ended();
  EXPECT_EQ(controller->installed(), (Set{160, 161, 162}));
  controller->onMeetingStateChanged(false);
  EXPECT_EQ(watching, (std::vector<bool>{true, false}));
  // This matters because each callback holds a strong reference to the controller; one kept after
  // the meeting would keep the controller alive.
  EXPECT_FALSE(ended) << "the callbacks are let go";
}

// Tells the two gates apart: a command can be installed and still be refused when its key arrives.
TEST_F(ShortcutsControllerTest, CommandsAreRefusedInTheLobbyWhileConfiguringOrBusy) {
  bool busy = false;
  ShortcutsController::Neighbours n;
  n.makeNative = [this](Shortcuts::ShortcutCommands&) { return native; };
  n.meeting = [this] { return view; };
  n.run = [this](uint32_t command) { ran.push_back(command); };
  n.isBusy = [&busy] { return busy; };
  controller->setNeighbours(std::move(n));
  startWith(true);
  view = {true, false, false, false};
  controller->onMeetingStateChanged(true);
  // The rows share one controller. Each sets all three conditions again, so the state of the row
  // before does not linger.
  struct Case {
    const char* label;
    bool lobby, configuring, busy;
    const char* warning;
  } cases[] = {
      {"usable", false, false, false, nullptr},
      {"in the lobby", true, false, false, "[shortcut] Not available"},
      {"configuring", false, true, false, "[shortcut] Not available"},
      {"busy", false, false, true, "[shortcut] Not available to handle on current screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    view.inLobby = c.lobby;
    // Copies the lobby state from the view into the flags; in the first row nothing differs and it
    // returns early.
    controller->onMeetingChanged();
    controller->setConfiguring(c.configuring);
    EXPECT_EQ(native->silent, c.configuring);
    busy = c.busy;
    ran.clear();
    qrv_test::ScopedCapture log;
    LOG_INF("[test] %s", c.label);  // repeated lines are folded
    controller->executeCommand(161);
    // The view has no audio, so 150 is refused even in the usable row, which is why that row
    // expects a warning too.
    controller->executeCommand(150);  // not installed
    if (c.warning) {
      EXPECT_TRUE(ran.empty());
      EXPECT_TRUE(log->contains(c.warning));
    } else {
      EXPECT_EQ(ran, std::vector<uint32_t>{161});
      EXPECT_TRUE(log->contains("[shortcut] Not available"));
    }
    // Neither the lobby, configuring nor a busy screen takes a key away from the service.
    EXPECT_EQ(controller->installed(), (Set{160, 161, 162})) << "the set stays installed";
  }
}

// Runs each answer of setShortcut() and checks that the stored combination changes only where the
// row says so.
TEST_F(ShortcutsControllerTest, SetShortcutChecksTheCombination) {
  startWith(true);
  struct Case {
    const char* label;
    uint32_t command, key, modifiers;
    bool force;
    const char* result;
    const char* text;
    // Not the same as a valid result: the forced Ctrl+C is assigned though its answer stays
    // "unsafe". The rows run on one controller in order, so an assignment holds for the rows after
    // it.
    bool assigned;
  } cases[] = {
      {"Shift alone", 150, 'M', kShift, false, "missing_modifiers", "", false},
      {"no modifier", 150, 'M', 0, false, "missing_modifiers", "", false},
      {"a modifier key alone", 150, 16, kAlt, false, "incomplete", "", false},
      {"taken by 151", 150, 'P', kAlt | kShift, false, "not_supported", "", false},
      {"reserved", 150, 'C', kCtrl, false, "unsafe", "Ctrl+C", false},
      {"reserved, forced", 150, 'C', kCtrl, true, "unsafe", "Ctrl+C", true},
      {"free", 151, 'Q', kCtrl | kAlt, false, "valid", "Alt+Ctrl+Q", true},
      {"its own combination again", 152, 'X', kAlt | kShift, false, "valid", "Alt+Shift+X", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Copies the object, not the pointer. setShortcut() edits the shared shortcut in place, so a
    // kept pointer would show the new values as the old ones.
    const auto before = *controller->getShortcut(c.command);
    const auto [code, text] = controller->setShortcut(c.command, c.key, c.modifiers, c.force);
    EXPECT_STREQ(ShortcutsController::resultText(code), c.result);
    EXPECT_EQ(text, c.text);
    const auto after = *controller->getShortcut(c.command);
    EXPECT_EQ(after.key, c.assigned ? c.key : before.key);
    EXPECT_EQ(after.modifiers, c.assigned ? c.modifiers : before.modifiers);
  }
}

// Loads four entries of which two are usable, changes a command that is not stored, and checks
// what stop() writes.
TEST_F(ShortcutsControllerTest, OnlyTheFirstThreeCommandsAreStored) {
  startWith(true, {{150, 'K', kCtrl | kAlt},
                   {151, 9, kCtrl},        // Tab cannot carry a shortcut: skipped
                   {161, 'Z', kCtrl | kAlt},  // not stored for this command
                   {152, 'E', kCtrl | kShift}});
  EXPECT_EQ(controller->getShortcut(150)->toString(), "Alt+Ctrl+K");
  // The skipped entry leaves the default of 151 in place, and 161 likewise keeps its own.
  EXPECT_EQ(controller->getShortcut(151)->toString(), "Alt+Shift+P");
  EXPECT_EQ(controller->getShortcut(161)->toString(), "Ctrl+Shift+2");
  // Accepted and changed in memory, yet absent from the written list, because stop() goes through
  // 150 to 152 only.
  controller->setShortcut(160, 'J', kCtrl | kAlt, false);
  ::Controllers::Preferences::Shortcuts written;
  controller->stop(written);
  EXPECT_TRUE(written.enabled);
  // In the order of the ids, with the default of 151 written out although its saved entry was
  // refused.
  const std::vector<::Controllers::Preferences::Shortcut> expected{
      {150, 'K', kCtrl | kAlt}, {151, 'P', kAlt | kShift}, {152, 'E', kCtrl | kShift}};
  EXPECT_EQ(written.shortcuts, expected);
}

// Covers the free functions without a controller: the key ranges, the reserved pairs and the text.
TEST(ShortcutKeys, ValidAllowedAndTheirText) {
  struct Key {
    uint32_t key;
    bool valid;
  } keys[] = {{9, false}, {13, false}, {16, false}, {31, false}, {32, true},  {40, true},  {41, false},
              {48, true}, {57, true},  {58, false}, {65, true}, {90, true},  {96, true},  {111, true},
              {135, true}, {136, false}, {186, true}, {192, true}, {193, false}, {219, true}, {222, true}};
  for (const Key& k : keys) EXPECT_EQ(Shortcuts::isValidKey(k.key), k.valid) << k.key;

  // Pairs that differ only in modifiers show the exact match: 'C' with Ctrl is reserved but free
  // with Shift added, and 116 (F5) is reserved alone but free with Ctrl. 91 and 92 are refused as
  // Win keys, not through the table.
  struct Combination {
    uint32_t key, modifiers;
    bool allowed;
  } combinations[] = {{'C', kCtrl, false},          {121, kShift, false}, {'M', kCtrl | kShift, true},
                      {91, kCtrl, false},           {92, 0, false},       {27, kCtrl | kShift, false},
                      {'C', kCtrl | kShift, true},  {116, 0, false},      {116, kCtrl, true}};
  for (const Combination& c : combinations)
    EXPECT_EQ(Shortcuts::isAllowed(c.key, c.modifiers), c.allowed) << Shortcuts::Shortcut::toString(c.key, c.modifiers);

  // Worked through the code: 101 - 96 gives keypad 5, 135 - 111 gives F24, and 33 - 32 picks the
  // second navigation name. The row with all four modifiers pins down their order, and 9 has no
  // name, so only its prefix is left.
  struct Text {
    uint32_t key, modifiers;
    const char* text;
  } texts[] = {{116, kCtrl | kWin, "Ctrl+Win+F5"},
               {9, kCtrl, "Ctrl+"},
               {191, 0, "//"},
               {222, kAlt, "Alt+\""},
               {'M', kShift | kAlt, "Alt+Shift+M"},
               {33, kWin | kShift | kCtrl | kAlt, "Alt+Ctrl+Shift+Win+Page Up"},
               {101, 0, "Keypad 5"},
               {106, 0, "*(Keypad)"},
               {135, 0, "F24"}};
  for (const Text& t : texts) EXPECT_EQ(Shortcuts::Shortcut::toString(t.key, t.modifiers), t.text);

  // Holds as long as translate() gives the English text back; the fallback for an unknown id is
  // not translated.
  EXPECT_EQ(Shortcuts::Shortcut::label(161), "Show Attendee List");
  EXPECT_EQ(Shortcuts::Shortcut::label(170), "Missing Shortcut label");
}

}  // namespace shortcuts_controller_test
