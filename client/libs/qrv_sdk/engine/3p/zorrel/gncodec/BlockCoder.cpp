/*
 * Codes a block of 32-bit pixels as predicted runs and palette literals, as one transform unit, or
 * as a mix chosen per 16 x 16 tile, and decodes it again. encode reduces pixels to 24-bit values
 * with 0 for transparent, models them as runs and a value table, and weighs each tile's palette
 * cost against its transform size. The first bits give the form: 0 for palette only, 10 for a mask
 * and one unit, 11 for palette, tile mask and the chosen tiles. Width, height, depth and quality
 * are not in the stream, so decode must be given the encoder's.
 */
#include "gncodec/BlockCoder.h"

#include <cstddef>
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/Exception.h"
#include "gncodec/BitStream.h"
#include "gncodec/TransformCoder.h"

namespace gn::block {

namespace {

constexpr int kTile = 16;
// A tile is one bit of a 32-bit mask, so 1u << t must stay defined. With more tiles encode uses
// the palette alone and decode refuses a tiled block.
constexpr int kMaxTiles = 31;
constexpr int kScratchBytes = 31744;
// No 16 x 16 tile codes to more bits than this: 24 blocks of 4 x 4 with at
// most 3 mode bits, 8 bits of counts and signs, 16 levels of 28 bits, 9
// bits of total zeros and 15 zero runs of 11 bits.
constexpr int64_t kMaxTileBits = 24 * (3 + 8 + 16 * 28 + 9 + 15 * 11);

[[noreturn]] void badBlock(const char* what) { Exception::raisef("Screen block: %s", what); }

// Bits needed for values 0 to v - 1 (0 for v below 2).
int ceilLog2(int64_t v) {
  int bits = 0;
  while ((int64_t{1} << bits) < v) ++bits;
  return bits;
}

// Zero is reserved for transparent pixels, so opaque black becomes 1 to stay apart from it. Any
// nonzero alpha counts as opaque, and its exact amount is not kept.
uint32_t valueOf(uint32_t pixel) {
  if ((pixel >> 24) == 0) return 0;
  const uint32_t v = pixel & 0xFFFFFF;
  return v == 0 ? 1 : v;
}

// The median of the left, upper and upper-left values, channel by channel:
// the smaller of left and upper when the corner is at or above both, the
// larger when it is at or below both, left + upper - corner otherwise (which
// then lies between the two, so bytewise wrap-around arithmetic is exact).
#if defined(__SSE2__)
// medianValue of four values at once.
inline __m128i medianValues(__m128i l, __m128i u, __m128i c) {
  const __m128i lo = _mm_min_epu8(l, u), hi = _mm_max_epu8(l, u);
  // SSE2 has no unsigned byte comparison, so c >= hi is tested as max(c, hi) == c. For left 10 and
  // upper 20, a corner of 30 gives 10, a corner of 5 gives 20 and a corner of 12 gives 18.
  const __m128i atOrAboveHi = _mm_cmpeq_epi8(_mm_max_epu8(c, hi), c);
  const __m128i atOrBelowLo = _mm_cmpeq_epi8(_mm_min_epu8(c, lo), c);
  const __m128i between = _mm_sub_epi8(_mm_add_epi8(lo, hi), c);
  const __m128i r = _mm_or_si128(_mm_and_si128(atOrBelowLo, hi), _mm_andnot_si128(atOrBelowLo, between));
  return _mm_or_si128(_mm_and_si128(atOrAboveHi, lo), _mm_andnot_si128(atOrAboveHi, r));
}
#endif

inline uint32_t medianValue(uint32_t L, uint32_t U, uint32_t C) {
#if defined(__SSE2__)
  const __m128i r = medianValues(_mm_cvtsi32_si128(static_cast<int>(L)), _mm_cvtsi32_si128(static_cast<int>(U)),
                                 _mm_cvtsi32_si128(static_cast<int>(C)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(r)) & 0xFFFFFF;
#else
  uint32_t v = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t l = (L >> shift) & 0xFF, u = (U >> shift) & 0xFF, c = (C >> shift) & 0xFF;
    const uint32_t lo = std::min(l, u), hi = std::max(l, u);
    v |= (c >= hi ? lo : (c <= lo ? hi : l + u - c)) << shift;
  }
  return v;
#endif
}

// The prediction of value p (in column x) from its decoded left, upper and
// upper-left neighbours.
inline uint32_t predictAt(const uint32_t* values, int p, int x, int w) {
  if (p < w) return p == 0 ? 0 : values[p - 1];
  if (x == 0) return values[p - w];
  return medianValue(values[p - 1], values[p - w], values[p - w - 1]);
}

uint32_t predictValue(const uint32_t* values, int p, int w) { return predictAt(values, p, p % w, w); }

// Fills n values from p on with their predictions (values hold 24-bit
// colours, the top byte 0).
void predictRun(uint32_t* values, int p, int n, int w) {
  // Each prediction reads values this loop has just written, so the run is filled in increasing
  // order and everything before p must be final.
  const int end = p + n;
  int x = p % w;
  while (p < end) {
    if (p < w || x == 0) {
      values[p] = predictAt(values, p, x, w);
      ++p;
      if (++x == w) x = 0;
      continue;
    }
    // The rest of this row: the left neighbour stays in a register.
    const int stop = std::min(end, p + (w - x));
#if defined(__SSE2__)
    __m128i left = _mm_cvtsi32_si128(static_cast<int>(values[p - 1]));
    for (; p < stop; ++p) {
      left = medianValues(left, _mm_cvtsi32_si128(static_cast<int>(values[p - w])),
                          _mm_cvtsi32_si128(static_cast<int>(values[p - w - 1])));
      values[p] = static_cast<uint32_t>(_mm_cvtsi128_si32(left));
    }
#else
    for (; p < stop; ++p) values[p] = medianValue(values[p - 1], values[p - w], values[p - w - 1]);
#endif
    x = 0;
  }
}

// predicted[p] = 1 where value p equals its prediction.
void markPredicted(const uint32_t* values, uint8_t* predicted, int w, int h) {
  for (int x = 0; x < w; ++x) predicted[x] = values[x] == (x == 0 ? 0 : values[x - 1]);
  for (int y = 1; y < h; ++y) {
    const uint32_t* row = values + static_cast<std::ptrdiff_t>(y) * w;
    const uint32_t* up = row - w;
    uint8_t* mark = predicted + static_cast<std::ptrdiff_t>(y) * w;
    mark[0] = row[0] == up[0];
    int x = 1;
#if defined(__SSE2__)
    // All values are known when encoding, so four pixels can be tested at once; predictRun cannot
    // do this, as each of its pixels waits for its left neighbour. Bit i of the movemask belongs
    // to pixel x + i.
    for (; x + 4 <= w; x += 4) {
      const auto load = [](const uint32_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
      const __m128i m = medianValues(load(row + x - 1), load(up + x), load(up + x - 1));
      const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(m, load(row + x))));
      for (int i = 0; i < 4; ++i) mark[x + i] = static_cast<uint8_t>((same >> i) & 1);
    }
#endif
    for (; x < w; ++x) mark[x] = row[x] == medianValue(row[x - 1], up[x], up[x - 1]);
  }
}

int tileOf(int p, int w) {
  // A block 40 wide has 3 tiles a row, so pixel 673 (column 33, row 16) lies in tile 3 * 1 + 2 =
  // 5.
  const int tilesPerRow = (w + kTile - 1) / kTile;
  return tilesPerRow * ((p / w) / kTile) + (p % w) / kTile;
}

// Repeats the ranges and code lengths of putRun to price a run without writing it, so the two must
// change together.
int runCodeBits(int n, int N) { return n <= 7 ? 4 : (n <= 38 ? 7 : N + 2); }

// The end of the run of bytes equal to value (0 or 1) from p on, before n.
int runEnd(const uint8_t* marks, int p, int n, uint8_t value) {
  const uint64_t pattern = value * 0x0101010101010101ull;
  while (std::endian::native == std::endian::little && p + 8 <= n) {
    uint64_t word;
    std::memcpy(&word, marks + p, sizeof word);
    const uint64_t differ = word ^ pattern;
    // In little-endian order the first mark is the lowest byte, so the lowest differing bit
    // divided by 8 is its offset: bit 24 means three more marks match.
    if (differ != 0) return p + std::countr_zero(differ) / 8;
    p += 8;
  }
  while (p < n && marks[p] == value) ++p;
  return p;
}

// Tokens and value table of a block's values.
struct PaletteModel {
  // count covers literal occurrences only, not predicted pixels; bit t of tiles is set when tile t
  // holds one of them.
  struct Entry {
    uint32_t value;
    int count;
    uint32_t tiles;
  };

