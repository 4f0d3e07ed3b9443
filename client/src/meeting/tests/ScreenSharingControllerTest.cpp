// The screen-sharing controller and the share-item selection of a running
// conference over a fake SDK screen-sharing feature: who may share under
// which policy, the modes the SDK's notifications lead through, the start,
// stop, pause and resume sent to the feature, and the selection's options
// and actions.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeScreenSharingFeature.h"
#include "MeetingFixture.h"
#include "account/AccountController.h"
#include "application/MessageWindow.h"
#include "application/TBService.h"
#include "capture/GNDesktopCapture.h"
#include "capture/SharedItems.h"
#include "capture/tests/CaptureFakes.h"
#include "capture/tests/NullScreenCapture.h"
#include "devices/SoundSharingDevice.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/ShareWindowsController.h"
#include "meeting/screensharing/Si2sController.h"
#include "meeting/screensharing/SoundSharingController.h"
#include "preferences/Preferences.h"
#include "qrv_test/UiLoop.h"

namespace qrv_test {
namespace {

using Meeting::ScreenSharingController;
using Meeting::Si2sController;
using Mode = ScreenSharingController::Mode;

// The session with a screen-sharing feature and the sharing policy as its
// conference attribute 2.
class SharingSession : public FakeSession {
 public:
  // The feature is a member of the session, so its recorded calls and flags outlive a meeting. A
  // test that enters twice clears or sets them itself.
  tb::meeting::MeetingScreenSharingFeature* screenSharingFeature() override { return &feature; }
  // The policy is read at the time of the call. Changing the field alone tells nobody, so tests
  // also send onConferenceAttributeChanged.
  tb::meeting::Attribute getConferenceAttribute(int32_t id) override {
    if (id == 2) return {2, policy, std::to_string(policy)};
    return FakeSession::getConferenceAttribute(id);
  }
  // Records the request without applying it: policy keeps its value, just as a server that has not
  // answered yet would leave it.
  void setConferenceAttribute(const tb::meeting::Attribute& a) override {
    calls.push_back("setConferenceAttribute " + std::to_string(a.getId()) + " " + a.getValueString());
  }
  FakeScreenSharingFeature feature;
  int32_t policy = 1;
};

class ScreenSharingControllerTest : public MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    // Replaces the base fixture's session before a meeting is joined. From here session and
    // sharingSession are the same object.
    session = sharingSession;
    auto s = web->subscriptions["number:+15550100/123456"];
    // Without this product the share button offers an upgrade in place of the selection.
    s->products = {"screen_sharing"};
    s->user_id = "7";
  }

  // Enters the peer meeting as host or participant (42) with one other
  // attendee (43) under the policy number.
  std::shared_ptr<ScreenSharingController> enter(bool host, int32_t policy = 1) {
    // Set before the join, because the controller takes its first policy from the session when it
    // starts.
    sharingSession->policy = policy;
    attendeeSdk->attendees.clear();
    auto self = attendeeSdk->add(42);
    self->setSelf(true);
    if (host) self->setRole(tb::types::CallRole::Moderator);
    attendeeSdk->add(43);
    meeting->joinPeerMeeting(Meeting::PeerMeeting{"+15550100", "123456"});
    runFor(130);
    joined();
    runFor(400);
    auto sharing = Meeting::currentScreenSharingController();
    EXPECT_TRUE(sharing);
    // Assigning to the scoped connection cuts the one to the previous controller. A mode taken
    // while the controller started came before this connection and is not in modeLog, which is
    // itself never cleared here.
    if (sharing) modes = sharing->modeSignal.connect([this](int32_t m) { modeLog.push_back(m); });
    return sharing;
  }

  FakeScreenSharingFeature& feature() { return sharingSession->feature; }
  // Counts since the start of the test or the last events.clear(), so tests clear the events of
  // the join first.
  int sharingEvents() const { return int(std::count(events.begin(), events.end(), "meeting-screensharing-change")); }

  std::shared_ptr<SharingSession> sharingSession = std::make_shared<SharingSession>();
  boost::signals2::scoped_connection modes;
  std::vector<int32_t> modeLog;
};

TEST_F(ScreenSharingControllerTest, PolicyNumbersAndWhoMayShare) {
  struct Case {
    const char* label;
    bool host;
    int32_t attribute;
    std::string ownUserId;  // the signed-in account's
    std::string meetingUserId;
    std::string policy;
    bool visible;
  };
  // Numbers 1, 3 and 9 give "host", "all" and "team"; 5 and -1 give an empty name, and nobody of
  // these may share. Two empty user ids are equal as strings, yet do not make a team.
  const Case cases[] = {
      {"host under host policy", true, 1, "", "7", "host", true},
      {"participant under host policy", false, 1, "", "7", "host", false},
      {"participant under all", false, 3, "", "7", "all", true},
      {"participant of the team", false, 9, "7", "7", "team", true},
      {"participant of another team", false, 9, "8", "7", "team", false},
      {"team without user ids", false, 9, "", "", "team", false},
      {"unknown number", false, 5, "", "7", "", false},
      {"not told yet", false, -1, "", "7", "", false},
  };
  auto account = Application::App::getAccountController();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto own = std::make_shared<web::Subscription>();
    own->user_id = c.ownUserId;
    // Only the account's side of the team comparison is set here; the meeting's side is the user
    // id in the web subscription of the number.
    account->setSubscription(own, false);
    web->subscriptions["number:+15550100/123456"]->user_id = c.meetingUserId;
    auto sharing = enter(c.host, c.attribute);
    ASSERT_TRUE(sharing);
    EXPECT_EQ(sharing->state().ssPolicy, c.policy);
    EXPECT_EQ(sharing->state().visible, c.visible);
    EXPECT_EQ(sharing->isSharingAllowed(), c.visible);
    // The chevron follows the host role, not the right to share: the participant under "all" sees
    // the button without it.
    EXPECT_EQ(sharing->state().withChevron, c.host);
    // Both numbers without a name come here. The log is shared by the cases, so the line for 5 is
    // still found when -1 runs, while -1, which would print as 0xffffffff, must have added none of
    // its own.
    if (c.policy.empty()) {
      EXPECT_TRUE(log->contains("Unknown screen sharing policy: 0x00000005"));
      EXPECT_FALSE(log->contains("Unknown screen sharing policy: 0xffffffff")) << "a policy not told yet is no fault";
    }
    // The meeting is ended in full, so that the next case gets a new controller with its own role
    // and policy.
    hungUp();
    runFor(400);
  }
}

