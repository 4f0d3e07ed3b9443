// Render streams and the renderer: frame locking across size changes and
// resets, the render-frame pool, the tick, collection, self view and
// mirroring.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>
#include <map>
#include <string>

#include "qrv_test/LogCapture.h"
#include "RenderTestSupport.h"
#include "voip/vie/StreamsRouter.h"

namespace {

using gn::ViE::Frame;
using gn::ViE::PresentersChain;
using gn::ViE::RenderView;
using gn::ViE::StreamsRouter;
using render_test::EngineScope;
using render_test::renderPicture;
using render_test::streamInfo;
using render_test::TestChannel;
using render_test::TestStream;

// Feeds small generated pictures into render streams and checks what consumers can borrow, how
// long a borrowed picture stays valid and when its frame returns to the engine. A picture enters
// through onFrame, is borrowed with lockFrame on the stream or the renderer, and goes back through
// unlockFrame or releaseFrame. The tests open an EngineScope before their channel and streams,
// because frames come from the process-wide engine and must be returned while it still exists. The
// count of live frames and certain log lines serve as evidence for steps that have no return
// value. Ticks are mostly fired by hand; the tests that use the engine's worker thread poll for
// the result.
size_t countLines(qrv_test::ScopedCapture& capture, const std::string& prefix) {
  size_t n = 0;
  // rfind with start position 0 can match only at index 0, so a line that holds the prefix further
  // on is not counted.
  for (const auto& m : capture->messages())
    if (m.rfind(prefix, 0) == 0) ++n;
  return n;
}

TEST(RenderStream, LockedPictureKeepsItsSizeUntilUnlockedAndFramesGoBackToThePool) {
  EngineScope engine;
  {
    // The inner block destroys the streams and the channel while the engine is still alive, so the
    // last check can count what they left behind.
    TestChannel channel;
    TestStream stream(&channel, streamInfo(1, 5));
    EXPECT_EQ(stream.lockFrame(), nullptr);  // nothing received yet

    stream.onFrame(renderPicture(64, 48));
    const size_t frames = engine.frames();  // the stream's two (the renderer's self view has none yet)
    EXPECT_EQ(frames, 2u);
    auto held = stream.lockFrame();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->width, 64);
    EXPECT_EQ(held->owner, 5u);
    EXPECT_EQ(held->sourceType, 1u);
    const uint32_t firstSequence = held->tag;

    // The input grows while the picture is held: only the front frame is
    // replaced, the held one keeps its pixels and size.
    stream.onFrame(renderPicture(32, 24));
    EXPECT_EQ(held->renderFrame->width(), 64);
    EXPECT_EQ(stream.frontFrame()->width(), 32);
    EXPECT_EQ(engine.frames(), 2u);

    // Two locks without a new picture in between hand out the same frame.
    auto again = stream.lockFrame();
    // The lock returns the same Frame object, now refilled with the newer picture, so held also
    // reads 32 wide from here on. A consumer that needs the old size must read it before locking
    // again.
    ASSERT_EQ(again, held);
    EXPECT_GT(again->tag, firstSequence);  // the second picture's number
    EXPECT_EQ(again->width, 32);
    auto same = stream.lockFrame();
    EXPECT_EQ(same->renderFrame, again->renderFrame);

    // A frame of another stream does not unlock this one.
    TestStream other(&channel, streamInfo(2, 6));
    other.onFrame(renderPicture(16, 16));
    auto foreign = other.lockFrame();
    EXPECT_FALSE(stream.unlockFrame(foreign));
    EXPECT_TRUE(stream.isLocked());

    // One unlock ends the hold although lockFrame succeeded three times: a stream knows only
    // locked or not locked. Counting several consumers is left to the renderer.
    EXPECT_TRUE(stream.unlockFrame(same));
    EXPECT_FALSE(stream.isLocked());
    EXPECT_FALSE(stream.unlockFrame(same));  // nothing held any more
    EXPECT_TRUE(other.unlockFrame(foreign));
  }
  // Both streams reset in their destructors, so each of their frames must be gone by now.
  EXPECT_EQ(engine.frames(), 0u);
}

