#include "gncodec/TransformCoder.h"

#include <cstddef>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/Exception.h"
#include "gncodec/BitStream.h"
#include "gncodec/CodeTables.h"

namespace gn::transform {

namespace {

constexpr int kMaxLevel = 2063;

[[noreturn]] void badData(const char* what) { Exception::raisef("Transform unit: %s", what); }

int ceilDiv16(int v) { return (v + 15) / 16; }

void forward4x4(const int in[16], int out[16]) {
  int tmp[16];
  for (int r = 0; r < 4; ++r) {
    const int* x = in + 4 * r;
    const int s0 = x[0] + x[3], s1 = x[1] + x[2], d0 = x[0] - x[3], d1 = x[1] - x[2];
    tmp[4 * r + 0] = s0 + s1;
    tmp[4 * r + 1] = 2 * d0 + d1;
    tmp[4 * r + 2] = s0 - s1;
    tmp[4 * r + 3] = d0 - 2 * d1;
  }
  for (int c = 0; c < 4; ++c) {
    const int x0 = tmp[c], x1 = tmp[4 + c], x2 = tmp[8 + c], x3 = tmp[12 + c];
    const int s0 = x0 + x3, s1 = x1 + x2, d0 = x0 - x3, d1 = x1 - x2;
    out[c] = s0 + s1;
    out[4 + c] = 2 * d0 + d1;
    out[8 + c] = s0 - s1;
    out[12 + c] = d0 - 2 * d1;
  }
}

void inverse4x4(const int in[16], int out[16]) {
  int tmp[16];
  for (int r = 0; r < 4; ++r) {
    const int* d = in + 4 * r;
    const int e0 = d[0] + d[2], e1 = d[0] - d[2], e2 = (d[1] >> 1) - d[3], e3 = d[1] + (d[3] >> 1);
    tmp[4 * r + 0] = e0 + e3;
    tmp[4 * r + 1] = e1 + e2;
    tmp[4 * r + 2] = e1 - e2;
    tmp[4 * r + 3] = e0 - e3;
  }
  for (int c = 0; c < 4; ++c) {
    const int d0 = tmp[c], d1 = tmp[4 + c], d2 = tmp[8 + c], d3 = tmp[12 + c];
    const int e0 = d0 + d2, e1 = d0 - d2, e2 = (d1 >> 1) - d3, e3 = d1 + (d3 >> 1);
    out[c] = (e0 + e3 + 32) >> 6;
    out[4 + c] = (e1 + e2 + 32) >> 6;
    out[8 + c] = (e1 - e2 + 32) >> 6;
    out[12 + c] = (e0 - e3 + 32) >> 6;
  }
}

struct Quantiser {
  explicit Quantiser(int quality)
      : qp(33 - quality), mod(qp % 6), shift(qp / 6), qbits(15 + qp / 6), rounding((int64_t{1} << qbits) / 3) {
    for (int p = 0; p < 16; ++p) {
      multiplier[p] = tables::quantMultiplier(mod, p);
      scale[p] = tables::dequantScale(mod, p) << shift;
    }
  }
  int quantise(int c, int p) const {
    const int64_t mag = (static_cast<int64_t>(std::abs(c)) * multiplier[p] + rounding) >> qbits;
    const int level = static_cast<int>(std::min<int64_t>(mag, kMaxLevel));
    return c < 0 ? -level : level;
  }
  // quantise for all 16 coefficients of a block.
  void quantiseBlock(const int coeffs[16], int levels[16]) const {
    uint32_t magnitude[16], all = 0;
    for (int p = 0; p < 16; ++p) {
      magnitude[p] = static_cast<uint32_t>(std::abs(coeffs[p]));
      all |= magnitude[p];
    }
    if (all >= (1u << 16)) {
      for (int p = 0; p < 16; ++p) levels[p] = quantise(coeffs[p], p);
      return;
    }
    // Below 2^16 the products and the rounding stay below 2^31.
    const uint32_t round32 = static_cast<uint32_t>(rounding);
    for (int p = 0; p < 16; ++p) {
      const uint32_t mag = (magnitude[p] * static_cast<uint32_t>(multiplier[p]) + round32) >> qbits;
      const int level = static_cast<int>(std::min<uint32_t>(mag, kMaxLevel));
      levels[p] = coeffs[p] < 0 ? -level : level;
    }
  }
  int dequantise(int level, int p) const { return level * scale[p]; }
  int qp, mod, shift, qbits;
  int64_t rounding;
  int multiplier[16], scale[16];
};

// Residual samples after dequantisation and the inverse transform.
void reconstructResidual(const Quantiser& q, const int levels[16], int residual[16]) {
  int coeffs[16];
  bool any = false;
  for (int p = 0; p < 16; ++p) {
    coeffs[p] = q.dequantise(levels[p], p);
    any |= levels[p] != 0;
  }
  // All levels zero leave no residual.
  if (!any) {
    std::fill(residual, residual + 16, 0);
    return;
  }
  inverse4x4(coeffs, residual);
}

// Quantisers of qualities 1 to 10, made once.
const Quantiser& quantiserFor(int quality) {
  static const std::vector<Quantiser> all = [] {
    std::vector<Quantiser> v;
    for (int q = 1; q <= 10; ++q) v.emplace_back(q);
    return v;
  }();
  return all[static_cast<size_t>(quality - 1)];
}

// Working planes of one unit, in storage kept by the calling thread for its
// next unit.
struct Unit {
  Unit(int w, int h)
      : width(w), height(h), paddedWidth(ceilDiv16(w) * 16), paddedHeight(ceilDiv16(h) * 16),
        mapStride(w / 4), recon(reconStore()), modes(modeStore()) {
    recon.assign(static_cast<size_t>(paddedWidth) * paddedHeight, 0);
    modes.assign(static_cast<size_t>(paddedHeight / 4) * (w / 4) + paddedWidth / 4 + 4, 0);
  }
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  static std::vector<int>& reconStore() {
    thread_local std::vector<int> store;
    return store;
  }
  static std::vector<uint8_t>& modeStore() {
    thread_local std::vector<uint8_t> store;
    return store;
  }

