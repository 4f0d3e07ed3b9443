// A moving window over the last `capacity` samples with minimum, maximum,
// average and last value; a stream keeps its seeder's ping delays in one.
//
// Threads: the owner's.
#pragma once

#include <cstdint>
#include <vector>

namespace DP {

class RunningStat {
 public:
  explicit RunningStat(uint32_t capacity) : m_samples(capacity, 0) {}

  // Until the window is full avg = sum / count; then the overwritten sample
  // leaves the sum and avg = sum / capacity. min and max start at the first
  // sample.
  void add(uint32_t sample);
  // Everything back to 0.
  void clear();

  uint32_t min() const { return m_min; }
  uint32_t max() const { return m_max; }
  uint32_t avg() const { return m_avg; }
  uint32_t last() const { return m_last; }
  uint32_t count() const { return m_count; }
  uint64_t sum() const { return m_sum; }

 private:
  std::vector<uint32_t> m_samples;
  uint32_t m_min = 0;
  uint64_t m_sum = 0;
  uint32_t m_avg = 0;
  uint32_t m_count = 0;
  uint32_t m_max = 0;
  uint32_t m_last = 0;
};

// The stream's ping-window rule: whether a new window average is published
// down the tree. The first sample always is; later ones only when at least
// 30 s passed since the last publication and the average moved by more than
// 5 ms and by more than 20 in the measure 200 * |diff| / (old + new).
bool shouldPublishPing(uint32_t sampleCount, uint32_t nowMs, uint32_t lastPublishMs,
                       uint32_t publishedAvg, uint32_t avg);

// Seconds a declining node is kept out: 5 for reasons 1 and 3, 120 for
// reason 2 (no free upload slot), 30 for any other.
uint32_t declineBackoffSeconds(uint32_t reason);

}  // namespace DP
