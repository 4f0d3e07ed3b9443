/*
 * Runs applyVQEConfig against a real WebRTC audio processing module and reads the result back with
 * GetConfig. Each table row edits a record of fixed defaults, then names the module settings, the
 * calls to the noise-cancellation switch and the log lines it expects. Module, switch and log
 * capture are made anew for each row, so no row depends on the one before it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "voe/VQEApply.h"
#include "voe/WebRtcSetup.h"

namespace {

using gn::VoE::VQEConfig;
using Config = webrtc::AudioProcessing::Config;

// Keeps the calls in order, so an empty list shows the switch was left alone and {true} that it
// was turned on exactly once.
struct RecordingSwitch : gn::VoE::NcSwitch {
  void setNoiseCancellation(bool enabled) override { calls.push_back(enabled); }
  std::vector<bool> calls;
};

// A record with the built-in defaults, whatever the environment says.
VQEConfig defaults() {
  VQEConfig c;
  // Each pair is {mode, enabled}. Suppression starts at kHigh but off, so a row that wants it must
  // set enabled too.
  c.agc = {VQEConfig::kAnalog, true};
  c.ec = {VQEConfig::kConference, true};
  c.ns = {VQEConfig::kHigh, false};
  return c;
}

TEST(VQEApply, SettingsReadBackFromARealModule) {
  gn::VoE::initWebRtc();
  struct Case {
    const char* label;
    std::function<void(VQEConfig&)> change;
    bool kitReady;
    // False passes a null switch to applyVQEConfig.
    bool channel;
    // expected
    bool ec, mobile, hpf, ns;
    // Compared only in rows where ns is true; elsewhere the value is a filler.
    Config::NoiseSuppression::Level level;
    bool gc1;
    // Compared even when gc1 is false: the mode is expected in the module although the controller
    // is off.
    Config::GainController1::Mode mode;
    bool gc2;
    std::vector<bool> switchCalls;
    std::vector<std::string> lines;  // in order, after "Applying VQE config: "
  };
  const Case cases[] = {
      {"defaults",
       [](VQEConfig&) {},
       false,
       true,
       true,
       false,
       true,
       false,
       Config::NoiseSuppression::kModerate,
       true,
       Config::GainController1::kAdaptiveAnalog,
       true,
       {},
       {"Disabling WebRTC NS"}},
      {"mobile canceller, moderate suppression, fixed gain",
       [](VQEConfig& c) {
         // Only the mode changes, so enabled stays true and both ec and mobile are expected.
         c.ec.mode = VQEConfig::kAecm;
         c.ns = {VQEConfig::kModerate, true};
         c.agc.mode = VQEConfig::kFixed;
         c.high_pass_filter = false;
       },
       false,
       false,
       true,
       true,
       false,
       true,
       Config::NoiseSuppression::kModerate,
       true,
       Config::GainController1::kFixedDigital,
       true,
       {},
       {"Enabling WebRTC NS"}},
      {"very high suppression, gain control and echo off",
       [](VQEConfig& c) {
         c.ns = {VQEConfig::kVeryHigh, true};
         c.agc = {VQEConfig::kDigital, false};
         c.ec.enabled = false;
       },
       false,
       false,
       false,
       false,
       true,
       true,
       Config::NoiseSuppression::kVeryHigh,
       false,
       Config::GainController1::kAdaptiveDigital,
       false,
       {},
       {"Enabling WebRTC NS"}},
      {"the kit's level before the kit is ready: suppression at high",
       [](VQEConfig& c) {
         // The kit's level has no WebRTC counterpart, so the engine's suppression runs at kHigh,
         // and the switch gets no call although a channel is there.
         c.ns = {VQEConfig::kKrisp, true};
       },
       false,
       true,
       true,
       false,
       true,
       true,
       Config::NoiseSuppression::kHigh,
       true,
       Config::GainController1::kAdaptiveAnalog,
       true,
       {},
       {"Enabling WebRTC NS"}},
      {"the kit's level with the kit ready: the channel's processor instead",
       [](VQEConfig& c) {
         // Same record as the row before; only kitReady differs. The work moves to the switch, and
         // the engine's suppression goes off first.
         c.ns = {VQEConfig::kKrisp, true};
       },
       true,
       true,
       true,
       false,
       true,
       false,
       Config::NoiseSuppression::kModerate,
       true,
       Config::GainController1::kAdaptiveAnalog,
       true,
       {true},
       {"Disabling WebRTC NS", "Enabling Krisp NS"}},
      {"engine suppression with the kit ready switches the processor off",
       [](VQEConfig& c) {
         c.ns = {VQEConfig::kLow, true};
       },
       true,
       true,
       true,
       false,
       true,
       true,
       Config::NoiseSuppression::kLow,
       true,
       Config::GainController1::kAdaptiveAnalog,
       true,
       {false},
       {"Disabling Krisp NS", "Enabling WebRTC NS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    rtc::scoped_refptr<webrtc::AudioProcessing> apm = webrtc::AudioProcessingBuilder().Create();
    // Stops here on a null module, which is dereferenced below.
    ASSERT_TRUE(apm);
    VQEConfig settings = defaults();
    c.change(settings);
    RecordingSwitch sw;
    // Must exist before applyVQEConfig runs, or its messages would be missed.
    qrv_test::ScopedCapture log(Log::EVT | Log::FLT);
    gn::VoE::applyVQEConfig(settings, c.kitReady, c.channel ? &sw : nullptr, *apm);

    Config got = apm->GetConfig();
    EXPECT_EQ(got.echo_canceller.enabled, c.ec);
    EXPECT_EQ(got.echo_canceller.mobile_mode, c.mobile);
    EXPECT_EQ(got.high_pass_filter.enabled, c.hpf);
    EXPECT_EQ(got.noise_suppression.enabled, c.ns);
    if (c.ns) {
      EXPECT_EQ(got.noise_suppression.level, c.level);
    }
    EXPECT_EQ(got.gain_controller1.enabled, c.gc1);
    EXPECT_EQ(got.gain_controller1.mode, c.mode);
    EXPECT_EQ(got.gain_controller2.enabled, c.gc2);
    EXPECT_EQ(got.gain_controller2.adaptive_digital.enabled, c.gc2);
    EXPECT_EQ(sw.calls, c.switchCalls);

    // The whole list is compared, so an extra, missing or reordered message fails the row.
    std::vector<std::string> expected = {"Applying VQE config: " + settings.toString()};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(log->messages(), expected);
  }
}

}  // namespace
