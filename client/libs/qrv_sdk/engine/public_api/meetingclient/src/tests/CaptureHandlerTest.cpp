// The capture handler over a stand-in dump writer and frame processor: what
// a captured frame reaches, in which state, and how the meeting client's
// dump start and stop install and remove the handler in the video facade;
// a synthetic camera's pictures through the handler into a real dump file.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <stdlib.h>

#include "MeetingFixture.h"
#include "meetingclient/src/CaptureHandler.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/VoIPClientProxy.h"
#include "voip/videoengine/VideoEngine.h"
#include "voip/vie/MFCapture.h"
#include "voip/voe/WebRtcGuard.h"

namespace capture_handler_test {

using tb::VideoProcessing::I420FrameBuffer;

// Keeps the first Y byte of each written frame; opens and writes as told.
class StandInWriter : public tb::DumpWriter {
 public:
  bool open() override {
    ++opens;
    return canOpen;
  }
  bool writeFrame(const I420FrameBuffer& frame) override {
    if (!canWrite) return false;
    written.push_back(frame.y[0]);
    return true;
  }
  void close() override { ++closes; }

  bool canOpen = true;
  bool canWrite = true;
  int opens = 0;
  int closes = 0;
  std::vector<uint8_t> written;
};

// Writes 200 into the first Y byte of every frame and answers as told.
class StandInProcessor : public tb::VideoProcessing::FrameProcessor {
 public:
  bool process(const I420FrameBuffer& in, I420FrameBuffer& out, int64_t) override {
    ++calls;
    sameView = in.y == out.y;
    out.y[0] = 200;
    return answer;
  }
  bool isActive() const override { return active; }

  bool answer = false;
  bool active = true;
  bool sameView = false;
  int calls = 0;
};

// A 4x2 I420 frame whose first Y byte is 1.
struct TestFrame {
  TestFrame() {
    std::memset(pixels, 0, sizeof pixels);
    pixels[0] = 1;
    frame.width = 4;
    frame.height = 2;
    frame.planes[0] = pixels;
    frame.planes[1] = pixels + 8;
    frame.planes[2] = pixels + 10;
    frame.strides[0] = 4;
    frame.strides[1] = frame.strides[2] = 2;
  }
  uint8_t pixels[12];
  gn::ViE::Frame frame;
};

TEST(CaptureHandler, WithoutDumpOrProcessingAFramePassesUntouched) {
  StandInWriter writer;
  StandInProcessor processor;
  tb::VideoCaptureHandler handler(writer);
  handler.setProcessor(&processor);
  TestFrame f;
  EXPECT_TRUE(handler.onCapturedFrame(f.frame, 0));
  EXPECT_TRUE(writer.written.empty());
  EXPECT_EQ(processor.calls, 0);
  EXPECT_EQ(f.pixels[0], 1);
  EXPECT_FALSE(handler.isActive());
  EXPECT_FALSE(handler.isProcessing());
}

TEST(CaptureHandler, TheDumpGetsTheFrameAsCapturedBeforeTheProcessorChangesIt) {
  StandInWriter writer;
  StandInProcessor processor;
  tb::VideoCaptureHandler handler(writer);
  handler.setProcessor(&processor);
  handler.setProcessingEnabled(true);
  ASSERT_TRUE(handler.startDump());
  TestFrame f;
  // The processor's answer is the frame's.
  EXPECT_FALSE(handler.onCapturedFrame(f.frame, 0));
  EXPECT_EQ(writer.written, std::vector<uint8_t>{1});
  EXPECT_EQ(f.pixels[0], 200);
  EXPECT_TRUE(processor.sameView);
  EXPECT_TRUE(handler.isProcessing());
  // An inactive processor is not processing, though still called.
  processor.active = false;
  EXPECT_FALSE(handler.isProcessing());
}

TEST(CaptureHandler, ADumpThatCannotWriteStopsAtTheFirstFailingFrame) {
  for (bool processing : {false, true}) {
    SCOPED_TRACE(processing);
    StandInWriter writer;
    tb::VideoCaptureHandler handler(writer);
    handler.setProcessingEnabled(processing);
    ASSERT_TRUE(handler.startDump());
    TestFrame f;
    handler.onCapturedFrame(f.frame, 0);
    writer.canWrite = false;
    handler.onCapturedFrame(f.frame, 0);
    writer.canWrite = true;
    handler.onCapturedFrame(f.frame, 0);
    EXPECT_EQ(writer.written.size(), 1u);
    EXPECT_EQ(writer.closes, 1);
    EXPECT_EQ(handler.isActive(), processing);
  }
}

TEST(CaptureHandler, ADumpWhoseFileCannotOpenWritesNothing) {
  StandInWriter writer;
  writer.canOpen = false;
  tb::VideoCaptureHandler handler(writer);
  EXPECT_FALSE(handler.startDump());
  TestFrame f;
  EXPECT_TRUE(handler.onCapturedFrame(f.frame, 0));
  EXPECT_TRUE(writer.written.empty());
  EXPECT_FALSE(handler.isActive());
}

TEST(CaptureHandler, ConfigurationAndMetadataReachTheWriterWithinTheirLimit) {
  StandInWriter writer;
  tb::VideoCaptureHandler handler(writer);
  handler.configureDump({"/var/dumps", "cam"});
  EXPECT_EQ(writer.folder(), "/var/dumps");
  EXPECT_EQ(writer.prefix(), "cam");
  handler.setDumpMetadata(std::string(128, 'a'));
  handler.setDumpMetadata(std::string(129, 'b'));
  EXPECT_EQ(writer.metadata(), std::string(128, 'a'));
}

class CaptureHandlerInClient : public qrv_test::MeetingFixture {
 protected:
  gn::ViE::CaptureCallback* installed() {
    gn::ViE::CaptureCallback* out = nullptr;
    onLoop([&] { out = client->getVoIPClient()->getVideoEngine()->settings().captureCallback; });
    return out;
  }
  StandInWriter writer;
  StandInProcessor processor;
  tb::VideoCaptureHandler handler{writer};
};

TEST_F(CaptureHandlerInClient, StoppingADumpKeepsTheHandlerWhileProcessingGoesOn) {
  client->setCaptureHandlerForDump(&handler);
  // A dump alone installs and removes the handler.
  onLoop([&] { EXPECT_TRUE(client->startVideoDump()); });
  EXPECT_EQ(installed(), &handler);
  onLoop([&] { client->stopVideoDump(); });
  EXPECT_EQ(installed(), nullptr);

  // Processing installed it already: the dump leaves it there.
  handler.setProcessor(&processor);
  handler.setProcessingEnabled(true);
  onLoop([&] { client->setCaptureHandler(&handler); });
  onLoop([&] {
    EXPECT_TRUE(client->startVideoDump());
    client->stopVideoDump();
  });
  EXPECT_EQ(installed(), &handler);
  EXPECT_EQ(writer.opens, 2);
}

// Hands each camera frame to the capture handler as the send stream does,
// and counts them.
class HandlerSink : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  explicit HandlerSink(tb::VideoCaptureHandler& handler) : handler_(handler) {}
  void OnFrame(const webrtc::VideoFrame& frame) override {
    gn::ViE::Frame hook;
    hook.wrap(frame.video_frame_buffer(), gn::ViE::PixelFormat::I420);
    handler_.onCapturedFrame(hook, frame.timestamp_us());
    std::lock_guard<std::mutex> guard(mutex_);
    ++count_;
    changed_.notify_all();
  }
  void waitFor(size_t count) {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [&] { return count_ >= count; });
  }

 private:
  tb::VideoCaptureHandler& handler_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t count_ = 0;
};