TEST_F(ScreenSharingControllerTest, PresentingRunsThroughOneStartPauseAndStop) {
  auto sharing = enter(true);
  ASSERT_TRUE(sharing);
  auto si2s = sharing->si2sController();
  // Opens the selection; nothing goes to the feature until an option is chosen and Share is
  // pressed.
  sharing->shareScreen();
  EXPECT_EQ(si2s->state().mode, Si2sController::Start);
  // Without a capture module the selection offers what needs none.
  bool chooseApps = false;
  for (const auto& o : si2s->state().shareOptions) chooseApps = chooseApps || o.type == Si2sController::ChooseAppsType;
  ASSERT_TRUE(chooseApps);
  si2s->selectOption(Si2sController::ChooseAppsType, 0, true);
  si2s->action(Si2sController::Share);
  EXPECT_EQ(si2s->state().mode, Si2sController::Closed);
  // The order matters as well as the content: the kind of share is set before the start goes out.
  // Comparing the whole list also rules out further calls.
  EXPECT_EQ(feature().calls, (std::vector<std::string>{"setScreenMode", "startPresenting 0"}));
  // A shared screen carries the presenter's pointer.
  EXPECT_TRUE(feature().capturing);
  // The button stays disabled from the request until the SDK reports the media as started.
  EXPECT_TRUE(sharing->state().disabled);
  // Asks again in both ways while the first start still waits: directly, and once more through the
  // selection.
  sharing->startPresenting(Mode::PresentingScreen, false);
  sharing->shareScreen();
  si2s->selectOption(Si2sController::ChooseAppsType, 0, true);
  si2s->action(Si2sController::Share);
  EXPECT_EQ(feature().count("startPresenting 0"), 1) << "a start that waits is sent once";

  sharingSays([](auto* d) { d->onScreenSharingMediaStarted(); });
  EXPECT_EQ(sharing->state().mode, Mode::PresentingScreen);
  EXPECT_FALSE(sharing->state().disabled);
  sharing->pauseSharing();
  // The feature has one call for both directions. A second toggle sent before the SDK's answer
  // would undo the pause, so the controller holds it back.
  sharing->pauseSharing();
  EXPECT_EQ(feature().count("togglePause"), 1);
  EXPECT_FALSE(sharing->state().paused) << "the state follows the SDK's report";
  sharingSays([](auto* d) { d->onScreenSharingPaused(); });
  EXPECT_TRUE(sharing->state().paused);
  EXPECT_TRUE(si2s->state().paused);
  sharing->resumeSharing();
  sharingSays([](auto* d) { d->onScreenSharingResumed(); });
  EXPECT_FALSE(sharing->state().paused);
  // The resume is the same toggle sent again: one for the pause, one for the resume.
  EXPECT_EQ(feature().count("togglePause"), 2);

  sharing->stopPresenting();
  // The second stop finds the first still unanswered and sends nothing.
  sharing->stopPresenting();
  EXPECT_EQ(feature().count("stop"), 1);
  EXPECT_TRUE(sharing->state().disabled);
  sharingSays([](auto* d) { d->onPresentingStopped(); });
  EXPECT_EQ(sharing->state().mode, Mode::None);
  EXPECT_FALSE(sharing->state().disabled);
  // 1 is PresentingScreen and 0 is None. Pausing and resuming changed the paused flag but
  // signalled no mode.
  EXPECT_EQ(modeLog, (std::vector<int32_t>{1, 0}));

  // The stop forgot the last mode: the next start is a new one.
  feature().calls.clear();
  sharing->startPresenting(Mode::PresentingScreen, false);
  EXPECT_EQ(feature().calls, (std::vector<std::string>{"setScreenMode", "startPresenting 0"}));
}

TEST_F(ScreenSharingControllerTest, WatchingFollowsTheSdkAndTheConferenceInProgress) {
  // Set before entering, because the controller takes up a share that is already running when it
  // starts. A presenter with screenMode false means a whiteboard.
  feature().hasPresenterFlag = true;
  feature().screenMode = false;
  auto sharing = enter(false, 3);
  ASSERT_TRUE(sharing);
  EXPECT_EQ(sharing->state().mode, Mode::WatchingWhiteboard) << "another attendee presents the whiteboard";
  EXPECT_EQ(feature().watchStarts, 1) << "a share is received from the start";
  feature().screenMode = true;
  // The presenter stays the same; the flag is changed first and the notice then makes the
  // controller read it again.
  sharingSays([](auto* d) { d->onRemoteWhiteboardModeChanged(); });
  EXPECT_EQ(sharing->state().mode, Mode::WatchingScreen);
  sharingSays([](auto* d) { d->onScreenSharingPaused(); });
  EXPECT_TRUE(sharing->state().paused);
  sharingSays([](auto* d) { d->onSharingStopped(); });
  EXPECT_EQ(sharing->state().mode, Mode::None);
  // The end of the share also clears the pause, or the next share would begin as paused.
  EXPECT_FALSE(sharing->state().paused);
  sharingSays([](auto* d) { d->onScreenSharingStarted(); });
  EXPECT_EQ(sharing->state().mode, Mode::WatchingScreen);
  // Presenting reports do nothing to a watcher.
  sharingSays([](auto* d) { d->onPresentingStopped(); });
  EXPECT_EQ(sharing->state().mode, Mode::WatchingScreen);
  // 3 is WatchingScreen. The first mode, WatchingWhiteboard, is missing because it was set before
  // enter() connected to the signal.
  EXPECT_EQ(modeLog, (std::vector<int32_t>{3, 0, 3}));
  hungUp();
  runFor(400);

  // This time the own attendee is the presenter when the controller starts. The mode is taken over
  // at once, without a start being asked for; screenMode is still true from above.
  feature().presenter = true;
  sharing = enter(true);
  ASSERT_TRUE(sharing);
  EXPECT_EQ(sharing->state().mode, Mode::PresentingScreen);
  EXPECT_TRUE(log->contains("[ScreenSharingController] screen sharing active on controller start"));
}