  // Finds the runs, then gives each distinct literal a table entry in order of first appearance,
  // which is also the palette's order in the stream. With chargeTiles set it prices each tile for
  // encode's choice between palette and transform.
  PaletteModel(const std::vector<uint32_t>& values, int w, int h, bool chargeTiles) : N(ceilLog2(int64_t{w} * h)) {
    const int n = w * h;
    // Working tables live on for the thread's next block.
    thread_local std::vector<uint8_t> predicted;
    thread_local std::vector<uint32_t> slotKey;
    thread_local std::vector<int> slotEntry;
    predicted.resize(static_cast<size_t>(n));
    markPredicted(values.data(), predicted.data(), w, h);
    // Alternating runs, a literal run first; a single predicted pixel
    // followed by a literal one joins the literal run.
    int literal = 0, literalStart = 0, p = 0;
    while (p < n) {
      const int literalEnd = runEnd(predicted.data(), p, n, 0);
      literal += literalEnd - p;
      p = literalEnd;
      if (p == n) break;
      const int q = runEnd(predicted.data(), p, n, 1);
      // Ending a literal run for one pixel would cost two more run codes of at least 4 bits each.
      // Marks 0 0 1 0 1 1 1 thus give the runs 4 and 3. A single predicted pixel at the very end
      // stays a run, as no literal follows it.
      if (q - p == 1 && q < n) {
        ++literal;
        p = q;
        continue;
      }
      runs.push_back(literal);
      runStarts.push_back(literalStart);
      runs.push_back(q - p);
      runStarts.push_back(p);
      literal = 0;
      literalStart = q;
      p = q;
    }
    // A block ending in a predicted run gets no empty literal run after it, because the reader
    // stops once all pixels are filled.
    if (literal > 0 || runs.empty()) {
      runs.push_back(literal);
      runStarts.push_back(literalStart);
    }
    const int tiles = chargeTiles ? ((w + kTile - 1) / kTile) * ((h + kTile - 1) / kTile) : 0;
    tileLiterals.assign(static_cast<size_t>(tiles), 0);
    tileRunBits.assign(static_cast<size_t>(tiles), 0);
    // Open addressing over the literal values: slot keys are value + 1, 0
    // marks a free slot.
    int literalCount = 0;
    for (size_t r = 0; r < runs.size(); r += 2) literalCount += runs[r];
    int hashBits = 4;
    while ((1 << hashBits) < 2 * literalCount) ++hashBits;
    // Having at least twice as many slots as literals keeps some free, so the probing below ends.
    // slotEntry is not cleared, as it is read only where a key is set.
    slotKey.assign(size_t{1} << hashBits, 0);
    slotEntry.resize(size_t{1} << hashBits);
    const uint32_t slotMask = (1u << hashBits) - 1;
    literals.reserve(static_cast<size_t>(literalCount));
    literalIndex.reserve(static_cast<size_t>(literalCount));
    const int tilesPerRow = (w + kTile - 1) / kTile;
    for (size_t r = 0; r < runs.size(); ++r) {
      const int start = runStarts[r];
      // A run's code is charged whole to the tile where it starts, while each literal counts in
      // the tile it lies in.
      if (chargeTiles && start < n) tileRunBits[static_cast<size_t>(tileOf(start, w))] += runCodeBits(runs[r], N);
      if (r % 2 != 0) continue;
      int x = start % w, y = start / w;
      for (int q = start; q < start + runs[r]; ++q) {
        const uint32_t v = values[static_cast<size_t>(q)];
        literals.push_back(v);
        const int tile = tilesPerRow * (y / kTile) + x / kTile;
        if (++x == w) x = 0, ++y;
        uint32_t slot = (v * 0x9E3779B1u) >> (32 - hashBits) & slotMask;
        while (slotKey[slot] != 0 && slotKey[slot] != v + 1) slot = (slot + 1) & slotMask;
        if (slotKey[slot] == 0) {
          slotKey[slot] = v + 1;
          slotEntry[slot] = static_cast<int>(table.size());
          table.push_back({v, 0, 0});
        }
        const int entry = slotEntry[slot];
        Entry& e = table[static_cast<size_t>(entry)];
        ++e.count;
        if (tile < kMaxTiles) e.tiles |= 1u << tile;
        literalIndex.push_back(entry);
        if (chargeTiles) ++tileLiterals[static_cast<size_t>(tile)];
      }
    }
    repeatedIndex.assign(table.size(), -1);
    for (size_t i = 0; i < table.size(); ++i) {
      if (table[i].count > 1) {
        repeatedIndex[i] = j++;
        R += table[i].count;
      } else {
        S += table[i].count;
      }
    }
  }

