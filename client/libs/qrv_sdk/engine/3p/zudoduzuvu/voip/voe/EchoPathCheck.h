// Whether the speaker's sound reaches the microphone at all: the normalised
// correlation of the microphone's block with the speaker's sound of the
// last 400 ms, at every delay, over about a second. An echo path shows as a
// delay at which the two keep a large share of their power in common;
// sounds that merely keep step (tones of one rhythm, voices of their own
// pitch) share next to nothing at any delay, however their beats line up.
//
// Found once the correlation reaches `kFoundAt` at some delay, the speaker
// having sounded for `kSettleBlocks` (over the first few blocks any two low
// voices seem to match at some delay). Kept while it reaches `kKeptAt` at
// some delay, with the speaker sounding, within the last `kHoldBlocks`
// blocks: the near end talking over its echo lowers the correlation to the
// echo's share of the microphone's power, and sounds with nothing in common
// reach a little over 0.1 by chance.
//
// Threads: render() and capture() may be called on different threads.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace gn {
namespace VoE {

class EchoPathCheck {
 public:
  static constexpr float kFoundAt = 0.35f;
  static constexpr float kKeptAt = 0.2f;
  static constexpr int kHoldBlocks = 6000;  // a minute of 10 ms blocks
  static constexpr int kSettleBlocks = 50;
  // The sound compared, below 1 kHz: cheap enough for the bursts of blocks
  // a stalled process gets going on, which it takes at once.
  static constexpr int kRate = 2000;
  static constexpr int kMaxDelayMs = 400;

  // One 10 ms block of the speaker's sound (or the microphone's), at
  // `rate` (a multiple of kRate up to 48 kHz), in the processing module's
  // scale (16-bit sample values).
  void render(const float* samples, size_t count, int rate);
  void capture(const float* samples, size_t count, int rate);

  bool found() const { return m_found; }
  // The largest correlation at any delay after the last capture block.
  float lastCorrelation() const { return m_lastCorrelation; }

 private:
  // Averages `count` samples at `rate` down to kRate.
  static std::vector<float> decimated(const float* samples, size_t count, int rate);

  std::mutex m_renderLock;
  std::vector<float> m_pending;  // render samples not yet taken by capture()

  // Capture side only.
  std::vector<float> m_history;        // the last kMaxDelay of render at kRate, oldest first
  std::vector<double> m_crossed;       // per delay: sum of render(t - delay) * capture(t)
  std::vector<double> m_renderPowers;  // per delay: sum of render(t - delay)^2
  std::vector<double> m_squares;       // scratch: running sums of the history squared
  double m_capturePower = 0;
  bool m_found = false;
  int m_soundingBlocks = 0;
  int m_blocksSinceKept = 0;
  float m_lastCorrelation = 0;
};

}  // namespace VoE
}  // namespace gn