TEST(RenderStream, SequenceNumbersRiseAcrossStreamsAndBssStreamsCountNoRates) {
  EngineScope engine;
  int64_t nowUs = 0;
  auto clock = [&nowUs] { return nowUs; };
  TestChannel channel;
  TestStream plain(&channel, streamInfo(1, 5), clock);
  TestStream bss(&channel, streamInfo(2, 6, true), clock);
  // Carried across both streams, so every tag must exceed the one just taken from the other
  // stream. Separate counters that start alike would give equal numbers in the first round and
  // fail.
  uint32_t last = 0;
  for (int i = 0; i < 30; ++i) {
    // The clock is advanced before the pictures arrive; 30 steps of 100000 us make 3 seconds of
    // clock time.
    nowUs += 100000;  // 10 pictures a second
    plain.onFrame(renderPicture(16, 16));
    bss.onFrame(renderPicture(16, 16));
    for (auto* s : {&plain, &bss}) {
      auto f = s->lockFrame();
      ASSERT_NE(f, nullptr);
      EXPECT_GT(f->tag, last);
      last = f->tag;
      EXPECT_TRUE(s->unlockFrame(f));
    }
  }
  // Each picture is both received and locked once, so the incoming and the rendered rate agree at
  // 10.
  EXPECT_EQ(plain.incomingFrameRate(), 10u);
  EXPECT_EQ(plain.renderedFrameRate(), 10u);
  EXPECT_EQ(bss.incomingFrameRate(), 0u);
  EXPECT_EQ(bss.renderedFrameRate(), 0u);
}

TEST(RenderStream, MirroringWritesAFrameOfItsOwnAndLeavesTheIncomingPictureAlone) {
  EngineScope engine;
  struct Case {
    const char* label;
    // With mirroring on, a picture is flipped if its type is 256 or its owner is the channel's
    // peer id. Peer id 0 means none is known yet, so owner 0 with type 3 does not count as a
    // match.
    uint32_t channelPeer;
    bool mirroring;
    uint32_t type;
    uint32_t owner;
    bool mirrored;
  };
  const Case cases[] = {
      {"the self view", 0, true, 256, 0, true},
      {"the channel's own stream", 9, true, 3, 9, true},
      {"someone else's stream", 9, true, 3, 8, false},
      {"no own peer id yet", 0, true, 3, 0, false},
      {"mirroring off", 9, false, 256, 9, false},
  };
  for (const auto& c : cases) {
    TestChannel channel(c.channelPeer, c.mirroring);
    TestStream stream(&channel, streamInfo(c.type, c.owner));
    const webrtc::VideoFrame input = renderPicture(8, 4, 3);
    const auto source = input.video_frame_buffer()->GetI420();
    // StrideY() * 4 bytes cover all four luma rows including any padding at the row ends. The copy
    // is taken before onFrame, so a flip done in place would show up in the comparison.
    std::vector<uint8_t> before(source->DataY(), source->DataY() + source->StrideY() * 4);
    stream.onFrame(input);
    auto f = stream.lockFrame();
    ASSERT_NE(f, nullptr) << c.label;
    EXPECT_EQ(0, std::memcmp(before.data(), source->DataY(), before.size())) << c.label;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        // A flipped row of 8 reads its source from the far end: at x = 0, y = 0 the source column
        // is 7 and the byte is 7 + 0 + 3 = 10, while an unflipped picture has 3 there.
        const int sx = c.mirrored ? 7 - x : x;
        ASSERT_EQ(f->planes[0][y * f->strides[0] + x], static_cast<uint8_t>(sx + y + 3)) << c.label;
      }
    // An unmirrored picture is not copied.
    EXPECT_EQ(f->planes[0] == source->DataY(), !c.mirrored) << c.label;
    EXPECT_TRUE(stream.unlockFrame(f));
  }
}

TEST(Renderer, TickFollowsTheFastestStreamAndWakesTheChannelOncePerTick) {
  EngineScope engine;
  int64_t nowUs = 0;
  auto clock = [&nowUs] { return nowUs; };
  TestChannel channel;
  auto& renderer = *channel.renderer_;
  renderer.start();
  // No stream sends: 25 ms, and the channel is never called.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(channel.fireTick());
  EXPECT_EQ(channel.framesReady, 0);
  // Three ticks give four periods, because start arms the first tick and each tick arms the next
  // one.
  EXPECT_EQ(channel.tick->periods, (std::vector<uint32_t>{25, 25, 25, 25}));

  struct Case {
    int64_t stepUs;
    uint32_t period;
  };
  // A step of 100000 us is 10 pictures a second, or 100 ms apart, but the period stays at the idle
  // 25 ms. A step of 20000 us is 50 a second and shortens it to 20 ms. The stream lives for one
  // round only, so the second case is not mixed with the first.
  for (const Case c : {Case{100000, 25}, Case{20000, 20}}) {
    TestStream stream(&channel, streamInfo(1, 5), clock);
    stream.registerWithRenderer();
    for (int i = 0; i < 200; ++i) {
      nowUs += c.stepUs;
      stream.onFrame(renderPicture(16, 16));
    }
    EXPECT_EQ(renderer.tickPeriodMs(), c.period);
    const int before = channel.framesReady;
    ASSERT_TRUE(channel.fireTick());
    EXPECT_EQ(channel.framesReady, before + 1);  // 200 pictures, one call
    // The last entry is the period armed by the tick just fired, so a new rate takes effect when
    // the tick is armed again.
    EXPECT_EQ(channel.tick->periods.back(), c.period);
    // No picture came since the last tick, so this one must leave the channel alone.
    ASSERT_TRUE(channel.fireTick());
    EXPECT_EQ(channel.framesReady, before + 1);
  }
  renderer.stop();
  // After stop no callback is armed, which fireTick reports as false.
  EXPECT_FALSE(channel.fireTick());
}