  int distinct() const { return static_cast<int>(table.size()); }

  int N;
  std::vector<int> runs, runStarts;
  std::vector<uint32_t> literals;
  std::vector<int> literalIndex;
  std::vector<Entry> table;
  std::vector<int> repeatedIndex;
  std::vector<int> tileLiterals, tileRunBits;
  // j counts the values that occur more than once, R the literals holding them, and S the literals
  // whose value occurs once.
  int j = 0, S = 0, R = 0;
};

int repeatedIndexBits(int v, int j) {
  // An index whose top v bits are all ones would read as the escape for a colour written in place,
  // so 2^v - 1 groups of 2^k entries remain. For v = 2 and j = 10 there are 3 groups, k is 2 and
  // 12 indices fit.
  const int groups = (1 << v) - 1;
  return ceilLog2((j + groups - 1) / groups);
}

// Returns 0 for a palette of all values, 1 to 6 for a palette of the repeated values with a v-bit
// escape for the others, and 7 for colours without a palette. Run codes cost the same in each
// scheme and are left out; on a tie the smaller number stays.
int chooseScheme(const PaletteModel& m, int pixels, int depth) {
  const int h = m.distinct();
  if (h < 2) return 0;
  if (m.j == 0 || h == pixels) return 7;
  if (m.j == h) return 0;
  int64_t best = int64_t{ceilLog2(h)} * (m.S + m.R) + int64_t{3} * depth * h;
  int bestV = 0;
  for (int v = 1; v <= 6; ++v) {
    const int k = repeatedIndexBits(v, m.j);
    const int64_t cost = int64_t{v + 3 * depth} * m.S + int64_t{3} * depth * m.j + int64_t{v + k} * m.R;
    if (cost < best) {
      best = cost;
      bestV = v;
    }
  }
  return bestV;
}

void putColour(WMBitStream& out, uint32_t value, int depth) {
  out.put(value & 0xFF, depth);
  out.put((value >> 8) & 0xFF, depth);
  out.put((value >> 16) & 0xFF, depth);
}

uint32_t getColour(RMBitStream& in, int depth) {
  // The channel written first, the value's low byte, arrives in the top bits, so the channels go
  // back in reverse order.
  const uint32_t bits = in.get(3 * depth), mask = (1u << depth) - 1;
  return bits >> (2 * depth) | ((bits >> depth) & mask) << 8 | (bits & mask) << 16;
}

void putRun(WMBitStream& out, int n, int N) {
  if (n <= 7) {
    out.put(static_cast<uint32_t>(n), 4);
  } else if (n <= 38) {
    out.put(2, 2);
    out.put(static_cast<uint32_t>(n - 8), 5);
  } else {
    out.put(3, 2);
    out.put(static_cast<uint32_t>(n - 8), N);
  }
}

int getRun(RMBitStream& in, int N) {
  // These four bits decide the form and already hold the start of the number. Run 20 is coded 10
  // 01100: f is 9, the next three bits are 4, and 8 + 8 * 1 + 4 gives 20. In the long form f holds
  // the first 2 of the N bits.
  const int f = static_cast<int>(in.get(4));
  if (f <= 7) return f;
  if (f <= 11) return 8 + 8 * (f - 8) + static_cast<int>(in.get(3));
  // N - 2 must not be negative below. putRun uses the long form only from 39 on, where N is at
  // least 6.
  if (N < 2) badBlock("long run in a tiny block");
  return 8 + ((f - 12) << (N - 2)) + static_cast<int>(in.get(N - 2));
}

// Everything after the "0" or "11" prefix up to the tile mask.
void writePalettePart(WMBitStream& out, const PaletteModel& m, const std::vector<uint32_t>& values, int w,
                      int h, int depth) {
  const int pixels = w * h;
  const int v = chooseScheme(m, pixels, depth);
  const int distinct = m.distinct();
  out.put(static_cast<uint32_t>(v), 3);
  // One bit at least, so that a single pixel's colour fits.
  const int sizeBits = std::max(m.N, 1);
  if (v <= 6) {
    // The count fits because it stays below the pixel count: chooseScheme picks 7 when all pixels
    // differ. The exception is a single pixel, where N is 0.
    out.put(static_cast<uint32_t>(v == 0 ? distinct : m.j), sizeBits);
    for (size_t i = 0; i < m.table.size(); ++i)
      if (v == 0 || m.repeatedIndex[i] >= 0) putColour(out, m.table[i].value, depth);
  }
  if (v == 0 && distinct <= 1) {
    // With at most one literal value the block is all transparent, all one colour, or a mixture of
    // the two. Only the mixture needs runs, and this bit tells the reader whether they follow.
    int opaque = 0;
    for (uint32_t value : values) opaque += value != 0;
    const bool data = opaque > 0 && opaque < pixels;
    out.put(data ? 1 : 0, 1);
    if (!data) return;
  }
  const int indexBits = ceilLog2(distinct);
  const int k = v >= 1 && v <= 6 ? repeatedIndexBits(v, m.j) : 0;
  size_t literal = 0;
  for (size_t r = 0; r < m.runs.size(); ++r) {
    putRun(out, m.runs[r], m.N);
    if (r % 2 != 0) continue;
    for (int i = 0; i < m.runs[r]; ++i, ++literal) {
      const int entry = m.literalIndex[literal];
      if (v == 0) {
        out.put(static_cast<uint32_t>(entry), indexBits);
      } else if (v == 7) {
        putColour(out, m.literals[literal], depth);
      } else if (m.repeatedIndex[static_cast<size_t>(entry)] >= 0) {
        // The index is below j, so its top v bits are never all ones and cannot be taken for the
        // escape.
        out.put(static_cast<uint32_t>(m.repeatedIndex[static_cast<size_t>(entry)]), v + k);
      } else {
        out.put((1u << v) - 1, v);
        putColour(out, m.literals[literal], depth);
      }
    }
  }
}

void readPalettePart(RMBitStream& in, std::vector<uint32_t>& values, int w, int h, int depth) {
  const int pixels = w * h;
  const int N = ceilLog2(pixels);
  const int v = static_cast<int>(in.get(3));
  std::vector<uint32_t> palette;
  if (v <= 6) {
    // The field can exceed the pixel count, such as 7 in a block of 5 pixels, so it is checked
    // before memory is reserved.
    const int size = static_cast<int>(in.get(std::max(N, 1)));
    if (size > pixels) badBlock("palette larger than the block");
    palette.reserve(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) palette.push_back(getColour(in, depth));
  }
  const int size = static_cast<int>(palette.size());
  if (v == 0 && size <= 1 && in.get(1) == 0) {
    std::fill(values.begin(), values.end(), size == 1 ? palette[0] : 0);
    return;
  }
  const int indexBits = ceilLog2(size);
  const int k = v >= 1 && v <= 6 ? repeatedIndexBits(v, size) : 0;
  int p = 0;
  // Empty runs leave p where it is but use up 4 bits each, so a stream of nothing else ends in the
  // reader's exception and not in an endless loop.
  for (bool literal = true; p < pixels; literal = !literal) {
    const int n = getRun(in, N);
    // Checked before either branch writes, as both rely on n staying within values.
    if (n > pixels - p) badBlock("run beyond the block");
    if (!literal) {
      predictRun(values.data(), p, n, w);
      p += n;
      continue;
    }
    for (int i = 0; i < n; ++i, ++p) {
      int entry = -1;
      if (v == 0) {
        entry = static_cast<int>(in.get(indexBits));
      } else if (v <= 6) {
        const uint32_t top = in.get(v);
        // All ones leave entry at -1, so a colour follows, as it does for each literal of scheme
        // 7.
        if (top != (1u << v) - 1) entry = static_cast<int>(top << k | in.get(k));
      }
      if (entry < 0) {
        values[static_cast<size_t>(p)] = getColour(in, depth);
      } else if (entry < size) {
        values[static_cast<size_t>(p)] = palette[static_cast<size_t>(entry)];
      } else {
        // An index field can hold more than the palette does: 5 entries take 3 bits, which also
        // allow 5 to 7.
        badBlock("palette index beyond the palette");
      }
    }
  }
}

// Channels hold depth-bit values, so each stays within its byte when
// shifted up to 8 bits.
void expandValues(const std::vector<uint32_t>& values, uint32_t* out, int depth) {
  // At depth 5 a channel of 31 becomes 248. Value 0 stays 0 in all four bytes, while any other
  // value gets alpha 255.
  const int shift = 8 - depth;
  const size_t n = values.size();
  size_t p = 0;
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u)), zero = _mm_setzero_si128();
  const __m128i count = _mm_cvtsi32_si128(shift);
  for (; p + 4 <= n; p += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values.data() + p));
    const __m128i transparent = _mm_cmpeq_epi32(v, zero);
    const __m128i pixel = _mm_or_si128(_mm_sll_epi32(v, count), alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + p), _mm_andnot_si128(transparent, pixel));
  }
