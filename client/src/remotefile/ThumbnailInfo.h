// The sizes and path of a picture thumbnail, and their JSON text
// ("thumbnail.info" beside an attachment).
// Thread: any; the functions keep no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "ui/engine/Value.h"

namespace RemoteFile {

struct ThumbnailInfo {
  // The box large pictures are scaled into.
  uint32_t cropWidth = 0;
  uint32_t cropHeight = 0;
  // The picture's own size.
  uint32_t originalWidth = 0;
  uint32_t originalHeight = 0;
  // The size of the picture at path.
  uint32_t scaledWidth = 0;
  uint32_t scaledHeight = 0;
  std::filesystem::path path;

  bool operator==(const ThumbnailInfo&) const = default;
};

inline constexpr uint32_t kThumbnailBoxWidth = 1000;
inline constexpr uint32_t kThumbnailBoxHeight = 800;

// The script map: "crop", "original" and "scaled" (each "width" then
// "height"), then "path" (UTF-8).
uie::Value thumbnailInfoToValue(const ThumbnailInfo& info);

// The JSON text of that map.
std::string thumbnailInfoToJson(const ThumbnailInfo& info);

// Reads the JSON text into info: a missing member leaves its value at 0 (the
// path empty). False, with *problem holding the log text, when the text is
// no JSON object; a member of the wrong type is named in *problem and the
// members read before it stay (the result is then still true). Does not
// judge the values.
bool parseThumbnailInfo(std::string_view text, ThumbnailInfo& info, std::string* problem);

}  // namespace RemoteFile
