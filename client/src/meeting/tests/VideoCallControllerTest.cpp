// The meeting's video call in an entered conference on a fake SDK session
// with a recording video feature and a camera controller over test cameras:
// the disabled reason and its precedence, sending and receiving as the SDK
// feature's three modes, "Disable All Video", the host's proposal, capture
// failures, audio-only accounts and the mode kept from one meeting to the
// next.
#include <gtest/gtest.h>

#include "VideoFixture.h"
#include "meeting/LobbyController.h"
#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "screen/ScreenController.h"
#include "webapi/webdata/RateRecords.h"

namespace qrv_test {
namespace {

using Meeting::VideoCallController;
using Reason = VideoCallController::DisabledReason;

class VideoCallTest : public VideoMeetingFixture {
 protected:
  void disableAll(VideoCallController& video, bool on) {
    video.mutableState().inMeetingVideoDisabled = on;
    video.updateDisabledState(true);
  }
  void proposal(uint32_t id, bool proposed) {
    videoSays([id, proposed](auto* d) { d->onVideoProposalChanged(tb::types::SessionId{id}, proposed); });
  }
};

TEST_F(VideoCallTest, TheDisabledReasonFollowsItsPrecedence) {
  struct Case {
    const char* name;
    bool videoProduct;
    bool host;
    bool larpuTag;
    bool camera;
    bool disableAll;
    bool proposed;
    Reason reason;
    bool audioOnly;
  };
  const Case cases[] = {
      {"everything allows video", true, false, false, true, false, true, Reason::none, false},
      {"host withholds video", true, false, false, true, false, false, Reason::byHost, false},
      {"disable all beats the host", true, false, false, true, true, false, Reason::byUser, false},
      {"no camera beats disable all", true, false, false, false, true, true, Reason::noDevice, false},
      {"no camera beats the host", true, false, false, false, false, false, Reason::noDevice, false},
      {"audio-only account", false, false, false, false, true, false, Reason::none, true},
      {"audio-only account, host", false, true, false, true, false, true, Reason::none, false},
      {"audio-only account, host on the free bundle", false, true, true, true, false, true, Reason::none, true},
  };
  for (const auto& c : cases) {
    auto sub = subscription();
    sub->products = c.videoProduct ? std::vector<std::string>{"meeting", "video"} : std::vector<std::string>{"meeting"};
    sub->enabled_rates = std::make_shared<web::Rates>();
    if (c.larpuTag) {
      web::Rate rate;
      rate.product = "bundle";
      rate.attributes.bundle = "free_larpu";
      sub->enabled_rates->rates.push_back(rate);
    }
    cameras->plug(c.camera ? std::vector<gn::ViE::Device>{gn::ViE::Device("cam-1", "Camera 1")}
                           : std::vector<gn::ViE::Device>{});
    Application::App::getPreferences()->disable_all_video = c.disableAll;
    videoSession->feature->proposed = c.proposed;
    auto video = enter({}, c.host);
    ASSERT_TRUE(video) << c.name;
    const auto& s = video->state();
    EXPECT_EQ(s.disabledReason, c.reason) << c.name;
    EXPECT_EQ(s.disabled, c.reason != Reason::none) << c.name;
    EXPECT_EQ(s.audioOnly, c.audioOnly) << c.name;
    EXPECT_EQ(s.withChevron, !c.audioOnly) << c.name;
    EXPECT_EQ(s.inMeetingVideoDisabled, c.disableAll) << c.name;
    leave();
  }
}

TEST_F(VideoCallTest, DisableAllVideoStopsSendingThenReceivingWithThreeNotifications) {
  auto video = enter({{43, 1 | 16}});
  ASSERT_TRUE(video);
  // Attendee 43 sends video: receive only.
  EXPECT_EQ(video->appliedMode(), 1);
  EXPECT_EQ(videoSession->feature->modes(), std::vector<std::string>{"start 0 force"});
  video->toggleCall();
  ASSERT_EQ(video->appliedMode(), 2);
  EXPECT_TRUE(video->state().selfVideoStarted);
  EXPECT_EQ(featureCalls().front(), "start 0 force");
  EXPECT_NE(std::find(featureCalls().begin(), featureCalls().end(), "capture cam-1"), featureCalls().end());

  featureCalls().clear();
  events.clear();
  disableAll(*video, true);
  // Own video first (back to receive only), then receiving, then the reason.
  EXPECT_EQ(videoSession->feature->modes(), (std::vector<std::string>{"start 0 force", "stop"}));
  EXPECT_EQ(callChanges(), 3);
  EXPECT_EQ(video->appliedMode(), 0);
  EXPECT_EQ(video->state().disabledReason, Reason::byUser);
  EXPECT_FALSE(video->state().videoStarted);
  EXPECT_EQ(devices->useCount(), 0);

  // While the mode is on, nobody's video turns receiving back on, and the
  // button does not start the camera.
  attendeeSdk->add(44, 1);
  mediaOf(44, 1 | 16);
  video->toggleCall();
  EXPECT_EQ(video->appliedMode(), 0);
  EXPECT_EQ(devices->useCount(), 0);

  // Off again: receiving resumes; the own camera stays off.
  featureCalls().clear();
  disableAll(*video, false);
  EXPECT_EQ(videoSession->feature->modes(), std::vector<std::string>{"start 0 force"});
  EXPECT_EQ(video->state().disabledReason, Reason::none);
  EXPECT_FALSE(video->state().selfVideoStarted);
}

TEST_F(VideoCallTest, TheHostsProposalOfTheLocalUserAlone) {
  auto video = enter({{43, 1 | 16}});
  ASSERT_TRUE(video);
  video->toggleCall();
  ASSERT_EQ(video->appliedMode(), 2);
  featureCalls().clear();
  proposal(43, false);
  EXPECT_EQ(video->appliedMode(), 2);
  EXPECT_TRUE(featureCalls().empty());
  proposal(42, false);
  // Own video stops, receiving continues.
  EXPECT_EQ(video->state().disabledReason, Reason::byHost);
  EXPECT_EQ(video->appliedMode(), 1);
  EXPECT_EQ(videoSession->feature->modes(), std::vector<std::string>{"start 0 force"});
  proposal(42, true);
  EXPECT_EQ(video->state().disabledReason, Reason::none);
  EXPECT_FALSE(video->state().disabled);
}

TEST_F(VideoCallTest, ReceivingFollowsTheAttendeesWhoSendVideo) {
  auto video = enter({{43, 1}});
  ASSERT_TRUE(video);
  // Nobody sends and nothing is sent: the feature stays off.
  EXPECT_EQ(video->appliedMode(), 0);
  EXPECT_FALSE(video->state().videoStarted);
  mediaOf(43, 1 | 16);
  EXPECT_EQ(video->appliedMode(), 1);
  EXPECT_EQ(video->videoAttendeeCount(), 1u);
  EXPECT_TRUE(video->state().videoStarted);
  mediaOf(43, 1);
  EXPECT_EQ(video->appliedMode(), 0);
  EXPECT_EQ(videoSession->feature->modes(), (std::vector<std::string>{"start 0 force", "stop"}));
}

TEST_F(VideoCallTest, TheButtonStartsAndStopsTheCameraAndAFailureTurnsSendingOff) {
  auto video = enter();
  ASSERT_TRUE(video);
  video->toggleCall();
  EXPECT_EQ(video->appliedMode(), 2);
  EXPECT_EQ(devices->useCount(), 1);
  EXPECT_EQ(videoSession->feature->modes(), std::vector<std::string>{"start 1 force"});
  video->toggleCall();
  EXPECT_EQ(video->appliedMode(), 0);
  EXPECT_EQ(devices->useCount(), 0);
  EXPECT_EQ(featureCalls().back(), "stop");

  video->toggleCall();
  ASSERT_EQ(devices->useCount(), 1);
  devices->onVideoCaptureFailed(false);
  EXPECT_EQ(video->appliedMode(), 0);
  EXPECT_FALSE(video->state().selfVideoStarted);
  // The failure took the use; the next toggle takes a new one.
  video->toggleCall();
  EXPECT_EQ(devices->useCount(), 1);
  EXPECT_EQ(video->appliedMode(), 2);

  // A refused camera leaves everything as it was.
  video->toggleCall();
  ::unsetenv("QRV_SYNTHETIC_CAMERAS");
  PrivacyManager::TestHooks hooks;
  hooks.denyCamera = true;
  hooks.showBox = [](const PrivacyManager::AccessBox&) {};
  PrivacyManager::setTestHooks(hooks);
  video->toggleCall();
  EXPECT_EQ(video->appliedMode(), 0);
  EXPECT_EQ(devices->useCount(), 0);
}

TEST_F(VideoCallTest, WithoutAFeatureTheWishIsKeptForTheNextCall) {
  auto video = enter({{43, 1 | 16}});
  ASSERT_TRUE(video);
  videoSession->withFeature = false;
  featureCalls().clear();
  video->toggleCall();
  EXPECT_TRUE(log->contains("No valid TB video feature found"));
  EXPECT_EQ(video->appliedMode(), 1);
  videoSession->withFeature = true;
  video->applyVideoState();
  EXPECT_EQ(video->appliedMode(), 2);
  EXPECT_EQ(videoSession->feature->modes(), std::vector<std::string>{"start 1 force"});
}

// At the meeting's end the session may be gone before the controller
// stops: turning the camera off then is no fault; during the meeting it is.
TEST_F(VideoCallTest, StoppingWithoutASessionLogsNoFault) {
  auto video = enter();
  ASSERT_TRUE(video);
  video->toggleCall();
  ASSERT_EQ(video->appliedMode(), 2);
  videoSession->withFeature = false;
  video->stop();
  EXPECT_FALSE(log->contains("No valid TB video feature found"));
  EXPECT_EQ(devices->useCount(), 0);
}

TEST_F(VideoCallTest, AnAudioOnlyAccountGetsTheUpgradeBoxAndNeverSends) {
  subscription()->products = {"meeting"};
  auto video = enter();
  ASSERT_TRUE(video);
  featureCalls().clear();
  video->toggleCall();
  EXPECT_TRUE(modal().has_value());
  EXPECT_TRUE(featureCalls().empty());
  EXPECT_EQ(devices->useCount(), 0);
  bool posted = false;
  for (const auto& m : log->messages())
    posted = posted || m.find("purchase/audio_only_upgrade_popup_inmeeting_display") != std::string::npos;
  EXPECT_TRUE(posted);
}

TEST_F(VideoCallTest, DisableAllVideoCarriesOverToTheNextMeetingOfTheRun) {
  auto video = enter();
  ASSERT_TRUE(video);
  disableAll(*video, true);
  leave();
  EXPECT_FALSE(Meeting::currentVideoCallController());
  EXPECT_TRUE(Application::App::getPreferences()->disable_all_video);
  auto next = enter();
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->state().inMeetingVideoDisabled);
  EXPECT_EQ(next->state().disabledReason, Reason::byUser);
}

TEST_F(VideoCallTest, UnpluggingTheLastCameraDisablesTheButton) {
  auto video = enter();
  ASSERT_TRUE(video);
  video->toggleCall();
  ASSERT_EQ(video->appliedMode(), 2);
  events.clear();
  cameras->plug({});
  EXPECT_EQ(video->state().disabledReason, Reason::noDevice);
  EXPECT_EQ(video->appliedMode(), 0);
  EXPECT_GE(callChanges(), 1);
  cameras->plug({gn::ViE::Device("cam-2", "Camera 2")});
  EXPECT_EQ(video->state().disabledReason, Reason::none);
  EXPECT_FALSE(video->state().selfVideoStarted);
}

// A meeting entered with video turns the own video on; the lobby that then
// continues with computer audio while its preview holds the camera starts
// video too, and must not turn it off again.
TEST_F(VideoCallTest, TheLobbyKeepsTheOwnVideoAMeetingEnteredWithVideoStarted) {
  auto video = enter({}, true);
  ASSERT_TRUE(video);
  videoSays([](auto* d) { d->onViewLayoutSlotsChanged(gn::ViE::ViewLayout::Sidebar, {}, 1); });
  runFor(100);
  auto lobby = meeting->lobbyController();
  ASSERT_TRUE(lobby);
  lobby->setPanel(Meeting::LobbyController::chooseVideoOptions);
  lobby->toggleCapture();
  runFor(200);
  video->toggleCall();
  ASSERT_TRUE(video->selfVideoWanted());
  lobby->enterAudioVoip();
  runFor(200);
  EXPECT_TRUE(video->selfVideoWanted());
  EXPECT_EQ(video->appliedMode(), 2);
  EXPECT_TRUE(video->state().selfVideoStarted);
}

// The camera turned off in the lobby while its start still runs (or while
// another start runs, as when a background effect restarts the camera) is
// off at the join: the meeting does not start the own video.
TEST_F(VideoCallTest, TheLobbysCameraTurnedOffWhileAStartRunsStaysOffAtTheJoin) {
  auto video = enter();
  ASSERT_TRUE(video);
  videoSays([](auto* d) { d->onViewLayoutSlotsChanged(gn::ViE::ViewLayout::Sidebar, {}, 1); });
  runFor(100);
  auto lobby = meeting->lobbyController();
  ASSERT_TRUE(lobby);
  lobby->setPanel(Meeting::LobbyController::chooseVideoOptions);
  lobby->toggleCapture();
  ASSERT_TRUE(lobby->isCaptureStarting()) << "the start is not under way";
  lobby->toggleCapture();
  lobby->enterAudioVoip();
  runFor(300);
  EXPECT_FALSE(video->selfVideoWanted());
  EXPECT_FALSE(video->state().selfVideoStarted);
}

}  // namespace
}  // namespace qrv_test
