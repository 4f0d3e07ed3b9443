#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <future>
#include <string>
#include <thread>

#include "HelperFake.h"
#include "bgsep/common/Segment.h"
#include "bgsep/ipcc/Client.h"
#include "bgsep/processor/VideoProcessor.h"
#include "qrv_test/LogCapture.h"

using bgsep_test::HelperFake;
using bgsep_test::OwnedFrame;
using Client = ipc::AClient<tb::VideoProcessing::I420FrameBuffer>;
using Processor = tb::VideoProcessing::VideoProcessor<tb::VideoProcessing::I420FrameBuffer>;

namespace {

// Waits for a helper that keeps silent, and for one that answers: the
// helper is a thread of this process, and a busy machine may leave it
// unscheduled for far longer than a real helper would take.
const ipc::ExchangeTiming kShort{std::chrono::milliseconds(1), std::chrono::milliseconds(1), 5};
const ipc::ExchangeTiming kPatient{std::chrono::milliseconds(10), std::chrono::milliseconds(5), 400};

bool anyContains(qrv_test::CaptureSink* sink, const std::string& text) {
  for (auto& m : sink->messages())
    if (m.find(text) != std::string::npos) return true;
  return false;
}

tb::VideoProcessing::ProcessorConfig config(const std::string& channel, ipc::ExchangeTiming timing = {}) {
  tb::VideoProcessing::ProcessorConfig c;
  c.channel = channel;
  c.timing = timing;
  return c;
}

tb::VideoProcessing::EffectParameters blur() {
  tb::VideoProcessing::EffectParameters p;
  p.effect = 2;
  return p;
}

}  // namespace

TEST(BgsepClient, TheHelpersSegmentsLieInTheSharedFolder) {
  HelperFake helper(HelperFake::Options{});
  ASSERT_EQ(ipc::sharedDir(), "/dev/shm");
  for (const std::string& name : {ipc::infoSegmentName(helper.channel), ipc::exchangeSegmentName(helper.channel)}) {
    struct stat status {};
    ASSERT_EQ(::stat((ipc::sharedDir() + "/" + name).c_str(), &status), 0) << name;
    EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
  }
}

