// Generated pictures for the codec tests, from fixed seeds.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace gn::testing {

enum class Content { Text, Gradient, Noise, Mixed, HalfTransparent };

inline uint32_t argb(int a, int r, int g, int b) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
         static_cast<uint32_t>(b);
}

// w x h 8-bit pixels of the given kind.
inline std::vector<uint32_t> makeImage(Content kind, int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t& p = px[static_cast<size_t>(y) * w + x];
      switch (kind) {
        case Content::Text:
          p = (rng() % 7 == 0) ? argb(255, 20, 20, 30) : argb(255, 250, 250, 245);
          break;
        case Content::Gradient:
          // Smooth in both directions, like a photo or a shaded background.
          p = argb(255, static_cast<int>(128 + 100 * std::sin(x / 9.0 + y / 13.0)),
                   static_cast<int>(128 + 90 * std::cos(x / 11.0)), static_cast<int>(120 + 80 * std::sin(y / 7.0)));
          break;
        case Content::Noise:
          p = argb(255, static_cast<int>(rng() & 0xFF), static_cast<int>(rng() & 0xFF), static_cast<int>(rng() & 0xFF));
          break;
        case Content::Mixed: {
          const int v = static_cast<int>(128 + 100 * std::sin(x * 0.3) * std::cos(y * 0.2));
          p = (x + y) % 11 == 0 ? argb(255, 0, 0, 0) : argb(255, v, 255 - v, (v + static_cast<int>(rng() % 8)) & 0xFF);
          break;
        }
        case Content::HalfTransparent:
          p = x < w / 2 ? argb(255, (x * 9) & 0xFF, 90, (y * 13) & 0xFF) : 0;
          break;
      }
    }
  }
  return px;
}

// The encoder's depth reduction: transparent pixels become 0.
inline std::vector<uint32_t> reduceDepth(const std::vector<uint32_t>& px, int depth) {
  std::vector<uint32_t> out(px.size());
  for (size_t i = 0; i < px.size(); ++i) {
    if ((px[i] >> 24) == 0) continue;
    uint32_t r = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) r |= (((px[i] >> s) & 0xFF) >> (8 - depth)) << s;
    out[i] = r;
  }
  return out;
}

// What the decoder makes of depth-reduced pixels. Opaque black travels as
// the value 1 (blue 1), since 0 stands for transparent.
inline std::vector<uint32_t> expandDepth(const std::vector<uint32_t>& px, int depth) {
  std::vector<uint32_t> out(px.size());
  for (size_t i = 0; i < px.size(); ++i) {
    if (px[i] == 0) continue;
    const uint32_t colour = (px[i] & 0xFFFFFF) == 0 ? 1 : px[i];
    uint32_t r = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) r |= std::min<uint32_t>(255, ((colour >> s) & 0xFF) << (8 - depth)) << s;
    out[i] = r;
  }
  return out;
}

// PSNR in dB over the colour channels of opaque pixels of a.
inline double psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] >> 24) == 0) continue;
    for (int s = 0; s < 24; s += 8) {
      const double d = static_cast<double>((a[i] >> s) & 0xFF) - static_cast<double>((b[i] >> s) & 0xFF);
      sum += d * d;
      ++n;
    }
  }
  if (n == 0 || sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

}  // namespace gn::testing
