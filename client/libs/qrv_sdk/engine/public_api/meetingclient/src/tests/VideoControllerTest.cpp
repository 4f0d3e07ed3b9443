// The meeting client's video controller over a live meeting client on fake
// engines: its reactions to the attendee model (automatic receive, rooms,
// presenters), its commands, its stream tables fed as the video engine feeds
// them, and what reaches the video delegate and the renderers.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MeetingFixture.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/VideoController.h"

namespace video_controller_test {

using tb::types::SessionId;

class VideoJournal : public tb::IVideoNotificationsDelegate {
 public:
  void onAttendeeVideoStarted(const SessionId& id) override { add("started(" + n(id) + ")"); }
  void onAttendeeVideoStopped(const SessionId& id) override { add("stopped(" + n(id) + ")"); }
  void onVideoEnabled() override { add("enabled"); }
  void onVideoDisabled() override { add("disabled"); }
  void onVideoRejected() override { add("rejected"); }
  void onVideoCaptureFailed(bool failed) override { add(std::string("captureFailed(") + (failed ? "1" : "0") + ")"); }
  void onViewLayoutChanged(gn::ViE::ViewLayout l, unsigned size) override {
    add("stack(" + std::to_string(static_cast<int>(l)) + "," + std::to_string(size) + ")");
  }
  void onViewLayoutSlotsChanged(gn::ViE::ViewLayout, const std::vector<unsigned>& p, unsigned) override {
    add("presenters(" + std::to_string(p.size()) + ")");
  }
  void onStreamSourceChanged(unsigned i, const SessionId& id, bool black) override {
    add("source(" + std::to_string(i) + "," + n(id) + "," + (black ? "1" : "0") + ")");
  }
  void onStreamSourcesChanged(const std::map<unsigned, SessionId>& all) override {
    std::string t;
    for (auto& [i, id] : all) t += (t.empty() ? "" : " ") + std::to_string(i) + ":" + n(id);
    add("sources(" + t + ")");
  }
  void onSlotPresenterChanged(unsigned slot, const SessionId& id) override {
    add("slot(" + std::to_string(slot) + "," + n(id) + ")");
  }
  void onActiveStreamsChanged(unsigned mask) override { add("mask(" + std::to_string(mask) + ")"); }
  void onMediaFlowsChanged(bool on) override { add(std::string("flows(") + (on ? "1" : "0") + ")"); }
  void onVideoProposalChanged(const SessionId& id, bool on) override {
    add("proposal(" + n(id) + "," + (on ? "1" : "0") + ")");
  }
  void onCaptureOveruse(int level) override { add("overuse(" + std::to_string(level) + ")"); }
  void onRewindingStopped() override { add("rewindStopped"); }

  std::vector<std::string> take() {
    auto out = std::move(events);
    events.clear();
    return out;
  }
  std::vector<std::string> events;

 private:
  static std::string n(const SessionId& id) { return std::to_string(id.value); }
  void add(const std::string& e) { events.push_back(e); }
};

class CountingRenderer : public tb::VideoRenderer {
 public:
  using tb::VideoRenderer::VideoRenderer;
  void onFrame(const std::shared_ptr<gn::ViE::Frame>& frame) override {
    ++frames;
    lastOwner = frame->owner;
  }
  std::atomic<int> frames{0};
  uint32_t lastOwner = 0;
};

std::shared_ptr<gn::ViE::Frame> frameOf(uint32_t owner, bool black = false) {
  auto f = std::make_shared<gn::ViE::Frame>();
  f->owner = owner;
  f->bss = black;
  return f;
}

constexpr uint32_t kVideo = 4;
constexpr uint32_t kPresents = 16;
constexpr uint32_t kOwnId = 7;

class VideoControllerTest : public qrv_test::MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    startAndConnect();
    onLoop([&] { client->setVideoNotificationsDelegate(&journal); });
    video = client->getVideoController();
    ASSERT_TRUE(video);
  }
  void TearDown() override {
    video.reset();
    MeetingFixture::TearDown();
  }

  // The video media's starts and stops as the VoIP client was asked for
  // them ("start" or "stop" each).
  static std::vector<std::string> mediaRequests(qrv_test::ScopedCapture& log) {
    std::vector<std::string> out;
    for (auto& m : log->messages()) {
      if (m.rfind("Enabling broadcasting: media=4, enable=1", 0) == 0) out.push_back("start");
      if (m.rfind("Enabling broadcasting: media=4, enable=0", 0) == 0) out.push_back("stop");
    }
    return out;
  }

  VideoJournal journal;
  std::shared_ptr<tb::VideoController> video;
};

using Events = std::vector<std::string>;

// --- the conference's face ---

