#include "voip/vie/RateMeter.h"

#include <chrono>
#include <utility>

namespace gn {
namespace ViE {

RateMeter::RateMeter(uint32_t windowSeconds, Clock clock)
    : m_clock(std::move(clock)), m_windowMs(static_cast<uint64_t>(windowSeconds) * 1000) {
  m_lastMs = nowMs();
}

uint64_t RateMeter::nowMs() const {
  const int64_t us = m_clock ? m_clock()
                             : std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
  return static_cast<uint64_t>(us / 1000);
}

void RateMeter::add(uint32_t value) {
  const uint64_t now = nowMs();
  const uint64_t sinceLast = now - m_lastMs;
  if (!m_samples.empty()) {
    // The running total is each sample's age; the first one older than the
    // window goes with everything older.
    uint64_t age = sinceLast;
    for (auto it = m_samples.begin(); it != m_samples.end(); ++it) {
      age += it->elapsedMs;
      if (age > m_windowMs) {
        m_samples.erase(it, m_samples.end());
        break;
      }
    }
    if (!m_samples.empty()) m_samples.front().elapsedMs = sinceLast;
  }
  m_samples.push_front({0, value});
  m_lastMs = now;
}

uint32_t RateMeter::rate() const {
  uint64_t covered = 0;
  uint64_t sum = 0;
  for (const Sample& s : m_samples) {
    if (covered + s.elapsedMs >= m_windowMs) break;
    covered += s.elapsedMs;
    sum += s.value;
  }
  // Whole seconds would nearly double the rate at 1.9 s: milliseconds.
  return covered > 1000 ? static_cast<uint32_t>(sum * 1000 / covered) : 0;
}

void RateMeter::reset() {
  m_lastMs = nowMs();
  m_samples.clear();
}

}  // namespace ViE
}  // namespace gn
