// What the video-effects helper hands the client: the lines it writes, its
// protocol version word, and the object directory of the segments it made.
// The first byte picks the reader. Lines keep every byte but the newlines
// (and a "\r" before one) and none exceeds the limit; a version is taken
// only with the client's major and minor number; an object found lies
// wholly inside the segment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bgsep/common/ExchangeData.h"
#include "bgsep/common/Segment.h"
#include "bgsep/ipcc/Client.h"
#include "platform/process/Process.h"

namespace fuzz_video_effects {

void lines(const uint8_t* data, size_t size) {
  System::LineSplitter splitter;
  std::string out;
  size_t emitted = 0;
  auto emit = [&](const std::string& line) {
    if (line.find('\n') != std::string::npos || line.size() > System::LineSplitter::kMaxLine) std::abort();
    out += line;
    emitted += line.size();
  };
  // Pieces as the pipe might deliver them: sizes taken from the data.
  size_t at = 0;
  while (at < size) {
    size_t piece = 1 + data[at] % 97;
    if (piece > size - at) piece = size - at;
    splitter.feed(reinterpret_cast<const char*>(data) + at, piece, false, emit);
    at += piece;
  }
  splitter.feed(nullptr, 0, true, emit);
  std::string expected;
  std::string input(reinterpret_cast<const char*>(data), size);
  // Each line loses one '\r' before its '\n', never one of an earlier line.
  size_t lineStart = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\n') {
      if (expected.size() > lineStart && expected.back() == '\r') expected.pop_back();
      lineStart = expected.size();
      continue;
    }
    expected += input[i];
  }
  // Below the limit nothing is cut, so the bytes kept are exactly known.
  if (size < System::LineSplitter::kMaxLine && out != expected) std::abort();
  if (emitted != out.size()) std::abort();
}

void version(const uint8_t* data, size_t size) {
  uint32_t word = 0;
  std::memcpy(&word, data, size < 4 ? size : 4);
  Utils::Version client(0, 6, 0);
  bool ok = ipc::versionsCompatible(word, client);
  if (ok != ((word >> 24) == 0 && ((word >> 16) & 0xFF) == 6)) std::abort();
  if (ipc::versionText(Utils::Version(word)).size() > 16) std::abort();
}

void directory(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  if (image.size() >= 8) std::memcpy(image.data(), "QRVSEG1", 8);
  for (auto [name, need] : {std::pair<const char*, size_t>{ipc::kVersionObject, sizeof(ipc::IPCInformation)},
                            {ipc::kExchangeObject, 64}, {"", 0}}) {
    void* found = ipc::findObject(image.data(), image.size(), name, need);
    if (!found) continue;
    auto* p = static_cast<uint8_t*>(found);
    if (p < image.data() + 256 || p + need > image.data() + image.size()) std::abort();
    std::memset(p, 0xEE, need);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0:
      lines(data + 1, size - 1);
      break;
    case 1:
      version(data + 1, size - 1);
      break;
    default:
      directory(data + 1, size - 1);
      break;
  }
  return 0;
}

}  // namespace fuzz_video_effects
