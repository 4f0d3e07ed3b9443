// The shared-screen and snapshot streams: what they draw of the pictures
// they are given, what they report, and when they hold a capture
// subscription.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture/CaptureFrame.h"
#include "capture/ScreenCapture.h"
#include "capture/tests/NullScreenCapture.h"
#include "libglintor/WhiteBoardPainter.h"
#include "streams/IStreamsController.h"
#include "streams/SharingStreams.h"

namespace {

using tb::types::Rect;

// Keeps what it was asked to draw: the rectangle's first pixel, the size
// and stride, and the cursor calls.
class PictureDestination : public Streams::RenderDestination {
 public:
  // A test clears `alive` to play an element that has gone away while still attached.
  bool isAlive() override { return alive; }
  // Only the pointer is kept, not the pixels, so that tests can compare addresses. The buffer must
  // outlive any later read through `data`.
  void renderFrame(int32_t w, int32_t h, const uint8_t* d, uint32_t bytes, int32_t s) override {
    frames.push_back({w, h, d, bytes, s});
  }
  // Without a stride the rows are taken as packed, four bytes a pixel.
  void renderFrame(int32_t w, int32_t h, const uint8_t* d, uint32_t bytes) override {
    frames.push_back({w, h, d, bytes, w * 4});
  }
  void postCursorPosition(int32_t x, int32_t y) override { cursor.push_back({x, y}); }
  // The two numbers that come with the image are dropped; only its bytes are kept.
  void postCursorImage(const std::vector<uint8_t>& image, int32_t, int32_t) override { images.push_back(image); }

  struct Frame {
    int32_t width, height;
    const uint8_t* data;
    uint32_t bytes;
    int32_t stride;
  };
  bool alive = true;
  std::vector<Frame> frames;
  std::vector<std::pair<int32_t, int32_t>> cursor;
  std::vector<std::vector<uint8_t>> images;
};

// Turns reports into strings so that one vector comparison checks their order and their numbers
// together. Stream numbers are left out, as are the started, stopped and black screen events, so
// an empty log does not rule those out.
class ReportLog : public Streams::StreamEvents {
 public:
  void onStreamStarted(int32_t) override {}
  void onStreamStopped(int32_t) override {}
  void onStreamingStarted(int32_t, int32_t w, int32_t h) override { log.push_back("started " + size(w, h)); }
  void onStreamingRestarted(int32_t, int32_t w, int32_t h) override { log.push_back("restarted " + size(w, h)); }
  void onGeometryChanged(int32_t, int32_t w, int32_t h, Rect r) override {
    log.push_back("geometry " + size(w, h) + " " + std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                  std::to_string(r.width) + "," + std::to_string(r.height));
  }
  void onBlackScreen(int32_t, bool) override {}
  static std::string size(int32_t w, int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }
  std::vector<std::string> log;
};

// The capture module as the snapshot streams use it: listeners added and
// removed. Nothing else is reached.
class ListenerCapture : public capture_test::NullScreenCapture {
 public:
  // A null listener is logged differently, so an expected "add" also proves that a real listener
  // was passed.
  void addListener(tb::capture::ScreenCaptureListener* l) override { calls.push_back(l ? "add" : "add null"); }
  // As the capture thread does once the removal has run.
  void removeListener(tb::capture::ScreenCaptureListener* l) override {
    calls.push_back(l ? "remove" : "remove null");
    // Runs inside the removal call and on the caller's thread, so a test sees the finished removal
    // as soon as the call returns.
    if (l) l->onRemoved();
  }
  std::vector<std::string> calls;
};

// A width x height picture whose pixel (x, y) holds x in its first byte and
// y in its second.
std::vector<uint8_t> picture(int width, int height, int stride) {
  // The vector starts zeroed, so row padding and the third and fourth byte of each pixel stay 0.
  std::vector<uint8_t> p(static_cast<size_t>(stride) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // A byte holds coordinates up to 255 without wrapping, which covers the pictures used here,
      // at most 100 pixels a side.
      p[y * stride + x * 4] = static_cast<uint8_t>(x);
      p[y * stride + x * 4 + 1] = static_cast<uint8_t>(y);
    }
  return p;
}

class ScreenSharingStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before the stream is made, because the stream hands itself to this callback on
    // construction. The first test checks that right away.
    Streams::setSharingSources({[this](Application::IScreenSharingView* v) { view = v; }, {}, {}, {}});
    stream = std::make_unique<Streams::ScreenSharingStream>(300, &events);
  }
  void TearDown() override {
    // The stream goes while the callback is still installed, so it can report null and clear
    // `view`. The sources are emptied last because the lambda captures this fixture.
    stream.reset();
    EXPECT_EQ(view, nullptr);
    Streams::setSharingSources({});
  }
  Application::IScreenSharingView* view = nullptr;
  ReportLog events;
  PictureDestination destination;
  // Holds a pointer to `events`, so it must not outlive the fixture's log.
  std::unique_ptr<Streams::ScreenSharingStream> stream;
};

