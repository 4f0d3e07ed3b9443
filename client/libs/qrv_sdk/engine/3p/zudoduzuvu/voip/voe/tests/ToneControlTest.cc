#include "voe/ToneControl.h"

#include <gtest/gtest.h>

#include "qrv_test/LogCapture.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using gn::VoE::ToneControl;

// The channel around the tone control: a mixer holding at most one tone,
// the user's mute, the client's lines and the timeout reports.
struct FakeChannel {
  std::string tone;  // empty: silent
  bool toneFinished = false;
  bool sendMuted = false;
  std::vector<ToneControl::Line> lines;
  std::vector<int> timeouts;
  std::vector<std::string> played;

  ToneControl control{ToneControl::Hooks{
      [this](const std::string& file, bool) {
        tone = file;
        toneFinished = false;
        played.push_back(file);
      },
      [this] { tone.clear(); },
      [this] { return !tone.empty() && toneFinished; },
      [this] { return lines; },
      [this] { return sendMuted; },
      [this](bool muted) { sendMuted = muted; },
      [this](int kind) { timeouts.push_back(kind); },
  }};

  void ticks(int n) {
    for (int i = 0; i < n; ++i) control.onTick();
  }
};

constexpr uint32_t kOwn = 0x1111;
const ToneControl::Line kSelf{kOwn, false, false};
const ToneControl::Line kOther{0x2222, false, false};

ToneControl::Settings ringing(uint32_t timeout, bool busy = false, uint32_t busyTimeout = 0) {
  return {true, timeout, busy, busyTimeout, kOwn};
}

TEST(ToneControl, RingingAloneTimesOutOnceAtItsTick) {
  FakeChannel c;
  c.lines = {kSelf};
  c.control.start(ringing(30));
  EXPECT_EQ(c.tone, ToneControl::kRinging);
  c.ticks(29);
  EXPECT_TRUE(c.timeouts.empty());
  c.ticks(1);
  EXPECT_EQ(c.timeouts, std::vector<int>{ToneControl::kRingingTimeout});
  c.ticks(40);
  EXPECT_EQ(c.timeouts.size(), 1u);
}

TEST(ToneControl, AnotherPartyStopsRingingAndItsLeavingMeansBusy) {
  FakeChannel c;
  c.lines = {kSelf};
  c.control.start(ringing(30));
  c.ticks(20);
  c.lines = {kSelf, kOther};
  c.control.updatePresence();
  EXPECT_EQ(c.tone, "");
  c.ticks(20);  // not counted: somebody is there
  EXPECT_TRUE(c.timeouts.empty());
  // Whoever checks media counts only while its audio is up.
  c.lines = {kSelf, {0x3333, true, false}};
  c.control.updatePresence();
  EXPECT_TRUE(c.control.busyMode());  // the one who was there left
  EXPECT_TRUE(c.timeouts.empty());
}

TEST(ToneControl, LastPartyLeavingStartsBusyThenItsTimeout) {
  struct Case {
    const char* label;
    bool busyEnabled;
    int ringingTicksFirst;  // ticks alone before the other party joins
    std::vector<int> expected;
  } cases[] = {
      {"busy tone then kind 1", true, 0, {ToneControl::kBusyTimeout}},
      {"kind 0 came first: no kind 1", true, 30, {ToneControl::kRingingTimeout}},
      {"busy disabled: silent, no report", false, 0, {}},
  };
  for (const auto& c : cases) {
    FakeChannel ch;
    ch.lines = {kSelf};
    ch.control.start(ringing(30, c.busyEnabled, 5));
    ch.ticks(c.ringingTicksFirst);
    ch.lines = {kSelf, {0x3333, true, true}};
    ch.control.updatePresence();
    ch.lines = {kSelf};
    ch.control.updatePresence();
    EXPECT_TRUE(ch.control.busyMode()) << c.label;
    EXPECT_EQ(ch.tone, c.busyEnabled ? ToneControl::kBusy : "") << c.label;
    ch.ticks(4);
    ch.lines = {kSelf, kOther};  // busy mode stays
    ch.control.updatePresence();
    ch.ticks(1);
    EXPECT_EQ(ch.timeouts, c.expected) << c.label;
    ch.ticks(100);
    EXPECT_EQ(ch.timeouts, c.expected) << c.label;
  }
}