TEST(Renderer, WithoutATickerOfItsOwnTheEngineWorkerTicksUntilStopped) {
  EngineScope engine;
  TestChannel channel;
  {
    // This is a second renderer on the same channel, built without a ticker; the channel's own one
    // is never started, so the calls counted here come from this one.
    auto renderer = std::make_shared<gn::ViE::Renderer>(&channel);
    renderer->start();
    // The next picture is announced only after the previous call was seen. Two announcements
    // before one tick would be merged into a single call and the count would stay at 1.
    for (int ready = 1; ready <= 2; ++ready) {
      renderer->frameArrived(1);
      ASSERT_TRUE(render_test::waitFor([&] { return channel.framesReady == ready; }));
    }
    renderer->stop();
    renderer->frameArrived(1);
    // The wait gives a tick that wrongly survived stop the time to show itself; checking at once
    // would prove nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // four periods
    EXPECT_EQ(channel.framesReady, 2);
  }
}

TEST(VideoEngineWorker, RunsJobsInOrderOnOneThreadOfItsOwnPastAFailingJob) {
  qrv_test::ScopedCapture log;
  EngineScope engine;
  auto vie = gn::ViE::Engine::instance();
  std::mutex mutex;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 10; ++i)
    vie->post([&, i] {
      // The throw comes before anything is recorded, so job 3 leaves a gap and the expected size
      // is 9, not 10.
      if (i == 3) throw std::runtime_error("no such picture");
      // The jobs run on the worker while the test polls the same containers, so both sides take
      // the mutex.
      std::lock_guard<std::mutex> guard(mutex);
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
    });
  ASSERT_TRUE(render_test::waitFor([&] {
    std::lock_guard<std::mutex> guard(mutex);
    return order.size() == 9;
  }));
  std::lock_guard<std::mutex> guard(mutex);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8, 9}));
  // One id in the set means that the jobs before and after the failing one ran on the same thread;
  // the exception did not cost the worker its thread.
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
  EXPECT_TRUE(log->contains("Video engine job failed: no such picture"));
}

TEST(Renderer, LocksCountConsumersAndTheSelfPositionCarriesTheOwnPeerId) {
  EngineScope engine;
  TestChannel channel(42);
  auto& renderer = *channel.renderer_;
  // The router is given no chain here, and position 1 still finds the stream with source type 1.
  StreamsRouter router;
  TestStream slot(&channel, streamInfo(1, 5));
  TestStream self(&channel, streamInfo(256, 0));  // a send stream's self view has owner 0
  slot.registerWithRenderer();
  self.registerWithRenderer();
  slot.onFrame(renderPicture(16, 16));
  self.onFrame(renderPicture(16, 16));

  auto first = renderer.lockFrame(router, 1);
  // Unlike a second lock on the stream itself, this counts as another consumer: the slot stays
  // locked until both handles have been released.
  auto second = renderer.lockFrame(router, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->renderFrame, second->renderFrame);
  renderer.releaseFrame(first);
  EXPECT_TRUE(slot.isLocked());
  renderer.releaseFrame(second);
  EXPECT_FALSE(slot.isLocked());

  // The number given here is used as a position: locking 3 now yields the self view, although no
  // stream of type 3 is registered.
  renderer.setSelfPeerId(3);
  auto atSelf = renderer.lockFrame(router, 3);
  ASSERT_NE(atSelf, nullptr);
  // The stream has owner 0, so 42 is filled in from the channel, and the source type becomes the
  // position asked for.
  EXPECT_EQ(atSelf->owner, 42u);
  EXPECT_EQ(atSelf->sourceType, 3u);
  auto asType = renderer.lockFrame(router, 256);
  EXPECT_EQ(asType->renderFrame, atSelf->renderFrame);
  // Both handles share one render frame, but this one still says owner 0. The values for the self
  // position must therefore be written to a separate Frame and not to the stream's own.
  EXPECT_EQ(asType->owner, 0u);
  renderer.releaseFrame(atSelf);
  EXPECT_TRUE(self.isLocked());
  renderer.releaseFrame(asType);
  EXPECT_FALSE(self.isLocked());
  EXPECT_EQ(renderer.lockFrame(router, 4), nullptr);  // no stream there
}