#endif
  for (; p < n; ++p) out[p] = values[p] == 0 ? 0 : values[p] << shift | 0xFF000000u;
}

struct TileRect {
  int x, y, w, h;
};

TileRect tileRect(int t, int w, int h) {
  const int perRow = (w + kTile - 1) / kTile;
  const int x = kTile * (t % perRow), y = kTile * (t / perRow);
  // Tiles at the right and lower edges are cut to the block: with w = 40, tile 2 starts at x = 32
  // and is 8 wide.
  return {x, y, std::min(kTile, w - x), std::min(kTile, h - y)};
}

// A mask of kind 0 has no opaque pixel, so no unit follows it; decode makes the same test and the
// two must agree.
void writeWholeTransform(WMBitStream& out, const uint32_t* pixels, int w, int h, int depth, int quality) {
  out.put(2, 2);
  if (writeMask(out, pixels, w, h) != 0) transform::encodeUnit(pixels, 4 * w, w, h, out, depth, quality);
}

}  // namespace

// Writes which pixels are opaque and returns the kind put in the first 2 bits: 0 none, 1 all, 2
// runs, 3 one bit a pixel. A run counts pixels that differ from a reference, then pixels that
// match it; the reference is the pixel above, or r0 in the first row.
int writeMask(WMBitStream& out, const uint32_t* pixels, int w, int h) {
  const int n = w * h;
  auto opaque = [&](int p) { return (pixels[p] >> 24) != 0; };
  // A run takes 13 bits, so reaching this many switches to one bit a pixel. For 256 pixels the
  // limit is 19, and at most 18 runs are written. For 16 pixels it is 1, so even a wholly opaque
  // block goes out as plain bits.
  const int limit = std::min((8 * ((n + 7) / 8)) / 13, 1024);
  // The opposite of the first pixel, so that the first run starts with a differing one: opaque,
  // opaque, transparent gives r0 = 0 and the counts 2 and 1.
  const int r0 = opaque(0) ? 0 : 1;
  // A wholly opaque block, the common case, has its runs known without a
  // walk: the first row differs from the reference (31 at most a run), the
  // rest match it (255 at most a run), and a last run holds what remains.
  uint32_t lowestAlpha = 0xFF;
  for (int p = 0; p < n; ++p) lowestAlpha = std::min(lowestAlpha, pixels[p] >> 24);
  if (lowestAlpha != 0 && limit > 0) {
    const int64_t full = w / 31 + (n - w) / 255;
    const bool rest = w % 31 != 0 || (n - w) % 255 != 0;
    if (full + (rest ? 1 : 0) < limit) {
      out.put(1, 2);
      return 1;
    }
  }
  std::vector<std::pair<int, int>> runs;
  bool raw = limit == 0;
  int e = 0, s = 0, opaqueCount = 0;
  auto emit = [&] {
    runs.emplace_back(e, s);
    e = s = 0;
    if (static_cast<int>(runs.size()) >= limit) raw = true;
  };
  for (int p = 0; p < n && !raw; ++p) {
    const bool o = opaque(p);
    opaqueCount += o;
    const bool ref = p < w ? r0 != 0 : opaque(p - w);
    if (o != ref) {
      // A run holds its differing pixels before its matching ones, so a differing pixel after a
      // match needs a new run.
      if (s > 0) emit();
      if (raw) break;
      if (++e == 31) emit();
    } else if (++s == 255) {
      emit();
    }
  }
  if (!raw && (e > 0 || s > 0)) emit();
  if (raw) {
    out.put(3, 2);
    for (int y = 0; y < h; ++y) {
      const uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * w;
      int x = 0;
      for (; x + 8 <= w; x += 8) {
        uint32_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 1 | ((row[x + i] >> 24) != 0);
        out.put(bits, 8);
      }
      for (; x < w; ++x) out.put((row[x] >> 24) != 0, 1);
    }
    return 3;
  }
  // The count is complete here, as the walk stops early only in the raw case.
  if (opaqueCount == 0) {
    out.put(0, 2);
    return 0;
  }
  if (opaqueCount == n) {
    out.put(1, 2);
    return 1;
  }
  out.put(2, 2);
  out.put(static_cast<uint32_t>(r0), 1);
  for (auto [runE, runS] : runs) {
    out.put(static_cast<uint32_t>(runE), 5);
    out.put(static_cast<uint32_t>(runS), 8);
  }
  return 2;
}