// A synthetic camera with the dump on: the file holds the header and then
// each frame as the camera drew it, plane after plane, so every frame reads
// back as the camera's pattern at the counter it shows.
TEST(CaptureHandler, ASyntheticCameraDumpedReadsBackAsItsPattern) {
  namespace fs = std::filesystem;
  char folderName[] = "/tmp/qrv-camera-dump-XXXXXX";
  ASSERT_NE(::mkdtemp(folderName), nullptr);
  const fs::path folder = folderName;
  constexpr int kWidth = 320, kHeight = 180, kPattern = 2;
  webrtc::VideoCaptureCapability capability;
  capability.width = kWidth;
  capability.height = kHeight;
  capability.maxFPS = 30;
  capability.videoType = webrtc::VideoType::kI420;
  gn::ViE::SyntheticCamera camera{"Dumped", "synthetic:dumped", {capability}};
  camera.pattern = kPattern;
  gn::ViE::setSyntheticCameras({camera});

  tb::DumpWriter writer;
  tb::VideoCaptureHandler handler(writer);
  handler.configureDump({folder.string(), "camera"});
  handler.setDumpMetadata("synthetic camera");
  ASSERT_TRUE(handler.startDump());
  const std::string path = writer.path();
  HandlerSink sink(handler);
  auto module = gn::ViE::MFCaptureModule::create("synthetic:dumped");
  module->RegisterCaptureDataCallback(&sink);
  ASSERT_EQ(module->StartCapture(capability), 0);
  sink.waitFor(6);
  handler.stopDump();
  module->StopCapture();
  module->DeRegisterCaptureDataCallback();
  gn::ViE::resetSyntheticCamerasForTesting();

  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr size_t kFrame = kWidth * kHeight * 3 / 2;
  ASSERT_GT(bytes.size(), tb::DumpWriter::kHeaderSize);
  ASSERT_EQ((bytes.size() - tb::DumpWriter::kHeaderSize) % kFrame, 0u) << bytes.size();
  const size_t frames = (bytes.size() - tb::DumpWriter::kHeaderSize) / kFrame;
  EXPECT_GE(frames, 6u);
  std::vector<uint8_t> expected(kFrame);
  uint8_t* y = expected.data();
  uint8_t* u = y + kWidth * kHeight;
  uint8_t* v = u + kWidth * kHeight / 4;
  int64_t last = -1;
  for (size_t i = 0; i < frames; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* got = bytes.data() + tb::DumpWriter::kHeaderSize + i * kFrame;
    const int64_t counter = gn::ViE::readSyntheticCounter(got, kWidth, kWidth, kHeight);
    ASSERT_GT(counter, last) << "frames in the order the camera drew them";
    last = counter;
    gn::ViE::drawSyntheticPicture(static_cast<uint64_t>(counter), y, kWidth, u, kWidth / 2, v, kWidth / 2, kWidth, kHeight,
                                  kPattern);
    EXPECT_EQ(std::memcmp(got, expected.data(), kFrame), 0) << "frame " << counter << " differs from the pattern";
  }
  std::error_code error;
  fs::remove_all(folder, error);
}

}  // namespace capture_handler_test
