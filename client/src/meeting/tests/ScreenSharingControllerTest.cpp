// The screen-sharing controller and the share-item selection of a running
// conference over a fake SDK screen-sharing feature: who may share under
// which policy, the modes the SDK's notifications lead through, the start,
// stop, pause and resume sent to the feature, and the selection's options
// and actions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeScreenSharingFeature.h"
#include "MeetingFixture.h"
#include "account/AccountController.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/ShareWindowsController.h"
#include "meeting/screensharing/Si2sController.h"
#include "meeting/screensharing/SoundSharingController.h"
#include "preferences/Preferences.h"

namespace qrv_test {
namespace {

using Meeting::ScreenSharingController;
using Meeting::Si2sController;
using Mode = ScreenSharingController::Mode;

// The session with a screen-sharing feature and the sharing policy as its
// conference attribute 2.
class SharingSession : public FakeSession {
 public:
  tb::meeting::MeetingScreenSharingFeature* screenSharingFeature() override { return &feature; }
  tb::meeting::Attribute getConferenceAttribute(int32_t id) override {
    if (id == 2) return {2, policy, std::to_string(policy)};
    return FakeSession::getConferenceAttribute(id);
  }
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
    session = sharingSession;
    auto s = web->subscriptions["number:+15550100/123456"];
    s->products = {"screen_sharing"};
    s->user_id = "7";
  }

  // Enters the peer meeting as host or participant (42) with one other
  // attendee (43) under the policy number.
  std::shared_ptr<ScreenSharingController> enter(bool host, int32_t policy = 1) {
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
    if (sharing) modes = sharing->modeSignal.connect([this](int32_t m) { modeLog.push_back(m); });
    return sharing;
  }

  FakeScreenSharingFeature& feature() { return sharingSession->feature; }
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
    account->setSubscription(own, false);
    web->subscriptions["number:+15550100/123456"]->user_id = c.meetingUserId;
    auto sharing = enter(c.host, c.attribute);
    ASSERT_TRUE(sharing);
    EXPECT_EQ(sharing->state().ssPolicy, c.policy);
    EXPECT_EQ(sharing->state().visible, c.visible);
    EXPECT_EQ(sharing->isSharingAllowed(), c.visible);
    EXPECT_EQ(sharing->state().withChevron, c.host);
    if (c.policy.empty()) {
      EXPECT_TRUE(log->contains("Unknown screen sharing policy: 0x00000005"));
      EXPECT_FALSE(log->contains("Unknown screen sharing policy: 0xffffffff")) << "a policy not told yet is no fault";
    }
    hungUp();
    runFor(400);
  }
}

