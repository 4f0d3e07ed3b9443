// The video-processing module over its own capture handler and the
// in-process helper stand-in: switching effects on and off, what the video
// delegate hears, and frames through the capture callback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bgsep/tests/HelperFake.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/Notifications.h"
#include "meetingclient/src/VideoProcessingProxy.h"

namespace video_processing_test {

using tb::VideoProcessing::EffectParameters;

class Recorder : public tb::VideoNotificationsNullDelegate {
 public:
  void onVideoEffectsStarted() override { events.push_back("started"); }
  void onVideoEffectsStopped() override { events.push_back("stopped"); }
  void onVideoEffectsError(int code) override { events.push_back("error " + std::to_string(code)); }
  std::vector<std::string> events;
};

class NullWriter : public tb::DumpWriter {
 public:
  bool open() override { return false; }
  bool writeFrame(const tb::VideoProcessing::I420FrameBuffer&) override { return true; }
  void close() override {}
};

EffectParameters effect(int kind) {
  EffectParameters p;
  p.effect = kind;
  return p;
}

struct Module {
  explicit Module(const std::string& channel) {
    tb::VideoProcessingConfig config;
    config.channel = channel;
    config.listener = &recorder;
    EXPECT_TRUE(proxy.configure(config));
  }
  NullWriter writer;
  tb::VideoCaptureHandler handler{writer};
  tb::VideoProcessingProxy proxy{handler};
  Recorder recorder;
};

TEST(VideoProcessingProxy, EffectsOnStartTheHelperOnceAndOffStopsIt) {
  bgsep_test::HelperFake helper;
  Module m(helper.channel);
  EXPECT_TRUE(m.proxy.setState(effect(2)));
  EXPECT_TRUE(m.proxy.setState(effect(3)));
  EXPECT_EQ(m.recorder.events, std::vector<std::string>{"started"});
  EXPECT_EQ(int32_t{helper.exchange->effect}, 3) << "the second state still reaches the helper";
  EXPECT_TRUE(m.handler.isProcessing());
  EXPECT_TRUE(m.proxy.setState(effect(0)));
  EXPECT_EQ(m.recorder.events, (std::vector<std::string>{"started", "stopped"}));
  EXPECT_FALSE(m.proxy.isActive());
  EXPECT_FALSE(m.handler.isProcessing());
}

TEST(VideoProcessingProxy, AHelperThatCannotBeReachedIsReportedWithTheChannelState) {
  struct Case {
    const char* name;
    bgsep_test::HelperOptions options;
    bool helperRuns;
    int state;
  } cases[] = {
      {"no helper", {}, false, 3},
      {"other version", {.version = ipc::packVersion(0, 7, 0)}, true, 1},
      {"no exchange", {.withExchange = false}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<bgsep_test::HelperFake> helper;
    if (c.helperRuns) helper = std::make_unique<bgsep_test::HelperFake>(c.options);
    Module m(helper ? helper->channel : bgsep_test::uniqueChannel());
    EXPECT_FALSE(m.proxy.setState(effect(2)));
    EXPECT_EQ(m.recorder.events, std::vector<std::string>{"error " + std::to_string(c.state)});
    EXPECT_EQ(m.proxy.lastError(), c.state);
  }
}

TEST(VideoProcessingProxy, TurningOffWhenNothingRunsStillStopsAndReports) {
  Module m(bgsep_test::uniqueChannel());
  EXPECT_TRUE(m.proxy.setState(effect(0)));
  EXPECT_EQ(m.recorder.events, std::vector<std::string>{"stopped"});
}

TEST(VideoProcessingProxy, TheStartLineSaysWhereFramesAreProcessed) {
  for (bool callback : {true, false}) {
    qrv_test::ScopedCapture log(Log::INF);
    bgsep_test::HelperFake helper;
    Module m(helper.channel);
    EXPECT_EQ(m.proxy.useCaptureCallback(callback), callback ? &m.handler : nullptr);
    ASSERT_TRUE(m.proxy.setState(effect(2)));
    EXPECT_TRUE(log->contains(callback ? "[effects] use internal processing by VoIP client capture callback"
                                       : "[effects] use external processing by ApplyVideoEffect"));
  }
}

TEST(VideoProcessingProxy, AModuleNeverConfiguredAnswersNeutrally) {
  qrv_test::ScopedCapture log(Log::FLT);
  NullWriter writer;
  tb::VideoCaptureHandler handler{writer};
  tb::VideoProcessingProxy proxy{handler};
  EXPECT_FALSE(proxy.isRecentlyActive(10));
  EXPECT_FALSE(proxy.isIdle(0));
  EXPECT_EQ(proxy.getState(), 0);
  EXPECT_FALSE(proxy.setState(effect(2)));
  EXPECT_TRUE(log->contains("[effects] VideoEffects client not initialized, use Configure method first"));
  EXPECT_EQ(proxy.getCaptureHandler(1), &handler);
  EXPECT_EQ(proxy.getCaptureHandler(2), nullptr);
}

TEST(VideoProcessingProxy, CapturedFramesGoThroughTheHelperAndAreNeverDropped) {
  bgsep_test::HelperFake helper;
  Module m(helper.channel);
  uint8_t pixels[12] = {10, 20, 30, 40, 50, 60, 70, 80, 1, 2, 3, 4};
  gn::ViE::Frame frame;
  frame.width = 4;
  frame.height = 2;
  frame.planes[0] = pixels;
  frame.planes[1] = pixels + 8;
  frame.planes[2] = pixels + 10;
  frame.strides[0] = 4;
  frame.strides[1] = frame.strides[2] = 2;
  EXPECT_TRUE(m.handler.onCapturedFrame(frame, 5)) << "before effects: untouched";
  EXPECT_EQ(pixels[0], 10);
  ASSERT_TRUE(m.proxy.setState(effect(2)));
  EXPECT_TRUE(m.proxy.isRecentlyActive(10));
  EXPECT_TRUE(m.handler.onCapturedFrame(frame, 6));
  EXPECT_EQ(pixels[0], 245);
  EXPECT_EQ(pixels[7], 175);
  EXPECT_EQ(pixels[8], 1) << "chroma left to the helper, which kept it";
  EXPECT_FALSE(m.proxy.isIdle(1));
  helper.setAnswering(false);
  EXPECT_TRUE(m.handler.onCapturedFrame(frame, 7)) << "a frame the helper misses still goes on";
  EXPECT_EQ(pixels[0], 245);
}

}  // namespace video_processing_test