  int& reconAt(int x, int y) { return recon[static_cast<size_t>(y) * paddedWidth + x]; }
  uint8_t& modeAt(int x, int y) { return modes[static_cast<size_t>((y / 4) * mapStride + x / 4)]; }

  int predictedMode(int x, int y) {
    if (y == 0) return modeAt(x - 4, y);
    const int above = modes[static_cast<size_t>((y / 4 - 1) * mapStride + x / 4)];
    if (x == 0) return above;
    return std::min<int>(above, modeAt(x - 4, y));
  }

  int width, height, paddedWidth, paddedHeight, mapStride;
  std::vector<int>& recon;
  std::vector<uint8_t>& modes;
  int lastDC[2] = {0, 0};
};

bool modeAvailable(int mode, int x, int y) {
  switch (mode) {
    case 0: return y > 0;
    case 1: return x > 0;
    case 2: return true;
    case 3:
    case 4: return x > 0 && y > 0;
    default: return false;
  }
}

// The reconstructed samples around the 4x4 luma block at (x, y): above
// (with the four above-right ones), left and the corner.
struct Edges {
  int T[8] = {0}, L[4] = {0}, Q = 0;
};

Edges edgesAt(Unit& u, int x, int y) {
  Edges e;
  if (y > 0) {
    for (int i = 0; i < 4; ++i) e.T[i] = u.reconAt(x + i, y - 1);
    const bool noAboveRight = x + 8 > u.width || (x % 16) == 12;
    for (int i = 4; i < 8; ++i) e.T[i] = noAboveRight ? e.T[3] : u.reconAt(x + i, y - 1);
  }
  if (x > 0)
    for (int i = 0; i < 4; ++i) e.L[i] = u.reconAt(x - 1, y + i);
  e.Q = x == 0 ? e.T[0] : (y > 0 ? u.reconAt(x - 1, y - 1) : 0);
  return e;
}

// The 4x4 luma prediction of mode at (x, y) from its edges.
void predictFromEdges(const Edges& e, int x, int y, int mode, int pred[16]) {
  const int* T = e.T;
  const int* L = e.L;
  switch (mode) {
    case 0:
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) pred[4 * r + c] = T[c];
      return;
    case 1:
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) pred[4 * r + c] = L[r];
      return;
    case 2: {
      int dc = 0;
      const int sumT = T[0] + T[1] + T[2] + T[3], sumL = L[0] + L[1] + L[2] + L[3];
      if (x > 0 && y > 0) dc = (sumT + sumL + 4) >> 3;
      else if (y > 0) dc = (sumT + 2) >> 2;
      else if (x > 0) dc = (sumL + 2) >> 2;
      for (int i = 0; i < 16; ++i) pred[i] = dc;
      return;
    }
    case 3:
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
          pred[4 * r + c] = (r == 3 && c == 3) ? (T[6] + 3 * T[7] + 2) >> 2
                                               : (T[c + r] + 2 * T[c + r + 1] + T[c + r + 2] + 2) >> 2;
      return;
    case 4: {
      // Edge samples with the corner in the middle: L3 L2 L1 L0 Q T0 T1 T2 T3.
      const int edge[9] = {L[3], L[2], L[1], L[0], e.Q, T[0], T[1], T[2], T[3]};
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
          const int k = 4 + c - r;
          pred[4 * r + c] = (edge[k - 1] + 2 * edge[k] + edge[k + 1] + 2) >> 2;
        }
      return;
    }
    default:
      std::fill(pred, pred + 16, 0);
  }
}

