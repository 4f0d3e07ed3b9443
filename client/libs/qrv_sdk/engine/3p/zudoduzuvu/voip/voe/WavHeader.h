// Checks a WAV file's header before the media engine's WAV reader sees it:
// that reader aborts the process on a file it cannot read, so only a file
// this check accepts is handed to it.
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
  uint32_t dataBytes = 0;
};

// Parses the RIFF header in `data` (the file's first bytes; the "data"
// chunk must start within them). Accepts only 16-bit PCM, 1, 2 or 4
// channels, 8,000 to 96,000 Hz. On failure returns false and says why in
// `error`.
bool parseWavHeader(const uint8_t* data, size_t size, WavInfo& info, std::string& error);

// Reads the first bytes of the file at `path` and parses them.
bool probeWavFile(const std::string& path, WavInfo& info, std::string& error);

}  // namespace VoE
}  // namespace gn