// A participant whose start waits loses the right to share: the transition
// ends, so the button is neither shown busy nor left disabled.
TEST_F(ScreenSharingControllerTest, LosingTheRightWhileAStartWaitsFreesTheButton) {
  auto sharing = enter(false, 3);
  ASSERT_TRUE(sharing);
  // No media notice follows, so this start is still waiting when the policy changes.
  sharing->startPresenting(Mode::PresentingScreen, false);
  ASSERT_TRUE(sharing->state().disabled);
  // The session's value and the notice are changed together, so the controller sees the same
  // policy whether it uses the notice or asks the session.
  sharingSession->policy = 1;
  sessionSays([](auto* d) { d->onConferenceAttributeChanged(tb::meeting::Attribute{2, 1, "1"}); });
  EXPECT_EQ(sharing->state().ssPolicy, "host");
  EXPECT_FALSE(sharing->state().visible);
  // The flag has to fall with the right: the start it waited for may never be answered, and the
  // button would otherwise come back disabled.
  EXPECT_FALSE(sharing->state().disabled);
  // The policy back to "all": a start is sent again.
  sharingSession->policy = 3;
  sessionSays([](auto* d) { d->onConferenceAttributeChanged(tb::meeting::Attribute{2, 3, "3"}); });
  feature().calls.clear();
  sharing->startPresenting(Mode::PresentingScreen, false);
  // No stopPresenting came in between, so the mode of the abandoned start is still remembered and
  // the new one goes out as takeBackPresenting, not as startPresenting.
  EXPECT_EQ(feature().calls, (std::vector<std::string>{"setScreenMode", "takeBackPresenting"}));
}

TEST_F(ScreenSharingControllerTest, SetsThePolicyAttributeByName) {
  auto sharing = enter(true);
  ASSERT_TRUE(sharing);
  // The names are matched exactly: "Team" is reported as unknown although "team" is known, and
  // neither it nor the empty name reaches the session.
  for (const char* policy : {"host", "all", "team", "Team", ""}) sharing->setSSPolicy(policy);
  std::vector<std::string> sent;
  // The session records other calls too, so the attribute changes are picked out by their prefix.
  for (const auto& c : sharingSession->calls)
    if (c.rfind("setConferenceAttribute", 0) == 0) sent.push_back(c);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(log->contains("Unknown screensharing policy (Team)"));
}

TEST_F(ScreenSharingControllerTest, PromptsAskOnceAndTheResumeOfferRemembersOrForgets) {
  auto sharing = enter(true);
  ASSERT_TRUE(sharing);
  sharing->confirmPresenterChange(tb::types::SessionId{43}, false);
  // Asked again while the first box is open. One "yes" must lead to one promotion, which the
  // comparison with the whole call list below checks.
  sharing->confirmPresenterChange(tb::types::SessionId{43}, true);
  ASSERT_TRUE(modal());
  EXPECT_EQ(modal()->message, "Are you sure you want to switch presenter ?");
  answer("yes");
  EXPECT_EQ(feature().calls, std::vector<std::string>{"promoteAsPresenter 43"});

  // Presenting the whiteboard, then the broadcast ends and is offered back.
  sharing->startPresenting(Mode::PresentingWhiteboard, false);
  sharingSays([](auto* d) { d->onScreenSharingMediaStarted(); });
  // The SDK ends the share here, not stopPresenting(), so the whiteboard mode stays remembered for
  // the offer.
  sharingSays([](auto* d) { d->onPresentingStopped(); });
  feature().calls.clear();
  // The last value selects the kind of proposal: "1" brings up this box, while "2" and "0" open
  // the selection as Remote and Transfer.
  sharingSays([](auto* d) { d->onPresenterProposal(tb::types::ProposalParams{{43}, {42}, "1"}); });
  ASSERT_TRUE(modal());
  EXPECT_EQ(modal()->title, "Broadcasting has ended");
  answer("yes");
  // Accepting restores the remembered mode first and then takes the presenter role back.
  EXPECT_EQ(feature().calls, (std::vector<std::string>{"setWhiteboardMode", "takeBackPresenting"}));
  EXPECT_FALSE(feature().capturing) << "a board carries no pointer";
  sharingSays([](auto* d) { d->onScreenSharingMediaStarted(); });
  EXPECT_EQ(sharing->state().mode, Mode::PresentingWhiteboard);
  // Ends the share once more without a stop, so that the second offer again has a mode to remember
  // or forget.
  sharingSays([](auto* d) { d->onPresentingStopped(); });

  feature().calls.clear();
  sharingSays([](auto* d) { d->onPresenterProposal(tb::types::ProposalParams{{43}, {42}, "1"}); });
  answer("no");
  sharing->startPresenting(Mode::PresentingScreen, false);
  // After "no" the start is an ordinary one: startPresenting, not takeBackPresenting.
  EXPECT_EQ(feature().calls, (std::vector<std::string>{"setScreenMode", "startPresenting 0"}));
}

TEST_F(ScreenSharingControllerTest, ProposalsOpenTheSelectionAndCancellingDeclines) {
  // Under policy 1 a participant may not share, so whatever is started in this test rests on the
  // proposal.
  auto sharing = enter(false, 1);
  ASSERT_TRUE(sharing);
  auto si2s = sharing->si2sController();
  // Only 42 and 43 are in the meeting, so 99 cannot be found and the proposal is ignored.
  sharingSays([](auto* d) { d->onPresenterProposal(tb::types::ProposalParams{{99}, {42}, "2"}); });
  EXPECT_EQ(si2s->state().mode, Si2sController::Closed) << "an attendee nobody knows";
  sharingSays([](auto* d) { d->onPresenterProposal(tb::types::ProposalParams{{43}, {42}, "2"}); });
  EXPECT_EQ(si2s->state().mode, Si2sController::Remote);
  EXPECT_TRUE(sharing->state().proposalPending);
  // A remote proposal asks for a screen or windows, so neither the whiteboard nor the broadcaster
  // may be among the options.
  for (const auto& o : si2s->state().shareOptions)
    EXPECT_TRUE(o.type != Si2sController::WhiteboardType && o.type != Si2sController::BroadcasterType);
  // A participant may not share, yet answers the proposal.
  si2s->selectOption(Si2sController::ChooseAppsType, 0, true);
  si2s->action(Si2sController::Share);
  EXPECT_EQ(feature().count("startPresenting 0"), 1);

  sharingSays([](auto* d) { d->onPresenterProposal(tb::types::ProposalParams{{43}, {42}, "0"}); });
  EXPECT_EQ(si2s->state().mode, Si2sController::Transfer);
  si2s->action(Si2sController::Cancel);
  // Cancelling is more than closing the window here: the proposer has to be told, and the pending
  // flag falls so that the right to share is the user's own again.
  EXPECT_EQ(feature().count("cancelPresenterPromotion"), 1);
  EXPECT_FALSE(sharing->state().proposalPending);
  EXPECT_EQ(si2s->state().mode, Si2sController::Closed);

  // Without the right and without a proposal, "share" leaves it open.
  sharing->shareScreen();
  EXPECT_EQ(si2s->state().mode, Si2sController::Start);
  si2s->selectOption(Si2sController::ChooseAppsType, 0, true);
  si2s->action(Si2sController::Share);
  // A refused Share keeps the selection open with its choice, in contrast to the Share above that
  // a proposal covered.
  EXPECT_EQ(si2s->state().mode, Si2sController::Start);
}

