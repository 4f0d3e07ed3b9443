// Reads the samples of a 16-bit PCM WAV file. The file's structure is checked
// on opening (parseWavHeader), and reads never go past the samples the file
// holds, so no file, however damaged or cut short, makes a read fail other
// than by ending early.
//
// Threads: one thread at a time; the owner may open it on one thread and read
// it on another after handing it over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "voe/WavHeader.h"

namespace gn {
namespace VoE {

class WavFileReader {
 public:
  WavFileReader() = default;
  ~WavFileReader();
  WavFileReader(const WavFileReader&) = delete;
  WavFileReader& operator=(const WavFileReader&) = delete;

  // Opens a regular file and checks it; false with the reason in `error`.
  // A data chunk cut short opens: info().cutShort() tells.
  bool open(const std::string& path, std::string& error);
  const WavInfo& info() const { return m_info; }

  // Reads up to `count` interleaved samples, in whole sample frames, into
  // `out`; returns how many. 0 at the end of the samples, and also when the
  // file can no longer be read.
  size_t readSamples(size_t count, int16_t* out);
  // Back to the first sample; false when the file cannot be read.
  bool rewind();

 private:
  std::FILE* m_file = nullptr;
  WavInfo m_info;
  uint64_t m_left = 0;  // bytes of samples not read yet
};

}  // namespace VoE
}  // namespace gn