int readMask(RMBitStream& in, uint32_t* out, int w, int h) {
  const int n = w * h;
  const int kind = static_cast<int>(in.get(2));
  switch (kind) {
    case 0:
      std::fill(out, out + n, 0u);
      return kind;
    case 1:
      std::fill(out, out + n, 0xFF000000u);
      return kind;
    case 3:
      for (int p = 0; p < n; ++p) out[p] = in.get(1) ? 0xFF000000u : 0;
      return kind;
    default:
      break;
  }
  const bool r0 = in.get(1) != 0;
  int e = 0, s = 0;
  for (int p = 0; p < n; ++p) {
    // Skips runs that hold no pixel. Each pair takes 13 bits, so empty ones cannot go on past the
    // data.
    while (e == 0 && s == 0) {
      e = static_cast<int>(in.get(5));
      s = static_cast<int>(in.get(8));
      if (e + s > n - p) badBlock("mask run beyond the block");
    }
    const bool ref = p < w ? r0 : out[p - w] != 0;
    bool o = ref;
    if (e > 0) {
      o = !ref;
      --e;
    } else {
      --s;
    }
    out[p] = o ? 0xFF000000u : 0;
  }
  return kind;
}

// Returns the coded size in bytes, or -1 for an empty block or a buffer that gets full. A buffer
// whose whole words are filled exactly counts as full too.
int encode(const uint32_t* pixels, int w, int h, uint8_t* out, int capacity, int depth, int quality) {
  if (w <= 0 || h <= 0) return -1;
  WMBitStream writer;
  if (!writer.bind(out, capacity)) return -1;
  const int n = w * h;
  std::vector<uint32_t> values(static_cast<size_t>(n));
  int first = 0;
#if defined(__SSE2__)
  // valueOf four pixels at a time.
  const __m128i colour = _mm_set1_epi32(0xFFFFFF), one = _mm_set1_epi32(1), zero = _mm_setzero_si128();
  for (; first + 4 <= n; first += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + first));
    const __m128i transparent = _mm_cmpeq_epi32(_mm_srli_epi32(p, 24), zero);
    __m128i v = _mm_and_si128(p, colour);
    v = _mm_or_si128(v, _mm_and_si128(_mm_cmpeq_epi32(v, zero), one));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values.data() + first), _mm_andnot_si128(transparent, v));
  }