TEST_F(ScreenSharingControllerTest, PresentingRunsThroughOneStartPauseAndStop) {
  auto sharing = enter(true);
  ASSERT_TRUE(sharing);
  auto si2s = sharing->si2sController();
  sharing->shareScreen();
  EXPECT_EQ(si2s->state().mode, Si2sController::Start);
  // Without a capture module the selection offers what needs none.
  bool chooseApps = false;
  for (const auto& o : si2s->state().shareOptions) chooseApps = chooseApps || o.type == Si2sController::ChooseAppsType;
  ASSERT_TRUE(chooseApps);
  si2s->selectOption(Si2sController::ChooseAppsType, 0, true);
  si2s->action(Si2sController::Share);
  EXPECT_EQ(si2s->state().mode, Si2sController::Closed);
  EXPECT_EQ(feature().calls, (std::vector<std::string>{"setScreenMode", "startPresenting 0"}));
  EXPECT_TRUE(sharing->state().disabled);
  sharing->startPresenting(Mode::PresentingScreen, false);
  sharing->shareScreen();
  si2s->selectOption(Si2sController::ChooseAppsType, 0, true);
  si2s->action(Si2sController::Share);
  EXPECT_EQ(feature().count("startPresenting 0"), 1) << "a start that waits is sent once";

  sharingSays([](auto* d) { d->onScreenSharingMediaStarted(); });
  EXPECT_EQ(sharing->state().mode, Mode::PresentingScreen);
  EXPECT_FALSE(sharing->state().disabled);
  sharing->pauseSharing();
  sharing->pauseSharing();
  EXPECT_EQ(feature().count("togglePause"), 1);
  EXPECT_FALSE(sharing->state().paused) << "the state follows the SDK's report";
  sharingSays([](auto* d) { d->onScreenSharingPaused(); });
  EXPECT_TRUE(sharing->state().paused);
  EXPECT_TRUE(si2s->state().paused);
  sharing->resumeSharing();
  sharingSays([](auto* d) { d->onScreenSharingResumed(); });
  EXPECT_FALSE(sharing->state().paused);
  EXPECT_EQ(feature().count("togglePause"), 2);

  sharing->stopPresenting();
  sharing->stopPresenting();
  EXPECT_EQ(feature().count("stop"), 1);
  EXPECT_TRUE(sharing->state().disabled);
  sharingSays([](auto* d) { d->onPresentingStopped(); });
  EXPECT_EQ(sharing->state().mode, Mode::None);
  EXPECT_FALSE(sharing->state().disabled);
  EXPECT_EQ(modeLog, (std::vector<int32_t>{1, 0}));

  // The stop forgot the last mode: the next start is a new one.
  feature().calls.clear();
  sharing->startPresenting(Mode::PresentingScreen, false);
  EXPECT_EQ(feature().calls, (std::vector<std::string>{"setScreenMode", "startPresenting 0"}));
}

TEST_F(ScreenSharingControllerTest, WatchingFollowsTheSdkAndTheConferenceInProgress) {
  feature().hasPresenterFlag = true;
  feature().screenMode = false;
  auto sharing = enter(false, 3);
  ASSERT_TRUE(sharing);
  EXPECT_EQ(sharing->state().mode, Mode::WatchingWhiteboard) << "another attendee presents the whiteboard";
  EXPECT_EQ(feature().watchStarts, 1) << "a share is received from the start";
  feature().screenMode = true;
  sharingSays([](auto* d) { d->onRemoteWhiteboardModeChanged(); });
  EXPECT_EQ(sharing->state().mode, Mode::WatchingScreen);
  sharingSays([](auto* d) { d->onScreenSharingPaused(); });
  EXPECT_TRUE(sharing->state().paused);
  sharingSays([](auto* d) { d->onSharingStopped(); });
  EXPECT_EQ(sharing->state().mode, Mode::None);
  EXPECT_FALSE(sharing->state().paused);
  sharingSays([](auto* d) { d->onScreenSharingStarted(); });
  EXPECT_EQ(sharing->state().mode, Mode::WatchingScreen);
  // Presenting reports do nothing to a watcher.
  sharingSays([](auto* d) { d->onPresentingStopped(); });
  EXPECT_EQ(sharing->state().mode, Mode::WatchingScreen);
  EXPECT_EQ(modeLog, (std::vector<int32_t>{3, 0, 3}));
  hungUp();
  runFor(400);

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
  sharing->startPresenting(Mode::PresentingScreen, false);
  ASSERT_TRUE(sharing->state().disabled);
  sharingSession->policy = 1;
  sessionSays([](auto* d) { d->onConferenceAttributeChanged(tb::meeting::Attribute{2, 1, "1"}); });
  EXPECT_EQ(sharing->state().ssPolicy, "host");
  EXPECT_FALSE(sharing->state().visible);
  EXPECT_FALSE(sharing->state().disabled);
  // The policy back to "all": a start is sent again.
  sharingSession->policy = 3;
  sessionSays([](auto* d) { d->onConferenceAttributeChanged(tb::meeting::Attribute{2, 3, "3"}); });
  feature().calls.clear();
  sharing->startPresenting(Mode::PresentingScreen, false);
  EXPECT_EQ(feature().calls, (std::vector<std::string>{"setScreenMode", "takeBackPresenting"}));
}

