/*
 * Drives a screen controller through a fixture of fakes and checks what it shows, which events it
 * posts and what it asks of its host. A test sets up a cause, such as a meeting change, an account
 * change or a call on the controller, then reads the state, the count of screen changes or the
 * host's recorded calls. Those counts add up within a test, so their expected values depend on the
 * calls made before them, and some tests clear the events or compare with an earlier count. Table
 * tests either rebuild the fixture for each row or reset what the row before left behind. Delays
 * run on a replaced clock and on hand-made steps of the global task list.
 */
#include "screen/ScreenController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScreenFixture.h"
#include "meeting/MeetingResult.h"
#include "phone/PhoneScreenController.h"
#include "screen/ModalBox.h"
#include "settings/SettingsController.h"
#include "update/UpdateManager.h"

namespace {

using Screen::CommonBoxType;
using Screen::ModalBox;
using Screen::ModalBoxType;
using Screen::ScreenController;

// Adds nothing to the base fixture, which supplies the fakes and counters used below. Two table
// tests call SetUp and TearDown themselves, so both must work when run repeatedly inside one test.
class ScreenControllerTest : public qrv_test::ScreenFixture {};

// ---- screens --------------------------------------------------------------------

TEST_F(ScreenControllerTest, TheSameScreenAgainRefreshesOnlyHome) {
  // Moving off the home page first gives the home request something to undo; otherwise the page
  // check would pass without a refresh. The count of 1 after it covers both calls.
  screen->homeScreen()->setPage(Screen::HomeScreenController::kJoinPage, true);
  screen->goToScreen(Screen::kHome);
  EXPECT_EQ(screen->homeScreen()->page(), Screen::HomeScreenController::kHomePage);
  EXPECT_EQ(screenChanges(), 1);

  screen->goToScreen(Screen::kMessages);
  EXPECT_EQ(screenChanges(), 2);
  EXPECT_FALSE(screen->homeScreen()->active());
  screen->goToScreen(Screen::kMessages);
  // A repeated request posts nothing and must not count as a move: had it been recorded as one,
  // the previous screen would now be messages instead of home.
  EXPECT_EQ(screenChanges(), 2);
  EXPECT_EQ(screen->previousScreen(), Screen::kHome);

  // The phone screen shows its call history while it is current.
  screen->goToScreen(Screen::kPhone);
  EXPECT_EQ(screen->phoneScreen()->panel(), 1);
  screen->goToScreen(Screen::kHome);
  EXPECT_EQ(screen->phoneScreen()->panel(), 0);
  EXPECT_TRUE(screen->homeScreen()->active());
}

TEST_F(ScreenControllerTest, HoppingMeetingsKeepsTheScreenFromBeforeAndTheEndGoesBackThere) {
  screen->goToScreen(Screen::kMessages);
  // Drops the change posted by the move to messages, so the four counted at the end are meeting,
  // progress, meeting and messages again.
  events.clear();

  meetingChanges(2, inMeeting());
  EXPECT_EQ(screen->currentScreen(), Screen::kMeeting);
  EXPECT_EQ(screen->previousScreen(), Screen::kMessages);
  meetingChanges(2, switching());  // the first meeting is stopped for the next
  EXPECT_EQ(screen->currentScreen(), Screen::kProgress);
  EXPECT_EQ(screen->previousScreen(), Screen::kMessages);
  EXPECT_TRUE(screen->isBusy(false));
  meetingChanges(2, inMeeting());
  EXPECT_EQ(screen->currentScreen(), Screen::kMeeting);
  EXPECT_EQ(screen->previousScreen(), Screen::kMessages);  // never the progress screen
  meetingChanges(0, {});
  EXPECT_EQ(screen->currentScreen(), Screen::kMessages);
  EXPECT_EQ(screenChanges(), 4);

  // A meeting change that changes nothing visible posts nothing.
  meetingChanges(0, {});
  EXPECT_EQ(screenChanges(), 4);
}

// Covers the case where going back to the previous screen would land on the meeting that has just
// ended. The controller has to notice this and choose home.
TEST_F(ScreenControllerTest, AMeetingEndWithTheMeetingAsPreviousScreenGoesHome) {
  screen->goToScreen(Screen::kMessages);
  meetingChanges(2, inMeeting());
  // Entering the code screen from the meeting makes the meeting the previous screen. The progress
  // screen that follows is not remembered, so the next meeting starts with the meeting both as
  // current and as previous screen.
  screen->setScreen(Screen::kSecurityCode);  // the next meeting asks for its code
  meetingChanges(2, switching());
  meetingChanges(2, inMeeting());
  // Fatal checks, because the end of the meeting tests nothing special unless both screens really
  // are the meeting.
  ASSERT_EQ(screen->currentScreen(), Screen::kMeeting);
  ASSERT_EQ(screen->previousScreen(), Screen::kMeeting);
  meetingChanges(0, {});
  EXPECT_EQ(screen->currentScreen(), Screen::kHome);
}

TEST_F(ScreenControllerTest, AProgressScreenWhoseMeetingNeverCameIsLeft) {
  screen->goToScreen(Screen::kMessages);
  meetingChanges(2, inMeeting());
  meetingChanges(2, switching());
  meetingChanges(0, {});  // the pending meeting did not start
  EXPECT_EQ(screen->currentScreen(), Screen::kMessages);
  // The progress screen alone counts as busy, so leaving it has to clear the busy answer as well.
  EXPECT_FALSE(screen->isBusy(false));
}

TEST_F(ScreenControllerTest, TheSidebarFollowsTheScreenAndTheSingleSignOnWait) {
  // Home stands last in the table on purpose: the steps after the loop change pages of the home
  // screen and need it to be current.
  const struct {
    int screen;
    bool sidebar;
  } cases[] = {{Screen::kContacts, true},      {Screen::kMeeting, false}, {Screen::kPhone, true},
               {Screen::kMessages, true},      {Screen::kSecurityCode, false}, {Screen::kUpdate, false},
               {Screen::kProgress, false},     {Screen::kContactUnavailable, false}, {Screen::kHome, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    screen->goToScreen(c.screen);
    EXPECT_EQ(screen->state().sidebarShown, c.sidebar);
  }

  // On home, the page that waits for the browser's sign-in hides it.
  const int before = screenChanges();
  // The screen stays the same here, yet the sidebar changes, so a page change has to post one
  // screen change of its own.
  screen->homeScreen()->setPage(Screen::HomeScreenController::kSsoWaitPage, true);
  EXPECT_FALSE(screen->state().sidebarShown);
  EXPECT_EQ(screenChanges(), before + 1);
  // Coming back from another screen keeps the waiting page, so the sidebar stays hidden. Asking
  // for home while already on home would reset the page instead.
  screen->goToScreen(Screen::kMessages);
  screen->goToScreen(Screen::kHome);
  EXPECT_FALSE(screen->state().sidebarShown);
  screen->homeScreen()->setPage(Screen::HomeScreenController::kLoginPage, true);
  EXPECT_TRUE(screen->state().sidebarShown);
}

// ---- busy -------------------------------------------------------------------------

TEST_F(ScreenControllerTest, BusyPerCondition) {
  // One row is one condition, with the two answers expected for it. They differ for the sign-up
  // box and for the two rows with a browser sign-in, where a forwarded command line is let through
  // although the tray and the shortcuts are held off.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool busy;             // asked for the tray, the shortcuts, the window
    bool busyForInstance;  // asked for a forwarded command line
  };
  // Returns an action instead of showing the box at once, because the row's fixture does not exist
  // yet while the table is built. The type is captured by value since the action outlives this
  // call.
  auto box = [this](ModalBoxType type) { return [this, type] { screen->showModalBox(ModalBox(type, 0)); }; };
  const Case cases[] = {
      {"nothing", [] {}, false, false},
      {"progress screen", [this] { screen->setScreen(Screen::kProgress); }, true, true},
      {"common box", [this] { screen->showModal("?", "", nullptr); }, true, true},
      {"invitation box", box(ModalBoxType::in_meeting_invite), false, false},
      {"sign-up box", box(ModalBoxType::signup_popup), true, false},
      {"meeting starting", [this] { meeting->setState(1); }, true, true},
      {"meeting joined", [this] { meeting->setState(2); }, false, false},
      {"signing in", [this] { account->signingIn = true; }, true, true},
      {"signing in through the browser",
       [this] {
         // The kind of sign-in decides the second column: signing in alone gives busy for both,
         // and with kind 1 the forwarded command line is no longer refused.
         account->signingIn = true;
         account->loginKind = 1;
       },
       true, false},
      {"problem report", [this] { screen->showReportIssueWindow(true); }, true, true},
      {"settings", [this] { screen->showSettings(0); }, true, true},
      {"settings while the browser signs in",
       [this] {
         // Settings alone are busy for both askers. With sign-in kind 2 the second answer turns to
         // false even though signingIn was not set, so the kind counts without it.
         screen->showSettings(0);
         account->loginKind = 2;
       },
       true, false},
      {"share selection", [this] { screen->setSi2sState(true); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives the row a fresh controller and fakes, so that no box, window or meeting carries over.
    // Tearing down first keeps the calls paired with those the test framework makes around the
    // test. The actions capture this and not the members, and so reach the objects that the new
    // SetUp made.
    TearDown();
    SetUp();
    c.arrange();
    EXPECT_EQ(screen->isBusy(false), c.busy);
    EXPECT_EQ(screen->isBusy(true), c.busyForInstance);
  }
}

// ---- banner ------------------------------------------------------------------------

TEST_F(ScreenControllerTest, BannerTable) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int banner;
  };
  // The move to messages has to come last, because the meeting change itself switches to the
  // meeting screen, and the row is about being in a meeting while looking at something else.
  auto inCall = [this] {
    account->presence = true;
    meetingChanges(2, inMeeting());
    screen->goToScreen(Screen::kMessages);
  };
  const Case cases[] = {
      {"nothing", [] {}, Screen::kNoBanner},
      {"in a meeting, on messages", inCall, Screen::kActiveCallBanner},
      {"in a meeting without presence",
       [&] {
         // Presence is cleared after the call is set up and without an account signal. The
         // expected result therefore needs the banner to be worked out from the account when it is
         // asked for.
         inCall();
         account->presence = false;
       },
       Screen::kNoBanner},
      {"in a meeting with a softphone call",
       [&] {
         inCall();
         // setState takes a whole state, so the change starts from a copy of the current one and
         // leaves the other phone settings as they were.
         Phone::PhoneController::State s = phone->state();
         s.currentCall = true;
         phone->setState(s);
       },
       Screen::kNoBanner},
      {"incoming call on the meeting screen",
       [this] {
         // Paired with the security code row: the same call gives a banner on the meeting screen
         // and none while a code is being asked for.
         screen->goToScreen(Screen::kMeeting);
         screen->setIncomingCall(true, false);
       },
       Screen::kIncomingCallBanner},
      {"incoming call on the security code",
       [this] {
         screen->goToScreen(Screen::kSecurityCode);
         screen->setIncomingCall(true, false);
       },
       Screen::kNoBanner},
      {"update on home", [] { Application::App::getSettingsController()->state.hasUpdate = true; }, Screen::kUpdateBanner},
      {"update on the join page",
       [this] {
         // Home is still the current screen here and only its page differs, so this row shows that
         // the update banner depends on the page as well as on the screen.
         Application::App::getSettingsController()->state.hasUpdate = true;
         screen->homeScreen()->setPage(Screen::HomeScreenController::kJoinPage, false);
       },
       Screen::kNoBanner},
      {"update banner closed",
       [this] {
         Application::App::getSettingsController()->state.hasUpdate = true;
         screen->closeUpdateBanner();
       },
       Screen::kNoBanner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Same rebuild as in the busy table; a closed update banner or a ringing call would otherwise
    // decide the rows after it.
    TearDown();
    SetUp();
    c.arrange();
    EXPECT_EQ(screen->getCurrentBanner(), c.banner);
  }
}

// ---- incoming calls -----------------------------------------------------------------

TEST_F(ScreenControllerTest, IncomingCallsExcludeEachOther) {
  // The first argument stands for the call shown inside the main window, the second for the
  // separate call window; here both are asked for, so the host opens one window.
  screen->setPhoneIncomingCall(true, true);
  EXPECT_TRUE(screen->state().phoneIncomingCall);
  EXPECT_EQ(host->count("openIncomingCallWindow"), 1);
  EXPECT_FALSE(screen->setIncomingCall(true, false));  // the chat call is refused
  EXPECT_FALSE(screen->state().chatIncomingCall);
  // Still 1 after two calls: the refused chat call changed no flag and so posted nothing.
  EXPECT_EQ(screenChanges(), 1);

  screen->hideIncomingCall();
  // The reference is read again after later calls, which works because state() hands out the live
  // state. A copy would keep the values of this moment and break the checks further down.
  const ScreenController::State& s = screen->state();
  EXPECT_FALSE(s.incomingCallShown || s.incomingCallWindowShown || s.phoneIncomingCall || s.chatIncomingCall);
  EXPECT_EQ(phone->stopRingingRequests, 1);
  EXPECT_EQ(screenChanges(), 2);
  screen->hideIncomingCall();  // nothing pending: nothing happens
  EXPECT_EQ(phone->stopRingingRequests, 1);

  // With the arguments swapped from before, the chat call appears only in its own window, so the
  // in-window flag must stay false.
  EXPECT_TRUE(screen->setIncomingCall(false, true));
  EXPECT_TRUE(s.chatIncomingCall);
  EXPECT_FALSE(s.incomingCallShown);
  screen->setPhoneIncomingCall(true, false);  // ignored while the chat call rings
  EXPECT_FALSE(s.phoneIncomingCall);
  // The ignored phone call asked for no window; it must not switch off the window that belongs to
  // the chat call.
  EXPECT_TRUE(s.incomingCallWindowShown);
}

// ---- windows ------------------------------------------------------------------------

TEST_F(ScreenControllerTest, WindowFlagsAskTheHostAndNotifyOnChange) {
  screen->showMainWindow(true);
  screen->showMainWindow(true);  // asked again, no news
  // The host is asked both times even though the flag was already set, but the change is posted
  // once. The dial pad below differs: its second request does not reach the host.
  EXPECT_EQ(host->count("openMainWindow"), 2);
  EXPECT_EQ(screenChanges(), 1);

  screen->showDialpadWindow(true);
  screen->showDialpadWindow(true);
  EXPECT_EQ(host->count("openDialpadWindow"), 1);
  // A box closes the dial pad and the share selection before it shows.
  screen->setSi2sState(true);
  screen->showModal("m", "t", nullptr);
  EXPECT_FALSE(screen->state().dialpadWindowShown);
  EXPECT_FALSE(screen->state().si2sWindowShown);
  EXPECT_EQ(host->count("closeDialpadWindow"), 1);
  // One event for switching the share selection on and one for the box switching it off.
  EXPECT_EQ(std::count(events.begin(), events.end(), "screen-si2s-change"), 2);
}

TEST_F(ScreenControllerTest, TheProxyWindowStandsInForAMainWindowThatIsNotShown) {
  // Two things are told apart here: whether the host still has a main window, and whether the
  // controller counts it as shown. The proxy follows the second.
  auto conference = std::make_shared<qrv_test::FakeConference>();
  meeting->setCurrentMeeting(conference);
  meetingChanges(2, inMeeting());

  // The host still has the main window, but the user closed it.
  host->mainWindowOpen = true;
  // Raising the signal by hand makes the controller look again; setting the host's field above
  // notifies nobody.
  conference->spaces->stateChanged();
  EXPECT_TRUE(screen->state().proxyWindowShown);
  EXPECT_EQ(host->count("openProxyWindow"), 1);

  screen->showMainWindow(true);
  conference->spaces->stateChanged();
  EXPECT_FALSE(screen->state().proxyWindowShown);
  EXPECT_EQ(host->count("closeProxyWindow"), 1);
}

TEST_F(ScreenControllerTest, TheDialPadNeedsTheMeetingsAudio) {
  auto conference = std::make_shared<qrv_test::FakeConference>();
  // Set before the change is announced, so that this conference is the current one when the
  // controller handles the change.
  meeting->setCurrentMeeting(conference);
  meetingChanges(2, inMeeting());
  screen->showDialpadWindow(true);
  conference->audio->onAudioStarted();  // computer audio runs: notifies
  EXPECT_TRUE(screen->state().dialpadWindowShown);
  // Starting the audio left the pad open, so its closing here is due to the stop and not to just
  // any audio notification.
  conference->audio->onAudioStopped();

  EXPECT_FALSE(screen->state().dialpadWindowShown);

  // The meeting's end closes what belonged to it; a box over the meeting
  // leaves the statistics window open (its poll goes on).
  screen->showDialpadWindow(true);
  screen->setSi2sState(true);
  screen->showStatisticsWindow(true);
  // A second request while the window is open must not reach the host again, which is why one
  // opening is counted below.
  screen->showStatisticsWindow(true);
  screen->showModal("m", "t", nullptr);
  EXPECT_EQ(host->count("openStatisticsWindow"), 1);
  EXPECT_EQ(host->count("closeStatisticsWindow"), 0);
  meetingChanges(0, {});
  EXPECT_FALSE(screen->state().dialpadWindowShown);
  EXPECT_FALSE(screen->state().si2sWindowShown);
  EXPECT_FALSE(screen->state().statisticsWindowShown);
  // The count was 0 after the box and is 1 now, so it was the end of the meeting that closed the
  // statistics window.
  EXPECT_EQ(host->count("closeStatisticsWindow"), 1);
}

TEST_F(ScreenControllerTest, AccountAndPhoneChangesLeaveScreensTheyNoLongerAllow) {
  account->presence = true;
  screen->goToScreen(Screen::kContacts);
  // The fields of the fake notify nobody by themselves; the controller reacts when accountChanged
  // is raised. With presence still set, contacts remain allowed and the screen stays.
  account->signedIn = true;
  account->accountChanged();
  EXPECT_EQ(screen->currentScreen(), Screen::kContacts);
  EXPECT_TRUE(screen->state().loggedIn);
  account->presence = false;
  account->accountChanged();
  EXPECT_EQ(screen->currentScreen(), Screen::kHome);

  // The same state object is carried through the phone and message steps, so each setState passes
  // on what the earlier lines left in it.
  Phone::PhoneController::State s;
  s.phoneEnabled = true;
  phone->setState(s);
  screen->goToScreen(Screen::kPhone);
  s.phoneEnabled = false;
  phone->setState(s);
  EXPECT_EQ(screen->currentScreen(), Screen::kHome);

  // Presence was switched off above, so text messages alone now keep the messages screen
  // available, and turning them off has to lead home.
  s.smsEnabled = true;
  phone->setState(s);
  screen->goToScreen(Screen::kMessages);
  EXPECT_EQ(screen->currentScreen(), Screen::kMessages);
  s.smsEnabled = false;
  phone->setState(s);
  EXPECT_EQ(screen->currentScreen(), Screen::kHome);

  // Signed out, or another account without team chat: the messages go.
  account->presence = true;
  screen->goToScreen(Screen::kMessages);
  account->presence = false;
  account->signedIn = false;
  account->accountChanged();
  EXPECT_EQ(screen->currentScreen(), Screen::kHome);
}

// Whoever asks for the messages screen (the sidebar, the tray's team chat,
// a chat opened from a notification) gets it only when the account has team
// chat or text messages; else the home screen.
TEST_F(ScreenControllerTest, TheMessagesScreenNeedsTeamChatOrTextMessages) {
  const struct {
    bool presence, sms;
    int shown;
  } cases[] = {{true, false, Screen::kMessages},
               {false, true, Screen::kMessages},
               {false, false, Screen::kHome}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "presence " << c.presence << " sms " << c.sms);
    // Leaves the messages screen of the row before. Otherwise the request below would be a repeat
    // on the same screen and not a move.
    screen->goToScreen(Screen::kPhone);
    account->presence = c.presence;
    Phone::PhoneController::State s = phone->state();
    s.smsEnabled = c.sms;
    phone->setState(s);
    screen->goToScreen(Screen::kMessages);
    EXPECT_EQ(screen->currentScreen(), c.shown);
    EXPECT_EQ(screen->state().sidebarShown, true);
  }
  // Comes from the last row, the one with neither feature, where the request was turned into home.
  EXPECT_TRUE(log->contains("[screen] The account has no messages: home instead"));
}

TEST_F(ScreenControllerTest, TheUpdateScreenReturnsOnAFailureOnlyWhileItIsShown) {
  auto* update = Application::App::getUpdateManager();
  screen->goToScreen(Screen::kMessages);
  // Going from messages to the update screen makes messages the previous screen, which is where a
  // failure has to return to.
  screen->goToScreen(Screen::kUpdate);
  update->checkFinished(true);
  EXPECT_EQ(screen->currentScreen(), Screen::kUpdate);
  update->checkFinished(false);
  EXPECT_EQ(screen->currentScreen(), Screen::kMessages);
  // Fatal, since the next line reads through the box and would fail badly without one.
  ASSERT_TRUE(screen->state().modalBox);
  EXPECT_EQ(screen->state().modalBox->title, "Quorvane");

  // Opening the screen again has to resume the watch that ended with the first failure; the failed
  // launch below is noticed because of it.
  screen->goToScreen(Screen::kUpdate);
  update->programInstaller()->launchFailed();
  EXPECT_EQ(screen->currentScreen(), Screen::kMessages);
  EXPECT_EQ(screen->state().modalBox->title, "Update error");

  update->programInstaller()->launchFailed();  // no longer watched
  // Clears the box still left from the launch error, so that a box found after the next failed
  // check could only be a new one.
  screen->cancelModal(true);
  update->checkFinished(false);
  EXPECT_FALSE(screen->state().modalBox);
}

// ---- modal boxes -----------------------------------------------------------------------

TEST_F(ScreenControllerTest, ASecondBoxAnswersTheFirstCancelBeforeItShows) {
  // Answers are stored with the number of their box, which shows both who was answered and in
  // which order. The first callback also looks at the controller's state, to prove that its own
  // box was already gone when it ran.
  std::vector<std::string> answers;
  bool firstGoneWhenAnswered = false;
  screen->showModal("first?", "One", [&](const std::string& a) {
    answers.push_back("1:" + a);
    firstGoneWhenAnswered = !screen->state().modalBox;
  });
  const int shown = screenChanges();
  screen->showModalBox(ModalBox("second", "Two", CommonBoxType::ok, 7,
                                [&](const std::string& a) { answers.push_back("2:" + a); }));
  EXPECT_EQ(answers, std::vector<std::string>{"1:cancel"});
  EXPECT_TRUE(firstGoneWhenAnswered);
  // Two things happened, a cancel and a new box, but listeners hear of one change. Closing the
  // second box adds the other, giving two in all.
  EXPECT_EQ(screenChanges(), shown + 1);  // the replacement itself is no separate news
  ASSERT_TRUE(screen->state().modalBox);
  EXPECT_EQ(screen->state().modalBox->title, "Two");
  EXPECT_EQ(screen->state().modalBox->objectId, 7);

  screen->modalBoxResponse("ok", true);
  EXPECT_EQ(answers, (std::vector<std::string>{"1:cancel", "2:ok"}));
  EXPECT_FALSE(screen->state().modalBox);
  EXPECT_EQ(screenChanges(), shown + 2);
  // Answering with no box does nothing.
  screen->modalBoxResponse("ok", true);
  EXPECT_EQ(screenChanges(), shown + 2);
  EXPECT_TRUE(log->contains("[screen] showModalBox: 0"));
  EXPECT_TRUE(log->contains("[screen] Cancel modal"));
}

TEST_F(ScreenControllerTest, ACallbackThatShowsABoxLeavesThatBoxShown) {
  screen->showModal("Leave?", "Leave", [this](const std::string& answer) {
    // This works only if the answered box is taken away before its callback runs. Cleared
    // afterwards, the new question would vanish along with the old one.
    if (answer == "yes") screen->showModalText("Sure?", nullptr);
  });
  screen->modalBoxResponse("yes", true);
  ASSERT_TRUE(screen->state().modalBox);
  EXPECT_EQ(screen->state().modalBox->message, "Sure?");
  EXPECT_EQ(screen->state().modalBox->title, "Confirm");
  EXPECT_EQ(screen->state().modalBox->commonBoxType, CommonBoxType::yes_no);

  // A box whose cancel keeps showing boxes cannot hold the next one out.
  int cancels = 0;
  // Needs a named std::function type, because the lambda refers to itself, which auto would not
  // allow.
  std::function<void(const std::string&)> again = [&](const std::string&) {
    ++cancels;
    screen->showModalBox(ModalBox(ModalBoxType::adhoc, again, 0));
  };
  screen->showModalBox(ModalBox(ModalBoxType::adhoc, again, 0));
  // Cancelling the box in place runs its callback, which shows another box of the same sort.
  // Cancelling until no box remained would never end, so the controller has to stop at some point
  // and show the new one. How many cancels that takes is left open; at least one is required.
  screen->showModalBox(ModalBox(ModalBoxType::about, 0));
  EXPECT_TRUE(screen->isModalShown(ModalBoxType::about));
  EXPECT_GT(cancels, 0);
}

TEST_F(ScreenControllerTest, BoxesAreBuiltAsTheirKindsAsk) {
  // The rows show how defaults are filled in: an empty title becomes "Confirm" for a common box
  // but stays empty for a room timer, a given title is kept, and the kinds 1 and 4 select yes/no
  // and restart buttons.
  const struct {
    ModalBox box;
    const char* title;
    ModalBoxType type;
    CommonBoxType buttons;
  } cases[] = {
      {ModalBox("m", "", CommonBoxType::yes_cancel, 0, nullptr), "Confirm", ModalBoxType::common,
       CommonBoxType::yes_cancel},
      {ModalBox("m", "T", CommonBoxType::ok, 0, nullptr), "T", ModalBoxType::common, CommonBoxType::ok},
      {ModalBox(ModalBoxType::room_timer, nullptr, 3), "", ModalBoxType::room_timer, CommonBoxType::ok},
      {Screen::makeKindBox("Allow?", "", 1, nullptr), "Confirm", ModalBoxType::common, CommonBoxType::yes_no},
      {Screen::makeKindBox("Restart?", "Privacy", 4, nullptr), "Privacy", ModalBoxType::common,
       CommonBoxType::restart_application},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(c.box.title, c.title);
    EXPECT_EQ(c.box.type, c.type);
    EXPECT_EQ(c.box.commonBoxType, c.buttons);
    // The extra data belongs to special boxes, such as the about box and the alert, and must stay
    // unset in boxes built this way.
    EXPECT_FALSE(c.box.aboutData || c.box.alert || c.box.signupData || c.box.lowARPUInfo);
  }
}

TEST_F(ScreenControllerTest, ABoxClosesTheSettings) {
  screen->showSettings(0);
  EXPECT_TRUE(screen->state().settingsShown);
  // Asking for panel 0 ends up on panel 1, while 3 below is taken as it is.
  EXPECT_EQ(Application::App::getSettingsController()->panel(), 1);
  // Showing them again switches the panel in the one open window.
  screen->showSettings(3);
  EXPECT_EQ(Application::App::getSettingsController()->panel(), 3);
  EXPECT_EQ(host->count("openSettingsWindow"), 1);
  // Besides closing the settings, this box carries its own data, checked for presence before it is
  // read.
  screen->showAboutModal();
  EXPECT_FALSE(screen->state().settingsShown);
  EXPECT_EQ(host->count("closeSettingsWindow"), 1);
  ASSERT_TRUE(screen->state().modalBox && screen->state().modalBox->aboutData);
  EXPECT_EQ(screen->state().modalBox->aboutData->appName, "Quorvane");
  EXPECT_EQ(screen->state().modalBox->aboutData->url, "http://127.0.0.1:8080/support");

  // "switch" in the not-available box opens the updates panel.
  screen->showNotAvailable();
  screen->modalBoxResponse("switch", true);
  EXPECT_TRUE(screen->state().settingsShown);
  EXPECT_EQ(Application::App::getSettingsController()->panel(), 10);
  // The first window was closed by the about box, so this is a real second opening, unlike the
  // panel switch before.
  EXPECT_EQ(host->count("openSettingsWindow"), 2);

  // The page closes them; a second close finds nothing to do.
  screen->closeSettings();
  screen->closeSettings();
  EXPECT_FALSE(screen->state().settingsShown);
  // One close came from the about box and one from the page; the repeated call added none.
  EXPECT_EQ(host->count("closeSettingsWindow"), 2);
}

TEST_F(ScreenControllerTest, AnAlertClosesTheApplicationOrOpensOnlyItsOwnAddresses) {
  Meeting::MeetingResult result;
  result.kind = Meeting::MeetingResult::kAlert;
  result.alert = Meeting::MeetingResult::Alert{
      "Ended", "The **meeting** ended", 42,
      {{"cmd.exit", "Quit", false}, {"https://example.test/why", "Why?", true}, {"later", "Later", false}}};
  // An answer is judged by two tests: whether it is the exit command, and whether it is an address
  // among the alert's buttons. "later" is a button but neither of these, and the foreign address
  // is not a button, so both merely close the box.
  const struct {
    const char* answer;
    int closes;
    std::vector<std::string> urls;
  } cases[] = {
      {"cmd.exit", 1, {}},
      {"https://example.test/why", 0, {"https://example.test/why"}},
      {"https://elsewhere.test/", 0, {}},  // not a button of this alert
      {"later", 0, {}},
      {"cancel", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The fixture is not rebuilt between these rows, so the counters are reset by hand.
    closes = 0;
    urls.clear();
    // Starting on the meeting screen makes the move to home visible as an effect of showing the
    // result.
    screen->goToScreen(Screen::kMeeting);
    screen->showMeetingResult(result);
    EXPECT_EQ(screen->currentScreen(), Screen::kHome);
    ASSERT_TRUE(screen->isModalShown(ModalBoxType::alert));
    EXPECT_EQ(screen->state().modalBox->alert->buttons.size(), 3u);
    screen->modalBoxResponse(c.answer, true);
    EXPECT_EQ(closes, c.closes);
    EXPECT_EQ(urls, c.urls);
  }

  // An update required goes to the update screen instead.
  result.kind = Meeting::MeetingResult::kUpdateRequired;
  screen->showMeetingResult(result);
  EXPECT_EQ(screen->currentScreen(), Screen::kUpdate);
}

TEST_F(ScreenControllerTest, OnlyTheHostsOkInTheAudioOnlyBoxOpensTheUpgradePage) {
  auto conference = std::make_shared<qrv_test::FakeConference>();
  meeting->setCurrentMeeting(conference);
  // Role and answer must both fit: a host who cancels and an attendee who accepts open no page.
  // The title depends on the role alone.
  const struct {
    const char* role;
    const char* answer;
    const char* title;
    bool opens;
  } cases[] = {
      {"host", "ok", "Upgrade to Add Video + Screensharing", true},
      {"host", "cancel", "Upgrade to Add Video + Screensharing", false},
      {"attendee", "ok", "Premium Features Unavailable", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.role) + " " + c.answer);
    urls.clear();
    // The role is changed on the same conference for each row, so it must be read anew when the
    // box is shown.
    conference->role = c.role;
    screen->showAudioOnlyUpgradeModal();
    ASSERT_TRUE(screen->isModalShown(ModalBoxType::free_audio_plan_upgrade_popup));
    EXPECT_EQ(screen->state().modalBox->title, c.title);
    screen->modalBoxResponse(c.answer, true);
    EXPECT_EQ(urls, c.opens ? std::vector<std::string>{"http://127.0.0.1:8080/nc_login?to=/video-screenshare-upgrade"}
                            : std::vector<std::string>{});
  }
}

TEST_F(ScreenControllerTest, TheUpdateOfferGoesToTheUpdateScreenAndInstallsLater) {
  screen->showUpdateApplicationModal(nullptr, {"--restart"});
  EXPECT_EQ(screen->state().modalBox->commonBoxType, CommonBoxType::yes_no);
  screen->modalBoxResponse("yes", true);
  EXPECT_EQ(screen->currentScreen(), Screen::kUpdate);
  auto* update = Application::App::getUpdateManager();
  // Static, so that the lambda given to setClock can read it without a capture.
  static async::TickMs fake = 0;
  fake += 100000;
  auto realClock = async::setClock([] { return fake; });
  auto& list = async::task_list::global();
  list.step();
  // The first step ran at 100000 and this one runs at 100400, still too early. The launch comes
  // with the step at 100600, so the delay lies between 400 and 600 ms.
  fake += 400;
  list.step();
  int launching = 0;
  // Connected after the step at 400 ms. A launch signalled before this point would be missed, so
  // the 1 counted below also proves that it was not early.
  boost::signals2::scoped_connection watch = update->installerLaunching.connect([&] { ++launching; });
  EXPECT_EQ(launching, 0);
  fake += 200;
  list.step();
  EXPECT_EQ(launching, 1);
  EXPECT_TRUE(update->launchPending);
  // The installer is then launched with the arguments and "-u 10".
  update->webConfig()->data.package.installer = "absent-setup.bin";
  update->webConfig()->data.package.hash = "00000000000000000000000000000000";
  fake += 200;
  list.step();
  // Only non-fatal checks stand between the two setClock calls; a fatal one would return early and
  // leave the fake clock in place for later tests.
  async::setClock(realClock);
  EXPECT_EQ(update->programInstaller()->args, (std::vector<std::string>{"--restart", "-u 10"}));
}

TEST_F(ScreenControllerTest, ATaskWaitsForTheAnswerOfItsBox) {
  std::string own;
  auto task = std::make_shared<Screen::TaskModalBoxResponse>(
      ModalBox("Leave the meeting?", "", CommonBoxType::yes_no, 0, [&](const std::string& a) { own = a; }));
  // The first step shows the box and reports that the task is unfinished; further steps wait for
  // the answer.
  EXPECT_FALSE(task->step());
  EXPECT_TRUE(screen->state().modalBox);
  EXPECT_FALSE(task->step());
  screen->modalBoxResponse("yes", true);
  EXPECT_TRUE(task->step());
  EXPECT_EQ(task->answer(), "yes");
  // The box's own callback still gets the answer, so the task adds itself to the callback and does
  // not replace it.
  EXPECT_EQ(own, "yes");

  // Replaced by another box: the task learns "cancel".
  auto second = std::make_shared<Screen::TaskModalBoxResponse>(ModalBox(ModalBoxType::adhoc, 0));
  second->step();
  screen->showModalText("other", nullptr);
  EXPECT_TRUE(second->step());
  EXPECT_EQ(second->answer(), "cancel");
}

TEST_F(ScreenControllerTest, TheMainWindowClosedCancelsTheBoxSilently) {
  std::string answer;
  screen->showMainWindow(true);
  screen->showModal("?", "", [&](const std::string& a) { answer = a; });
  // Taken after the window and the box are shown, so that the changes these post do not count.
  const int before = screenChanges();
  screen->notifyMainWindowClosed();
  EXPECT_EQ(answer, "cancel");
  EXPECT_FALSE(screen->mainWindowShown());
  EXPECT_EQ(host->count("notifyMainWindowClosed"), 1);
  // The callback is answered and the window flag falls, yet no screen change is posted.
  EXPECT_EQ(screenChanges(), before);
}

// ---- closing the main window while the meeting leaves ------------------------------

TEST_F(ScreenControllerTest, AMainWindowCloseWhileTheMeetingLeavesIsTakenUpOnceTheLeaveIsOver) {
  Screen::ScreenController::Actions actions;
  actions.trayShown = [] { return false; };
  screen->setActions(std::move(actions));
  // The task list's passes on a clock of the test's own, from now on.
  async::TickMs now = async::now();
  async::setClock([&now] { return now; });
  // Restores the clock when the test returns, also through the fatal check further down. It is
  // declared after now and so destroyed before it, which keeps the clock from reading a variable
  // that is gone.
  struct ClockBack {
    ~ClockBack() { async::setClock({}); }
  } clockBack;
  // Two passes of the list, as the message loop runs them (the list may
  // wait for a pass that an earlier clock set).
  const auto pass = [&now] {
    auto& list = async::task_list::global();
    for (int i = 0; i < 2; ++i)
      for (const uint32_t before = list.generation(); list.generation() == before;) {
        // Time moves in 10 ms steps until the list's generation changes, which marks a finished
        // pass. No fixed number of steps is assumed, as the next pass may be due at a time set
        // under an earlier clock.
        now += 10;
        list.step();
      }
  };

  // The leave was cancelled: once the meeting runs again, the close asks
  // to leave it (and then close the program, without a tray).
  meeting->setState(3);
  // False tells the window not to close yet; the request is kept until the meeting's state
  // settles.
  EXPECT_FALSE(screen->closeMainWindowRequest());
  EXPECT_FALSE(screen->closeMainWindowRequest());  // a second close waits along
  pass();
  // While the meeting is still leaving, a pass must not ask it to stop a second time.
  EXPECT_FALSE(meeting->stopRequest());
  meeting->setState(2);
  pass();
  ASSERT_TRUE(meeting->stopRequest());
  EXPECT_EQ(meeting->stopRequest()->reason, 1);
  EXPECT_EQ(meeting->stopRequest()->flags, 0x8u);
  EXPECT_EQ(closes, 0);
  pass();

  // The leave went through: the window's close ends the program, as it does
  // with no meeting, and only once.
  meeting->setState(3);
  EXPECT_FALSE(screen->closeMainWindowRequest());
  EXPECT_FALSE(screen->closeMainWindowRequest());
  pass();
  // The close waits as long as the state is 3, even though the list has run. After state 0, two
  // requests lead to a single end of the program.
  EXPECT_EQ(closes, 0);
  meeting->setState(0);
  pass();
  EXPECT_EQ(closes, 1);
}

}  // namespace