TEST(BgsepClient, HelperVersionsAreAcceptedWhenMajorAndMinorMatch) {
  struct Case {
    uint32_t version;
    bool connects;
    const char* line;
  } cases[] = {
      {ipc::packVersion(0, 6, 0), true, "[ipc][client] IPC version 0.6.0"},
      {ipc::packVersion(0, 6, 7), true, "[ipc][client] IPC version 0.6.0"},
      {ipc::packVersion(0, 7, 0), false, "[ipc][client] IPC Versions does not match: client=0.6.0, server=0.7.0"},
      {ipc::packVersion(1, 6, 0), false, "[ipc][client] IPC Versions does not match: client=0.6.0, server=1.6.0"},
      {ipc::packVersion(0, 5, 65535), false, "[ipc][client] IPC Versions does not match: client=0.6.0, server=0.5.65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    qrv_test::ScopedCapture log;
    HelperFake helper({.version = c.version});
    Client client(helper.channel);
    EXPECT_EQ(client.connect(), c.connects);
    EXPECT_EQ(client.isConnected(), c.connects);
    EXPECT_EQ(client.state(), c.connects ? 0 : 1);
    EXPECT_TRUE(log->contains(c.line));
    EXPECT_EQ(log->contains("[ipc][client] initialised successfully"), c.connects);
  }
}

TEST(BgsepClient, ConnectingReportsWhichPartOfTheChannelIsWrong) {
  struct Case {
    const char* name;
    std::function<std::string(std::unique_ptr<HelperFake>&)> setUp;
    int state;
    const char* line;  // empty: no FLT line at all
  } cases[] = {
      {"no segments", [](auto&) { return bgsep_test::uniqueChannel(); }, 3, "[ipc][client] init error: cannot open"},
      {"no version object",
       [](auto& h) {
         h = std::make_unique<HelperFake>(HelperFake::Options{.withVersion = false});
         return h->channel;
       },
       2, ""},
      {"no exchange object",
       [](auto& h) {
         h = std::make_unique<HelperFake>(HelperFake::Options{.withExchange = false});
         return h->channel;
       },
       2, "[ipc][client] shm object ipc.exchange not found"},
      {"exchange open to others",
       [](auto& h) {
         h = std::make_unique<HelperFake>();
         std::string path = "/dev/shm/" + ipc::exchangeSegmentName(h->channel);
         ::chmod(path.c_str(), 0644);
         return h->channel;
       },
       3, "is not private to this user"},
      {"information segment open to others",
       [](auto& h) {
         h = std::make_unique<HelperFake>();
         std::string path = "/dev/shm/" + ipc::infoSegmentName(h->channel);
         ::chmod(path.c_str(), 0604);
         return h->channel;
       },
       3, "is not private to this user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qrv_test::ScopedCapture log(Log::FLT);
    std::unique_ptr<HelperFake> helper;
    Client client(c.setUp(helper));
    EXPECT_FALSE(client.connect());
    EXPECT_EQ(client.state(), c.state);
    if (*c.line) {
      EXPECT_TRUE(anyContains(log.sink, c.line));
    } else {
      EXPECT_TRUE(log->messages().empty());
    }
    client.disconnect();
    EXPECT_EQ(client.state(), 0);
  }
}

TEST(BgsepClient, AFrameComesBackAsTheHelperChangedItWithItsRowPaddingKept) {
  HelperFake helper;
  Processor processor;
  processor.configure(config(helper.channel, kPatient));
  ASSERT_TRUE(processor.start());
  EXPECT_FALSE(processor.start()) << "a second start while connected";
  for (int pad : {0, 5}) {
    OwnedFrame frame(33, 17, pad);  // odd sizes: chroma rounds up
    OwnedFrame original = frame;
    auto view = frame.view();
    ASSERT_TRUE(processor.processFrame(view, 1234));
    EXPECT_EQ(int64_t{helper.exchange->timestamp}, 1234);
    EXPECT_EQ(int32_t{helper.exchange->original_width}, 33);
    for (int r = 0; r < 17; ++r)
      for (int c = 0; c < frame.yStride; ++c) {
        size_t i = static_cast<size_t>(r) * frame.yStride + c;
        uint8_t expected = c < 33 ? static_cast<uint8_t>(255 - original.y[i]) : original.y[i];
        ASSERT_EQ(frame.y[i], expected) << "row " << r << " column " << c;
      }
    EXPECT_EQ(frame.u, original.u);
    EXPECT_EQ(frame.v, original.v);
  }
  EXPECT_EQ(processor.frames(), 2u);
}

TEST(BgsepClient, ASilentHelperLosesOnlyThatFrameAndTheNextIsTriedAgain) {
  qrv_test::ScopedCapture log(Log::WRN);
  HelperFake helper({.answer = false});
  Processor processor;
  // Long enough for an answering helper to be heard on a busy machine.
  processor.configure(config(helper.channel, {std::chrono::milliseconds(1), std::chrono::milliseconds(5), 100}));
  ASSERT_TRUE(processor.start());
  OwnedFrame frame(16, 8);
  OwnedFrame original = frame;
  auto view = frame.view();
  EXPECT_FALSE(processor.processFrame(view, 1));
  EXPECT_EQ(frame.y, original.y);
  EXPECT_TRUE(log->contains("[ipc][client] didn't receive the result, skipping the frame"));
  // The next frame takes the place of the unanswered one, which the helper
  // never took.
  EXPECT_FALSE(processor.processFrame(view, 2));
  EXPECT_EQ(int64_t{helper.exchange->timestamp}, 2);
  // A helper that answers again: its late answer to that frame is dropped,
  // and the frame after it comes back changed.
  helper.setAnswering(true);
  for (int i = 0; i < 10000 && ipc::loadFlag(helper.exchange->result_filled) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(processor.processFrame(view, 3));
  EXPECT_EQ(frame.y[0], static_cast<uint8_t>(255 - original.y[0]));
  EXPECT_EQ(processor.frames(), 1u);
}

// A helper that answers late works on in the frame area: the frames that
// come meanwhile go through unprocessed rather than being written into its
// work, its late answer holds the frame it was given and passes for no
// other frame's, and once it has come the next frame is sent to it again.
TEST(BgsepClient, ALateHelperKeepsItsFrameAndItsAnswerPassesForNoOtherFrame) {
  HelperFake helper({.delay = std::chrono::milliseconds(1000)});
  Processor processor;
  processor.configure(config(helper.channel, kShort));
  ASSERT_TRUE(processor.start());
  OwnedFrame first(16, 8), second(16, 8);
  for (auto& sample : second.y) sample = static_cast<uint8_t>(sample + 100);
  const OwnedFrame firstOriginal = first, secondOriginal = second;
  auto firstView = first.view(), secondView = second.view();
  const auto waitUntil = [](auto done) {
    for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  EXPECT_FALSE(processor.processFrame(firstView, 1));
  ASSERT_TRUE(waitUntil([&] { return helper.framesSeen == 1; }));
  EXPECT_FALSE(processor.processFrame(secondView, 2));
  EXPECT_EQ(second.y, secondOriginal.y);
  ASSERT_TRUE(waitUntil([&] { return ipc::loadFlag(helper.exchange->result_filled) != 0; }));
  for (size_t i = 0; i < first.y.size(); ++i)
    ASSERT_EQ(helper.exchange->frame.data[i], static_cast<uint8_t>(255 - firstOriginal.y[i])) << i;
  EXPECT_EQ(helper.framesSeen, 1) << "the second frame was handed over while the first was at work";
  EXPECT_FALSE(processor.processFrame(secondView, 3));
  EXPECT_TRUE(waitUntil([&] { return helper.framesSeen == 2; }));
  EXPECT_EQ(processor.frames(), 0u);
}

TEST(BgsepClient, AFrameLargerThanTheExchangeAreaPassesUnprocessedWithOneWarning) {
  qrv_test::ScopedCapture log(Log::WRN);
  HelperFake helper({.answer = false});
  Client client(helper.channel, kShort);
  ASSERT_TRUE(client.connect());
  // 2560 x 1620 fills the area exactly; four rows more do not fit.
  OwnedFrame fits(2560, 1620), tooLarge(2560, 1624);
  EXPECT_TRUE(client.sendFrame(fits.view(), 1));
  ipc::storeFlag(helper.exchange->frame_filled, 0);
  std::memset(helper.exchange->result.data, 0xAB, 16);
  EXPECT_FALSE(client.sendFrame(tooLarge.view(), 2));
  EXPECT_FALSE(client.sendFrame(tooLarge.view(), 3));
  EXPECT_EQ(ipc::loadFlag(helper.exchange->frame_filled), 0) << "nothing was written for it";
  EXPECT_EQ(int64_t{helper.exchange->timestamp}, 1);
  EXPECT_EQ(helper.exchange->result.data[0], 0xAB);
  int warnings = 0;
  for (auto& m : log->messages()) warnings += m.find("does not fit the exchange") != std::string::npos;
  EXPECT_EQ(warnings, 1);
}

TEST(BgsepClient, TheBackgroundUrlIsStoredOnlyWithinItsLimit) {
  HelperFake helper({.answer = false});
  Client client(helper.channel);
  EXPECT_FALSE(client.setEffect(3, 1, "/x.png")) << "not connected yet";
  ASSERT_TRUE(client.connect());
  std::string u255(255, 'a'), u256(256, 'b');
  struct Case {
    const char* url;
    std::string stored;
    const char* line;
  } cases[] = {
      {"/pictures/beach.jpg", "/pictures/beach.jpg", "[ipc][client] set bg_url /pictures/beach.jpg"},
      {u255.c_str(), u255, nullptr},
      {u256.c_str(), "", "[ipc][client] url length exceeds 255 symbol constraint"},
      {nullptr, "", "[ipc][client] invalid background url"},
      {"", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.size());
    std::memset(helper.exchange->bg_url, 'z', sizeof(helper.exchange->bg_url));
    helper.exchange->effect_changed = 0;
    qrv_test::ScopedCapture log;
    EXPECT_TRUE(client.setEffect(3, 0x7F, c.url));
    EXPECT_EQ(std::string(helper.exchange->bg_url), c.stored);
    EXPECT_EQ(int32_t{helper.exchange->effect}, 3);
    EXPECT_EQ(helper.exchange->effect_option, 0x7F);
    EXPECT_EQ(helper.exchange->effect_changed, 1);
    if (c.line) {
      EXPECT_TRUE(log->contains(c.line));
    }
  }
}

TEST(BgsepClient, DisconnectWaitsForTheRunningExchange) {
  HelperFake helper({.delay = std::chrono::milliseconds(40)});
  Processor processor;
  processor.configure(config(helper.channel, kPatient));
  ASSERT_TRUE(processor.start());
  OwnedFrame frame(8, 8);
  auto running = std::async(std::launch::async, [&] {
    auto view = frame.view();
    return processor.processFrame(view, 1);
  });
  while (helper.framesSeen.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(processor.stop());
  // The answer is counted inside the exchange: the frame's own thread may
  // not have run on since.
  EXPECT_EQ(processor.frames(), 1u) << "stop returned while the frame was still out";
  EXPECT_TRUE(running.get());
  EXPECT_FALSE(processor.isConnected());
  EXPECT_EQ(processor.state(), 0);
}

TEST(BgsepClient, TheProcessorRefusesWorkUntilItIsConnected) {
  qrv_test::ScopedCapture log(Log::INF);
  Processor processor;
  EXPECT_FALSE(processor.start()) << "no client before configure";
  EXPECT_EQ(processor.state(), 0);
  EXPECT_FALSE(processor.secondsSinceActivity(0));
  HelperFake helper;
  processor.configure(config(helper.channel));
  EXPECT_FALSE(processor.setEffect(blur())) << "before start";
  EXPECT_EQ(helper.exchange->effect_changed, 0);
  OwnedFrame frame(4, 4);
  auto view = frame.view();
  EXPECT_FALSE(processor.processFrame(view, 0));
  // Without a processed frame the averages divide by zero, and say so.
  EXPECT_TRUE(processor.stop());
  EXPECT_TRUE(log->contains("[stats] Frames = 0, masks = 0"));
  EXPECT_TRUE(anyContains(log.sink, "[stats] \tavg - "));
}

TEST(BgsepClient, ActivityIsCountedInWholeSecondsFromTheLastExchange) {
  HelperFake helper;
  Client client(helper.channel);
  int64_t now = 5'000'000'000;
  client.setClock([&] { return now; });
  ASSERT_TRUE(client.connect());
  EXPECT_TRUE(client.secondsSinceActivity(0));
  now += 2'999'999'999;
  EXPECT_TRUE(client.secondsSinceActivity(2));
  EXPECT_FALSE(client.secondsSinceActivity(3));
  OwnedFrame frame(4, 4);
  client.exchange(frame.view(), 0, [](const uint8_t*, size_t) { return true; });
  EXPECT_FALSE(client.secondsSinceActivity(1));
}