// The picture is 100 x 100. A clipped side keeps only what lies inside: x 80 with width 50 would
// end at 130, so 20 remain. A rectangle wholly outside collapses to all zeros, but one that just
// touches the right edge keeps its place and height with width 0. The INT_MAX row has a right edge
// beyond the range of int, so x + width cannot be computed in 32 bits.
TEST(SharingStreamClip, ClipsTheShownRectangleToThePicture) {
  struct Case {
    const char* label;
    Rect in;
    Rect out;
  };
  const Case cases[] = {
      {"inside", {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"above and left", {-10, -10, 50, 50}, {0, 0, 40, 40}},
      {"past right and bottom", {80, 90, 50, 50}, {80, 90, 20, 10}},
      {"larger on every side", {-5, -5, 200, 200}, {0, 0, 100, 100}},
      {"entirely outside", {150, 150, 10, 10}, {0, 0, 0, 0}},
      {"entirely left", {-50, 0, 20, 10}, {0, 0, 0, 0}},
      {"touching the right edge", {100, 0, 10, 10}, {100, 0, 0, 10}},
      {"near the end of the range", {INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX}, {0, 0, 0, 0}},
      {"negative size", {10, 10, -5, -5}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Streams::clipToPicture(c.in, 100, 100), c.out) << c.label;
}

// The destination gets the source's own pixels: the address of the clipped
// rectangle's first pixel with the source's stride, nothing copied.
TEST_F(ScreenSharingStreamTest, DrawsTheClippedRectangleInPlaceAndReportsOnlyRealChanges) {
  ASSERT_EQ(view, stream.get());
  stream->addDestination(&destination);
  // 432 bytes a row, 32 more than the pixels need, so a stream that worked out the stride from the
  // width would fail the checks below.
  const int stride = 100 * 4 + 32;
  auto p = picture(100, 100, stride);
  stream->updateSnapshot(p.data(), 100, 100, {-10, -10, 50, 50}, stride, 0);
  EXPECT_TRUE(destination.frames.empty()) << "not started";

  stream->start();
  stream->updateSnapshot(p.data(), 100, 100, {-10, -10, 50, 50}, stride, 0);
  ASSERT_EQ(destination.frames.size(), 1u);
  // The clipped rectangle starts at (0, 0), so its first pixel is the start of the buffer.
  EXPECT_EQ(destination.frames[0].data, p.data());
  EXPECT_EQ(destination.frames[0].width, 40);
  EXPECT_EQ(destination.frames[0].height, 40);
  EXPECT_EQ(destination.frames[0].stride, stride);
  // Bytes count whole source rows: 40 * 432 = 17280, not 40 * 40 * 4.
  EXPECT_EQ(destination.frames[0].bytes, uint32_t(40 * stride));

  stream->updateSnapshot(p.data(), 100, 100, {20, 30, 10, 10}, stride, 0);
  ASSERT_EQ(destination.frames.size(), 2u);
  // The picture stores x and y in its pixels, so 20 and 30 show that the pointer was moved to the
  // rectangle's corner.
  EXPECT_EQ(destination.frames[1].data[0], 20);
  EXPECT_EQ(destination.frames[1].data[1], 30);
  // The same geometry again: it is drawn but adds nothing to the log.
  stream->updateSnapshot(p.data(), 100, 100, {20, 30, 10, 10}, stride, 0);
  auto q = picture(60, 50, 240);
  // A new picture size with a rectangle wholly outside it. The clip gives 0,0,0,0, and a frame of
  // width 0 is still handed over.
  stream->updateSnapshot(q.data(), 60, 50, {200, 200, 10, 10}, 240, 0);
  // Four drawn updates give five reports. The first gives geometry, then started; the second only
  // geometry; the third nothing; the fourth geometry, then restarted, because the picture went
  // from 100x100 to 60x50. Started and restarted carry the size of the picture, not of the
  // rectangle.
  EXPECT_EQ(events.log, (std::vector<std::string>{"geometry 100x100 0,0,40,40", "started 100x100",
                                                  "geometry 100x100 20,30,10,10", "geometry 60x50 0,0,0,0",
                                                  "restarted 60x50"}));
  ASSERT_EQ(destination.frames.size(), 4u);
  EXPECT_EQ(destination.frames[3].width, 0);

  // Still attached but no longer alive: the update must not reach it.
  destination.alive = false;
  stream->updateSnapshot(p.data(), 100, 100, {0, 0, 10, 10}, stride, 0);
  EXPECT_EQ(destination.frames.size(), 4u);
}

TEST_F(ScreenSharingStreamTest, KeepsOneDestinationAndTheLastCursorClippedToTheRectangle) {
  PictureDestination second;
  stream->start();
  stream->addDestination(&destination);
  // Replaces the first destination instead of joining it, so only `second` gets the next frame.
  stream->addDestination(&second);
  auto p = picture(100, 100, 400);
  stream->updateCursorImage({1, 2, 3}, 0, 0);
  // The point is carried in the rectangle's width and height: x is 30 and y is 200.
  stream->updateCursorPosition({5, 5, 30, 200});
  stream->updateSnapshot(p.data(), 100, 100, {20, 20, 40, 40}, 400, 0);
  EXPECT_TRUE(destination.frames.empty());
  ASSERT_EQ(second.frames.size(), 1u);
  // (30, 200) in the picture is (10, 40) in the rectangle, held at its edge.
  ASSERT_FALSE(second.cursor.empty());
  // 30 - 20 = 10 lies inside, while 200 - 20 = 180 is held at 40. The edge itself is allowed: the
  // limit is the height, not the height less one.
  EXPECT_EQ(second.cursor.back(), std::make_pair(10, 40));

  // An empty rectangle stands for an unknown position. The lists are cleared after this call so
  // that they show only what the next update posts.
  stream->updateCursorPosition({});
  second.cursor.clear();
  second.images.clear();
  stream->updateSnapshot(p.data(), 100, 100, {20, 20, 40, 40}, 400, 0);
  EXPECT_EQ(second.frames.size(), 2u);
  EXPECT_TRUE(second.images.empty()) << "no cursor once its position is unknown";

  // `destination` was displaced long ago, yet removing it detaches `second` too: the frame count
  // stays at 2.
  stream->removeDestination(&destination);
  stream->updateSnapshot(p.data(), 100, 100, {20, 20, 40, 40}, 400, 0);
  EXPECT_EQ(second.frames.size(), 2u) << "any detach leaves the stream without a destination";
}

class SnapshotStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stream clock is in nanoseconds; the test counts in milliseconds and moves `nowMs` by
    // hand.
    Streams::setClock([this] { return nowMs * 1000000; });
    Streams::setSharingSources({{},
                                [this] { return capture; },
                                [this](bool main, int32_t monitor) {
                                  // A bool prints as 1 or 0, so "0,2" reads as not main, monitor
                                  // 2.
                                  configs.push_back(std::to_string(main) + "," + std::to_string(monitor));
                                  // No configuration object is needed: the tests below expect the
                                  // subscription to go through with null.
                                  return nullptr;
                                },
                                {}});
  }
  void TearDown() override {
    // The sources and the clock capture this fixture, so both are dropped before it is destroyed.
    Streams::setSharingSources({});
    Streams::setClock(nullptr);
  }
  int64_t nowMs = 50000;
  // The source reads this pointer on each call, so a test can take the capture module away by
  // resetting it.
  std::shared_ptr<ListenerCapture> capture = std::make_shared<ListenerCapture>();
  std::vector<std::string> configs;
  ReportLog events;
  PictureDestination destination;
};

