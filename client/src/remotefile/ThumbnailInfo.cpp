/*
 * Converts thumbnail sizes and a path to a script map or JSON text and back. Writing builds the
 * map first and serialises that, so both forms hold the same entries. Reading goes through the
 * sizes in a fixed order, then the path, storing each value straight into the caller's record and
 * stopping at the first one of a wrong type.
 */
#include "remotefile/ThumbnailInfo.h"

#include <cmath>
#include <limits>
#include <optional>

namespace RemoteFile {
namespace {

// Values above 2147483647 don't fit the signed integer kind and go out as a double, which holds
// every 32-bit number exactly; unsignedOf takes both kinds back.
uie::Value number(uint32_t v) {
  return v <= uint32_t(std::numeric_limits<int32_t>::max()) ? uie::Value(int32_t(v)) : uie::Value(double(v));
}

uie::Value size(uint32_t width, uint32_t height) {
  uie::Value v = uie::Value::map();
  v.addEntry(u"width", number(width));
  v.addEntry(u"height", number(height));
  return v;
}

// An unsigned 32-bit number, or nothing for another kind or range.
std::optional<uint32_t> unsignedOf(const uie::Value& v) {
  if (v.kind() != uie::ValueKind::Int && v.kind() != uie::ValueKind::Float) return std::nullopt;
  const double d = *v.floatReading();
  // The range is checked before the cast, since converting an out-of-range double is undefined:
  // 4294967295 passes, while 4294967296, -1 and 2.5 give nothing.
  if (!std::isfinite(d) || d < 0 || d > double(std::numeric_limits<uint32_t>::max()) || d != std::floor(d))
    return std::nullopt;
  return uint32_t(d);
}

}  // namespace

uie::Value thumbnailInfoToValue(const ThumbnailInfo& info) {
  uie::Value v = uie::Value::map();
  v.addEntry(u"crop", size(info.cropWidth, info.cropHeight));
  v.addEntry(u"original", size(info.originalWidth, info.originalHeight));
  v.addEntry(u"scaled", size(info.scaledWidth, info.scaledHeight));
  v.addEntry(u"path", uie::Value::fromUtf8(info.path.string()));
  return v;
}

std::string thumbnailInfoToJson(const ThumbnailInfo& info) { return uie::toJson(thumbnailInfoToValue(info)); }

bool parseThumbnailInfo(std::string_view text, ThumbnailInfo& info, std::string* problem) {
  std::string error;
  // The text is small: a handful of entries is all it may hold.
  std::optional<uie::Value> parsed = uie::parseJson(text, &error, 64);
  if (!parsed || !parsed->isMap()) {
    if (problem) *problem = parsed ? "not an object" : error;
    return false;
  }
  struct Member {
    const char* object;
    uint32_t* width;
    uint32_t* height;
  };
  const Member members[] = {{"crop", &info.cropWidth, &info.cropHeight},
                            {"original", &info.originalWidth, &info.originalHeight},
                            {"scaled", &info.scaledWidth, &info.scaledHeight}};
  for (const Member& m : members) {
    const uie::Value* object = parsed->get(m.object);
    // A missing object, or one of another kind, is skipped without a problem, and info keeps what
    // it held.
    if (!object || !object->isMap()) continue;
    // Width is stored before height is looked at: {"crop":{"width":10,"height":"x"}} sets
    // cropWidth to 10, names "height" and leaves the later sizes and the path unread.
    for (auto [name, out] : {std::pair{"width", m.width}, std::pair{"height", m.height}}) {
      const uie::Value* value = object->get(name);
      if (!value) continue;
      const std::optional<uint32_t> n = unsignedOf(*value);
      if (!n) {
        if (problem) *problem = std::string("\"") + name + "\" is wrong type";
        return true;
      }
      *out = *n;
    }
  }
  if (const uie::Value* path = parsed->get("path")) {
    if (!path->isString()) {
      if (problem) *problem = "\"path\" is not a string ";
      return true;
    }
    info.path = std::filesystem::path(path->toUtf8());
  }
  return true;
}

}  // namespace RemoteFile
