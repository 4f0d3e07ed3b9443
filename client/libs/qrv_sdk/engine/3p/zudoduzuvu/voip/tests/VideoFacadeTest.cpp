// The video facade's settings against the session's media dispatcher on a
// running service loop: what each setter changes, and what an apply logs
// and answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "MediaTestSupport.h"
#include "common/Exception.h"
#include "common/Logger.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/OLCManager.h"
#include "voip/src/VoIPSession.h"
#include "voip/videoengine/VideoEngine.h"
#include "voip/vie/VoIPException.h"

namespace video_facade_test {

using gn::ViE::DevCapability;
using gn::ViE::PixelFormat;
using Strings = std::vector<std::string>;

struct NullCallback : gn::ViE::CaptureCallback {
  bool onCapturedFrame(const gn::ViE::Frame&, int64_t) override { return true; }
};

class VideoFacadeTest : public gn::fakes::MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    facade = client->getVideoEngine();
    dispatcher = gn::OLCManager::instance().findDispatcher(client->session());
    ASSERT_TRUE(facade && dispatcher);
  }
  void TearDown() override {
    dispatcher.reset();
    MediaTest::TearDown();
  }
  // Applies and answers the header and item lines it logged.
  Strings apply(int32_t* result = nullptr) {
    qrv_test::ScopedCapture capture;
    // The logger folds a line equal to the one before it: a line of the
    // test's own keeps each apply's header apart.
    LOG_EVT("applying");
    const int32_t r = facade->applySettings();
    if (result) *result = r;
    Strings out;
    for (const auto& m : capture->messages())
      if (m == "Updating video settings:" || m.rfind(" - ", 0) == 0) out.push_back(m);
    return out;
  }

  gn::VideoEngine* facade = nullptr;
  std::shared_ptr<gn::MediaDispatcher> dispatcher;
};

TEST_F(VideoFacadeTest, ApplyLogsEachDifferenceInOrder) {
  NullCallback callback;
  facade->setCaptureDevice(gn::ViE::Device("u1", "Cam"), {640, 480, 30, PixelFormat::I420});
  facade->setStreamsLayout(1, 4, true, true);
  facade->setViewLayoutFlags(4);
  facade->setRenderFormat(PixelFormat::ARGB);
  facade->setTileSizes({160, 90}, {320, 180});
  facade->setSourceQuality(2, 3);
  facade->setExternalCapability({1280, 720, 30});
  facade->setExternalCapture(true, {});
  facade->setCaptureHandler(&callback);
  facade->forceCaptureOveruse(true);
  facade->setRenderOveruse(false);
  facade->setSelfView(false);
  facade->setSelfMirroring(false);
  facade->suspendFeed(true);

  char pointer[32];
  std::snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(&callback));
  char none[32];
  std::snprintf(none, sizeof none, "%p", static_cast<void*>(nullptr));
  int32_t result = -1;
  EXPECT_EQ(apply(&result),
            (Strings{"Updating video settings:",
                     " - capture device: [NONE] => [Cam]",
                     " - capture capability: [(w=0, h=0, fps=0, fmt=Unknown, rot=0)] => [(w=640, h=480, fps=30, "
                     "fmt=I420, rot=0)]",
                     " - view layout: [Sidebar] => [Gallery]",
                     " - view layout flags: [0x0] => [0x4]",
                     " - render format: [I420] => [ARGB]",
                     " - number of receive streams: [25] => [4]",
                     " - discard primary stream: [0] => [1]",
                     " - force refresh: 1",
                     " - min tile size: [0,0] => [160,90]",
                     " - max tile size: [0,0] => [320,180]",
                     " - external capability: [(w=0, h=0, fps=0, fmt=Unknown, rot=0)] => [(w=1280, h=720, fps=30, "
                     "fmt=Unknown, rot=0)]",
                     " - external capture: [0] => [1]",
                     " - self view stream: [1] => [0]",
                     " - self mirroring: [1] => [0]",
                     std::string(" - capture callback: [") + none + "] => [" + pointer + "]",
                     " - capture overuse: [0] => [1]",
                     " - render overuse handling: [1] => [0]",
                     " - conference mode changed: [0] => [1]",
                     " - sources quality changed",
                     " - feed is suspened"}));
  EXPECT_EQ(result, 1);
  // The dispatcher took the record as it was, force refresh included; the
  // wanted record drops it.
  const auto applied = dispatcher->videoSettings();
  EXPECT_TRUE(applied.forceRefresh);
  EXPECT_FALSE(facade->settings().forceRefresh);
  EXPECT_EQ(applied.sourcesQuality.at(2), gn::ViE::Quality::Q720p);
  EXPECT_EQ(applied.captureCallback, &callback);
  EXPECT_EQ(video->channels.size(), 1u);  // a camera makes the call's video channel

  // Nothing changed: 0 at once, not a line.
  EXPECT_EQ(apply(&result), Strings{});
  EXPECT_EQ(result, 0);

  // The next change logs only itself; force refresh is not repeated.
  facade->setViewLayoutFlags(5);
  facade->suspendFeed(false);
  EXPECT_EQ(apply(&result), (Strings{"Updating video settings:", " - view layout flags: [0x4] => [0x5]",
                                     " - feed is allowed"}));
  EXPECT_EQ(result, 1);
}