// Stream 352 asks for monitor 2 and 350 for monitor 0; 400 sets the main flag, and 600 has no
// configuration to ask for. For each number the test goes through construction, attach, detach and
// destruction.
TEST_F(SnapshotStreamTest, SubscribesWhileADestinationIsAttachedWithItsMonitorsConfiguration) {
  struct Case {
    int32_t number;
    const char* config;  // empty: never subscribes
  };
  for (const Case& c : {Case{352, "0,2"}, Case{350, "0,0"}, Case{400, "1,0"}, Case{600, ""}}) {
    // The fixture's logs are shared by the four cases, so each one starts with them empty.
    configs.clear();
    capture->calls.clear();
    {
      Streams::SnapshotStream stream(c.number, &events);
      // Making the stream is not enough to subscribe; a destination has to be attached.
      EXPECT_TRUE(capture->calls.empty());
      stream.addDestination(&destination);
      // The same destination a second time must not subscribe twice: a single "add" is expected.
      stream.addDestination(&destination);
      if (*c.config) {
        EXPECT_TRUE(stream.subscribed()) << c.number;
        EXPECT_EQ(configs, std::vector<std::string>{c.config}) << c.number;
        EXPECT_EQ(capture->calls, std::vector<std::string>{"add"}) << c.number;
      } else {
        EXPECT_FALSE(stream.subscribed()) << c.number;
        EXPECT_TRUE(capture->calls.empty()) << c.number;
      }
      // One removal undoes both attaches and ends the subscription.
      stream.removeDestination(&destination);
      EXPECT_FALSE(stream.subscribed()) << c.number;
    }
    if (*c.config) {
      // Checked after the stream is destroyed, so a second "remove" from its destructor would show
      // up here.
      EXPECT_EQ(capture->calls, (std::vector<std::string>{"add", "remove"})) << c.number;
    }
  }

  // Without a capture module nothing subscribes.
  capture.reset();
  Streams::SnapshotStream stream(351, &events);
  stream.addDestination(&destination);
  EXPECT_FALSE(stream.subscribed());
}