#endif
  for (int p = first; p < n; ++p) values[static_cast<size_t>(p)] = valueOf(pixels[p]);
  const int tiles = ((w + kTile - 1) / kTile) * ((h + kTile - 1) / kTile);
  const bool lossy = quality >= 1 && tiles <= kMaxTiles && n <= transform::kMaxUnitPixels;
  PaletteModel model(values, w, h, lossy);
  uint32_t transformTiles = 0;
  // Only bytes the tile writer has stored are read back, so the space is
  // left uninitialised.
  thread_local std::unique_ptr<uint8_t[]> scratch;
  WMBitStream tileWriter;
  std::vector<int64_t> tileOffset(static_cast<size_t>(tiles), 0), tileBits(static_cast<size_t>(tiles), 0);
  if (lossy) {
    const int indexBits = ceilLog2(model.distinct());
    int64_t estimate = 0;
    for (int t = 0; t < tiles; ++t)
      estimate += int64_t{indexBits} * model.tileLiterals[static_cast<size_t>(t)] + model.tileRunBits[static_cast<size_t>(t)];
    // When index bits and run codes alone exceed 2 bits a pixel, the whole block goes to the
    // transform without trying tiles. For 64 x 64 pixels that is above 8192 bits.
    if (estimate > 2 * int64_t{n}) {
      writeWholeTransform(writer, pixels, w, h, depth, quality);
      writer.flush();
      return writer.isOk() ? writer.sizeInBytes() : -1;
    }
    if (!scratch) scratch = std::make_unique_for_overwrite<uint8_t[]>(kScratchBytes);
    tileWriter.bind(scratch.get(), kScratchBytes);
    auto codeTile = [&](int t, int64_t bitLimit) {
      const TileRect r = tileRect(t, w, h);
      // Tiles may be coded out of number order, so each one's place in the scratch space is kept
      // for the copying at the end.
      tileOffset[static_cast<size_t>(t)] = tileWriter.bitsWritten();
      transform::encodeUnit(pixels + r.y * w + r.x, 4 * w, r.w, r.h, tileWriter, depth, quality, bitLimit);
      tileBits[static_cast<size_t>(t)] = tileWriter.bitsWritten() - tileOffset[static_cast<size_t>(t)];
    };
    // A tile is coded only when the choice below needs its size, and only as
    // far as its threshold: one whose smallest possible coded size already
    // reaches the threshold stays in the palette part uncoded, one whose
    // coding reaches it stays there half coded. That needs every tile to fit
    // the scratch space whatever the order; otherwise all are coded in order
    // first.
    const bool onDemand = transform::codable(depth, quality) && int64_t{tiles} * kMaxTileBits <= int64_t{8} * (kScratchBytes & ~3);
    uint32_t coded = 0;
    if (!onDemand) {
      for (int t = 0; t < tiles; ++t) codeTile(t, INT64_MAX);
      coded = tiles == 32 ? 0xFFFFFFFFu : (1u << tiles) - 1;
    }
    const uint32_t all = tiles == 32 ? 0xFFFFFFFFu : (1u << tiles) - 1;
    uint32_t paletteTiles = all, considered = 0;
    int needed = model.distinct();
    // Each pass considers the tile now dearest in the palette part, and each tile only once.
    // Moving a tile out can shrink the palette and with it the index bits k, which makes the
    // remaining tiles cheaper to keep.
    for (int pass = 0; pass < tiles; ++pass) {
      const int k = ceilLog2(needed);
      int best = -1;
      int64_t bestCost = 0;
      for (int t = 0; t < tiles; ++t) {
        if (considered & (1u << t)) continue;
        const int64_t cost = model.tileRunBits[static_cast<size_t>(t)] + int64_t{k} * model.tileLiterals[static_cast<size_t>(t)];
        if (best < 0 || cost > bestCost) {
          best = t;
          bestCost = cost;
        }
      }
      considered |= 1u << best;
      // Moving the last palette tile also saves the palette's colours: 4 colours at depth 5 add 60
      // bits to the threshold.
      const int64_t threshold = bestCost + (std::popcount(paletteTiles) == 1 ? int64_t{3} * depth * needed : 0);
      if (!(coded & (1u << best))) {
        const TileRect r = tileRect(best, w, h);
        if (transform::minimumBits(r.w, r.h) >= threshold) continue;
        codeTile(best, threshold);
        coded |= 1u << best;
      }
      if (tileBits[static_cast<size_t>(best)] >= threshold) continue;
      paletteTiles &= ~(1u << best);
      needed = 0;
      for (const auto& e : model.table) needed += (e.tiles & paletteTiles) != 0;
    }
    transformTiles = all & ~paletteTiles;
    // With no palette tile left, one unit for the whole block is written instead and the tile
    // codes are dropped.
    if (paletteTiles == 0) {
      writeWholeTransform(writer, pixels, w, h, depth, quality);
      writer.flush();
      return writer.isOk() ? writer.sizeInBytes() : -1;
    }
  }
  if (transformTiles == 0) {
    writer.put(0, 1);
    writePalettePart(writer, model, values, w, h, depth);
  } else {
    // Pixels of transform tiles take their predictions, so that they fall
    // into predicted runs of the palette part.
    for (int p = 0; p < n; ++p) {
      if (!(transformTiles & (1u << tileOf(p, w)))) continue;
      // Transparent pixels keep 0 and opaque ones stay nonzero, so the palette part still tells
      // them apart inside transform tiles. The order must be that of the pixels, because each
      // prediction reads values already replaced, as the reader's will.
      if (values[static_cast<size_t>(p)] == 0) continue;
      const uint32_t predicted = predictValue(values.data(), p, w);
      values[static_cast<size_t>(p)] = predicted == 0 ? 1 : predicted;
    }
    const PaletteModel replaced(values, w, h, false);
    writer.put(3, 2);
    writePalettePart(writer, replaced, values, w, h, depth);
    writer.put(transformTiles, tiles);
    // Appended by tile number, the order in which decode walks the mask.
    for (int t = 0; t < tiles; ++t)
      if (transformTiles & (1u << t)) writer.appendBits(tileWriter, tileOffset[static_cast<size_t>(t)], tileBits[static_cast<size_t>(t)]);
  }
  writer.flush();
  return writer.isOk() ? writer.sizeInBytes() : -1;
}

