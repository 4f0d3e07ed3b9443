// Writing small WAV files for the audio tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace qrv_test {

// The bytes of a RIFF WAVE file; `format` 1 is PCM, 3 float.
inline std::string wavBytes(int rate, int channels, const std::vector<int16_t>& samples, int bits = 16,
                            int format = 1) {
  auto le = [](std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
  };
  const uint32_t dataBytes = uint32_t(samples.size() * 2);
  std::string s = "RIFF";
  le(s, 36 + dataBytes, 4);
  s += "WAVEfmt ";
  le(s, 16, 4);
  le(s, uint32_t(format), 2);
  le(s, uint32_t(channels), 2);
  le(s, uint32_t(rate), 4);
  le(s, uint32_t(rate * channels * bits / 8), 4);
  le(s, uint32_t(channels * bits / 8), 2);
  le(s, uint32_t(bits), 2);
  s += "data";
  le(s, dataBytes, 4);
  s.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
  return s;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace qrv_test