TEST_F(ScreenSharingControllerTest, WithoutTheFeatureInTheSubscriptionTheButtonOffersAnUpgrade) {
  // Cleared before entering, so the meeting starts with a subscription that lacks the product.
  web->subscriptions["number:+15550100/123456"]->products.clear();
  auto sharing = enter(true);
  ASSERT_TRUE(sharing);
  // Even the host has no chevron here, though hosts with the product do.
  EXPECT_FALSE(sharing->state().withChevron);
  sharing->shareScreen();
  EXPECT_EQ(sharing->si2sController()->state().mode, Si2sController::Closed);
  EXPECT_TRUE(modal());
}

// A share with the computer's sound while the sound device is not ready
// waits until the device has looked again and told so (on the UI thread),
// and then goes out once.
TEST_F(ScreenSharingControllerTest, AShareWithComputerSoundWaitsForTheDeviceAndGoesOutOnce) {
  // Offered when the meeting starts; gone by the time the share is asked for.
  bool present = true;
  // The maker and the device read the local flag by reference, so the test can make the device
  // vanish without replacing it. An empty monitor name stands for no device.
  Devices::SoundSharingDevice::setMaker([&present] {
    return std::make_shared<Devices::SoundSharingDeviceLinux>(Devices::SoundSharingDeviceLinux::Environment{
        .allowed = [] { return true; },
        .defaultMonitor = [&present] { return present ? std::string("speakers.monitor") : std::string(); }});
  });
  Application::MessageWindow window;
  auto sharing = enter(true);
  // Taken out as soon as the meeting has made its device, and before the first ASSERT: the maker
  // refers to a local variable and must not stay behind if the test returns early.
  Devices::SoundSharingDevice::setMaker(nullptr);
  ASSERT_TRUE(sharing);
  auto sound = sharing->soundSharingController();
  ASSERT_TRUE(sound->state.supported);
  sound->state.canBeStarted = true;
  // The order is what builds the case: the device was there when support was determined, and is
  // gone when the share asks for it.
  present = false;
  auto si2s = sharing->si2sController();
  sharing->shareScreen();
  si2s->selectOption(Si2sController::ChooseAppsType, 0, true);
  si2s->setSoundSharingEnabled(true);
  si2s->action(Si2sController::Share);
  EXPECT_EQ(si2s->state().mode, Si2sController::Start) << "waits for the device";
  // Neither the sound nor the screen alone goes out in the meantime.
  EXPECT_EQ(feature().count("startPresenting 0"), 0);

  // Runs the work posted to the UI thread, among it the device's report. The flag is still false,
  // so what releases the share is the report itself, not a device that turned up.
  qrv_test::drainLoop(qrv_test::contextOf(window));
  EXPECT_EQ(si2s->state().mode, Si2sController::Closed);
  // The count stays at 1: the report sends the waiting share, and does not add a second one.
  EXPECT_EQ(feature().count("startPresenting 0"), 1);
  EXPECT_TRUE(sound->state.started);
}

// A capture method changed while a screen is presented ends with the screen
// presented again, and the computer's sound no longer shared.
TEST_F(ScreenSharingControllerTest, ACaptureMethodChangeRestartsAPresentedScreen) {
  auto sharing = enter(true);
  ASSERT_TRUE(sharing);
  auto sound = sharing->soundSharingController();
  // Set by hand, so that the sound counts as available without a real device.
  sound->state.supported = true;
  sound->state.canBeStarted = true;
  // The second argument asks for the computer's sound along with the screen, so the sound is
  // started at once.
  sharing->startPresenting(Mode::PresentingScreen, true);
  EXPECT_TRUE(sound->state.started);
  sharingSays([](auto* d) { d->onScreenSharingMediaStarted(); });
  feature().calls.clear();
  Application::App::instance().setCaptureMethod("gdi");
  // The start may not follow directly: the running share has to be reported as stopped first, so
  // at this point the stop is the only call.
  EXPECT_EQ(feature().calls, std::vector<std::string>{"stop"});
  sharingSays([](auto* d) { d->onPresentingStopped(); });
  EXPECT_EQ(feature().calls, (std::vector<std::string>{"stop", "setScreenMode", "startPresenting 0"}));
  sharingSays([](auto* d) { d->onScreenSharingMediaStarted(); });
  EXPECT_EQ(sharing->state().mode, Mode::PresentingScreen);
  EXPECT_FALSE(sound->state.started);
  // The flag has to be used up by the restart, or a later ordinary stop would start the screen
  // again.
  EXPECT_FALSE(sharing->restartPending);

  // The whiteboard is left alone.
  sharing->startPresenting(Mode::PresentingWhiteboard, false);
  feature().calls.clear();
  // A value other than "gdi" is needed, since it has to be a real change for the empty list to
  // mean anything.
  Application::App::instance().setCaptureMethod("dup");
  EXPECT_TRUE(feature().calls.empty());
}