TEST(ToneControl, LineToneMutesTheSendStreamUntilItEnds) {
  for (bool userMuted : {false, true}) {
    FakeChannel c;
    c.lines = {kSelf, kOther};
    c.control.start(ringing(30));
    c.sendMuted = userMuted;
    c.control.playLineTone(true);
    EXPECT_EQ(c.tone, ToneControl::kLineMute);
    EXPECT_TRUE(c.sendMuted);
    c.ticks(3);
    EXPECT_TRUE(c.sendMuted) << "still playing";
    c.toneFinished = true;
    c.ticks(1);
    EXPECT_EQ(c.tone, "");
    EXPECT_EQ(c.sendMuted, userMuted) << "the user's own mute is left alone";
  }
  // The engine removes an ended line tone itself (stopTone) before the next
  // tick sees it: the microphone still comes back.
  for (bool userMuted : {false, true}) {
    FakeChannel c;
    c.lines = {kSelf, kOther};
    c.control.start(ringing(30));
    c.sendMuted = userMuted;
    c.control.playLineTone(true);
    c.control.stopTone();
    EXPECT_EQ(c.tone, "");
    c.ticks(1);
    EXPECT_EQ(c.sendMuted, userMuted);
  }
  // While a line tone is set, presence no longer starts the ringing tone.
  FakeChannel c;
  c.lines = {kSelf, kOther};
  c.control.start(ringing(30));
  c.control.playLineTone(false);
  EXPECT_EQ(c.tone, ToneControl::kLineUnmute);
  c.lines = {kSelf};
  c.control.updatePresence();
  EXPECT_NE(c.tone, ToneControl::kRinging);
}

TEST(ToneControl, NothingPlaysBeforeStart) {
  FakeChannel c;
  c.lines = {kSelf};
  c.control.playLineTone(true);
  c.control.updatePresence();
  c.ticks(5);
  EXPECT_TRUE(c.played.empty());
  EXPECT_FALSE(c.sendMuted);
}

TEST(AnalogGainLoop, RaisesTheMicrophoneButNeverLowersIt) {
  // told: the level the gain control was told (-1: none); asked: whether it
  // was asked for a recommendation. A microphone at 0 is told like any
  // other level before the gain control is asked (asking first is an error
  // to it); one without a volume control (-1) leaves the loop at rest.
  struct Case {
    const char* label;
    int32_t mic;
    int32_t recommended;
    int32_t after;
    int32_t told;
    bool asked;
  } cases[] = {
      {"150 raised to 180", 150, 180, 180, 150, true},
      {"200 stays", 200, 180, 200, 200, true},
      {"0 told, then raised", 0, 85, 85, 0, true},
      {"no volume control", -1, 85, -1, -1, false},
  };
  for (const auto& c : cases) {
    int32_t mic = c.mic;
    int32_t told = -1;
    int sets = 0;
    bool asked = false;
    gn::VoE::AnalogGainLoop loop(1, {[&] { return mic; }, [&](int32_t v) { mic = v, ++sets; },
                                     [&](int32_t v) { told = v; },
                                     [&] {
                                       asked = true;
                                       return c.recommended;
                                     }});
    qrv_test::ScopedCapture log;
    loop.tick();
    EXPECT_EQ(mic, c.after) << c.label;
    EXPECT_EQ(told, c.told) << c.label;
    EXPECT_EQ(asked, c.asked) << c.label;
    loop.tick();  // the same recommendation again changes nothing
    EXPECT_LE(sets, 1) << c.label;
    size_t rests = 0;
    for (const auto& e : log->entries()) {
      EXPECT_NE(e.level, Log::FLT) << c.label << ": " << e.message;
      rests += e.message.find("has no volume control") != std::string::npos;
    }
    EXPECT_EQ(rests, c.mic < 0 ? 1u : 0u) << c.label;  // said once, not at every step
  }
  // A failing device is logged, not thrown.
  gn::VoE::AnalogGainLoop broken(1, {[]() -> int32_t { throw std::runtime_error("no device"); },
                                     [](int32_t) {}, [](int32_t) {}, [] { return 0; }});
  EXPECT_NO_THROW(broken.tick());
}

TEST(AudioLevelStep, MapsFullRangeToNineSteps) {
  const std::pair<int32_t, int32_t> cases[] = {{32767, 9}, {10922, 3}, {3700, 1}, {0, 0}, {-5, 0}, {4733, 1},
                                               {4734, 2}, {10000, 3}, {7300, 2}};
  for (auto [level, step] : cases) EXPECT_EQ(gn::VoE::audioLevelStep(level), step) << level;
}

}  // namespace
