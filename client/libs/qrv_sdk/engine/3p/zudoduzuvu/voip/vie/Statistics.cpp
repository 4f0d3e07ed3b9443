/*
 * Gathers rendered streams into per-quality tiers, prints and compares them, and scales figures
 * down by a fixed factor. add() builds up the sums that toString() prints, and reduceRenderStats()
 * later overwrites the rendered side of those same tiers.
 */
#include "voip/vie/Statistics.h"

#include <sstream>

#include "voip/vie/ViETypes.h"
#include "voip/vie/VoIPException.h"

namespace gn {
namespace ViE {

namespace {
constexpr double kReduction = 0.49;

// The fraction is dropped: 101 gives 49 and 3 gives 1.
uint32_t reduced(uint32_t figure) { return static_cast<uint32_t>(figure * kReduction); }
}  // namespace

void RenderStats::add(uint32_t a, uint32_t b, int32_t quality) {
  if (quality < 0) return;
  if (quality > 2) {
    std::ostringstream text;
    text << "Quality type(" << quality << ") is out of range";
    throw VoIPException(text.str());
  }
  Tier& tier = tiers[quality];
  tier.sumA += a;
  tier.sumB += b;
  tier.count += 1;
  if (tier.sumA != 0) {
    // Adding 0.5 before the cut to an integer rounds to two decimals: 2 of 3 frames gives 67.17,
    // then 67, then 0.67. The check on sumA avoids a division by zero.
    const double share = static_cast<double>(tier.sumB) / tier.sumA * 100 + 0.5;
    tier.ratio = static_cast<float>(static_cast<int64_t>(share) / 100.0);
  }
}

std::string RenderStats::toString() const {
  std::ostringstream text;
  text << "q=[" << qualityName(static_cast<Quality>(requestedQuality)) << "/"
       << qualityName(static_cast<Quality>(qualityLimit)) << "], ";
  text << "s=[" << requestedSlots << "/" << slotLimit << "], ";
  bool first = true;
  for (int32_t q = 0; q < 3; ++q) {
    const Tier& tier = tiers[q];
    if (tier.count == 0) continue;
    if (!first) text << ", ";
    first = false;
    text << qualityName(static_cast<Quality>(q)) << "=" << tier.sumA << "/" << tier.sumB << "/" << tier.ratio << ":"
         << tier.count;
  }
  return text.str();
}

// The frame sums are left out, so sums that grow at the same ratio and stream count compare as
// equal, also through operator==.
bool RenderStats::operator!=(const RenderStats& o) const {
  for (int q = 0; q < 3; ++q)
    if (tiers[q].ratio != o.tiers[q].ratio || tiers[q].count != o.tiers[q].count) return true;
  return slotLimit != o.slotLimit || requestedSlots != o.requestedSlots;
}

void reduceFigures(uint32_t& first, uint32_t& second) {
  first = reduced(first);
  second = reduced(second);
}

void reduceRenderStats(RenderStats& stats) {
  for (auto& tier : stats.tiers) {
    if (tier.sumA == 0 || tier.count == 0) continue;
    // The ratio is set, not computed from the truncated sum: with sumA 3, sumB becomes 1 and the
    // ratio still reads 0.49.
    tier.ratio = static_cast<float>(kReduction);
    tier.sumB = reduced(tier.sumA);
  }
}

}  // namespace ViE
}  // namespace gn
