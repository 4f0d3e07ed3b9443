// The enumerations of the video side (pixel formats, codecs, quality tiers,
// view layouts), their printed names and the small conversions between them,
// and the reader of the peer-to-peer codec setting. Plain values, no threads.
#pragma once

#include <cstdint>
#include <string>

namespace gn {
namespace ViE {

// The engine's own pixel-format codes; 15 (Unknown) is the default of every
// record that carries one.
enum class PixelFormat : int32_t {
  I420 = 0,
  YV12 = 1,
  YUY2 = 2,
  UYVY = 3,
  IYUV = 4,
  NV12 = 5,
  NV21 = 6,
  ARGB = 7,
  ABGR = 8,
  RGB24 = 9,
  RGB565 = 10,
  ARGB4444 = 11,
  ARGB1555 = 12,
  BGRA = 13,
  MJPEG = 14,
  Unknown = 15,
};

enum class VideoCodec : int32_t { VP8 = 0, VP9 = 1, H264 = 2 };

// The quality tier of a video stream; lower is better.
enum class Quality : int32_t { Q720p = 0, Q360p = 1, Q180p = 2 };

// The receive layout; any other value may travel and prints "UNKNOWN".
enum class ViewLayout : int32_t { Sidebar = 0, Gallery = 1 };

// The codec of one video stream. The text and the number are filled and read
// by the session description and the streams.
struct VideoCodecSpec {
  bool operator==(const VideoCodecSpec&) const = default;

  VideoCodec codec = VideoCodec::VP8;
  std::string text;
  int32_t value = 0;
};

// "I420" ... "MJPEG"; "Unknown" for any other value.
const char* pixelFormatName(PixelFormat format);
// 12, 16, 24 or 32; 0 for MJPEG and unknown formats.
int32_t bitsPerPixel(PixelFormat format);
// 90, 180 and 270 are kept; anything else is 0.
int32_t normalizeRotation(int32_t degrees);

// "VP8", "VP9", "H264", otherwise "UNKNOWN".
const char* videoCodecName(VideoCodec codec);
// RTP payload types 120, 121, 122, otherwise -1.
int32_t videoCodecPayloadType(VideoCodec codec);

// "720p", "360p", "180p", otherwise "Unknown".
const char* qualityName(Quality quality);
// The tier of a frame size: by its height, with higher limits for square
// frames.
Quality qualityForResolution(int32_t width, int32_t height);
// 0, 1, 2 give 1, 2, 3; anything else -1.
int32_t qualityLevel(int32_t quality);
// 0, 1, 2 give 3, 9, 12; anything else 0.
int32_t qualityFrameRateStep(int32_t quality);
// 0, 1, 2 give 3, 2, 1; anything else 0.
int32_t qualityLayerCount(int32_t quality);
// Source type 3 is tier 0, 9 tier 1, anything else tier 2.
int32_t tierForSourceType(int32_t sourceType);
// 20000 gives 4, 40000 3, 60000 2, 80000 1, anything else 0.
int32_t tierForBitrate(int32_t bitrate);

// "Sidebar", "Gallery", otherwise "UNKNOWN".
const char* viewLayoutName(ViewLayout layout);

// ZV_P2P_CODEC, "<codec>_<size>" (for example VP9_HD): true with the three
// values when it names a known codec and size. A wrong codec or size is
// logged (FLT); a value without a size is refused silently. The outputs are
// written only on success.
bool readP2PCodecSetting(VideoCodec& codec, int32_t& width, int32_t& height);

}  // namespace ViE
}  // namespace gn
