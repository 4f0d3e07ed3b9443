// The tray menu's model over the application's controllers: the items for
// each account and meeting state, their labels and enabled states, what each
// item does, and the icon that follows the meeting and the own audio.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "ScreenFixture.h"
#include "application/ServiceSettings.h"
#include "settings/SettingsController.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "meeting/MeetingTypes.h"
#include "reportissue/ReportIssueController.h"
#include "screen/Tray.h"
#include "shortcuts/NativeShortcuts.h"

namespace {

using Screen::Tray;

// Keys and enabled states are held apart: a command can be in `enabled` without a row in `map`,
// and the other way round. Executed commands are recorded in call order and have no effect.
class FakeShortcuts : public Shortcuts::ShortcutCommands {
 public:
  void executeCommand(uint32_t command) override { executed.push_back(command); }
  std::shared_ptr<Shortcuts::Shortcut> getShortcut(uint32_t command) override {
    const auto it = map.find(command);
    // A command without a row answers null, the case in which the tray shows a label without keys.
    return it == map.end() ? nullptr : it->second;
  }
  std::shared_ptr<Shortcuts::Shortcut> findShortcut(uint32_t, uint32_t, bool) override { return nullptr; }
  bool isCommandEnabled(uint32_t command) override { return enabled.count(command) > 0; }
  bool isBusy() override { return false; }

  Shortcuts::ShortcutMap map;
  std::set<uint32_t> enabled;
  std::vector<uint32_t> executed;
};

// A joined conference with a session id and the own audio flag.
class TrayConference : public qrv_test::FakeConference {
 public:
  int32_t sessionId() const override { return session; }
  // Bit 0 carries the own audio flag and the other bits stay zero. The icon test switches the flag
  // and then checks what the tray makes of it.
  uint32_t localMediaFlags() const override { return audio ? 1u : 0u; }
  void stop(const Meeting::StopRequest& request) override { stops.push_back(request); }
  // The icon test passes this same number to onAttendeeChanged to mean the own attendee, so the
  // two must be changed together.
  int32_t session = 41;
  // This name hides the base class's `audio` pointer: `conference->audio` is the flag here, while
  // audioController() still returns the base's object.
  bool audio = false;
  std::vector<Meeting::StopRequest> stops;
};

// Puts a real tray on top of the running screen controller. The tray's own links and closes are
// recorded in `trayUrls` and `trayCloses`, apart from the `urls` and `closes` of the screen, so a
// test can tell which of the two acted.
class TrayTest : public qrv_test::ScreenFixture {
 protected:
  void SetUp() override {
    // The base comes first because the tray works over the controllers it creates. The tray's
    // actions and icon sink are then set before start(), so they are in place for whatever it does
    // from there on.
    ScreenFixture::SetUp();
    shortcuts.map = Shortcuts::defaultShortcuts();
    // Removing one default leaves a command without a key combination, which the test of the
    // commands submenu needs for its "Show Dialpad" row.
    shortcuts.map.erase(163);
    Tray::Actions actions;
    actions.openUrl = [this](const std::string& url) { trayUrls.push_back(url); };
    actions.closeApplication = [this] { ++trayCloses; };
    actions.shortcuts = [this]() -> Shortcuts::ShortcutCommands* { return &shortcuts; };
    tray.setActions(std::move(actions));
    tray.setIconStateSink([this](int state) {
      icons.push_back(state);
      return 1;
    });
    tray.start();
  }

  // The audio flag and the state are set before the meeting is reported as running, because the
  // tray reads the flags on that report. With `audio` true the first icon is therefore 2, with no
  // 1 before it.
  void enterMeeting(bool audio = false) {
    conference->audio = audio;
    conference->setState(2);
    meeting->setCurrentMeeting(conference);
    meeting->meetingRunningChanged(true);
  }

  // Turns item ids into the texts a user would read, with "---" for a separator, so that an
  // expected menu can be written as a list of labels.
  std::vector<std::string> labelsOf(const std::vector<int>& ids) const {
    std::vector<std::string> out;
    for (int id : ids) out.push_back(id == Tray::kSeparator ? "---" : tray.getLabel(id));
    return out;
  }

