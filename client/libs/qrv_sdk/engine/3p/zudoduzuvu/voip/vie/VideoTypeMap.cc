/*
 * Converts pixel formats to WebRTC's video types and back by searching one shared table, so that
 * the two directions agree. A value the table lacks gives the other side's unknown.
 */
#include "voip/vie/VideoTypeMap.h"

#include "voip/voe/WebRtcGuard.h"

#include "common_video/libyuv/include/webrtc_libyuv.h"

namespace gn {
namespace ViE {

namespace {
struct TypePair {
  PixelFormat format;
  webrtc::VideoType type;
};

// A format and a type stand in one row only. The search stops at the first match, so a second row
// with the same value would not be reached in that direction.
constexpr TypePair kTypePairs[] = {
    {PixelFormat::I420, webrtc::VideoType::kI420},   {PixelFormat::YV12, webrtc::VideoType::kYV12},
    {PixelFormat::YUY2, webrtc::VideoType::kYUY2},   {PixelFormat::UYVY, webrtc::VideoType::kUYVY},
    {PixelFormat::IYUV, webrtc::VideoType::kIYUV},   {PixelFormat::NV12, webrtc::VideoType::kNV12},
    {PixelFormat::ARGB, webrtc::VideoType::kARGB},   {PixelFormat::RGB24, webrtc::VideoType::kRGB24},
    {PixelFormat::RGB565, webrtc::VideoType::kRGB565}, {PixelFormat::BGRA, webrtc::VideoType::kBGRA},
    {PixelFormat::MJPEG, webrtc::VideoType::kMJPEG},
};
}  // namespace

webrtc::VideoType toWebRtcVideoType(PixelFormat format) {
  for (const auto& pair : kTypePairs)
    if (pair.format == format) return pair.type;
  return webrtc::VideoType::kUnknown;
}

PixelFormat fromWebRtcVideoType(webrtc::VideoType type) {
  for (const auto& pair : kTypePairs)
    if (pair.type == type) return pair.format;
  return PixelFormat::Unknown;
}

}  // namespace ViE
}  // namespace gn
