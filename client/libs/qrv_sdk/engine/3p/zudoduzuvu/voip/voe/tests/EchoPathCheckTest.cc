#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <vector>

#include "qrv_test/ThreeTalkers.h"
#include "voe/EchoPathCheck.h"

namespace {

using gn::VoE::EchoPathCheck;
using qrv_test::kTalkBlock;
using qrv_test::kTalkRate;

// A sound sample by sample at kTalkRate, in 16-bit sample values.
using Sound = std::function<double(long)>;

Sound noise(unsigned seed, double rms) {
  auto random = std::make_shared<std::mt19937>(seed);
  auto draw = std::make_shared<std::normal_distribution<double>>(0.0, rms);
  return [=](long) { return (*draw)(*random); };
}

Sound silence() {
  return [](long) { return 0.0; };
}

// `sound` silent from `fromS` to `toS` seconds.
Sound paused(Sound sound, double fromS, double toS) {
  return [=](long n) {
    const double s = static_cast<double>(n) / kTalkRate;
    return s >= fromS && s < toS ? 0.0 : sound(n);
  };
}

// Feeds `seconds` of 10 ms blocks: the speaker's `far`, and in the
// microphone `near` plus the speaker's sound `echoGain` down `echoMs` later.
// Returns whether the check took a path as found after each block.
std::vector<bool> feed(EchoPathCheck& check, const Sound& far, const Sound& near, double echoGain, int echoMs,
                       double seconds, long& n) {
  std::deque<float> played(static_cast<size_t>(echoMs) * kTalkRate / 1000, 0.0f);
  std::vector<float> speaker(kTalkBlock), microphone(kTalkBlock);
  std::vector<bool> found;
  for (long block = 0; block < static_cast<long>(seconds * 100); ++block) {
    for (size_t s = 0; s < kTalkBlock; ++s, ++n) {
      speaker[s] = static_cast<float>(far(n));
      played.push_back(speaker[s]);
      microphone[s] = static_cast<float>(near(n) + echoGain * played.front());
      played.pop_front();
    }
    check.render(speaker.data(), speaker.size(), kTalkRate);
    check.capture(microphone.data(), microphone.size(), kTalkRate);
    found.push_back(check.found());
  }
  return found;
}

TEST(EchoPathCheck, FindsTheSpeakerInTheMicrophoneAndNothingInSoundsThatOnlyKeepStep) {
  const auto sound = [](const qrv_test::TalkerSound& t) -> Sound { return t.sample; };
  struct Case {
    const char* label;
    Sound far, near;
    double echoGain;
    int echoMs;
    bool found;
    double seconds = 8;
  } cases[] = {
      {"the speaker's noise 20 dB down 40 ms later", noise(1, 3000), silence(), 0.1, 40, true},
      {"the speaker's noise 20 dB down 300 ms later", noise(2, 3000), silence(), 0.1, 300, true},
      {"a voice 20 dB down 60 ms later", sound(qrv_test::voice(163, 0.25, 7, 15)), silence(), 0.1, 60, true},
      {"a near end alone, the speaker silent", silence(), noise(3, 3000), 0, 0, false},
      {"beeps in step 250 Hz apart", sound(qrv_test::beeps(450, 0.5)), sound(qrv_test::beeps(700, 0.5)), 0, 0,
       false},
      {"beeps in step 300 Hz apart", sound(qrv_test::beeps(1000, 0.25)), sound(qrv_test::beeps(700, 0.25)), 0, 0,
       false},
      {"two voices of their own pitch and rhythm", sound(qrv_test::voice(118, 0.25, 11, 15)),
       sound(qrv_test::voice(221, 0.25, 12, 15)), 0, 0, false},
      {"two voices of nearly one pitch", sound(qrv_test::voice(160, 0.25, 13, 15)),
       sound(qrv_test::voice(163, 0.25, 14, 15)), 0, 0, false},
      // Back, at the longer delays the speaker's sums hold next to nothing
      // for a while.
      {"the speaker back after half a minute's pause, the near end talking", paused(noise(4, 3000), 1, 31),
       noise(5, 3000), 0, 0, false, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EchoPathCheck check;
    long n = 0;
    const std::vector<bool> found = feed(check, c.far, c.near, c.echoGain, c.echoMs, c.seconds, n);
    if (c.found) {
      // Within the first second and a half, and from then on.
      const auto first = std::find(found.begin(), found.end(), true);
      ASSERT_NE(first, found.end());
      EXPECT_LT(first - found.begin(), 150);
      EXPECT_TRUE(std::all_of(first, found.end(), [](bool f) { return f; }));
    } else {
      EXPECT_TRUE(std::none_of(found.begin(), found.end(), [](bool f) { return f; }))
          << "correlation " << check.lastCorrelation();
    }
  }
}

TEST(EchoPathCheck, APathFoundHoldsThroughDoubleTalkAndGoesOnlyLongAfterItsEchoStops) {
  EchoPathCheck check;
  long n = 0;
  const Sound far = noise(21, 3000);
  ASSERT_TRUE(feed(check, far, silence(), 0.1, 40, 3, n).back());
  // The near end 15 dB above its echo for longer than the hold.
  const std::vector<bool> doubleTalk = feed(check, far, noise(22, 3000 * 0.1 * 5.6), 0.1, 40, 25, n);
  EXPECT_TRUE(std::all_of(doubleTalk.begin(), doubleTalk.end(), [](bool f) { return f; }));
  // A quiet speaker leaves the path as it was, however long.
  EXPECT_TRUE(feed(check, silence(), noise(23, 3000), 0, 0, 25, n).back());
  // The echo gone (a headset) while the speaker sounds: the path goes a
  // hold after the echo last showed, not before.
  ASSERT_TRUE(feed(check, far, silence(), 0.1, 40, 2, n).back());
  const std::vector<bool> gone = feed(check, far, noise(24, 300), 0, 0, EchoPathCheck::kHoldBlocks / 100 + 5, n);
  const auto lost = std::find(gone.begin(), gone.end(), false);
  ASSERT_NE(lost, gone.end());
  EXPECT_GE(lost - gone.begin(), EchoPathCheck::kHoldBlocks);
  EXPECT_LE(lost - gone.begin(), EchoPathCheck::kHoldBlocks + 300);
  // And it is found again once the echo is back.
  EXPECT_TRUE(feed(check, far, silence(), 0.1, 80, 3, n).back());
}

}  // namespace
