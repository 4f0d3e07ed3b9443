// The frame size, bit-rate bounds (kbit/s) and frame rate of one encoded
// video layer. Layer 0 is the full-size layer, 1 the middle one, 2 the
// smallest. The environment settings ZV_BITRATE_180P, ZV_BITRATE_360P,
// ZV_BITRATE_720P and ZV_BITRATE_1080P replace both bounds of their rows.
#pragma once

#include <cstdint>
#include <tuple>

namespace gn {
namespace ViE {

class Profile {
 public:
  // type: 0 = 180p, 1 = 360p, 2 = 720p, 3 = 1080p, the stream's top class.
  // An unknown type throws VoIPException; a setting that is not an integer
  // throws boost::bad_lexical_cast. A negative setting counts as unset.
  Profile(int32_t type, uint32_t width, uint32_t height, int32_t frameRate, int32_t layer, bool high);

  // The type from the height (below 300: 180p, below 540: 360p, else
  // 720p; 1080p only when asked for by type) with the given size.
  static Profile forResolution(uint32_t width, uint32_t height, int32_t frameRate, int32_t layer, bool high);
  // (type, nominal line count, nominal line count): 240, 360, 720 or 1080.
  static std::tuple<int32_t, uint32_t, uint32_t> nominalSize(int32_t type);

  int32_t type = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t minBitrate = 0;  // kbit/s
  int32_t maxBitrate = 0;  // kbit/s
  int32_t frameRate = 0;   // the caller's maximum
};

}  // namespace ViE
}  // namespace gn