TEST_F(VideoFacadeTest, SettersMarkTheRecordChanged) {
  // Setters that change nothing leave the record unchanged.
  const std::vector<std::pair<const char*, std::function<void(gn::VideoEngine&)>>> same = {
      {"flags", [](auto& v) { v.setViewLayoutFlags(0); }},
      {"render format", [](auto& v) { v.setRenderFormat(PixelFormat::I420); }},
      {"tiles", [](auto& v) { v.setTileSizes({0, 0}, {0, 0}); }},
      {"default quality", [](auto& v) { v.selectSourceQuality(3, 0); }},
      {"external capability", [](auto& v) { v.setExternalCapability({}); }},
      {"external capture", [](auto& v) { v.setExternalCapture(false, {}); }},
      {"callback", [](auto& v) { v.setCaptureCallback(nullptr); }},
      {"capture overuse", [](auto& v) { v.forceCaptureOveruse(false); }},
      {"render overuse handling", [](auto& v) { v.enableRenderOveruseHandling(true); }},
      {"self view", [](auto& v) { v.enableSelfView(true); }},
      {"self mirroring", [](auto& v) { v.enableSelfMirroring(true); }},
      {"feed", [](auto& v) { v.suspendFeed(false); }},
  };
  for (const auto& [label, change] : same) {
    qrv_test::ScopedCapture capture;
    change(*facade);
    EXPECT_FALSE(facade->isChanged()) << label;
    EXPECT_TRUE(capture->messages().empty()) << label;
  }

  // The same device still counts: the header, but no device line.
  facade->setCaptureDevice(gn::ViE::Device(), {});
  EXPECT_TRUE(facade->isChanged());
  EXPECT_EQ(apply(), Strings{"Updating video settings:"});

  // The same layout still marks the conference mode changed.
  facade->setStreamsLayout(0, 25, false, false);
  EXPECT_TRUE(facade->isChanged());
  EXPECT_EQ(apply(), (Strings{"Updating video settings:", " - conference mode changed: [0] => [1]"}));
  facade->setStreamsLayout(0, 25, false, false);
  EXPECT_EQ(apply(), Strings{"Updating video settings:"});

  // A frame differs by its view of the pixels.
  const uint8_t pixels[4] = {};
  gn::ViE::FrameBuffer frame;
  frame.data = pixels;
  frame.size = 4;
  facade->setExternalCapture(false, frame);
  EXPECT_TRUE(facade->isChanged());
  EXPECT_EQ(facade->settings().externalFrame.pixels(), pixels);
}

TEST_F(VideoFacadeTest, RefusedSettingsChangeNothing) {
  for (uint32_t streams : {0u, 26u}) {
    try {
      facade->setStreamsLayout(1, streams, false, false);
      ADD_FAILURE() << streams << " streams accepted";
    } catch (const gn::VoIPException& e) {
      EXPECT_STREQ(e.what(), "Number of video streams is out of borders");
    }
  }
  EXPECT_FALSE(facade->isChanged());
  EXPECT_EQ(facade->settings().viewLayout, gn::ViE::ViewLayout::Sidebar);
  for (uint32_t streams : {1u, 25u}) EXPECT_NO_THROW(facade->setStreamsLayout(0, streams, false, false));
  EXPECT_EQ(facade->settings().numberOfReceiveStreams, 25u);

  EXPECT_NO_THROW(facade->setViewLayoutFormat({160, 90}, {320, 90}));
  try {
    facade->setTileSizes({160, 90}, {320, 80});
    ADD_FAILURE() << "320x80 accepted";
  } catch (const gn::VoIPException& e) {
    EXPECT_STREQ(e.what(), "Wrong tile sizes order");
  }
  EXPECT_EQ(facade->settings().maxTileSize, (gn::VideoEngine::TileSize{320, 90}));

  try {
    facade->selectSourceQuality(1, 4);
    ADD_FAILURE() << "quality 4 accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown source quality [4]");
  }
  EXPECT_TRUE(facade->settings().sourcesQuality.empty());
}

