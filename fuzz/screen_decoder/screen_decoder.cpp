// The messages of a presenter's screen stream as a viewer receives them,
// fed to the per-stream screen decoder: headers, block batches and frame
// ends in any order and of any content must leave the image inside its
// bounds.
//
// Input: messages back to back, each u8 kind, u16 size (little-endian) and
// size bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "libglintor/GlintorDecoder.h"
#include "support/QuietLog.h"

namespace fuzz_screen_decoder {

// The decoder accepts pictures up to 65535 blocks of 32 x 32 (256 MB); each
// such header costs a second of zeroing and scanning, so the fuzzer keeps to
// pictures of up to 8 million pixels and spends its time on the blocks.
bool hugeHeader(const uint8_t* data, size_t size) {
  uint64_t width = 0, height = 0;
  for (size_t o = 4; o + 4 <= size; o += 2 + 2 * (size_t{data[o + 1]} + 1)) {
    const uint64_t value = data[o + 2] | uint64_t{data[o + 3]} << 8;
    if (data[o] == 1) width = value;
    if (data[o] == 2) height = value;
  }
  return width * height > 8u * 1024 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size > 256 * 1024) return 0;
  Glintor::Decoder decoder;
  size_t offset = 0;
  while (offset + 3 <= size) {
    const uint16_t kind = data[offset];
    const size_t length = data[offset + 1] | size_t{data[offset + 2]} << 8;
    offset += 3;
    if (length > size - offset) break;
    if (kind == 1 && hugeHeader(data + offset, length)) break;
    decoder.onData(kind, data + offset, length);
    offset += length;
    if (decoder.ready() && decoder.frameComplete()) {
      // Touch the whole image the decoder reports.
      const auto* row = reinterpret_cast<const uint8_t*>(decoder.image());
      uint32_t sum = 0;
      for (int32_t y = 0; y < decoder.height(); ++y, row += decoder.stride())
        sum += reinterpret_cast<const uint32_t*>(row)[decoder.width() - 1];
      if (sum == 0x12345678u && decoder.width() < 0) std::abort();
    }
  }
  return 0;
}

}  // namespace fuzz_screen_decoder