TEST_F(SnapshotStreamTest, TakesAtMostOnePictureASecondAndDrawsItsRegionInPlace) {
  Streams::SnapshotStream stream(400, &events);
  // Without a destination the stream turns pictures down, even though it has not taken one yet.
  EXPECT_FALSE(stream.wantsFrame()) << "no destination";
  stream.addDestination(&destination);
  EXPECT_TRUE(stream.wantsFrame());

  const int stride = 64 * 4;
  auto p = picture(64, 48, stride);
  CaptureFrame frame;
  frame.data = p.data();
  frame.width = 64;
  frame.height = 48;
  frame.stride = stride;
  // The region is given by its edges, right and bottom exclusive: 40 - 8 = 32 wide and 36 - 4 = 32
  // high.
  frame.left = 8;
  frame.top = 4;
  frame.right = 40;
  frame.bottom = 36;
  stream.onFrame(&frame, 0);
  ASSERT_EQ(destination.frames.size(), 1u);
  EXPECT_EQ(destination.frames[0].width, 32);
  EXPECT_EQ(destination.frames[0].height, 32);
  // Row 4, column 8: 4 * 256 + 8 * 4 = 1056 bytes into the picture, again without a copy.
  EXPECT_EQ(destination.frames[0].data, p.data() + 4 * stride + 8 * 4);
  EXPECT_EQ(destination.frames[0].stride, stride);

  // 600 ms after the picture is too soon. The next step makes it 1001 ms, just over the second.
  nowMs += 600;
  EXPECT_FALSE(stream.wantsFrame());
  nowMs += 401;
  EXPECT_TRUE(stream.wantsFrame());
  // A null frame must not restart the one-second wait, otherwise a failed capture would cost a
  // whole interval.
  stream.onFrame(nullptr, 0);
  EXPECT_TRUE(stream.wantsFrame()) << "a failed capture is no picture";
  EXPECT_TRUE(events.log.empty()) << "snapshot streams report no geometry";

  // The capture let the preview go: the next attach subscribes again.
  stream.onDetached();
  EXPECT_FALSE(stream.subscribed());
  // The destination was not removed first, so attaching one that is already known has to subscribe
  // again too.
  stream.addDestination(&destination);
  EXPECT_TRUE(stream.subscribed());
}

