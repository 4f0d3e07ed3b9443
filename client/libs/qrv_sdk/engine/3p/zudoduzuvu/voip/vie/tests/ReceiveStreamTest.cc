// The receive stream without a media stream: the placeholder slot, a
// repeated start and a call that makes no stream.
#include <gtest/gtest.h>

#include <string>

#include "RenderTestSupport.h"
#include "voip/vie/ReceiveStream.h"
#include "voip/vie/StreamsRouter.h"
#include "voip/vie/VoIPException.h"

namespace {

using gn::ViE::ReceiveStream;
using render_test::linesStartingWith;

TEST(ReceiveStream, PlaceholderSlotShowsBlackAtOnceAndRestartsCleanly) {
  qrv_test::ScopedCapture log;
  render_test::EngineScope engine;
  {
    render_test::TestChannel channel;
    ReceiveStream stream(&channel, render_test::streamInfo(2, 9));
    ReceiveStream::Params params;
    params.slot = 2;
    params.placeholderOnly = true;
    stream.start(params);
    gn::ViE::StreamsRouter router;
    auto picture = channel.renderer_->lockFrame(router, 2);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 640);
    EXPECT_EQ(picture->height, 480);
    EXPECT_EQ(picture->planes[0][0], 0);
    EXPECT_EQ(picture->planes[1][0], 128);
    channel.renderer_->releaseFrame(picture);

    stream.start(params);  // stops the first run
    EXPECT_EQ(linesStartingWith(log, " Starting receive stream for channel(id=7) from (type=2, ssrc=0x1002, owner=9"),
              2u);
    EXPECT_EQ(linesStartingWith(log, " Stopping receive stream((type=2, ssrc=0x1002, owner=9"), 1u);
    EXPECT_EQ(linesStartingWith(log, " Receive stream for channel(id=7) has been started"), 2u);
    stream.stop();
    stream.stop();  // nothing more
    EXPECT_EQ(linesStartingWith(log, " Receive stream((type=2, ssrc=0x1002, owner=9"), 2u);

    // Without a call nothing is made: the error, and the stream stays
    // registered until it is stopped.
    params.placeholderOnly = false;
    try {
      stream.start(params);
      ADD_FAILURE();
    } catch (const gn::VoIPException& e) {
      EXPECT_EQ(std::string(e.what()), "Failed to create video receive stream");
    }
    gn::ViE::ReceiveStreamStats stats;
    stats.bitrate = 77;
    stream.getStats(stats);
    EXPECT_EQ(stats.bitrate, 77u);  // no media stream: untouched
    stream.stop();
  }
  EXPECT_EQ(engine.frames(), 0u);
}

}  // namespace
