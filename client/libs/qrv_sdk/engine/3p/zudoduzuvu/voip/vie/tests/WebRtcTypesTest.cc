// The records against the media engine's own types: frames wrapping its
// buffers, and its video types.
#include <gtest/gtest.h>

#include <cstring>

#include "api/video/i420_buffer.h"
#include "api/video/nv12_buffer.h"
#include "common_video/libyuv/include/webrtc_libyuv.h"
#include "voip/vie/Frame.h"
#include "voip/vie/VideoTypeMap.h"
#include "voip/voe/WebRtcGuard.h"

namespace {

using gn::ViE::PixelFormat;
using webrtc::VideoType;

// The buffer goes in labelled with its own format, so the frame's planes and strides must be the
// buffer's own pointers and numbers, with no copy between. The size is that of tightly packed
// I420: 1280 x 720 luma bytes plus two quarter-size chroma planes, 921600 x 3 / 2 = 1382400.
TEST(FrameWrap, PointsAtTheBuffersI420View) {
  rtc::scoped_refptr<webrtc::I420Buffer> buffer = webrtc::I420Buffer::Create(1280, 720);
  gn::ViE::Frame frame;
  // Gives the frame bytes of its own first; on a fresh frame the check that storage is empty would
  // pass without wrap() doing anything.
  frame.storage = std::shared_ptr<uint8_t[]>(new uint8_t[16]);
  frame.wrap(buffer, PixelFormat::I420);
  EXPECT_EQ(frame.size, 1382400u);
  EXPECT_FALSE(frame.storage);  // owned bytes are released
  EXPECT_EQ(frame.pixels(), buffer->DataY());
  EXPECT_EQ(frame.plane(0), buffer->DataY());
  EXPECT_EQ(frame.plane(1), buffer->DataU());
  EXPECT_EQ(frame.plane(2), buffer->DataV());
  EXPECT_EQ(frame.stride(0), buffer->StrideY());
  EXPECT_EQ(frame.stride(1), buffer->StrideU());
  EXPECT_EQ(frame.stride(2), buffer->StrideV());
  EXPECT_EQ(frame.width, 1280);
  EXPECT_EQ(frame.height, 720);
  EXPECT_EQ(frame.pixelFormat, PixelFormat::I420);
  EXPECT_EQ(frame.tag, 0u);

  // The byte count follows the format given.
  gn::ViE::Frame argb;
  // The same I420 buffer under another label: at four bytes a pixel, 1280 x 720 x 4 = 3686400, so
  // the size comes from the format argument and not from the buffer.
  argb.wrap(buffer, PixelFormat::ARGB);
  EXPECT_EQ(argb.size, 3686400u);
  gn::ViE::Frame mjpeg;
  // MJPEG is compressed, so width and height give no byte count and the size stays 0.
  mjpeg.attach(buffer, PixelFormat::MJPEG, 77);
  EXPECT_EQ(mjpeg.size, 0u);
  EXPECT_EQ(mjpeg.tag, 77u);
}

TEST(FrameWrap, CopiesKeepTheBufferAlive) {
  gn::ViE::Frame copy;
  const uint8_t* y = nullptr;
  {
    auto buffer = webrtc::I420Buffer::Create(64, 48);
    std::memset(buffer->MutableDataY(), 0x5A, 64 * 48);
    gn::ViE::Frame frame;
    // Set before wrap(), so the later check covers both steps: wrap() must leave the owner alone
    // and the copy must carry it.
    frame.owner = 9;
    frame.wrap(buffer, PixelFormat::I420);
    copy = frame;
    y = buffer->DataY();
  }
  // Frame and buffer reference are gone; the copy still holds the buffer.
  EXPECT_EQ(copy.plane(0), y);
  EXPECT_EQ(copy.owner, 9u);
  // Reads the last luma byte, index 3071, to show the whole plane is still there and not just its
  // address.
  EXPECT_EQ(copy.plane(0)[64 * 48 - 1], 0x5A);
}

TEST(FrameWrap, OtherBuffersAreConvertedToI420) {
  auto nv12 = webrtc::NV12Buffer::Create(32, 16);
  std::memset(nv12->MutableDataY(), 0x10, 32 * 16);
  gn::ViE::Frame frame;
  frame.wrap(nv12, PixelFormat::NV12);
  EXPECT_EQ(frame.size, 768u);
  // Fatal on failure, because the next line reads through the pointer.
  ASSERT_NE(frame.plane(0), nullptr);
  EXPECT_EQ(frame.plane(0)[0], 0x10);
  // NV12 keeps U and V interleaved in one plane; equal strides here fit the two separate chroma
  // planes of I420.
  EXPECT_EQ(frame.stride(1), frame.stride(2));
  // A copy made after the original went keeps the converted view.
  gn::ViE::Frame copy = frame;
  // Drops the original frame, then the test's own buffer reference, which leaves the copy as the
  // holder being tested.
  frame = gn::ViE::Frame();
  nv12 = nullptr;
  EXPECT_EQ(copy.plane(0)[32 * 16 - 1], 0x10);

  // Wrapping nothing empties the frame.
  copy.wrap(nullptr, PixelFormat::I420);
  EXPECT_EQ(copy.plane(0), nullptr);
  EXPECT_EQ(copy.size, 0u);
  EXPECT_FALSE(copy.webrtcBuffer);
}

TEST(VideoTypeMap, OneToOneByName) {
  struct Pair {
    PixelFormat format;
    VideoType type;
  };
  const Pair pairs[] = {
      {PixelFormat::I420, VideoType::kI420},     {PixelFormat::YV12, VideoType::kYV12},
      {PixelFormat::YUY2, VideoType::kYUY2},     {PixelFormat::UYVY, VideoType::kUYVY},
      {PixelFormat::IYUV, VideoType::kIYUV},     {PixelFormat::NV12, VideoType::kNV12},
      {PixelFormat::ARGB, VideoType::kARGB},     {PixelFormat::RGB24, VideoType::kRGB24},
      {PixelFormat::RGB565, VideoType::kRGB565}, {PixelFormat::BGRA, VideoType::kBGRA},
      {PixelFormat::MJPEG, VideoType::kMJPEG},
  };
  // Checks each pair in both directions; the streamed name tells which format failed, as the loop
  // shares one line.
  for (const auto& p : pairs) {
    EXPECT_EQ(gn::ViE::toWebRtcVideoType(p.format), p.type) << gn::ViE::pixelFormatName(p.format);
    EXPECT_EQ(gn::ViE::fromWebRtcVideoType(p.type), p.format) << gn::ViE::pixelFormatName(p.format);
  }
  // The media engine has no counterpart for these.
  for (PixelFormat format : {PixelFormat::NV21, PixelFormat::ABGR, PixelFormat::ARGB4444, PixelFormat::ARGB1555,
                             PixelFormat::Unknown, static_cast<PixelFormat>(40)})
    EXPECT_EQ(gn::ViE::toWebRtcVideoType(format), VideoType::kUnknown) << gn::ViE::pixelFormatName(format);
  EXPECT_EQ(gn::ViE::fromWebRtcVideoType(VideoType::kUnknown), PixelFormat::Unknown);
  // A value outside the enumerators must fall back to Unknown too, as 40 does in the other
  // direction.
  EXPECT_EQ(gn::ViE::fromWebRtcVideoType(static_cast<VideoType>(200)), PixelFormat::Unknown);
}

}  // namespace
