// Making and finding sine tones in 16-bit PCM, for the audio tests and the
// benches that listen on a sound server's monitor.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qrv_test {

// `frames` frames of a sine of `freq` Hz at `amplitude` (0..1 of full
// scale), the same in every channel; `phase` carries on across calls.
inline std::vector<int16_t> tone(double freq, int rate, size_t frames, size_t channels,
                                 double amplitude, double* phase = nullptr) {
  std::vector<int16_t> out(frames * channels);
  double p = phase ? *phase : 0;
  const double step = 2 * M_PI * freq / rate;
  for (size_t i = 0; i < frames; ++i, p += step)
    for (size_t c = 0; c < channels; ++c)
      out[i * channels + c] = static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(p)));
  if (phase) *phase = std::fmod(p, 2 * M_PI);
  return out;
}

// Goertzel power of one channel at `freq`, normalised by the sample count.
inline double powerAt(const std::vector<int16_t>& pcm, size_t channels, size_t channel, double freq,
                      int rate) {
  const double coeff = 2 * std::cos(2 * M_PI * freq / rate);
  double s1 = 0, s2 = 0;
  size_t n = pcm.size() / channels;
  for (size_t i = 0; i < n; ++i) {
    double s = pcm[i * channels + channel] + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  double p = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return n ? p / (double(n) * n) : 0;
}

// The level of one frequency in a block of mono samples, as the tests that
// listen for a tone on a sound server's monitor measure it.
inline double toneLevel(const std::vector<int16_t>& samples, double hz, int rate) {
  return powerAt(samples, 1, 0, hz, rate);
}

// True when `freq` stands out at least 20 dB above every probe frequency.
inline bool toneAt(const std::vector<int16_t>& pcm, size_t channels, double freq, int rate,
                   const std::vector<double>& probes) {
  double p = powerAt(pcm, channels, 0, freq, rate);
  for (double f : probes)
    if (powerAt(pcm, channels, 0, f, rate) * 100 > p) return false;
  return p > 0;
}

// Root mean square of channel 0, full scale = 32767.
inline double rms(const std::vector<int16_t>& pcm, size_t channels) {
  double sum = 0;
  size_t n = pcm.size() / channels;
  for (size_t i = 0; i < n; ++i) sum += double(pcm[i * channels]) * pcm[i * channels];
  return n ? std::sqrt(sum / n) : 0;
}

}  // namespace qrv_test