void decode(RMBitStream& in, uint32_t* out, int w, int h, int depth, int quality) {
  if (w <= 0 || h <= 0) badBlock("empty block");
  const int n = w * h;
  const bool palette = in.get(1) == 0;
  const bool tiled = !palette && in.get(1) == 1;
  if (!palette && !tiled) {
    if (readMask(in, out, w, h) != 0) transform::decodeUnit(in, out, 4 * w, w, h, quality);
    return;
  }
  std::vector<uint32_t> values(static_cast<size_t>(n));
  // The palette part covers the whole block, transform tiles included, so out is filled before any
  // unit is decoded into its place.
  readPalettePart(in, values, w, h, depth);
  expandValues(values, out, depth);
  if (!tiled) return;
  const int tiles = ((w + kTile - 1) / kTile) * ((h + kTile - 1) / kTile);
  // Checked before the mask is read, as get takes at most 32 bits.
  if (tiles > kMaxTiles) badBlock("too many tiles for the tile mask");
  const uint32_t mask = in.get(tiles);
  for (int t = 0; t < tiles; ++t) {
    if (!(mask & (1u << t))) continue;
    const TileRect r = tileRect(t, w, h);
    transform::decodeUnit(in, out + r.y * w + r.x, 4 * w, r.w, r.h, quality);
  }
}

}  // namespace gn::block