TEST_F(ScreenSharingControllerTest, SetsThePolicyAttributeByName) {
  auto sharing = enter(true);
  ASSERT_TRUE(sharing);
  for (const char* policy : {"host", "all", "team", "Team", ""}) sharing->setSSPolicy(policy);
  std::vector<std::string> sent;
  for (const auto& c : sharingSession->calls)
    if (c.rfind("setConferenceAttribute", 0) == 0) sent.push_back(c);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(log->contains("Unknown screensharing policy (Team)"));
}

TEST_F(ScreenSharingControllerTest, PromptsAskOnceAndTheResumeOfferRemembersOrForgets) {
  auto sharing = enter(true);
  ASSERT_TRUE(sharing);
  sharing->confirmPresenterChange(tb::types::SessionId{43}, false);
  sharing->confirmPresenterChange(tb::types::SessionId{43}, true);
  ASSERT_TRUE(modal());
  EXPECT_EQ(modal()->message, "Are you sure you want to switch presenter ?");
  answer("yes");
  EXPECT_EQ(feature().calls, std::vector<std::string>{"promoteAsPresenter 43"});

  // Presenting the whiteboard, then the broadcast ends and is offered back.
  sharing->startPresenting(Mode::PresentingWhiteboard, false);
  sharingSays([](auto* d) { d->onScreenSharingMediaStarted(); });
  sharingSays([](auto* d) { d->onPresentingStopped(); });
  feature().calls.clear();
  sharingSays([](auto* d) { d->onPresenterProposal(tb::types::ProposalParams{{43}, {42}, "1"}); });
  ASSERT_TRUE(modal());
  EXPECT_EQ(modal()->title, "Broadcasting has ended");
  answer("yes");
  EXPECT_EQ(feature().calls, (std::vector<std::string>{"setWhiteboardMode", "takeBackPresenting"}));
  sharingSays([](auto* d) { d->onScreenSharingMediaStarted(); });
  EXPECT_EQ(sharing->state().mode, Mode::PresentingWhiteboard);
  sharingSays([](auto* d) { d->onPresentingStopped(); });

  feature().calls.clear();
  sharingSays([](auto* d) { d->onPresenterProposal(tb::types::ProposalParams{{43}, {42}, "1"}); });
  answer("no");
  sharing->startPresenting(Mode::PresentingScreen, false);
  EXPECT_EQ(feature().calls, (std::vector<std::string>{"setScreenMode", "startPresenting 0"}));
}

TEST_F(ScreenSharingControllerTest, ProposalsOpenTheSelectionAndCancellingDeclines) {
  auto sharing = enter(false, 1);
  ASSERT_TRUE(sharing);
  auto si2s = sharing->si2sController();
  sharingSays([](auto* d) { d->onPresenterProposal(tb::types::ProposalParams{{99}, {42}, "2"}); });
  EXPECT_EQ(si2s->state().mode, Si2sController::Closed) << "an attendee nobody knows";
  sharingSays([](auto* d) { d->onPresenterProposal(tb::types::ProposalParams{{43}, {42}, "2"}); });
  EXPECT_EQ(si2s->state().mode, Si2sController::Remote);
  EXPECT_TRUE(sharing->state().proposalPending);
  for (const auto& o : si2s->state().shareOptions)
    EXPECT_TRUE(o.type != Si2sController::WhiteboardType && o.type != Si2sController::BroadcasterType);
  // A participant may not share, yet answers the proposal.
  si2s->selectOption(Si2sController::ChooseAppsType, 0, true);
  si2s->action(Si2sController::Share);
  EXPECT_EQ(feature().count("startPresenting 0"), 1);

  sharingSays([](auto* d) { d->onPresenterProposal(tb::types::ProposalParams{{43}, {42}, "0"}); });
  EXPECT_EQ(si2s->state().mode, Si2sController::Transfer);
  si2s->action(Si2sController::Cancel);
  EXPECT_EQ(feature().count("cancelPresenterPromotion"), 1);
  EXPECT_FALSE(sharing->state().proposalPending);
  EXPECT_EQ(si2s->state().mode, Si2sController::Closed);

  // Without the right and without a proposal, "share" leaves it open.
  sharing->shareScreen();
  EXPECT_EQ(si2s->state().mode, Si2sController::Start);
  si2s->selectOption(Si2sController::ChooseAppsType, 0, true);
  si2s->action(Si2sController::Share);
  EXPECT_EQ(si2s->state().mode, Si2sController::Start);
}