TEST_F(VideoFacadeTest, SourceQualityPresets) {
  struct Step {
    uint32_t source;
    int32_t quality;
    const char* line;  // null: nothing changes
  };
  const Step steps[] = {
      {3, 0, nullptr},  // default without a preset
      {3, 3, "Selecting 720p quality for source(3)"},
      {3, 3, nullptr},
      {3, 1, "Selecting 180p quality for source(3)"},
      {4, 2, "Selecting 360p quality for source(4)"},
      {3, 0, "Selecting default quality for source(3)"},
  };
  for (const auto& s : steps) {
    facade->applySettings();
    qrv_test::ScopedCapture capture;
    facade->setSourceQuality(s.source, s.quality);
    EXPECT_EQ(facade->isChanged(), s.line != nullptr) << s.source << " " << s.quality;
    EXPECT_EQ(capture->messages(), s.line ? Strings{s.line} : Strings{}) << s.source << " " << s.quality;
  }
  EXPECT_EQ(facade->settings().sourcesQuality,
            (std::map<uint32_t, gn::ViE::Quality>{{4, gn::ViE::Quality::Q360p}}));

  // Resetting an empty map still counts.
  facade->resetSourcesQuality();
  facade->applySettings();
  qrv_test::ScopedCapture capture;
  facade->resetSourcesQuality();
  EXPECT_TRUE(facade->isChanged());
  EXPECT_EQ(capture->messages(), Strings{"Discarding all sources quality presets"});
}

TEST_F(VideoFacadeTest, AnswerOfAClosingDispatcher) {
  dispatcher->shutdown();
  pump();
  facade->setSelfView(false);
  int32_t result = -1;
  EXPECT_EQ(apply(&result).front(), "Updating video settings:");
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(facade->isChanged());

  // A facade without a session compares with a fresh record and answers 0.
  gn::VideoEngine alone(nullptr);
  alone.setRenderFormat(PixelFormat::NV12);
  EXPECT_EQ(alone.applySettings(), 0);
  EXPECT_FALSE(alone.isChanged());
}

struct FlowAgent : gn::VideoEngine::Agent {
  void onFlowChanged(int32_t enabled) override { flows.push_back(enabled); }
  void onCaptureStatus(const gn::ViE::Device&, const gn::ViE::DevCapability&, int32_t) override {
    // The owner lets go while the call is in progress, as the session may
    // on its own thread; the agent is still used afterwards.
    if (onCall) onCall();
    flows.push_back(-1);
  }
  std::function<void()> onCall;
  std::vector<int32_t> flows;
};

TEST_F(VideoFacadeTest, AnAgentLeavesTheFacadeItIsInstalledOnWhenItGoes) {
  auto first = std::make_unique<FlowAgent>();
  facade->setAgent(first.get());
  first.reset();
  EXPECT_EQ(facade->agent(), nullptr);

  auto a = std::make_unique<FlowAgent>();
  FlowAgent b;
  facade->setAgent(a.get());
  facade->setAgent(&b);
  a.reset();  // no longer installed: b stays
  EXPECT_EQ(facade->agent(), &b);
  facade->setAgent(nullptr);

  // A facade that goes first leaves its agent nothing to clear.
  auto lone = std::make_unique<FlowAgent>();
  {
    gn::VideoEngine other(nullptr);
    other.setAgent(lone.get());
  }
  lone.reset();
}