TEST_F(ScreenSharingControllerTest, ThePreviewFollowsItsSwitchAndTheMode) {
  auto sharing = enter(true);
  ASSERT_TRUE(sharing);
  // Joining has caused events of its own; the counts below start from zero.
  events.clear();
  sharing->enablePreview(true);
  EXPECT_EQ(sharingEvents(), 1);
  EXPECT_TRUE(sharing->state().previewWindowShown);
  sharing->enablePreview(true);
  EXPECT_EQ(sharingEvents(), 1) << "the same value notifies nothing";
  // Hidden by hand while the switch stays on. The start that follows has to bring the window back.
  sharing->setPreviewWindowShown(false);
  sharing->startPresenting(Mode::PresentingScreen, false);
  sharingSays([](auto* d) { d->onScreenSharingMediaStarted(); });
  EXPECT_TRUE(sharing->state().previewWindowShown);
  EXPECT_TRUE(sharing->shareWindowsController()->state().shareWindowsShown);
  sharing->startPresenting(Mode::PresentingWhiteboard, false);
  // The switch is still on, but a whiteboard has no preview. The mode change alone hides it,
  // before any media notice.
  EXPECT_FALSE(sharing->state().previewWindowShown);
  EXPECT_TRUE(sharing->shareWindowsController()->state().whiteboardWindowShown);
  sharing->enablePreview(false);
  // The preference is written when the controller stops, so the meeting must end before it is
  // checked.
  hungUp();
  runFor(400);
  EXPECT_FALSE(Application::App::getPreferences()->screen_sharing.show_preview) << "saved at stop";
}


// The share selection over a capture engine on a scripted desktop: two
// monitors side by side, windows of other programs on either or both, one
// without a known place, and two of the client's own.
class ShareSelectionListsTest : public ScreenSharingControllerTest {
 protected:
  // The items list of the scripted platform, with each window's place.
  class PlacedItems : public capture_test::FakeItemsList {
   public:
    using FakeItemsList::FakeItemsList;
    // A window without an entry gives false and leaves rect untouched. This is how a window gets
    // to have no known place.
    bool windowRect(WindowHandle window, CaptureRect& rect) override {
      auto it = rects.find(window);
      if (it == rects.end()) return false;
      rect = it->second;
      return true;
    }
    std::map<WindowHandle, CaptureRect> rects;
  };
  class PlacedPlatform : public capture_test::FakePlatform {
   public:
    // The same list is kept under two names: items for the base class, placed with the type that
    // carries the rectangles. place() needs it, so it can run only after the engine has been
    // built.
    SharedItemsList* createItemsList(GNDesktopCapture& owner) override {
      placed = new PlacedItems(owner);
      items = placed;
      return placed;
    }
    PlacedItems* placed = nullptr;
  };
  // The module over one engine: the lists and configurations the selection
  // reads and writes, on the caller's thread.
  class EngineCapture : public capture_test::NullScreenCapture {
   public:
    // Members are initialised in the order of their declaration, so platform has to stay declared
    // before engine: the engine is built from the member, not from the moved-from argument.
    explicit EngineCapture(std::shared_ptr<PlacedPlatform> p) : platform(std::move(p)), engine(new GNDesktopCapture(platform)) {}
    // The configurations come from the engine and are given back before it. Both are let go by
    // release(), not by delete.
    ~EngineCapture() override {
      for (SILConfig* c : configs) c->release();
      engine->release();
    }
    // The module keeps the pointer and releases it in the destructor; the caller only borrows it.
    SILConfig* newConfig() override { return configs.emplace_back(engine->newConfig()); }
    SILConfig* getConfig() override { return &engine->mainConfig(); }
    MonitorsList* getMonitors() override { return &engine->monitors(); }
    SharedItemsList* getSharedItems() override { return &engine->items(); }
    int32_t selectMonitor(int32_t index) override { return engine->mainConfig().selectMonitor(index); }
    int32_t getSelectedMonitor() override { return engine->mainConfig().getSelectedMonitor(); }
    void refresh() override { engine->refresh(); }

    std::shared_ptr<PlacedPlatform> platform;
    GNDesktopCapture* engine;
    std::vector<SILConfig*> configs;
  };

  // The window handles are also the item ids that selectShareObjectItem takes. kZebra is not
  // placed in SetUp but appears later in the refresh test.
  static constexpr WindowHandle kLedger = 0x101, kAtlas = 0x102, kMain = 0x103, kOwnOther = 0x104,
                                kPalette = 0x105, kNowhere = 0x106, kWide = 0x107, kZebra = 0x108;

  void SetUp() override {
    ScreenSharingControllerTest::SetUp();
    auto platform = std::make_shared<PlacedPlatform>();
    // The second monitor begins where the first ends, at x = 1920. "Wide" starts at 1800 and
    // reaches past that line, so it is on both; "Palette" starts at 2000 and is on the second
    // alone.
    platform->monitorScript = {capture_test::monitor(1, 0, 0, 1920, 1080), capture_test::monitor(2, 1920, 0, 1280, 1024)};
    capture = std::make_shared<EngineCapture>(platform);
    // A window counts as the client's own by its process id, so two windows carry the id of the
    // test process.
    const uint32_t own = static_cast<uint32_t>(::getpid());
    place(kLedger, 500, "Ledger", CaptureRect{100, 100, 600, 500});
    place(kAtlas, 501, "atlas", CaptureRect{700, 200, 900, 400});
    place(kMain, own, "Quorvane", CaptureRect{0, 0, 800, 600});
    place(kOwnOther, own, "Quorvane - Meeting", CaptureRect{50, 50, 400, 300});
    place(kPalette, 502, "Palette", CaptureRect{2000, 100, 2400, 300});
    place(kNowhere, 503, "Nowhere", std::nullopt);
    place(kWide, 504, "Wide", CaptureRect{1800, 10, 2100, 200});
    // Registered before a test enters a meeting, so that the selection finds the capture module
    // from the start.
    TBService::instance().setScreenCapture(capture);
  }
  void TearDown() override {
    // The meeting is ended while the module is still registered. Only then is it taken out of the
    // service and the fixture's reference dropped.
    ScreenSharingControllerTest::TearDown();
    TBService::instance().setScreenCapture(nullptr);
    capture.reset();
  }

  // Adds the window to the script only; the selection sees it after its next refresh. The program
  // name comes from the process id, so pid 500 gives "prog500".
  void place(WindowHandle w, uint32_t pid, const std::string& title, std::optional<CaptureRect> rect) {
    const std::string path = "/usr/bin/prog" + std::to_string(pid);
    capture->platform->placed->script.push_back({w, pid, title, "prog" + std::to_string(pid), path, false});
    if (rect) capture->platform->placed->rects[w] = *rect;
  }
  void remove(WindowHandle w) {
    auto& script = capture->platform->placed->script;
    script.erase(std::remove_if(script.begin(), script.end(), [w](const auto& f) { return f.window == w; }),
                 script.end());
  }