// The 4x4 luma prediction of mode at (x, y) from the reconstruction plane.
void predict(Unit& u, int x, int y, int mode, int pred[16]) { predictFromEdges(edgesAt(u, x, y), x, y, mode, pred); }

int lumaOf(uint32_t p, int depth) {
  const int b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
  return ((1225 * r + 2404 * g + 467 * b + (1 << (depth + 3))) >> (depth + 4)) - 128;
}
int cbOf(uint32_t p, int depth) {
  const int b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
  return (2048 * b - 1357 * g - 691 * r + (1 << (depth + 3))) >> (depth + 4);
}
int crOf(uint32_t p, int depth) {
  const int b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
  return (2048 * r - 1715 * g - 333 * b + (1 << (depth + 3))) >> (depth + 4);
}

const uint32_t* pixelAt(const uint32_t* pixels, int stride, int x, int y) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                           static_cast<std::ptrdiff_t>(y) * stride) + x;
}

// Collects short codes and puts them in groups of up to 32 bits. Grouping
// changes nothing in the output while the writer has room for every bit.
class BitBatch {
 public:
  explicit BitBatch(WMBitStream& out) : m_out(out) {}
  BitBatch(const BitBatch&) = delete;
  BitBatch& operator=(const BitBatch&) = delete;
  ~BitBatch() { m_out.put(static_cast<uint32_t>(m_acc), m_count); }
  // The low n bits of value (n 1 to 32).
  void put(uint32_t value, int n) {
    if (m_count + n > 32) {
      m_out.put(static_cast<uint32_t>(m_acc), m_count);
      m_acc = 0;
      m_count = 0;
    }
    if (n < 32) value &= (1u << n) - 1;
    m_acc = m_acc << n | value;
    m_count += n;
  }

 private:
  WMBitStream& m_out;
  uint64_t m_acc = 0;
  int m_count = 0;
};