TEST_F(ScreenSharingControllerTest, WithoutTheFeatureInTheSubscriptionTheButtonOffersAnUpgrade) {
  web->subscriptions["number:+15550100/123456"]->products.clear();
  auto sharing = enter(true);
  ASSERT_TRUE(sharing);
  EXPECT_FALSE(sharing->state().withChevron);
  sharing->shareScreen();
  EXPECT_EQ(sharing->si2sController()->state().mode, Si2sController::Closed);
  EXPECT_TRUE(modal());
}

// A capture method changed while a screen is presented ends with the screen
// presented again, and the computer's sound no longer shared.
TEST_F(ScreenSharingControllerTest, ACaptureMethodChangeRestartsAPresentedScreen) {
  auto sharing = enter(true);
  ASSERT_TRUE(sharing);
  auto sound = sharing->soundSharingController();
  sound->state.supported = true;
  sound->state.canBeStarted = true;
  sharing->startPresenting(Mode::PresentingScreen, true);
  EXPECT_TRUE(sound->state.started);
  sharingSays([](auto* d) { d->onScreenSharingMediaStarted(); });
  feature().calls.clear();
  Application::App::instance().setCaptureMethod("gdi");
  EXPECT_EQ(feature().calls, std::vector<std::string>{"stop"});
  sharingSays([](auto* d) { d->onPresentingStopped(); });
  EXPECT_EQ(feature().calls, (std::vector<std::string>{"stop", "setScreenMode", "startPresenting 0"}));
  sharingSays([](auto* d) { d->onScreenSharingMediaStarted(); });
  EXPECT_EQ(sharing->state().mode, Mode::PresentingScreen);
  EXPECT_FALSE(sound->state.started);
  EXPECT_FALSE(sharing->restartPending);

  // The whiteboard is left alone.
  sharing->startPresenting(Mode::PresentingWhiteboard, false);
  feature().calls.clear();
  Application::App::instance().setCaptureMethod("dup");
  EXPECT_TRUE(feature().calls.empty());
}

TEST_F(ScreenSharingControllerTest, ThePreviewFollowsItsSwitchAndTheMode) {
  auto sharing = enter(true);
  ASSERT_TRUE(sharing);
  events.clear();
  sharing->enablePreview(true);
  EXPECT_EQ(sharingEvents(), 1);
  EXPECT_TRUE(sharing->state().previewWindowShown);
  sharing->enablePreview(true);
  EXPECT_EQ(sharingEvents(), 1) << "the same value notifies nothing";
  sharing->setPreviewWindowShown(false);
  sharing->startPresenting(Mode::PresentingScreen, false);
  sharingSays([](auto* d) { d->onScreenSharingMediaStarted(); });
  EXPECT_TRUE(sharing->state().previewWindowShown);
  EXPECT_TRUE(sharing->shareWindowsController()->state.shown);
  sharing->startPresenting(Mode::PresentingWhiteboard, false);
  EXPECT_FALSE(sharing->state().previewWindowShown);
  EXPECT_TRUE(sharing->shareWindowsController()->state.whiteboardWindowShown);
  sharing->enablePreview(false);
  hungUp();
  runFor(400);
  EXPECT_FALSE(Application::App::getPreferences()->screen_sharing.show_preview) << "saved at stop";
}

}  // namespace
}  // namespace qrv_test
