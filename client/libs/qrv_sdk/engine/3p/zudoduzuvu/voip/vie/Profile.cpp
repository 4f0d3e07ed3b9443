#include "voip/vie/Profile.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include <boost/lexical_cast.hpp>

#include "common/Logger.h"
#include "voip/vie/VoIPException.h"

namespace gn {
namespace ViE {

namespace {

// The rows of the bit-rate table, named after the quality they serve.
enum class Row { R180p, R360p, R720p, R1080p };

[[noreturn]] void unknownType(int32_t type) {
  std::ostringstream text;
  text << "Can't init ViE::Profile with unknown type [" << type << "]";
  throw VoIPException(text.str());
}

const char* overrideVariable(Row row) {
  switch (row) {
    case Row::R180p: return "ZV_BITRATE_180P";
    case Row::R360p: return "ZV_BITRATE_360P";
    case Row::R720p: return "ZV_BITRATE_720P";
    case Row::R1080p: return "ZV_BITRATE_1080P";
  }
  return "";
}

// The setting's value; 0 when unset. The media engine's checks abort on a
// negative rate, so a negative value counts as unset too.
int32_t overrideValue(Row row) {
  const char* name = overrideVariable(row);
  const char* text = std::getenv(name);
  if (!text) return 0;
  const int32_t value = boost::lexical_cast<int32_t>(text);
  if (value < 0) {
    LOG_WRN("Ignoring negative %s=[%s]", name, text);
    return 0;
  }
  return value;
}

struct Bounds {
  Row row;
  int32_t min;
  int32_t max;
};

// The table's row for a type and layer; rows with two values per bound
// take the second one for high bit rates.
Bounds bounds(int32_t type, int32_t layer, bool high) {
  switch (type) {
    case 0:
      return high ? Bounds{Row::R180p, 350, 600} : Bounds{Row::R180p, 120, 240};
    case 1:
      if (layer == 2) return {Row::R180p, 120, 240};
      return high ? Bounds{Row::R360p, 700, 950} : Bounds{Row::R360p, 250, 400};
    case 2:
      if (layer == 1) return {Row::R360p, 250, 400};
      if (layer == 2) return {Row::R180p, 120, 240};
      return high ? Bounds{Row::R720p, 1200, 1600} : Bounds{Row::R720p, 500, 700};
    case 3:
      if (layer == 1) return {Row::R360p, 240, 460};
      if (layer == 2) return {Row::R180p, 150, 180};
      return high ? Bounds{Row::R1080p, 2000, 3000} : Bounds{Row::R1080p, 950, 1200};
    default:
      return {Row::R180p, 120, 240};
  }
}

}  // namespace

Profile::Profile(int32_t type_, uint32_t width_, uint32_t height_, int32_t frameRate_, int32_t layer, bool high)
    : type(type_), width(width_), height(height_) {
  const bool square = width != 0 && static_cast<float>(height) / static_cast<float>(width) == 1.0f;
  switch (type) {
    case 0:
      break;
    case 1:
      if (layer == 2) {
        width >>= 1;
        height >>= 1;
        if (square && width < 180) width = height = 180;
      }
      break;
    case 2:
      if (layer == 1) {
        width >>= 1;
        height >>= 1;
      } else if (layer == 2) {
        width >>= 2;
        height >>= 2;
      }
      break;
    case 3:
      if (layer == 1) {
        width /= 3;
        height /= 3;
      } else if (layer == 2) {
        width /= 6;
        height /= 6;
      }
      break;
    default:
      unknownType(type);
  }
  const Bounds b = bounds(type, layer, high);
  const int32_t forced = overrideValue(b.row);
  minBitrate = forced ? forced : b.min;
  maxBitrate = forced ? forced : b.max;
  frameRate = frameRate_;
}

Profile Profile::forResolution(uint32_t width, uint32_t height, int32_t frameRate, int32_t layer, bool high) {
  // The thresholds are the means of the nominal line counts 240, 360, 720.
  const int32_t type = height < 300 ? 0 : height < 540 ? 1 : 2;
  return Profile(type, width, height, frameRate, layer, high);
}

std::tuple<int32_t, uint32_t, uint32_t> Profile::nominalSize(int32_t type) {
  static const uint32_t kLines[] = {240, 360, 720, 1080};
  if (type < 0 || type > 3) unknownType(type);
  return {type, kLines[type], kLines[type]};
}

}  // namespace ViE
}  // namespace gn