template <typename Out>
void writeLevelCode(Out& out, int levelCode, int suffixLength) {
  if (suffixLength == 0) {
    if (levelCode < 14) {
      out.put(1, levelCode + 1);
    } else if (levelCode < 30) {
      out.put(1, 15);
      out.put(static_cast<uint32_t>(levelCode - 14), 4);
    } else {
      out.put(1, 16);
      out.put(static_cast<uint32_t>(levelCode - 30), 12);
    }
    return;
  }
  if (levelCode < (15 << suffixLength)) {
    out.put(1, (levelCode >> suffixLength) + 1);
    out.put(static_cast<uint32_t>(levelCode), suffixLength);
  } else {
    out.put(1, 16);
    out.put(static_cast<uint32_t>(levelCode - (15 << suffixLength)), 12);
  }
}

int nextSuffixLength(int suffixLength, int magnitude) {
  if (suffixLength == 0) suffixLength = 1;
  if (magnitude > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
  return suffixLength;
}

// Valid streams stay within a few hundred of the sample range; the bound only
// keeps corrupt residuals from overflowing later predictions, on both sides.
int reconstructed(int prediction, int residual) {
  constexpr int kBound = 1 << 20;
  return std::clamp(prediction + residual, -kBound, kBound);
}

// The sum of absolute differences of two 4x4 blocks.
int absoluteDifference(const int a[16], const int b[16]) {
#if defined(__SSE2__)
  __m128i sum = _mm_setzero_si128();
  for (int k = 0; k < 16; k += 4) {
    const __m128i d = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k)));
    const __m128i sign = _mm_srai_epi32(d, 31);
    sum = _mm_add_epi32(sum, _mm_sub_epi32(_mm_xor_si128(d, sign), sign));
  }
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(sum);
#else
  int cost = 0;
  for (int k = 0; k < 16; ++k) cost += std::abs(a[k] - b[k]);
  return cost;
#endif
}

template <typename Out>
void writeCode(Out& out, const PrefixCode& code) {
  out.put(code.bits, code.length);
}

// The bits of one block's levels after the coefficient token: at most 8
// bits of counts and signs before, then 16 levels of 28 bits, 9 bits of
// total zeros and 15 zero runs of 11 bits.
constexpr int64_t kMaxLevelBits = 2 + 4 + 2 + 3 + 16 * 28 + 9 + 15 * 11;

template <typename Out>
void writeLevelCodes(Out& out, const int value[16], const int position[16], int n) {
  int t = 0;
  while (t < n && t < 3 && std::abs(value[t]) == 1) ++t;
  if (n == 1) {
    out.put(t == 0 ? 1 : 2, 2);
  } else {
    out.put(3, 2);
    out.put(static_cast<uint32_t>(n - 1), 4);
    out.put(static_cast<uint32_t>(t), 2);
  }
  for (int i = 0; i < t; ++i) out.put(value[i] < 0 ? 1 : 0, 1);
  int suffixLength = (n > 10 && t < 3) ? 1 : 0;
  for (int i = t; i < n; ++i) {
    const int magnitude = std::abs(value[i]);
    const int coded = magnitude - ((i == t && t < 3) ? 1 : 0);
    writeLevelCode(out, 2 * coded - 2 + (value[i] < 0 ? 1 : 0), suffixLength);
    suffixLength = nextSuffixLength(suffixLength, magnitude);
  }
  int zerosLeft = position[0] + 1 - n;
  if (n < 16) writeCode(out, tables::totalZerosCodes(n)[zerosLeft]);
  for (int i = 0; i + 1 < n && zerosLeft > 0; ++i) {
    const int run = position[i] - position[i + 1] - 1;
    writeCode(out, tables::runBeforeCodes(zerosLeft)[run]);
    zerosLeft -= run;
  }
}

}  // namespace

