// The level of one frequency in a block of 16-bit samples (Goertzel), as the
// tests that listen for a tone on a sound server's monitor measure it.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace qrv_test {

inline double toneLevel(const std::vector<int16_t>& samples, double hz, int rate) {
  const double k = 2 * std::cos(2 * M_PI * hz / rate);
  double s1 = 0, s2 = 0;
  for (int16_t x : samples) {
    const double s = x + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double n = samples.empty() ? 1 : static_cast<double>(samples.size());
  return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

}  // namespace qrv_test