  // The monitors and their items as the selection lists them: per monitor
  // its index, name and ticks ("[ ]" none, "[~]" some, "[x]" all), then each
  // item's type and title, ticked ones marked "*".
  static std::string listing(const Si2sController& si2s) {
    std::string out;
    for (const auto& object : si2s.shareObjects()) {
      // Other share objects are skipped, so the text holds monitors alone.
      const auto* m = dynamic_cast<const Si2sController::Monitor*>(object.get());
      if (!m) continue;
      if (!out.empty()) out += " | ";
      // selectedAll is asked first, so that a fully ticked monitor reads "[x]" and not "[~]".
      out += std::to_string(m->id()) + " " + m->name + (m->selectedAll ? " [x]:" : m->selected ? " [~]:" : " [ ]:");
      for (const auto& item : m->items)
        out += std::string(" ") + (item.selected ? "*" : "") + std::to_string(item.type()) + " " + item.name + ",";
      out.pop_back();
    }
    return out;
  }
  // Each option is written as type:id, with "*" on the chosen one. "1:0 *1:1 4:0 2:0" has the
  // second monitor chosen, and 4 is the option to choose applications.
  static std::string options(const Si2sController& si2s) {
    std::string out;
    for (const auto& o : si2s.state().shareOptions)
      out += (out.empty() ? "" : " ") + std::string(o.selected ? "*" : "") + std::to_string(o.type) + ":" +
             std::to_string(o.id);
    return out;
  }

  // A window's state in a configuration (3 shared, 1 not).
  ItemState stateIn(SILConfig* config, WindowHandle w) {
    // The engine's lock is held while its window list and the configuration's states are read.
    std::lock_guard<std::mutex> guard(capture->engine->lock());
    for (const SharedItem* item : capture->engine->items().windows)
      if (item->window == w) {
        // States are kept by item id, not by window handle, so the item has to be found first. A
        // window without an entry gives kStateNone; one the engine does not list gives -1.
        auto it = config->states.find(item->id);
        return it == config->states.end() ? kStateNone : it->second.state;
      }
    return -1;
  }
  // One configuration per monitor index; -1 gives the template that the others are reset to.
  SILConfig* scratch(int monitor) { return Application::App::instance().getSharedItemsConfig(false, monitor); }
  SILConfig* mainConfig() { return capture->getConfig(); }

  std::shared_ptr<EngineCapture> capture;
};