TEST(Renderer, ResetWhileLockedAndReRegistrationReturnEachFrameExactlyOnce) {
  EngineScope engine;
  TestChannel channel(42);
  auto& renderer = *channel.renderer_;
  StreamsRouter router;
  {
    qrv_test::ScopedCapture capture;
    TestStream send(&channel, streamInfo(256, 42));
    send.registerWithRenderer();
    send.onFrame(renderPicture(16, 16));
    auto held = renderer.lockFrame(router, 256);
    ASSERT_NE(held, nullptr);
    send.reset();  // the consumer still draws the held picture
    EXPECT_EQ(countLines(capture, "Registered self render stream("), 1u);
    EXPECT_EQ(countLines(capture, "BackFrame1 is still locked"), 1u);
    // The stream held two frames. Reset gives back the free one at once, while the borrowed one
    // stays alive until its consumer lets go, so the count goes 2, 1, 0.
    EXPECT_EQ(engine.frames(), 1u);
    // The stream has given up this frame, so the renderer frees it itself, which the "Releasing
    // render frame(" line records.
    renderer.releaseFrame(held);
    EXPECT_EQ(countLines(capture, "Releasing render frame("), 1u);
    EXPECT_EQ(engine.frames(), 0u);
    EXPECT_EQ(countLines(capture, "Failed to find render frame("), 0u);
  }
  {
    // A consumer's lock survives its stream being registered again: the
    // next lock of the still locked stream records its owner anew, so the
    // release unlocks the stream instead of freeing a frame it holds.
    qrv_test::ScopedCapture capture;
    TestStream stream(&channel, streamInfo(2, 5));
    stream.registerWithRenderer();
    stream.onFrame(renderPicture(16, 16));
    auto held = renderer.lockFrame(router, 2);
    // Unregistering while a consumer holds the frame must leave the stream locked, or the next
    // lock could not return the same handle.
    renderer.unregisterStream(&stream);
    stream.registerWithRenderer();
    auto again = renderer.lockFrame(router, 2);
    ASSERT_EQ(again, held);
    renderer.releaseFrame(again);
    EXPECT_FALSE(stream.isLocked());
    EXPECT_EQ(countLines(capture, "Releasing render frame("), 0u);
    // A release the stream refuses does not free the frame it still holds.
    renderer.releaseFrame(held);
    // held and again are the same handle and it was already given back, so this second release
    // must leave both frames of the stream in place.
    EXPECT_EQ(engine.frames(), 2u);
    // A new picture and another lock show that the stream still works after the refused release.
    stream.onFrame(renderPicture(16, 16));
    auto next = renderer.lockFrame(router, 2);
    ASSERT_NE(next, nullptr);
    renderer.releaseFrame(next);
    EXPECT_FALSE(stream.isLocked());
    EXPECT_EQ(countLines(capture, "Failed to find render frame("), 0u);
  }
  EXPECT_EQ(engine.frames(), 0u);
}

TEST(Renderer, CollectsNewPicturesByPosition) {
  EngineScope engine;
  TestChannel channel(42);
  auto& renderer = *channel.renderer_;
  StreamsRouter router;
  PresentersChain chain;
  for (uint32_t id : {10u, 11u, 12u}) chain.append(id);
  // Presenter 12 has a place in the chain but no stream, and no entry is reported for it.
  router.route(chain);
  TestStream primary(&channel, streamInfo(0, 10));
  TestStream second(&channel, streamInfo(1, 11));
  primary.registerWithRenderer();
  second.registerWithRenderer();

  std::map<int32_t, std::shared_ptr<Frame>> out;
  uint32_t mask = 0;
  // Nothing new, no receive slots, primary not discarded: bit 0 stays set.
  renderer.collectFrames(RenderView{}, router, 0, 0, out, mask);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(mask, 1u);

  primary.onFrame(renderPicture(16, 16));
  second.onFrame(renderPicture(16, 16));
  renderer.setSelfPeerId(4);
  // No self stream is registered in this test; the black frame stands in for one and is reported
  // twice, under 256 and under the self position 4.
  renderer.showBlackSelfFrame();
  RenderView view;
  // 77 differs from the stream's owner 10, so finding 77 at position 0 shows that the placeholder
  // won over the new picture of the primary stream.
  view.primaryPeerId = 77;
  renderer.collectFrames(view, router, 0, 0b11, out, mask);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0]->owner, 77u);  // a placeholder for the primary presenter
  EXPECT_TRUE(out[0]->bss);
  EXPECT_EQ(out[1]->owner, 11u);
  EXPECT_EQ(out[256]->owner, 0u);
  EXPECT_EQ(out[4]->owner, 42u);
  // The mask is written anew and not added to: bit 0 from the first call is gone and only the self
  // position remains, 1 << 4 = 16.
  EXPECT_EQ(mask, 1u << 4);

  // Emptied here so that the last check sees only what the second call adds.
  out.clear();
  renderer.collectFrames(view, router, 0, 0b11, out, mask);
  EXPECT_TRUE(out.empty());  // each picture is reported once
}

}  // namespace
