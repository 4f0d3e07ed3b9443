// Parses a WAV file's RIFF structure up to its sample data: the format, where
// the samples start and how many of them the file really holds.
//
// Threads: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gn {
namespace VoE {

struct WavInfo {
  int sampleRate = 0;
  int channels = 0;
  uint64_t dataOffset = 0;  // of the first sample, from the file's start
  // The length the data chunk states, and what the file holds of it in
  // whole sample frames: less when the file is cut short.
  uint32_t declaredDataBytes = 0;
  uint32_t dataBytes = 0;
  bool cutShort() const { return dataBytes < declaredDataBytes; }
};

// The data chunk must start within this many bytes of the file.
constexpr size_t kWavHeaderLimit = 64 * 1024;

// Parses the RIFF structure in `data`, the file's first `size` bytes of its
// `fileSize`; the "data" chunk must start within them. Chunks before it are
// skipped with their pad byte and must end within the file; the format chunk
// comes first and describes 16-bit PCM, 1, 2 or 4 channels, 8,000 to 96,000
// Hz. The data chunk holds whole sample frames, the RIFF size covers it, and
// it is clipped to what the file holds. On failure returns false and says why
// in `error`.
bool parseWavHeader(const uint8_t* data, size_t size, uint64_t fileSize, WavInfo& info, std::string& error);

}  // namespace VoE
}  // namespace gn
