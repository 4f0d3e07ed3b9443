/*
 * Keeps recent samples in a ring with a running sum, so the average needs no rescan, and holds the
 * rules for republishing a ping average and for decline times.
 */
#include "libnode/RunningStat.h"

#include <algorithm>

#include "common/Logger.h"

namespace DP {

void RunningStat::add(uint32_t sample) {
  const auto capacity = static_cast<uint32_t>(m_samples.size());
  if (capacity == 0) return;
  // Once the ring is full this slot holds the oldest sample, which must leave the sum before it is
  // overwritten.
  uint32_t& slot = m_samples[m_count % capacity];
  if (m_count >= capacity) m_sum -= slot;
  slot = sample;
  m_sum += sample;
  if (m_count == 0) {
    m_min = sample;
    m_max = sample;
  } else {
    // Extremes cover all samples since the last clear, not just the window.
    if (sample < m_min) m_min = sample;
    if (sample > m_max) m_max = sample;
  }
  ++m_count;
  m_avg = static_cast<uint32_t>(m_sum / (m_count < capacity ? m_count : capacity));
  m_last = sample;
}

void RunningStat::clear() {
  std::fill(m_samples.begin(), m_samples.end(), 0u);
  m_min = m_max = m_avg = m_count = m_last = 0;
  m_sum = 0;
}

bool shouldPublishPing(uint32_t sampleCount, uint32_t nowMs, uint32_t lastPublishMs,
                       uint32_t publishedAvg, uint32_t avg) {
  if (sampleCount == 1) return true;
  // Unsigned subtraction keeps the elapsed time right when the millisecond clock wraps.
  if (nowMs - lastPublishMs < 30000) return false;
  const uint32_t diff = publishedAvg > avg ? publishedAvg - avg : avg - publishedAvg;
  const uint64_t sum = static_cast<uint64_t>(publishedAvg) + avg;
  if (diff <= 5 || sum == 0) return false;
  // From 100 to 130 gives 6000 / 230 = 26 and publishes; 100 to 120 gives 4000 / 220 = 18 and does
  // not.
  return 200ull * diff / sum > 20;
}

uint32_t declineBackoffSeconds(uint32_t reason) {
  switch (reason) {
    case 1:
    case 3:
      return 5;
    case 2:
      return 120;
    default:
      LOG_PNC("Stream::onStrmDecline() - unknowdn reason %u", reason);
      return 30;
  }
}

}  // namespace DP