// The registry as stream 500 sees it: stream 300 with a geometry of the
// test's choosing, and the geometry signal.
class ScreenRegistry : public Streams::IStreamsController {
 public:
  // `events` is declared before `screen`, so the log is built before the stream that points to it
  // and destroyed after it.
  ScreenRegistry() : screen(std::make_shared<Streams::ScreenSharingStream>(300, &events)) {}
  void registerStream(int32_t, Streams::RenderDestination*) override {}
  void unregisterStream(int32_t, Streams::RenderDestination*) override {}
  void startPeerStreams() override {}
  void stopAllStreams() override {}
  // Only 300 resolves; other numbers give null.
  std::shared_ptr<Streams::Stream> getStream(int32_t n) override { return n == 300 ? screen : nullptr; }
  ReportLog events;
  std::shared_ptr<Streams::ScreenSharingStream> screen;
};

TEST(WhiteboardStreamTest, DrawsOnlyChangesAndCropsLikeTheSharedScreen) {
  ScreenRegistry registry;
  ReportLog log;
  Streams::WhiteboardStream stream(500, &log, &registry);
  // The shared screen shows (100, 50, 800, 600) of 1280 x 720.
  registry.screen->updateGeometry({1280, 720, {100, 50, 800, 600}});
  // The crop was set on stream 300 beforehand and this test has not raised the registry's signal
  // yet, so the whiteboard has to pick up the geometry that is already there.
  ASSERT_TRUE(stream.start());
  std::vector<uint8_t> board(size_t{1280} * 720 * 4);
  PictureDestination first, second;

  // The first argument is the change counter. Undrawn for lack of a destination, counter 1 must
  // not count as seen: the same value draws once `first` is attached.
  stream.updateSnapshot(1, board.data(), 1280, 720, 5120);
  EXPECT_TRUE(log.log.empty()) << "no destination: nothing drawn";
  stream.addDestination(&first);
  stream.updateSnapshot(1, board.data(), 1280, 720, 5120);
  ASSERT_EQ(first.frames.size(), 1u);
  EXPECT_EQ(first.frames[0].width, 800);
  EXPECT_EQ(first.frames[0].height, 600);
  // Row 50, column 100: 50 * 5120 + 100 * 4 = 256400 bytes into the board.
  EXPECT_EQ(first.frames[0].data, board.data() + 50 * 5120 + 100 * 4);
  // 800 * 600 * 4: here bytes count the visible pixels only, unlike the shared screen, which
  // counts rows times stride.
  EXPECT_EQ(first.frames[0].bytes, 1920000u);
  EXPECT_EQ(first.frames[0].stride, 5120);
  // Geometry names the whole board and its crop, while started carries the cropped size.
  EXPECT_EQ(log.log, (std::vector<std::string>{"geometry 1280x720 100,50,800,600", "started 800x600"}));
  // The same counter draws nothing; a second destination draws again.
  stream.updateSnapshot(1, board.data(), 1280, 720, 5120);
  EXPECT_EQ(first.frames.size(), 1u);
  stream.addDestination(&second);
  stream.updateSnapshot(1, board.data(), 1280, 720, 5120);
  // Both destinations get the repeated drawing, not just the new one.
  EXPECT_EQ(first.frames.size(), 2u);
  EXPECT_EQ(second.frames.size(), 1u);
  // A dead destination is skipped; the drawing still counts.
  second.alive = false;
  stream.updateSnapshot(2, board.data(), 1280, 720, 5120);
  EXPECT_EQ(first.frames.size(), 3u);
  EXPECT_EQ(second.frames.size(), 1u);
  // Detached so that the counts below concern `first` alone.
  stream.removeDestination(&second);

  // Another stream's geometry changes nothing; stream 300's makes it draw
  // again, here whole: the screen is no longer cropped.
  registry.geometryChanged(256, 640, 480, {0, 0, 10, 10});
  // Counter 2 has been drawn already, so a frame here could come only from the signal for stream
  // 256.
  stream.updateSnapshot(2, board.data(), 1280, 720, 5120);
  EXPECT_EQ(first.frames.size(), 3u);
  registry.geometryChanged(300, 1280, 720, {0, 0, 1280, 720});
  stream.updateSnapshot(2, board.data(), 1280, 720, 5120);
  ASSERT_EQ(first.frames.size(), 4u);
  EXPECT_EQ(first.frames[3].width, 1280);
  EXPECT_EQ(first.frames[3].data, board.data());
  EXPECT_EQ(first.frames[3].bytes, 1280u * 720 * 4);

  // A bitmap of another size than the cropped screen is drawn whole.
  registry.geometryChanged(300, 1280, 720, {100, 50, 800, 600});
  std::vector<uint8_t> small(size_t{640} * 480 * 4);
  // Emptied so that the comparison below sees only what the smaller bitmap causes.
  log.log.clear();
  // The crop belongs to a 1280 x 720 screen and would reach past a 640 x 480 bitmap, so it is not
  // applied. The last drawing was 1280 wide, hence restarted.
  stream.updateSnapshot(3, small.data(), 640, 480, 2560);
  ASSERT_EQ(first.frames.size(), 5u);
  EXPECT_EQ(first.frames[4].width, 640);
  EXPECT_EQ(log.log, (std::vector<std::string>{"geometry 640x480 0,0,640,480", "restarted 640x480"}));

  // After stop an attached element is still fed, and its first drawing
  // reports streaming started again; stream 300 is no longer followed.
  ASSERT_TRUE(stream.stop());
  log.log.clear();
  // This geometry matches the bitmap's size, so if the stream still followed 300 the next frame
  // would be 100 wide instead of 640.
  registry.geometryChanged(300, 640, 480, {10, 10, 100, 100});
  stream.updateSnapshot(4, small.data(), 640, 480, 2560);
  ASSERT_EQ(first.frames.size(), 6u);
  EXPECT_EQ(first.frames[5].width, 640);
  // The size is the same as in the last drawing, yet geometry and started are reported afresh, so
  // stop has to forget what was reported before.
  EXPECT_EQ(log.log, (std::vector<std::string>{"geometry 640x480 0,0,640,480", "started 640x480"}));
}