TEST_F(VideoFacadeTest, AnEventInFlightHoldsASharedAgent) {
  auto agent = std::make_shared<FlowAgent>();
  std::weak_ptr<FlowAgent> weak = agent;
  // The owner uninstalls it and lets go during its call.
  agent->onCall = [this, &agent] {
    facade->setAgent(nullptr);
    agent.reset();
  };
  facade->setAgent(std::shared_ptr<gn::VideoEngine::Agent>(agent));
  dispatcher->relayCaptureStatus(gn::ViE::Device("", "cam"), {}, 0);
  pump();
  // It lived to the call's end and went.
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(facade->agent(), nullptr);

  // The facade does not own it: once its owner lets go no event reaches it.
  auto second = std::make_shared<FlowAgent>();
  weak = second;
  facade->setAgent(std::shared_ptr<gn::VideoEngine::Agent>(second));
  second.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(facade->agentRef(), nullptr);
  dispatcher->relayCaptureStatus(gn::ViE::Device("", "cam"), {}, 0);
  pump();
  facade->setAgent(nullptr);
}

TEST_F(VideoFacadeTest, QueriesGoToTheEngineAndTheCallsChannel) {
  EXPECT_TRUE(facade->isEngineStarted());
  ASSERT_EQ(facade->getCaptureDevices().size(), 1u);
  EXPECT_EQ(facade->getCaptureCapabilities(gn::ViE::Device("usb:1", "Cam")).size(), 1u);

  // Before the call has video every per-call operation answers its default.
  EXPECT_EQ(facade->getStatistics().count, gn::ViE::Statistics().count);
  EXPECT_TRUE(facade->getPresenters(0, 0).empty());
  uint32_t presenter = 9;
  EXPECT_EQ(facade->getCurrentPresenter(presenter), 0);
  EXPECT_EQ(presenter, 0u);
  EXPECT_EQ(facade->getRenderFrame(0), nullptr);
  EXPECT_EQ(facade->releaseRenderFrame(nullptr), 0);
  const uint8_t pixels[6] = {};
  EXPECT_FALSE(facade->pushExternalFrame(pixels, sizeof pixels, PixelFormat::I420, 2, 2));
  facade->selectPresenter(1, 5);
  facade->rewindSecondaryStreams(true, 1);

  facade->setCaptureDevice(gn::ViE::Device("usb:1", "Cam"), DevCapability(640, 360, 30));
  facade->applySettings();
  dispatcher->setCallState(4);
  pump();
  ASSERT_EQ(video->channels.size(), 1u);
  auto channel = video->channels[0];
  channel->log.clear();
  EXPECT_EQ(facade->getStatistics().count, 3u);
  EXPECT_EQ(facade->getPresenters(1, 2), (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(facade->getCurrentPresenter(presenter), 1);
  EXPECT_EQ(presenter, 6u);
  EXPECT_TRUE(facade->pushExternalFrame(pixels, sizeof pixels, PixelFormat::I420, 2, 2));
  facade->selectPresenter(256, 5);  // no stream: ignored
  facade->selectPresenter(2, 5);
  facade->rewindSecondaryStreams(false, 3);
  EXPECT_EQ(channel->log.calls(), (Strings{"snapshot(1,2)", "external(6)", "select(2,5)", "rewind(back,3)"}));

  // Without an engine the engine-wide queries answer empty.
  gn::ViE::Engine::destroy();
  EXPECT_FALSE(facade->isEngineStarted());
  EXPECT_TRUE(facade->getCaptureDevices().empty());
  EXPECT_TRUE(facade->getCaptureCapabilities(gn::ViE::Device("usb:1", "Cam")).empty());
}

// The participants a conference notice names are kept out of the call's
// roster only when the installed agent refuses their video.
TEST_F(VideoFacadeTest, NamedParticipantsAreForbiddenOnlyWhenTheAgentRefusesThem) {
  struct Refusing : gn::VideoEngine::Agent {
    bool acceptsVideo(uint32_t participant) const override { return participant != 6; }
  };
  auto session = client->session();
  auto join = [&](uint32_t id) {
    session->notifyRTNotification("NOTIFY-JOIN " + std::to_string(id) +
                                      " audio,video:p Private 0 Speaker False False False\r\nNOTIFY-ENDOFJOINING",
                                  {id});
    pump();
    return session->controller().getParticipants().count(id) == 1;
  };
  // Without an agent nobody refuses.
  EXPECT_TRUE(join(4));
  auto agent = std::make_shared<Refusing>();
  facade->setAgent(std::shared_ptr<gn::VideoEngine::Agent>(agent));
  EXPECT_TRUE(join(5));
  EXPECT_FALSE(join(6));
  facade->setAgent(nullptr);
}

}  // namespace video_facade_test
