// Whether the speaker's sound reaches the microphone at all: the normalised
// correlation of the microphone's sound with the speaker's sound of the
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
// It runs on every microphone block, a backlog's too, which comes as fast
// as the processing takes it, so a block costs little: the microphone's
// blocks are gathered into segments of `kSegmentBlocks`, and each segment
// is correlated with the speaker's sound at every delay at once, through
// the Fourier transform; a segment whose microphone or speaker is silent
// adds nothing but the sums' decay. What the check says changes at the end
// of a segment.
//
// Threads: render() and capture() may be called on different threads.
#pragma once

#include <cstddef>
#include <memory>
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
  // The sound compared, below 1 kHz.
  static constexpr int kRate = 2000;
  static constexpr int kMaxDelayMs = 400;
  static constexpr int kSegmentBlocks = 10;

  EchoPathCheck();
  ~EchoPathCheck();

  // One 10 ms block of the speaker's sound (or the microphone's), at
  // `rate` (a multiple of kRate up to 48 kHz), in the processing module's
  // scale (16-bit sample values).
  void render(const float* samples, size_t count, int rate);
  void capture(const float* samples, size_t count, int rate);

  bool found() const { return m_found; }
  // The largest correlation at any delay after the last segment.
  float lastCorrelation() const { return m_lastCorrelation; }

 private:
  struct Transform;

  // Averages `count` samples at `rate` down to kRate into `out`.
  static void decimate(const float* samples, size_t count, int rate, std::vector<float>& out);
  // Adds the segment to the sums, the speaker's sound its latest samples
  // went with ending the history; returns the largest correlation at any
  // delay.
  float correlate();
  // What the segment's correlation says, the speaker having sounded in
  // `soundingBlocks` of its blocks.
  void judge(float best, int soundingBlocks);

  std::mutex m_renderLock;
  std::vector<float> m_pending;      // render samples not yet taken by capture()
  std::vector<float> m_renderBlock;  // the render side's scratch

  // Capture side only. The sums per delay run from the longest delay
  // (index 0) to none (index kMaxDelay).
  std::vector<float> m_history;  // render at kRate, oldest first, from m_historyStart on
  size_t m_historyStart = 0;
  std::vector<float> m_block;    // the microphone's latest block at kRate
  std::vector<float> m_segment;  // the microphone's blocks of the segment at kRate
  int m_segmentBlocks = 0;
  int m_segmentSounding = 0;           // blocks of the segment while the speaker sounded
  std::vector<double> m_crossed;       // per delay: sum of render(t - delay) * capture(t)
  std::vector<double> m_renderPowers;  // per delay: sum of render(t - delay)^2
  double m_capturePower = 0;
  std::unique_ptr<Transform> m_transform;
  bool m_found = false;
  int m_soundingBlocks = 0;
  int m_blocksSinceKept = 0;
  float m_lastCorrelation = 0;
};

}  // namespace VoE
}  // namespace gn