TEST(WhiteboardStreamTest, TickDrawsTheActivePainterWhenItChanged) {
  class BoardRegistry : public ScreenRegistry {
   public:
    std::shared_ptr<Streams::Stream> getStream(int32_t n) override {
      if (n == 500) return board;
      return ScreenRegistry::getStream(n);
    }
    // Passing `this` here works because the ScreenRegistry base, with its `events`, is complete
    // before this member is built.
    std::shared_ptr<Streams::WhiteboardStream> board = std::make_shared<Streams::WhiteboardStream>(500, &events, this);
  };
  BoardRegistry registry;
  PictureDestination destination;
  // The board is not started in this test: an attached destination is enough for a tick to draw.
  registry.board->addDestination(&destination);
  RefObj::Ptr painter = RefObj::Ptr::adopt(new WhiteBoard::LocalPainter(1, 42, 64, 48, 0));
  // Without a painter source a tick does nothing.
  Streams::renderWhiteboard(&registry);
  EXPECT_TRUE(destination.frames.empty());

  Streams::SharingSources sources;
  // Captures the local `painter` by reference, so the sources have to be cleared before the test
  // returns.
  sources.whiteboardPainter = [&painter] { return painter; };
  Streams::setSharingSources(sources);
  Streams::renderWhiteboard(&registry);
  // The first look at a painter draws even though the board is still blank.
  ASSERT_EQ(destination.frames.size(), 1u);
  EXPECT_EQ(destination.frames[0].width, 64);
  EXPECT_EQ(destination.frames[0].stride, 256);
  Streams::renderWhiteboard(&registry);
  EXPECT_EQ(destination.frames.size(), 1u) << "nothing new on the board";
  auto* p = painter.as<WhiteBoard::Painter>();
  // A finished stroke is what makes the painter's content new, so the next tick draws again.
  p->startItem(2, 2);
  p->moveItem(40, 30);
  p->finishItem();
  Streams::renderWhiteboard(&registry);
  ASSERT_EQ(destination.frames.size(), 2u);
  // The stroke is in the bitmap the destination was handed.
  const auto* px = reinterpret_cast<const uint32_t*>(destination.frames[1].data);
  int drawn = 0;
  // The top byte of a pixel is zero where nothing was drawn. Walking 64 * 48 pixels in one run
  // works because the stride is 256 bytes, exactly 64 pixels.
  for (int i = 0; i < 64 * 48; ++i) drawn += (px[i] >> 24) != 0;
  EXPECT_GT(drawn, 0);
  // The source refers to the local painter, which is destroyed when the test ends.
  Streams::setSharingSources({});
}

}  // namespace
