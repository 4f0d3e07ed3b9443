#include "voe/EchoPathCheck.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "common_audio/real_fourier.h"

namespace gn {
namespace VoE {

namespace {

constexpr size_t kMaxDelay = static_cast<size_t>(EchoPathCheck::kRate) * EchoPathCheck::kMaxDelayMs / 1000;
constexpr size_t kBlock = EchoPathCheck::kRate / 100;
// A segment of 10 ms blocks and the speaker's sound of kMaxDelay before it
// fit in one transform, with no correlation of a segment's start wrapping
// round to its end.
constexpr int kOrder = 10;
constexpr size_t kLength = size_t{1} << kOrder;
constexpr size_t kSegment = kBlock * EchoPathCheck::kSegmentBlocks;
static_assert(kSegment + kMaxDelay <= kLength);
// Each segment's sums weigh 0.99 of the last's per block: about a second's
// worth.
const double kForget = std::pow(0.99, EchoPathCheck::kSegmentBlocks);
// The speaker sounds while its block is above -60 dBFS.
constexpr double kSoundingPower = 32767.0 * 32767.0 * 1e-6;
// Below a sample value's square on average a segment is silent: what it
// would add to the sums is nothing beside a sounding one's.
constexpr double kSilentPower = 1.0;
// A delay counts while the speaker's power there is within 40 dB of its
// highest at any delay.
constexpr double kCountedPower = 1e-4;

double power(const float* samples, size_t count) {
  double sum = 0;
  for (const float* end = samples + count; samples != end; ++samples) sum += double(*samples) * *samples;
  return sum;
}

}  // namespace

struct EchoPathCheck::Transform {
  std::unique_ptr<webrtc::RealFourier> fourier = webrtc::RealFourier::Create(kOrder);
  webrtc::RealFourier::fft_real_scoper real = webrtc::RealFourier::AllocRealBuffer(kLength);
  webrtc::RealFourier::fft_cplx_scoper render =
      webrtc::RealFourier::AllocCplxBuffer(static_cast<int>(webrtc::RealFourier::ComplexLength(kOrder)));
  webrtc::RealFourier::fft_cplx_scoper capture =
      webrtc::RealFourier::AllocCplxBuffer(static_cast<int>(webrtc::RealFourier::ComplexLength(kOrder)));
};

EchoPathCheck::EchoPathCheck() : m_transform(std::make_unique<Transform>()) {
  m_crossed.assign(kMaxDelay + 1, 0.0);
  m_renderPowers.assign(kMaxDelay + 1, 0.0);
}

EchoPathCheck::~EchoPathCheck() = default;

void EchoPathCheck::decimate(const float* samples, size_t count, int rate, std::vector<float>& out) {
  out.clear();
  if (rate < kRate || rate % kRate != 0) return;
  const size_t factor = static_cast<size_t>(rate / kRate);
  const float scale = 1.0f / static_cast<float>(factor);
  for (const float* end = samples + count / factor * factor; samples != end;) {
    float sum = 0;
    for (const float* group = samples + factor; samples != group; ++samples) sum += *samples;
    out.push_back(sum * scale);
  }
}

void EchoPathCheck::render(const float* samples, size_t count, int rate) {
  std::lock_guard<std::mutex> guard(m_renderLock);
  decimate(samples, count, rate, m_renderBlock);
  m_pending.insert(m_pending.end(), m_renderBlock.begin(), m_renderBlock.end());
  // Without microphone blocks for a while only the latest kMaxDelay counts.
  if (m_pending.size() > kMaxDelay)
    m_pending.erase(m_pending.begin(), m_pending.end() - static_cast<long>(kMaxDelay));
}

void EchoPathCheck::capture(const float* samples, size_t count, int rate) {
  decimate(samples, count, rate, m_block);
  const size_t n = m_block.size();
  if (n == 0 || n > kLength - kMaxDelay) return;
  // A segment is correlated before a block that would not fit in it.
  if (m_segment.size() + n > kLength - kMaxDelay) judge(correlate(), m_segmentSounding);
  {
    std::lock_guard<std::mutex> guard(m_renderLock);
    m_history.insert(m_history.end(), m_pending.begin(), m_pending.end());
    m_pending.clear();
  }
  // The latest speaker sample goes with the latest microphone sample: the
  // history keeps the segment's span and kMaxDelay before it, oldest first.
  const size_t span = kMaxDelay + m_segment.size() + n;
  size_t held = m_history.size() - m_historyStart;
  if (held < span) {
    m_history.insert(m_history.begin() + static_cast<long>(m_historyStart), span - held, 0.0f);
    held = span;
  }
  m_historyStart += held - span;
  // What lies before the span is dropped once it outweighs it.
  if (m_historyStart > span) {
    m_history.erase(m_history.begin(), m_history.begin() + static_cast<long>(m_historyStart));
    m_historyStart = 0;
  }
  const float* blockRender = m_history.data() + m_history.size() - n;
  m_segmentSounding += power(blockRender, n) / static_cast<double>(n) >= kSoundingPower;
  m_segment.insert(m_segment.end(), m_block.begin(), m_block.end());
  if (++m_segmentBlocks >= kSegmentBlocks) judge(correlate(), m_segmentSounding);
}

float EchoPathCheck::correlate() {
  const size_t m = m_segment.size();
  const int blocks = m_segmentBlocks;
  m_segmentBlocks = 0;
  m_segmentSounding = 0;
  if (m == 0) return m_lastCorrelation;
  // oldest[e + i] is the speaker's sample that segment[i] meets at the delay
  // of index e (kMaxDelay - e samples).
  const size_t span = kMaxDelay + m;
  const float* oldest = m_history.data() + m_history.size() - span;
  const float* segment = m_segment.data();
  const double segmentPower = power(segment, m);
  // The weights of a segment's sums as of a block's.
  const double forget = blocks == kSegmentBlocks ? kForget : std::pow(0.99, blocks);
  m_capturePower = forget * m_capturePower + segmentPower;
  const double silent = kSilentPower * static_cast<double>(m);
  Transform& t = *m_transform;
  const bool sounding = segmentPower >= silent && power(oldest, span) >= silent;
  if (sounding) {
    // The correlation at every delay: the inverse transform of the
    // speaker's spectrum times the microphone's conjugate.
    std::fill(t.real.get(), t.real.get() + kLength, 0.0f);
    std::copy(oldest, oldest + span, t.real.get());
    t.fourier->Forward(t.real.get(), t.render.get());
    std::fill(t.real.get(), t.real.get() + kLength, 0.0f);
    std::copy(segment, segment + m, t.real.get());
    t.fourier->Forward(t.real.get(), t.capture.get());
    const size_t bins = webrtc::RealFourier::ComplexLength(kOrder);
    for (size_t k = 0; k < bins; ++k) t.render[k] *= std::conj(t.capture[k]);
    t.fourier->Inverse(t.render.get(), t.real.get());
  }
  m_segment.clear();
  // The speaker's power over the segment's span at each delay, a window
  // sliding along the history.
  double window = power(oldest, m);
  double loudest = 0;
  for (size_t e = 0; e <= kMaxDelay; ++e) {
    if (e > 0) window += double(oldest[e + m - 1]) * oldest[e + m - 1] - double(oldest[e - 1]) * oldest[e - 1];
    m_crossed[e] = forget * m_crossed[e] + (sounding ? t.real[e] : 0.0f);
    m_renderPowers[e] = forget * m_renderPowers[e] + std::max(window, 0.0);
    loudest = std::max(loudest, m_renderPowers[e]);
  }
  // At a delay where the speaker was next to silent the transform's own
  // rounding would pass for a correlation.
  const double quietest = loudest * kCountedPower;
  double best = 0;
  for (size_t e = 0; e <= kMaxDelay; ++e) {
    if (m_renderPowers[e] <= quietest) continue;
    const double crossed = m_crossed[e] * m_crossed[e];
    if (crossed > best * m_renderPowers[e]) best = crossed / m_renderPowers[e];
  }
  if (m_capturePower <= 0) return 0;
  return static_cast<float>(std::sqrt(best / m_capturePower));
}

void EchoPathCheck::judge(float best, int soundingBlocks) {
  m_lastCorrelation = best;
  // Only while the speaker sounds does a missing correlation count against
  // a path found.
  if (soundingBlocks == 0) return;
  m_soundingBlocks = std::min(kSettleBlocks, m_soundingBlocks + soundingBlocks);
  if (best >= kFoundAt && m_soundingBlocks >= kSettleBlocks) m_found = true;
  if (best >= kKeptAt) {
    m_blocksSinceKept = 0;
  } else if (m_found && (m_blocksSinceKept += soundingBlocks) >= kHoldBlocks) {
    m_found = false;
    m_blocksSinceKept = 0;
  }
}

}  // namespace VoE
}  // namespace gn
