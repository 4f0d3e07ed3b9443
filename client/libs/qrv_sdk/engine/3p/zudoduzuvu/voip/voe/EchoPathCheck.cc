#include "voe/EchoPathCheck.h"

#include <algorithm>
#include <cmath>

namespace gn {
namespace VoE {

namespace {

constexpr size_t kMaxDelay = static_cast<size_t>(EchoPathCheck::kRate) * EchoPathCheck::kMaxDelayMs / 1000;
// Each block's sums weigh 0.99 of the last's: about a second's worth.
constexpr double kForget = 0.99;
// The speaker sounds while its block is above -60 dBFS.
constexpr double kSoundingPower = 32767.0 * 32767.0 * 1e-6;

}  // namespace

std::vector<float> EchoPathCheck::decimated(const float* samples, size_t count, int rate) {
  std::vector<float> out;
  if (rate < kRate || rate % kRate != 0) return out;
  const size_t factor = static_cast<size_t>(rate / kRate);
  out.reserve(count / factor);
  for (size_t at = 0; at + factor <= count; at += factor) {
    float sum = 0;
    for (size_t k = 0; k < factor; ++k) sum += samples[at + k];
    out.push_back(sum / static_cast<float>(factor));
  }
  return out;
}

void EchoPathCheck::render(const float* samples, size_t count, int rate) {
  const std::vector<float> block = decimated(samples, count, rate);
  std::lock_guard<std::mutex> guard(m_renderLock);
  m_pending.insert(m_pending.end(), block.begin(), block.end());
  // Without microphone blocks for a while only the latest kMaxDelay counts.
  if (m_pending.size() > kMaxDelay)
    m_pending.erase(m_pending.begin(), m_pending.end() - static_cast<long>(kMaxDelay));
}

void EchoPathCheck::capture(const float* samples, size_t count, int rate) {
  const std::vector<float> block = decimated(samples, count, rate);
  if (block.empty()) return;
  {
    std::lock_guard<std::mutex> guard(m_renderLock);
    m_history.insert(m_history.end(), m_pending.begin(), m_pending.end());
    m_pending.clear();
  }
  // The latest speaker sample goes with the latest microphone sample: the
  // history holds the block's span and kMaxDelay before it, oldest first.
  const size_t n = block.size();
  const size_t span = kMaxDelay + n;
  if (m_history.size() < span) m_history.insert(m_history.begin(), span - m_history.size(), 0.0f);
  if (m_history.size() > span) m_history.erase(m_history.begin(), m_history.end() - static_cast<long>(span));
  m_crossed.resize(kMaxDelay + 1, 0.0);
  m_renderPowers.resize(kMaxDelay + 1, 0.0);

  // squares[k]: the sum of the first k history samples squared.
  std::vector<double>& squares = m_squares;
  squares.assign(span + 1, 0.0);
  for (size_t k = 0; k < span; ++k) squares[k + 1] = squares[k] + double(m_history[k]) * m_history[k];
  const double blockRender = (squares[span] - squares[span - n]) / static_cast<double>(n);

  double capturePower = 0;
  for (float c : block) capturePower += double(c) * c;
  m_capturePower = kForget * m_capturePower + capturePower;

  const float* latest = m_history.data() + kMaxDelay;  // the render sample of block[0] at delay 0
  float best = 0;
  for (size_t d = 0; d <= kMaxDelay; ++d) {
    const float* r = latest - d;
    float crossed = 0;
    for (size_t i = 0; i < n; ++i) crossed += r[i] * block[i];
    m_crossed[d] = kForget * m_crossed[d] + crossed;
    m_renderPowers[d] = kForget * m_renderPowers[d] + (squares[kMaxDelay - d + n] - squares[kMaxDelay - d]);
    const double powers = m_renderPowers[d] * m_capturePower;
    if (powers > 0) best = std::max(best, static_cast<float>(std::abs(m_crossed[d]) / std::sqrt(powers)));
  }
  m_lastCorrelation = best;

  // Only while the speaker sounds does a missing correlation count against
  // a path found.
  if (blockRender < kSoundingPower) return;
  if (m_soundingBlocks < kSettleBlocks) ++m_soundingBlocks;
  if (best >= kFoundAt && m_soundingBlocks >= kSettleBlocks) m_found = true;
  if (best >= kKeptAt) {
    m_blocksSinceKept = 0;
  } else if (m_found && ++m_blocksSinceKept >= kHoldBlocks) {
    m_found = false;
    m_blocksSinceKept = 0;
  }
}

}  // namespace VoE
}  // namespace gn
