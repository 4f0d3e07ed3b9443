// The reading of "thumbnail.info": whatever the text, it is read without a
// crash, and what a clean read gives is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "remotefile/ThumbnailInfo.h"

namespace fuzz_thumbnail_info {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RemoteFile::ThumbnailInfo info;
  std::string problem;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!RemoteFile::parseThumbnailInfo(text, info, &problem)) {
    if (problem.empty()) {
      std::fprintf(stderr, "a refused text without a reason\n");
      std::abort();
    }
    return 0;
  }
  if (!problem.empty()) return 0;
  RemoteFile::ThumbnailInfo back;
  std::string again;
  if (!RemoteFile::parseThumbnailInfo(RemoteFile::thumbnailInfoToJson(info), back, &again) || !again.empty() ||
      !(back == info)) {
    std::fprintf(stderr, "the written info does not read back\n");
    std::abort();
  }
  return 0;
}

}  // namespace fuzz_thumbnail_info