TEST_F(VideoControllerTest, MediaChangesOfOthersFollowAutomaticReceiveAndTheOwnRoom) {
  struct Case {
    const char* name;
    bool automatic;
    uint32_t ownMedia;
    int32_t otherRoom;
    uint32_t before, after;
    Events events;
    std::vector<std::string> requests;
    bool stoppedLine;
  };
  const std::vector<Case> cases = {
      {"raised in the own room starts the media", true, 0, -1, 0, kPresents, {"started(9)"}, {"start"}, false},
      {"raised in another room is not reported", true, 0, 3, 0, kPresents, {}, {}, false},
      {"the last presenter dropping stops the media", true, kVideo, -1, kPresents, 0, {"stopped(9)"}, {"stop"}, true},
      {"the own presenting keeps the media", true, kVideo | kPresents, -1, kPresents, 0, {"stopped(9)"}, {}, false},
      {"without automatic receive only reported", false, 0, -1, 0, kPresents, {"started(9)"}, {}, false},
      {"without automatic receive a stop only reported", false, kVideo, -1, kPresents, 0, {"stopped(9)"}, {}, false},
      {"other flags change nothing", true, 0, -1, 1, 1 | kVideo, {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    attend(kOwnId, c.ownMedia);
    attend(9, c.after, c.otherRoom);
    onLoop([&] { video->enableAutoVideoReceive(c.automatic); });
    journal.take();
    qrv_test::ScopedCapture log;
    onLoop([&] { video->handleAttendeeMediaChanged(SessionId{9}, c.after, c.before); });
    EXPECT_EQ(journal.take(), c.events);
    EXPECT_EQ(mediaRequests(log), c.requests);
    EXPECT_EQ(log->contains("[video_receive] handleAttendeeMediaChanged stoppedVideo"), c.stoppedLine);
  }
}

TEST_F(VideoControllerTest, OwnMediaChangeUsesTheOwnRoomAndUnknownAttendeesAreIgnored) {
  attend(kOwnId, kPresents, 2);
  attend(9, kPresents, 2);
  onLoop([&] { video->enableAutoVideoReceive(true); });
  journal.take();
  qrv_test::ScopedCapture log;
  onLoop([&] { video->handleAttendeeMediaChanged(SessionId{kOwnId}, kPresents, 0); });
  EXPECT_EQ(journal.take(), Events{"started(7)"});
  EXPECT_TRUE(log->contains("[video_receive] handleAttendeeMediaChanged handle for self_attendee"));
  EXPECT_EQ(mediaRequests(log), std::vector<std::string>{"start"});
  onLoop([&] {
    video->handleAttendeeMediaChanged(SessionId{55}, kPresents, 0);
    video->onAttendeeJoined(SessionId{55});
    video->onAttendeeLeft(SessionId{55});
    video->onVideoProposal(SessionId{55}, true);
  });
  EXPECT_TRUE(journal.take().empty());
}

TEST_F(VideoControllerTest, JoinAndLeaveOfAPresenterAreReportedAndAJoinStartsReceiving) {
  attend(kOwnId, 0);
  attend(9, kPresents);
  attend(10, kVideo);
  onLoop([&] { video->enableAutoVideoReceive(true); });
  journal.take();
  qrv_test::ScopedCapture log;
  onLoop([&] {
    video->onAttendeeJoined(SessionId{10});
    video->onAttendeeJoined(SessionId{9});
    video->onAttendeeLeft(SessionId{9});
    video->onAttendeeLeft(SessionId{10});
  });
  EXPECT_EQ(journal.take(), (Events{"started(9)", "stopped(9)"}));
  EXPECT_EQ(mediaRequests(log), std::vector<std::string>{"start"});
}

TEST_F(VideoControllerTest, RoomChangesStartOrStopReceivingByThePresentersOfTheNewRoom) {
  attend(kOwnId, kVideo, 4);
  attend(9, kPresents, 4);
  onLoop([&] { video->enableAutoVideoReceive(true); });
  {
    // Active and not presenting: stopped even though room 4 has a presenter.
    qrv_test::ScopedCapture log;
    onLoop([&] { video->updateVideoReceive(); });
    EXPECT_EQ(mediaRequests(log), std::vector<std::string>{"stop"});
  }
  setMedia(kOwnId, 0);
  {
    qrv_test::ScopedCapture log;
    onLoop([&] { video->updateVideoReceive(); });
    EXPECT_EQ(mediaRequests(log), std::vector<std::string>{"start"});
  }
  onLoop([&] { video->enableAutoVideoReceive(false); });
  {
    qrv_test::ScopedCapture log;
    onLoop([&] { video->updateVideoReceive(); });
    EXPECT_TRUE(mediaRequests(log).empty());
  }
}

TEST_F(VideoControllerTest, VideoProposalsAreStoredAndReportedForTheOwnAttendeeOnly) {
  attend(kOwnId, 0);
  attend(9, 0);
  onLoop([&] {
    video->onVideoProposal(SessionId{9}, true);
    video->onVideoProposal(SessionId{kOwnId}, true);
    video->onVideoReject();
  });
  EXPECT_EQ(journal.take(), (Events{"proposal(7,1)", "rejected"}));
  EXPECT_TRUE(client->getAttendeesManager()->getAttendee(SessionId{9})->isVideoProposed());
}

// --- the application's face ---

TEST_F(VideoControllerTest, StartVideoCallLeavesReceiveOnlyStartsToAutomaticReceive) {
  attend(kOwnId, 0);
  struct Case {
    bool automatic, ownPresents, presenter;
    bool result;
    std::vector<std::string> requests;
  };
  const std::vector<Case> cases = {
      {true, false, false, false, {}},
      {true, false, true, true, {"start"}},
      {true, true, false, true, {"start"}},
      {false, false, false, true, {"start"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.automatic) + std::to_string(c.ownPresents) + std::to_string(c.presenter));
    setMedia(kOwnId, c.ownPresents ? kPresents : 0);
    onLoop([&] { video->enableAutoVideoReceive(c.automatic); });
    qrv_test::ScopedCapture log;
    bool result = false;
    onLoop([&] { result = video->startVideoCall(c.presenter, false); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(mediaRequests(log), c.requests);
  }
}

TEST_F(VideoControllerTest, TheVideoWishIsReportedOnChangeOnly) {
  attend(kOwnId, kVideo);
  qrv_test::ScopedCapture log;
  onLoop([&] {
    video->enableVideo();
    video->disableVideo(false);
    video->disableVideo(false);
    video->enableVideo();
    video->enableVideo();
  });
  EXPECT_EQ(journal.take(), (Events{"disabled", "enabled"}));
  // The own video active: disabling stops it once, enabling starts nothing.
  EXPECT_EQ(mediaRequests(log), std::vector<std::string>{"stop"});
  EXPECT_TRUE(video->isVideoEnabled());
}

TEST_F(VideoControllerTest, EnablingAutomaticReceiveStartsOrStopsByThePresenters) {
  attend(kOwnId, 0);
  attend(9, kPresents, 6);
  {
    qrv_test::ScopedCapture log;
    onLoop([&] { video->enableAutoVideoReceive(true); });
    EXPECT_TRUE(log->contains("[video_receive] enableAutoVideoReceive=1"));
    // Any room counts here; the start is forced.
    EXPECT_TRUE(log->contains("startVideo bPresenter = 0 bForce = 1"));
  }
  setMedia(9, 0);
  setMedia(kOwnId, kVideo);
  {
    qrv_test::ScopedCapture log;
    onLoop([&] { video->enableAutoVideoReceive(true); });
    EXPECT_EQ(mediaRequests(log), std::vector<std::string>{"stop"});
  }
  EXPECT_TRUE(video->isAutoVideoReceiveEnabled());
}

TEST_F(VideoControllerTest, CommandsCarryTheirParameters) {
  struct Case {
    int32_t role;
    bool enable;
    const char* parameters;
  };
  for (const auto& c : std::vector<Case>{{1, true, "True Moderator"}, {0, false, "False Speaker"},
                                         {2, false, "False Speaker"}, {1, false, "False Moderator"}}) {
    onLoop([&] { video->promoteVideoGroup(c.role, c.enable); });
    auto lines = sentLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(std::string("VIDEO-PROPOSAL-GROUP ")), std::string::npos);
    EXPECT_EQ(lines.back().substr(lines.back().size() - std::string(c.parameters).size()), c.parameters);
  }
  onLoop([&] { video->rejectVideo(); });
  EXPECT_EQ(sentLines().back().rfind("VIDEO-REJECT ", 0), 0u);
}

// --- the engine's face ---

TEST_F(VideoControllerTest, AFrameBatchFillsTheStreamTablesOnce) {
  gn::ViE::Streams batch{{0, frameOf(7)}, {2, frameOf(9)}};
  onLoop([&] { video->onVideoFrames(batch, 0b101); });
  EXPECT_EQ(journal.take(), (Events{"mask(5)", "source(0,7,0)", "source(2,9,0)", "sources(0:7 2:9)"}));
  EXPECT_EQ(video->getVideoSource(SessionId{9}), 2);
  EXPECT_EQ(video->getVideoSource(SessionId{7}), 0);
  EXPECT_EQ(video->videoPresenter(0), SessionId{7});
  EXPECT_EQ(video->videoPresenter(1), SessionId{0});
  onLoop([&] { video->onVideoFrames(batch, 0b101); });
  EXPECT_TRUE(journal.take().empty());

  // A source moving and a stream turning black are reported.
  onLoop([&] { video->onVideoFrames({{0, frameOf(9)}, {2, frameOf(9, true)}}, 0b101); });
  EXPECT_EQ(journal.take(), (Events{"source(0,9,0)", "source(2,9,1)", "sources(0:9 2:9)"}));
  EXPECT_EQ(video->getVideoSource(SessionId{7}), -1);
  EXPECT_EQ(video->getVideoSource(SessionId{9}), 0);
}

TEST_F(VideoControllerTest, ClearedMaskBitsDropStreamsButKeepRenderedEntries) {
  auto renderer = std::make_shared<CountingRenderer>(2);
  onLoop([&] { video->onVideoFrames({{0, frameOf(7)}, {2, frameOf(9)}}, 0b101); });
  journal.take();
  onLoop([&] { video->addVideoRenderer(renderer); });
  onLoop([&] { video->onVideoFrames({}, 0b001); });
  EXPECT_EQ(journal.take(), Events{"mask(1)"});
  EXPECT_EQ(video->getVideoSource(SessionId{9}), -1);
  // The entry with its renderer survived: the stream's next frame reaches it
  // without a new source report.
  onLoop([&] { video->onVideoFrames({{2, frameOf(9)}}, 0b101); });
  EXPECT_EQ(renderer->frames.load(), 1);
  EXPECT_EQ(video->getVideoSource(SessionId{9}), 2);
}

TEST_F(VideoControllerTest, BlackFramesReachRenderersOnlyWhileEnabled) {
  auto renderer = std::make_shared<CountingRenderer>(1);
  onLoop([&] { video->addVideoRenderer(renderer); });
  onLoop([&] { video->onVideoFrames({{1, frameOf(8, true)}, {3, frameOf(9)}}, 0b1010); });
  EXPECT_EQ(renderer->frames.load(), 1);
  onLoop([&] { video->enableBlackFrames(false); });
  EXPECT_FALSE(video->isBlackFramesEnabled());
  onLoop([&] { video->onVideoFrames({{1, frameOf(8, true)}}, 0b1010); });
  EXPECT_EQ(renderer->frames.load(), 1);
  onLoop([&] { video->onVideoFrames({{1, frameOf(8)}}, 0b1010); });
  EXPECT_EQ(renderer->frames.load(), 2);
  EXPECT_EQ(renderer->lastOwner, 8u);
}

TEST_F(VideoControllerTest, RemovingTheLastEntryClearsTheMaskAndReleasesTheRenderer) {
  auto renderer = std::make_shared<CountingRenderer>(4);
  std::weak_ptr<CountingRenderer> watch = renderer;
  onLoop([&] { video->addVideoRenderer(renderer); });
  renderer.reset();
  // The controller keeps it while attached.
  ASSERT_FALSE(watch.expired());
  onLoop([&] { video->onVideoFrames({{4, frameOf(9)}}, 0b10000); });
  EXPECT_EQ(watch.lock()->frames.load(), 1);
  journal.take();
  onLoop([&] { video->removeVideoRenderer(4); });
  EXPECT_EQ(journal.take(), Events{"mask(0)"});
  EXPECT_TRUE(watch.expired());
  // A removal of an index that is not there still clears an empty table.
  onLoop([&] { video->removeVideoRenderer(11); });
  EXPECT_EQ(journal.take(), Events{"mask(0)"});
}

TEST_F(VideoControllerTest, SlotPresentersAreReportedPerChangedSlotButNotAnEmptiedFirstSlot) {
  onLoop([&] {
    video->onLayoutChanged(1, {0}, 1);
    video->onLayoutChanged(1, {5, 6}, 2);
    video->onLayoutChanged(1, {0, 6}, 2);
  });
  EXPECT_EQ(journal.take(), (Events{"presenters(1)", "presenters(2)", "slot(0,5)", "slot(1,6)", "presenters(2)"}));
}

TEST_F(VideoControllerTest, EngineReportsReachTheDelegate) {
  onLoop([&] {
    video->onFlowChanged(1);
    video->onPresentersStackChanged(1, 3);
    video->onRewindStopped();
    video->onOveruseChanged(2);
    video->onCaptureStatus(gn::ViE::Device{}, gn::ViE::DevCapability{}, 1);
    video->onCaptureStatus(gn::ViE::Device{}, gn::ViE::DevCapability{}, 0);
  });
  EXPECT_EQ(journal.take(), (Events{"flows(1)", "stack(1,3)", "rewindStopped", "overuse(2)", "captureFailed(0)",
                                    "captureFailed(1)"}));
}

}  // namespace video_controller_test