void writeLevels(WMBitStream& out, const int levels[16]) {
  // Scan positions holding a level, one bit each; then the levels from the
  // last position back.
  uint32_t present = 0;
#if defined(__SSE2__)
  // Row-major positions holding a level as a 16-bit mask, each half moved
  // to scan positions through a table.
  struct ScanMasks {
    uint16_t low[256], high[256];
  };
  static const ScanMasks masks = [] {
    ScanMasks m{};
    for (int bits = 0; bits < 256; ++bits)
      for (int k = 0; k < 16; ++k) {
        const int p = tables::kZigZag[k];
        if (p < 8 && (bits >> p & 1)) m.low[bits] = static_cast<uint16_t>(m.low[bits] | 1u << k);
        if (p >= 8 && (bits >> (p - 8) & 1)) m.high[bits] = static_cast<uint16_t>(m.high[bits] | 1u << k);
      }
    return m;
  }();
  const auto load = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + k)); };
  const __m128i zero = _mm_setzero_si128();
  const __m128i zeroLow = _mm_packs_epi32(_mm_cmpeq_epi32(load(0), zero), _mm_cmpeq_epi32(load(4), zero));
  const __m128i zeroHigh = _mm_packs_epi32(_mm_cmpeq_epi32(load(8), zero), _mm_cmpeq_epi32(load(12), zero));
  const uint32_t nonzero = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(zeroLow, zeroHigh))) & 0xFFFF;
  present = masks.low[nonzero & 0xFF] | masks.high[nonzero >> 8];
#else
  for (int k = 0; k < 16; ++k) present |= static_cast<uint32_t>(levels[tables::kZigZag[k]] != 0) << k;
#endif
  // Most blocks of screen content have no levels at all.
  if (present == 0) {
    out.put(0, 2);
    return;
  }
  int value[16], position[16];
  int n = 0;
  while (present != 0) {
    const int k = 31 - __builtin_clz(present);
    present &= ~(1u << k);
    value[n] = std::clamp(levels[tables::kZigZag[k]], -kMaxLevel, kMaxLevel);
    position[n] = k;
    ++n;
  }
  if (n == 0) {
    out.put(0, 2);
    return;
  }
  // With room for every bit the codes go out in groups; near the end of
  // the buffer one at a time, so that a full writer stops where it would.
  if (out.bitsLeft() > kMaxLevelBits) {
    BitBatch batch(out);
    writeLevelCodes(batch, value, position, n);
  } else {
    writeLevelCodes(out, value, position, n);
  }
}

void readLevels(RMBitStream& in, int levels[16]) {
  std::fill(levels, levels + 16, 0);
  const uint32_t token = in.get(2);
  if (token == 0) return;
  int n = 1, t = token == 2 ? 1 : 0;
  if (token == 3) {
    n = static_cast<int>(in.get(4)) + 1;
    t = static_cast<int>(in.get(2));
    if (t > n) badData("trailing ones above the level count");
  }
  int value[16];
  for (int i = 0; i < t; ++i) value[i] = in.get(1) ? -1 : 1;
  int suffixLength = (n > 10 && t < 3) ? 1 : 0;
  for (int i = t; i < n; ++i) {
    int prefix = 0;
    while (in.get(1) == 0)
      if (++prefix > 15) badData("level prefix too long");
    int levelCode;
    if (suffixLength == 0) {
      if (prefix < 14) levelCode = prefix;
      else if (prefix == 14) levelCode = 14 + static_cast<int>(in.get(4));
      else levelCode = 30 + static_cast<int>(in.get(12));
    } else if (prefix < 15) {
      levelCode = (prefix << suffixLength) + static_cast<int>(in.get(suffixLength));
    } else {
      levelCode = (15 << suffixLength) + static_cast<int>(in.get(12));
    }
    const int magnitude = (levelCode >> 1) + 1 + ((i == t && t < 3) ? 1 : 0);
    value[i] = (levelCode & 1) ? -magnitude : magnitude;
    suffixLength = nextSuffixLength(suffixLength, magnitude);
  }
  int zerosLeft = 0;
  if (n < 16) zerosLeft = in.getCode(tables::totalZerosCodes(n), tables::totalZerosCount(n));
  int position = n - 1 + zerosLeft;
  for (int i = 0; i < n; ++i) {
    levels[tables::kZigZag[position]] = value[i];
    if (i + 1 == n) break;
    int run = 0;
    if (zerosLeft > 0) {
      run = in.getCode(tables::runBeforeCodes(zerosLeft), tables::runBeforeCount(zerosLeft));
      if (run > zerosLeft) badData("zero run beyond the zeros left");
    }
    zerosLeft -= run;
    position -= 1 + run;
  }
}