  // Declared before the tray, and so destroyed after it: the tray is handed a plain pointer to
  // this object.
  FakeShortcuts shortcuts;
  Tray tray;
  std::shared_ptr<TrayConference> conference = std::make_shared<TrayConference>();
  std::vector<std::string> trayUrls;
  std::vector<int> icons;
  int trayCloses = 0;
};

// The rows run in order on one tray, so each must leave it outside a meeting for the next. Note
// the labels that differ by state: "Host a Meeting..." loses its dots once signed in, and
// "Preferences..." is missing during the meeting.
TEST_F(TrayTest, MenuFollowsTheAccountAndTheMeeting) {
  struct Case {
    const char* name;
    bool signedIn, presence, inMeeting;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {"signed out, no meeting", false, false, false,
       {"Host a Meeting...", "Join a Meeting...", "In-meeting Commands", "---", "Preferences...",
        "Report a problem...", "About Quorvane", "---", "Quit Quorvane"}},
      {"signed in with presence, in a meeting", true, true, true,
       {"Show Team Chat", "Leave meeting", "In-meeting Commands", "---", "View wall", "Report a problem...",
        "About Quorvane", "---", "Quit Quorvane"}},
      {"signed in without presence, no meeting", true, false, false,
       {"Host a Meeting", "Join a Meeting...", "In-meeting Commands", "---", "Preferences...", "View wall",
        "Report a problem...", "About Quorvane", "---", "Quit Quorvane"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    account->signedIn = c.signedIn;
    account->presence = c.presence;
    if (c.inMeeting) enterMeeting();
    EXPECT_EQ(tray.isInMeeting(), c.inMeeting);
    EXPECT_EQ(labelsOf(tray.getMenuItems()), c.labels);
    // The icon's menu is built from the same list under the landed names.
    EXPECT_EQ(tray.menuItems(), tray.getMenuItems());
    // Ends the meeting that this row began; otherwise the third row would start inside it and fail
    // its isInMeeting check.
    if (c.inMeeting) meeting->meetingRunningChanged(false);
  }
  EXPECT_TRUE(tray.getSubMenuItems(4).empty());
}

TEST_F(TrayTest, CommandsSubMenuShowsKeysAndFallsBackToTheFixedLabels) {
  // The list is the same whether or not a command has keys: 163 stays in it although its shortcut
  // was erased in SetUp.
  EXPECT_EQ(tray.getCommandItems(), (std::vector<int>{160, 161, 162, 163, 164, 12, 150, 151, 152, 12, 20}));
  EXPECT_EQ(tray.subItems(), tray.getCommandItems());
  struct Case {
    int id;
    std::string label;
    Screen::KeyCombination key;
  };
  // at() throws if the defaults have no row for 160, so the test stops here instead of comparing
  // against an invented key.
  const auto& invite = *shortcuts.map.at(160);
  const std::vector<Case> cases = {
      {160, "Show Invite\t" + invite.toString(), {invite.key, invite.modifiers}},
      {163, "Show Dialpad", {}},  // no key combination
      {153, "Missing label item", {}},
      {99, "Missing label item", {}},
      {20, "Edit Shortcuts...", {}},
      {11, "Quit Quorvane", {}},
      {21, "Hide Quorvane", {}},
  };
  // Each row checks label and key together. Where there is a shortcut, a tab parts the text from
  // the keys; without one the label stands alone and the key equals a default KeyCombination. The
  // ids 153 and 99 have no label and get the fallback text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(tray.getLabel(c.id), c.label);
    EXPECT_EQ(tray.getShortcut(c.id), c.key);
  }
  // Makes sure that the first row really compared a key text: with an empty one its label would
  // end at the tab.
  EXPECT_NE(invite.toString(), "");
}

TEST_F(TrayTest, EnabledStatesFollowTheMeetingTheAccountAndTheShortcuts) {
  // 161 is enabled and 160 is not, and both keep that state in and out of the meeting below: these
  // items follow the shortcut commands.
  shortcuts.enabled = {161};
  account->signedIn = true;
  account->presence = false;
  const std::vector<int> ids = {0, 1, 2, 3, 4, 6, 17, 19, 160, 161, 7, 11};
  // The lambda captures by reference and asks the tray anew, so calling it again after the account
  // or the meeting has changed gives the new states.
  const auto states = [&] {
    std::map<int, bool> out;
    for (int id : ids) out[id] = tray.isEnabled(id);
    return out;
  };
  // Signed in without presence and without a meeting: hosting and joining (1, 2, 3) are enabled,
  // while leaving (0), the wall (4) and team chat (19) are not.
  const std::map<int, bool> idle = {{0, false}, {1, true},  {2, true},    {3, true},  {4, false}, {6, true},
                                    {17, false}, {19, false}, {160, false}, {161, true}, {7, true},  {11, true}};
  EXPECT_EQ(states(), idle);
  // Two things change before the second comparison. Presence belongs to team chat, item 19; the
  // meeting turns 1, 2 and 3 off and 0, 4 and 17 on. Items 6, 7 and 11 stay enabled throughout.
  account->presence = true;
  enterMeeting();
  const std::map<int, bool> inMeeting = {{0, true},  {1, false}, {2, false},   {3, false}, {4, true}, {6, true},
                                         {17, true}, {19, true}, {160, false}, {161, true}, {7, true}, {11, true}};
  EXPECT_EQ(states(), inMeeting);
}

TEST_F(TrayTest, ItemsOpenWindowsPagesAndBoxes) {
  struct Case {
    int id;
    bool mainWindow;
    std::optional<Screen::ModalBoxType> box;
    int settingsPanel;  // 0: the settings stay closed
    std::vector<std::string> urls;
  };
  account->signedIn = true;
  const std::vector<Case> cases = {
      {5, true, std::nullopt, 1, {}},
      {16, true, std::nullopt, 10, {}},
      {20, true, std::nullopt, 1, {}},
      {10, true, Screen::ModalBoxType::about, 0, {}},
      {4, true, Screen::ModalBoxType::not_available, 0, {}},
      {13, true, Screen::ModalBoxType::not_available, 0, {}},
      {77, true, Screen::ModalBoxType::not_available, 0, {}},
      {6, false, std::nullopt, 0, {"http://127.0.0.1:8080/nc_login?to="}},
      {8, false, std::nullopt, 0, {Application::serviceSettings().termsOfServiceUrl}},
      {9, false, std::nullopt, 0, {Application::serviceSettings().privacyPolicyUrl}},
      {18, false, std::nullopt, 0, {"mailto:" + Application::serviceSettings().supportEmailAddress}},
      {21, false, std::nullopt, 0, {}},
      {17, false, std::nullopt, 0, {}},  // no conference: nothing to poll
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Window, settings, box and links are reset before each item, so a row sees just its own
    // effects. `trayCloses` is left to add up and is checked once after the loop.
    screen->showMainWindow(false);
    screen->closeSettings();
    screen->cancelModal(false);
    trayUrls.clear();
    tray.execute(c.id);
    EXPECT_EQ(screen->mainWindowShown(), c.mainWindow);
    // The box's type is wrapped in an optional so that "no box" and "the wrong box" both show up
    // as a plain mismatch, without reading through an empty `modalBox`.
    EXPECT_EQ(screen->state().modalBox ? std::optional(screen->state().modalBox->type) : std::nullopt, c.box);
    EXPECT_EQ(screen->state().settingsShown, c.settingsPanel != 0);
    // The panel number counts just for rows that open the settings. Row 16 expects 10 and row 20
    // after it expects 1 again, so a number left over from an earlier item would be noticed.
    if (c.settingsPanel) {
      EXPECT_EQ(Application::App::getSettingsController()->panel(), c.settingsPanel);
    }
    EXPECT_EQ(trayUrls, c.urls);
  }
  EXPECT_EQ(trayCloses, 0);
}

TEST_F(TrayTest, HostAndJoinLeaveTheMeetingScreenAlone) {
  auto home = screen->homeScreen();
  tray.execute(1);  // signed out: hosting asks for the sign-in first
  EXPECT_TRUE(screen->mainWindowShown());
  EXPECT_EQ(home->page(), Screen::HomeScreenController::kLoginPage);
  EXPECT_TRUE(home->state().hostAfterLogin);
  // Joining takes the place of the hosting that waited for the sign-in: the page moves on and
  // `hostAfterLogin` is cleared.
  tray.execute(3);
  EXPECT_EQ(home->page(), Screen::HomeScreenController::kJoinPage);
  EXPECT_FALSE(home->state().hostAfterLogin);

  // The home page is put on a known page before the meeting screen is shown, so that the loop can
  // tell whether an item moved it behind the meeting.
  home->setPage(Screen::HomeScreenController::kHomePage, false);
  screen->setScreen(Screen::kMeeting);
  screen->showMainWindow(false);
  for (int id : {1, 2, 3}) {
    tray.execute(id);
    EXPECT_TRUE(screen->mainWindowShown()) << id;
    EXPECT_EQ(screen->currentScreen(), Screen::kMeeting) << id;
    EXPECT_EQ(home->page(), Screen::HomeScreenController::kHomePage) << id;
  }
}

TEST_F(TrayTest, LeaveQuitAndShortcutCommands) {
  enterMeeting();
  tray.execute(0);
  EXPECT_TRUE(screen->mainWindowShown());
  // ASSERT and not EXPECT, because the next line reads stops[0] and must not run on an empty list.
  ASSERT_EQ(conference->stops.size(), 1u);
  EXPECT_EQ(conference->stops[0], (Meeting::StopRequest{2, 0, ""}));

  screen->showMainWindow(false);
  tray.execute(11);  // in a meeting the window comes forward before the close
  EXPECT_TRUE(screen->mainWindowShown());
  EXPECT_EQ(trayCloses, 1);
  // The same item outside a meeting: the hidden window stays hidden, and the close is still asked
  // for, which brings the count to 2.
  meeting->meetingRunningChanged(false);
  screen->showMainWindow(false);
  tray.execute(11);
  EXPECT_FALSE(screen->mainWindowShown());
  EXPECT_EQ(trayCloses, 2);

  // The two entry points, execute() and onCommand(), both hand the id to the shortcut commands, in
  // call order and without bringing the main window forward.
  tray.execute(162);
  tray.onCommand(150);
  EXPECT_EQ(shortcuts.executed, (std::vector<uint32_t>{162, 150}));
  EXPECT_FALSE(screen->mainWindowShown());
}

// One click has to show in three places: the report controller, the screen's state and the UI
// host, which must be asked exactly once.
TEST_F(TrayTest, ReportAProblemOpensTheReportWindow) {
  tray.execute(7);
  EXPECT_TRUE(Application::App::getReportIssueController()->isShown());
  EXPECT_TRUE(screen->state().reportIssueWindowShown);
  EXPECT_EQ(host->count("openReportIssueWindow"), 1);
}

TEST_F(TrayTest, TeamChatGoesToTheMessagesScreenAfterAMoment) {
  async::TickMs now = 1000000;
  // The clock reads the local `now`, so time moves just when the test moves it. It has to be reset
  // before the test returns, since the lambda refers to a variable that ends with it.
  async::setClock([&now] { return now; });
  tray.execute(19);
  EXPECT_TRUE(screen->mainWindowShown());
  // A pass without any time gone by must not switch the screen yet; this is what shows that the
  // change is delayed.
  async::task_list::global().step();
  EXPECT_NE(screen->currentScreen(), Screen::kMessages);
  // Time moves by one interval per pass and the loop ends as soon as the screen arrives. The limit
  // of ten passes turns a change that does not come into a failed check instead of an endless
  // loop.
  for (int pass = 0; pass < 10 && screen->currentScreen() != Screen::kMessages; ++pass) {
    now += async::task_list::kPassIntervalMs;
    async::task_list::global().step();
  }
  EXPECT_EQ(screen->currentScreen(), Screen::kMessages);
  async::setClock({});
}

TEST_F(TrayTest, IconFollowsTheMeetingAndTheOwnAudio) {
  EXPECT_FALSE(tray.isInMeeting());
  enterMeeting(true);
  EXPECT_EQ(tray.trayState(), 2);
  // Changing the flag tells the tray nothing, so the icon stays at 2. It is read again when the
  // event carries both the own session id, 41, and kind 2; the two calls that follow each miss one
  // of these.
  conference->audio = false;
  tray.onAttendeeChanged(41, 3);  // a role change
  tray.onAttendeeChanged(42, 2);  // another attendee's flags
  EXPECT_EQ(tray.trayState(), 2);
  tray.onAttendeeChanged(41, 2);
  EXPECT_EQ(tray.trayState(), 1);
  meeting->meetingRunningChanged(false);
  EXPECT_EQ(tray.trayState(), 0);
  // One entry for each real change: audio on, audio off, meeting ended. The ignored events have
  // pushed nothing.
  EXPECT_EQ(icons, (std::vector<int>{2, 1, 0}));
  // A late change of the ended session does nothing.
  tray.onAttendeeChanged(41, 2);
  EXPECT_EQ(icons.size(), 3u);
}

}  // namespace