TEST_F(ShareSelectionListsTest, MonitorsListTheirWindowsAndTicksFollowTheRules) {
  auto sharing = enter(true);
  ASSERT_TRUE(sharing);
  auto si2s = sharing->si2sController();
  using S = Si2sController;
  struct Case {
    const char* label;
    std::function<void(S&)> ticks;
    std::string listed;
  };
  // The types are 5 for the desktop, 6 for a window and 7 for the own main window. Byte-wise order
  // puts "atlas" after "Wide", because small letters follow capitals.
  const Case cases[] = {
      {"as opened: a window without a place is on the first monitor, one across both on both, the own main "
       "window last, other own windows never; titles byte-wise",
       [](S&) {},
       "0 Screen 1 [ ]: 5 Desktop, 6 Ledger, 6 Nowhere, 6 Wide, 6 atlas, 7 Quorvane | "
       "1 Screen 2 [ ]: 5 Desktop, 6 Palette, 6 Wide"},
      {"a window ticked on monitor 2 unticks monitor 1",
       [](S& s) {
         // Two ticks on the first monitor, then one on the second: the last call alone decides
         // which monitor keeps ticks.
         s.selectShareObjectItem(S::MonitorType, 0, kLedger, true);
         s.selectShareObjectItem(S::MonitorType, 0, -1, true);
         s.selectShareObjectItem(S::MonitorType, 1, kPalette, true);
       },
       "0 Screen 1 [ ]: 5 Desktop, 6 Ledger, 6 Nowhere, 6 Wide, 6 atlas, 7 Quorvane | "
       "1 Screen 2 [~]: 5 Desktop, *6 Palette, 6 Wide"},
      {"a whole monitor ticks every item but the own main window, and counts as all",
       [](S& s) {
         // The tick on the second monitor is there to be lost when the first is taken as a whole.
         s.selectShareObjectItem(S::MonitorType, 1, kPalette, true);
         s.selectShareObject(S::MonitorType, 0, true);
       },
       "0 Screen 1 [x]: *5 Desktop, *6 Ledger, *6 Nowhere, *6 Wide, *6 atlas, 7 Quorvane | "
       "1 Screen 2 [ ]: 5 Desktop, 6 Palette, 6 Wide"},
      {"one window unticked of a whole monitor leaves it partly ticked",
       [](S& s) {
         s.selectShareObject(S::MonitorType, 0, true);
         s.selectShareObjectItem(S::MonitorType, 0, kAtlas, false);
       },
       "0 Screen 1 [~]: *5 Desktop, *6 Ledger, *6 Nowhere, *6 Wide, 6 atlas, 7 Quorvane | "
       "1 Screen 2 [ ]: 5 Desktop, 6 Palette, 6 Wide"},
      {"the own main window alone ticks the monitor, never all of it",
       [](S& s) { s.selectShareObjectItem(S::MonitorType, 0, kMain, true); },
       "0 Screen 1 [~]: 5 Desktop, 6 Ledger, 6 Nowhere, 6 Wide, 6 atlas, *7 Quorvane | "
       "1 Screen 2 [ ]: 5 Desktop, 6 Palette, 6 Wide"},
      {"the window across both ticked under monitor 2 is not ticked under monitor 1",
       [](S& s) {
         // "Wide" is a separate item under each monitor. The second tick moves the choice and must
         // not mark both.
         s.selectShareObjectItem(S::MonitorType, 0, kWide, true);
         s.selectShareObjectItem(S::MonitorType, 1, kWide, true);
       },
       "0 Screen 1 [ ]: 5 Desktop, 6 Ledger, 6 Nowhere, 6 Wide, 6 atlas, 7 Quorvane | "
       "1 Screen 2 [~]: 5 Desktop, 6 Palette, *6 Wide"},
      {"a monitor unticked clears it, own window included",
       [](S& s) {
         // Ticking the whole monitor leaves the own window out, so it is added by hand to show
         // that unticking takes it away too.
         s.selectShareObject(S::MonitorType, 0, true);
         s.selectShareObjectItem(S::MonitorType, 0, kMain, true);
         s.selectShareObject(S::MonitorType, 0, false);
       },
       "0 Screen 1 [ ]: 5 Desktop, 6 Ledger, 6 Nowhere, 6 Wide, 6 atlas, 7 Quorvane | "
       "1 Screen 2 [ ]: 5 Desktop, 6 Palette, 6 Wide"},
      {"an unknown item or monitor changes nothing but unticks the others",
       [](S& s) {
         // The first tick is real; the other two name an item and a monitor that do not exist.
         // Choosing monitor 7 still counts as leaving monitor 0, so "Ledger" loses its tick.
         s.selectShareObjectItem(S::MonitorType, 0, kLedger, true);
         s.selectShareObjectItem(S::MonitorType, 0, 0x999, true);
         s.selectShareObjectItem(S::MonitorType, 7, kLedger, true);
       },
       "0 Screen 1 [ ]: 5 Desktop, 6 Ledger, 6 Nowhere, 6 Wide, 6 atlas, 7 Quorvane | "
       "1 Screen 2 [ ]: 5 Desktop, 6 Palette, 6 Wide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case opens the selection afresh. Cancel must have dropped the previous ticks, or the
    // next expected list would not match.
    sharing->shareScreen();
    ASSERT_EQ(si2s->state().mode, S::Start);
    c.ticks(*si2s);
    EXPECT_EQ(listing(*si2s), c.listed);
    // A refresh keeps the ticks.
    si2s->refresh();
    EXPECT_EQ(listing(*si2s), c.listed);
    si2s->action(S::Cancel);
    ASSERT_EQ(si2s->state().mode, S::Closed);
  }
  // Two monitors, the option to choose applications, and one more.
  EXPECT_EQ(si2s->state().shareOptions.size(), 4u);
}

// The ticks go into the monitor's own scratch configuration; the other
// monitors' are reset.
TEST_F(ShareSelectionListsTest, TicksGoIntoTheMonitorsScratchConfiguration) {
  auto sharing = enter(true);
  ASSERT_TRUE(sharing);
  auto si2s = sharing->si2sController();
  sharing->shareScreen();
  // With later windows not shared, a window that is not ticked reads as kStateNotShared.
  si2s->setAutoSharingEnabled(false);
  si2s->selectShareObjectItem(Si2sController::MonitorType, 0, kLedger, true);
  EXPECT_EQ(stateIn(scratch(0), kLedger), kStateShared);
  EXPECT_EQ(stateIn(scratch(0), kAtlas), kStateNotShared);
  EXPECT_FALSE(scratch(0)->desktopShared);
  // Each scratch configuration is tied to its own monitor even before something is ticked there.
  EXPECT_EQ(scratch(1)->getSelectedMonitor(), 1);
  si2s->selectShareObjectItem(Si2sController::MonitorType, 1, kPalette, true);
  EXPECT_EQ(stateIn(scratch(1), kPalette), kStateShared);
  // Monitor 1's configuration is the template again, on its own monitor.
  for (WindowHandle w : {kLedger, kAtlas, kPalette}) EXPECT_EQ(stateIn(scratch(0), w), stateIn(scratch(-1), w)) << w;
  // Compared with the template rather than with fixed values, so the check holds whatever the
  // template contains.
  EXPECT_EQ(scratch(0)->desktopShared, scratch(-1)->desktopShared);
  EXPECT_EQ(scratch(0)->getSelectedMonitor(), 0);
  EXPECT_NE(mainConfig()->getSelectedMonitor(), 1) << "the main configuration waits for the share";
}

TEST_F(ShareSelectionListsTest, AWholeMonitorSharedIsTheMainConfigurationWithoutTheOwnWindow) {
  struct Case {
    int32_t monitor;
    bool autoShare;
    std::vector<WindowHandle> shared, notShared;
  };
  // "Wide" lies on both monitors and is shared with either. In the last row "Ledger" is shared
  // although it is on the other monitor, because later windows are.
  const Case cases[] = {
      {0, false, {kLedger, kAtlas, kNowhere, kWide}, {kPalette}},
      {1, false, {kPalette, kWide}, {kLedger, kAtlas, kNowhere}},
      // Windows on other monitors take the choice for later windows.
      {1, true, {kPalette, kWide, kLedger}, {}},
  };
  // The main configuration lives on from case to case. The second expects "Ledger" not shared
  // right after the first shared it, so each share has to overwrite the old states.
  for (const Case& c : cases) {
    SCOPED_TRACE("monitor " + std::to_string(c.monitor) + (c.autoShare ? ", later windows shared" : ""));
    auto sharing = enter(true);
    ASSERT_TRUE(sharing);
    auto si2s = sharing->si2sController();
    sharing->shareScreen();
    si2s->setAutoSharingEnabled(c.autoShare);
    // Ticked on purpose before the whole monitor is chosen, so that there is something to leave
    // out.
    si2s->selectShareObjectItem(Si2sController::MonitorType, c.monitor, kMain, true);
    si2s->selectOption(Si2sController::MonitorType, c.monitor, true);
    si2s->action(Si2sController::Share);
    EXPECT_EQ(si2s->state().mode, Si2sController::Closed);
    EXPECT_EQ(feature().count("startPresenting 0"), 1);
    // A whole monitor includes the desktop behind the windows, which the feature has to be told as
    // well.
    EXPECT_EQ(feature().count("setDesktopSharingEnabled 1"), 1);
    EXPECT_EQ(mainConfig()->getSelectedMonitor(), c.monitor);
    EXPECT_TRUE(mainConfig()->desktopShared);
    EXPECT_FALSE(mainConfig()->isOurAppSelected()) << "the own main window goes with no whole monitor";
    EXPECT_EQ(mainConfig()->shareNewItems, c.autoShare);
    for (WindowHandle w : c.shared) EXPECT_EQ(stateIn(mainConfig(), w), kStateShared) << std::hex << w;
    for (WindowHandle w : c.notShared) EXPECT_EQ(stateIn(mainConfig(), w), kStateNotShared) << std::hex << w;
    hungUp();
    runFor(400);
    // The feature is kept between meetings, so its calls are cleared for the next case's counts of
    // 1.
    feature().calls.clear();
  }
}

// While open, the lists are read again every four seconds (not in the
// broadcaster view): ticks stay by type and id, windows that went drop out,
// new ones come unticked, and an unplugged monitor takes its option along.
TEST_F(ShareSelectionListsTest, PeriodicRefreshesKeepTheTicksOfWindowsThatStay) {
  auto sharing = enter(true);
  ASSERT_TRUE(sharing);
  auto si2s = sharing->si2sController();
  sharing->shareScreen();
  si2s->selectShareObjectItem(Si2sController::MonitorType, 0, kLedger, true);
  si2s->selectShareObjectItem(Si2sController::MonitorType, 0, kAtlas, true);
  // The chosen option and the ticks are separate: monitor index 1 is chosen here while the ticked
  // windows are on index 0.
  si2s->selectOption(Si2sController::MonitorType, 1, true);
  remove(kAtlas);
  place(kZebra, 505, "Zebra", CaptureRect{10, 10, 200, 200});
  // Just short of the four seconds; the 600 ms further down go past them, to 4400 in all.
  runFor(3800);
  EXPECT_NE(listing(*si2s).find("*6 atlas"), std::string::npos) << "not yet";
  runFor(600);
  // "Ledger" keeps its tick. "Zebra" comes in its sorted place, still before the own main window,
  // which stays last.
  EXPECT_EQ(listing(*si2s),
            "0 Screen 1 [~]: 5 Desktop, *6 Ledger, 6 Nowhere, 6 Wide, 6 Zebra, 7 Quorvane | "
            "1 Screen 2 [ ]: 5 Desktop, 6 Palette, 6 Wide");
  EXPECT_EQ(options(*si2s), "1:0 *1:1 4:0 2:0");

  si2s->openView(Si2sController::BroadcasterView);
  remove(kZebra);
  // Long enough for two refreshes, had they been running.
  runFor(8100);
  EXPECT_NE(listing(*si2s).find("Zebra"), std::string::npos) << "the broadcaster view reads no lists";
  si2s->openView(Si2sController::ChooseAppsView);
  // Back in the other view the reading resumes, and one period is enough to notice the missing
  // window.
  runFor(4500);
  EXPECT_EQ(listing(*si2s).find("Zebra"), std::string::npos);

  // Monitor 2 unplugged: its windows move to what is left or drop out.
  capture->platform->monitors->script.pop_back();
  runFor(4500);
  // "Wide" also lies on the first monitor and stays, while "Palette" was on the unplugged one
  // alone.
  EXPECT_EQ(listing(*si2s), "0 Screen 1 [~]: 5 Desktop, *6 Ledger, 6 Nowhere, 6 Wide, 7 Quorvane");
  EXPECT_EQ(options(*si2s), "1:0 4:0 2:0") << "the chosen monitor is gone, and with it the choice";
  si2s->action(Si2sController::Share);
  // Without a chosen option Share has nothing to send, even though "Ledger" is still ticked.
  EXPECT_EQ(feature().count("startPresenting 0"), 0);

  // Closed, the lists are no longer read.
  sharing->shareScreen();
  si2s->action(Si2sController::Cancel);
  place(kZebra, 505, "Zebra", CaptureRect{10, 10, 200, 200});
  // Counts how often the monitors were read. The same number after two periods shows that closing
  // the selection ended the refreshes.
  const int updates = capture->platform->monitors->updates;
  runFor(8100);
  EXPECT_EQ(capture->platform->monitors->updates, updates);
}

// Opened again while presenting, the selection shows the running share's
// ticks, read from the main configuration; later refreshes keep the user's.
TEST_F(ShareSelectionListsTest, ReopenedWhilePresentingItShowsTheRunningShare) {
  auto sharing = enter(true);
  ASSERT_TRUE(sharing);
  auto si2s = sharing->si2sController();
  sharing->shareScreen();
  si2s->selectShareObjectItem(Si2sController::MonitorType, 1, kPalette, true);
  si2s->selectShareObjectItem(Si2sController::MonitorType, 1, kWide, true);
  // Choosing applications shares the ticked windows rather than a whole monitor, so the desktop
  // stays out.
  si2s->selectOption(Si2sController::ChooseAppsType, 0, true);
  si2s->action(Si2sController::Share);
  ASSERT_EQ(feature().count("startPresenting 0"), 1);
  sharingSays([](auto* d) { d->onScreenSharingMediaStarted(); });
  ASSERT_EQ(sharing->state().mode, Mode::PresentingScreen);
  // The share has carried the ticked monitor's scratch settings over into the main configuration.
  EXPECT_EQ(mainConfig()->getSelectedMonitor(), 1);
  EXPECT_FALSE(mainConfig()->desktopShared);

  sharing->shareScreen();
  EXPECT_EQ(si2s->state().mode, Si2sController::Change);
  // "Wide" is ticked under the second monitor only, since that is the one the main configuration
  // has selected.
  EXPECT_EQ(listing(*si2s), "0 Screen 1 [ ]: 5 Desktop, 6 Ledger, 6 Nowhere, 6 Wide, 6 atlas, 7 Quorvane | "
                            "1 Screen 2 [~]: 5 Desktop, *6 Palette, *6 Wide");
  EXPECT_EQ(options(*si2s), "1:0 1:1 *4:0 2:0") << "the option stays chosen";
  // Unticked after the restore: a refresh that read the main configuration again would bring the
  // tick back, as "Wide" is still shared there.
  si2s->selectShareObjectItem(Si2sController::MonitorType, 1, kWide, false);
  si2s->refresh();
  EXPECT_EQ(listing(*si2s), "0 Screen 1 [ ]: 5 Desktop, 6 Ledger, 6 Nowhere, 6 Wide, 6 atlas, 7 Quorvane | "
                            "1 Screen 2 [~]: 5 Desktop, *6 Palette, 6 Wide")
      << "only the first refresh restores";
  EXPECT_EQ(stateIn(mainConfig(), kWide), kStateShared) << "the running share is unchanged until applied";
}

}  // namespace
}  // namespace qrv_test