bool encodeUnit(const uint32_t* pixels, int stride, int width, int height, WMBitStream& out,
                int depth, int quality, int64_t bitLimit) {
  if (width <= 0 || height <= 0 || width * height > kMaxUnitPixels) return false;
  if (quality < 1 || quality > 10 || depth < 5 || depth > 8) return false;
  const int64_t start = out.bitsWritten();
  const auto overLimit = [&] { return bitLimit != INT64_MAX && out.bitsWritten() - start >= bitLimit; };
  const Quantiser& q = quantiserFor(quality);
  Unit u(width, height);
  for (int my = 0; my < height; my += 16) {
    for (int mx = 0; mx < width; mx += 16) {
      // Luma is taken block by block and chroma once the luma is coded, so
      // that a unit stopped at its bit limit converts no more than it codes.
      for (int i = 0; i < 16; ++i) {
        const int bx = 4 * (i % 4), by = 4 * (i / 4);
        const int x = mx + bx, y = my + by;
        if (x >= width || y >= height) {
          u.modeAt(x, y) = 1;
          continue;
        }
        // Samples beyond the unit's edge are 0.
        int src[16] = {0};
        const int rows = std::min(4, height - y), columns = std::min(4, width - x);
        for (int r = 0; r < rows; ++r) {
          const uint32_t* row = pixelAt(pixels, stride, x, y + r);
          for (int c = 0; c < columns; ++c) src[4 * r + c] = lumaOf(row[c], depth);
        }
        int pred[16] = {0};
        if (x != 0 || y != 0) {
          int bestMode = -1, bestCost = 0;
          // Each available mode's prediction in its own row; the first of
          // the cheapest wins.
          alignas(16) int candidates[5][16];
          const Edges edges = edgesAt(u, x, y);
          for (int mode = 0; mode <= 4; ++mode) {
            if (!modeAvailable(mode, x, y)) continue;
            predictFromEdges(edges, x, y, mode, candidates[mode]);
            const int cost = absoluteDifference(src, candidates[mode]);
            if (bestMode < 0 || cost < bestCost) {
              bestMode = mode;
              bestCost = cost;
            }
          }
          std::memcpy(pred, candidates[bestMode], sizeof pred);
          const int predicted = u.predictedMode(x, y);
          if (bestMode == predicted) {
            out.put(0, 1);
          } else {
            out.put(1, 1);
            out.put(static_cast<uint32_t>(bestMode > predicted ? bestMode - 1 : bestMode), 2);
          }
          u.modeAt(x, y) = static_cast<uint8_t>(bestMode);
        }
        int residual[16], coeffs[16], levels[16];
        for (int k = 0; k < 16; ++k) residual[k] = src[k] - pred[k];
        forward4x4(residual, coeffs);
        q.quantiseBlock(coeffs, levels);
        int any = 0;
        for (int k = 0; k < 16; ++k) any |= levels[k];
        if (any == 0) {
          // No residual: the prediction, built from reconstructed samples
          // within the clamp's bounds, is the reconstruction.
          for (int r = 0; r < 4; ++r) std::memcpy(&u.reconAt(x, y + r), pred + 4 * r, 4 * sizeof(int));
        } else {
          reconstructResidual(q, levels, residual);
          for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) u.reconAt(x + c, y + r) = reconstructed(pred[4 * r + c], residual[4 * r + c]);
        }
        writeLevels(out, levels);
        if (overLimit()) return true;
      }
      int C[2][8][8] = {};
      for (int gy = 0; gy < 8; ++gy) {
        for (int gx = 0; gx < 8; ++gx) {
          const int x0 = mx + 2 * gx, y0 = my + 2 * gy;
          if (x0 >= width || y0 >= height) continue;
          const int x = x0 + 1 < width ? x0 + 1 : x0;
          const int y = y0 + 1 < height ? y0 + 1 : y0;
          const uint32_t p = *pixelAt(pixels, stride, x, y);
          C[0][gy][gx] = cbOf(p, depth);
          C[1][gy][gx] = crOf(p, depth);
        }
      }
      for (int plane = 0; plane < 2; ++plane) {
        for (int b = 0; b < 4; ++b) {
          const int bx = 4 * (b % 2), by = 4 * (b / 2);
          int src[16], coeffs[16], levels[16];
          for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) src[4 * r + c] = C[plane][by + r][bx + c];
          forward4x4(src, coeffs);
          q.quantiseBlock(coeffs, levels);
          const int dc = levels[0];
          levels[0] = std::clamp(dc - u.lastDC[plane], -kMaxLevel, kMaxLevel);
          u.lastDC[plane] += levels[0];
          writeLevels(out, levels);
        }
      }
      if (overLimit()) return true;
    }
  }
  return true;
}

