/*
 * Converts the video side's codes to names, sizes and tiers through fixed tables, and parses the
 * peer-to-peer codec setting from the environment. The conversions keep no state, and a value
 * outside a table gets that function's fallback instead of an error. Callers therefore have to
 * tell fallbacks such as 0, -1 or "Unknown" from real results.
 */
#include "voip/vie/ViETypes.h"

#include <cstdlib>
#include <string>

#include "common/Logger.h"

namespace gn {
namespace ViE {

const char* pixelFormatName(PixelFormat format) {
  switch (format) {
    case PixelFormat::I420: return "I420";
    case PixelFormat::YV12: return "YV12";
    case PixelFormat::YUY2: return "YUY2";
    case PixelFormat::UYVY: return "UYVY";
    case PixelFormat::IYUV: return "IYUV";
    case PixelFormat::NV12: return "NV12";
    case PixelFormat::NV21: return "NV21";
    case PixelFormat::ARGB: return "ARGB";
    case PixelFormat::ABGR: return "ABGR";
    case PixelFormat::RGB24: return "RGB24";
    case PixelFormat::RGB565: return "RGB565";
    case PixelFormat::ARGB4444: return "ARGB4444";
    case PixelFormat::ARGB1555: return "ARGB1555";
    case PixelFormat::BGRA: return "BGRA";
    case PixelFormat::MJPEG: return "MJPEG";
    // Also reached by numbers that match no enumerator, which an enum with a fixed underlying type
    // can hold.
    default: return "Unknown";
  }
}

// An average over the whole picture, chroma included: a 1280x720 I420 frame takes 1280 * 720 * 12
// / 8 = 1382400 bytes without row padding.
int32_t bitsPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::I420:
    case PixelFormat::YV12:
    case PixelFormat::IYUV:
    case PixelFormat::NV12:
    case PixelFormat::NV21:
      return 12;
    case PixelFormat::YUY2:
    case PixelFormat::UYVY:
    case PixelFormat::RGB565:
    case PixelFormat::ARGB4444:
    case PixelFormat::ARGB1555:
      return 16;
    case PixelFormat::RGB24:
      return 24;
    case PixelFormat::ARGB:
    case PixelFormat::ABGR:
    case PixelFormat::BGRA:
      return 32;
    default:
      // MJPEG lands here because compressed pictures have no fixed size per pixel; check for 0
      // before dividing by the result.
      return 0;
  }
}

// Angles are not wrapped: -90 and 450 both give 0.
int32_t normalizeRotation(int32_t degrees) {
  return degrees == 90 || degrees == 180 || degrees == 270 ? degrees : 0;
}

const char* videoCodecName(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::VP8: return "VP8";
    case VideoCodec::VP9: return "VP9";
    case VideoCodec::H264: return "H264";
    default: return "UNKNOWN";
  }
}

int32_t videoCodecPayloadType(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::VP8: return 120;
    case VideoCodec::VP9: return 121;
    case VideoCodec::H264: return 122;
    // -1 lies outside the RTP payload type range, so it cannot be mistaken for a real type.
    default: return -1;
  }
}

const char* qualityName(Quality quality) {
  switch (quality) {
    case Quality::Q720p: return "720p";
    case Quality::Q360p: return "360p";
    case Quality::Q180p: return "180p";
    default: return "Unknown";
  }
}

Quality qualityForResolution(int32_t width, int32_t height) {
  // Square frames (a height to width ratio of exactly one) need twice the
  // lines for the same tier.
  const bool square = width != 0 && static_cast<float>(height) / static_cast<float>(width) == 1.0f;
  // The limits here are inclusive: 720x720 is 360p, while 1280x720 goes through the limits below
  // and is 720p.
  if (square) {
    if (height >= 1080) return Quality::Q720p;
    if (height >= 360) return Quality::Q360p;
    return Quality::Q180p;
  }
  // These limits are exclusive: a height of 540 is still 360p and 541 is 720p. Zero width also
  // ends up here and is judged by height alone.
  if (height > 540) return Quality::Q720p;
  if (height > 288) return Quality::Q360p;
  return Quality::Q180p;
}

int32_t qualityLevel(int32_t quality) { return quality >= 0 && quality <= 2 ? quality + 1 : -1; }

int32_t qualityFrameRateStep(int32_t quality) {
  switch (quality) {
    case 0: return 3;
    case 1: return 9;
    case 2: return 12;
    default: return 0;
  }
}

// The better the tier, the more layers: tier 0 gives 3 - 0 = 3, tier 2 gives 1.
int32_t qualityLayerCount(int32_t quality) { return quality >= 0 && quality <= 2 ? 3 - quality : 0; }

int32_t tierForSourceType(int32_t sourceType) {
  if (sourceType == 3) return 0;
  if (sourceType == 9) return 1;
  return 2;
}

// Matches exact values, not ranges: 40000 gives 3 but 40001 gives 0.
int32_t tierForBitrate(int32_t bitrate) {
  switch (bitrate) {
    case 20000: return 4;
    case 40000: return 3;
    case 60000: return 2;
    case 80000: return 1;
    default: return 0;
  }
}

const char* viewLayoutName(ViewLayout layout) {
  switch (layout) {
    case ViewLayout::Sidebar: return "Sidebar";
    case ViewLayout::Gallery: return "Gallery";
    default: return "UNKNOWN";
  }
}

bool readP2PCodecSetting(VideoCodec& codec, int32_t& width, int32_t& height) {
  const char* value = std::getenv("ZV_P2P_CODEC");
  if (!value) return false;
  const std::string text(value);
  // Splits at the first underscore, so "VP9_HD" becomes "VP9" and "HD", while "VP9_HD_2" leaves
  // "HD_2", which is refused as a size.
  const size_t separator = text.find('_');
  // The second test catches a trailing underscore, as in "VP8_". An empty codec, as in "_HD",
  // passes here and is logged below.
  if (separator == std::string::npos || separator + 1 == text.size()) return false;
  const std::string codecText = text.substr(0, separator);
  const std::string formatText = text.substr(separator + 1);

  // Kept in a local until the size is known too, so a bad size cannot leave the caller with half a
  // setting. Matching is case-sensitive: "vp8" is refused.
  VideoCodec c;
  if (codecText == "VP8") {
    c = VideoCodec::VP8;
  } else if (codecText == "VP9") {
    c = VideoCodec::VP9;
  } else if (codecText == "H264") {
    c = VideoCodec::H264;
  } else {
    LOG_FLT("Wrong P2P codec(%s): supported values are VP8,VP9,H264", codecText.c_str());
    return false;
  }

  int32_t w = 0;
  int32_t h = 0;
  if (formatText == "VGA" || formatText == "480p") {
    w = 640, h = 480;
  } else if (formatText == "HD" || formatText == "720p") {
    w = 1280, h = 720;
  } else if (formatText == "FHD" || formatText == "1080p") {
    w = 1920, h = 1080;
  } else {
    LOG_FLT("Wrong P2P format(%s): supported values are VGA,HD,FHD or 480p,720p,1080p", formatText.c_str());
    return false;
  }
  codec = c;
  width = w;
  height = h;
  return true;
}

}  // namespace ViE
}  // namespace gn