void decodeUnit(RMBitStream& in, uint32_t* pixels, int stride, int width, int height, int quality) {
  if (width <= 0 || height <= 0 || width * height > kMaxUnitPixels) badData("unit size");
  if (quality < 1 || quality > 10) badData("quality outside 1 to 10");
  const Quantiser& q = quantiserFor(quality);
  Unit u(width, height);
  for (int my = 0; my < height; my += 16) {
    for (int mx = 0; mx < width; mx += 16) {
      for (int i = 0; i < 16; ++i) {
        const int x = mx + 4 * (i % 4), y = my + 4 * (i / 4);
        if (x >= width || y >= height) {
          u.modeAt(x, y) = 1;
          continue;
        }
        int pred[16] = {0};
        if (x != 0 || y != 0) {
          const int predicted = u.predictedMode(x, y);
          int mode = predicted;
          if (in.get(1)) {
            const int rest = static_cast<int>(in.get(2));
            mode = rest >= predicted ? rest + 1 : rest;
          }
          if (!modeAvailable(mode, x, y)) badData("luma mode without its neighbours");
          predict(u, x, y, mode, pred);
          u.modeAt(x, y) = static_cast<uint8_t>(mode);
        }
        int levels[16], residual[16];
        readLevels(in, levels);
        reconstructResidual(q, levels, residual);
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c) u.reconAt(x + c, y + r) = reconstructed(pred[4 * r + c], residual[4 * r + c]);
      }
      int C[2][8][8];
      for (int plane = 0; plane < 2; ++plane) {
        for (int b = 0; b < 4; ++b) {
          const int bx = 4 * (b % 2), by = 4 * (b / 2);
          int levels[16], samples[16];
          readLevels(in, levels);
          levels[0] = std::clamp(levels[0] + u.lastDC[plane], -kMaxLevel, kMaxLevel);
          u.lastDC[plane] = levels[0];
          reconstructResidual(q, levels, samples);
          for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) C[plane][by + r][bx + c] = samples[4 * r + c];
        }
      }
      for (int y = 0; y < 16 && my + y < height; ++y) {
        auto* row = reinterpret_cast<uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(my + y) * stride;
        for (int x = 0; x < 16 && mx + x < width; ++x) {
          const int64_t luma = static_cast<int64_t>(u.reconAt(mx + x, my + y) + 128) << 12;
          const int64_t cb = C[0][y / 2][x / 2], cr = C[1][y / 2][x / 2];
          auto clamp8 = [](int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); };
          uint8_t* px = row + 4 * (mx + x);
          px[0] = clamp8((luma + 7258 * cb + 2048) >> 12);
          px[1] = clamp8((luma - 1410 * cb - 2925 * cr + 2048) >> 12);
          px[2] = clamp8((luma + 5743 * cr + 2048) >> 12);
        }
      }
    }
  }
}

}  // namespace gn::transform
