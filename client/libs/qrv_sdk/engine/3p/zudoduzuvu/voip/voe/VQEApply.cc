#include "voe/VQEApply.h"

#include "common/Logger.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "voe/WebRtcGuard.h"

namespace gn {
namespace VoE {

namespace {

using Config = webrtc::AudioProcessing::Config;

// The module takes a configuration without reporting errors; a field that does
// not read back as set is the failure the messages below report.
void setNoiseSuppression(webrtc::AudioProcessing& apm, bool enabled, int level) {
  Config cfg = apm.GetConfig();
  bool setLevel = enabled && level >= 0;
  if (enabled && level < 0) LOG_FLT("Failed to set WebRTC NS level");
  if (setLevel) cfg.noise_suppression.level = static_cast<Config::NoiseSuppression::Level>(level);
  cfg.noise_suppression.enabled = enabled;
  apm.ApplyConfig(cfg);
  Config now = apm.GetConfig();
  if (setLevel && now.noise_suppression.level != cfg.noise_suppression.level)
    LOG_FLT("Failed to set WebRTC NS level");
  if (now.noise_suppression.enabled != enabled)
    LOG_FLT(enabled ? "Failed to enable WebRTC NS" : "Failed to disable WebRTC NS");
}

}  // namespace

void applyVQEConfig(const VQEConfig& s, bool kitReady, NcSwitch* channel,
                    webrtc::AudioProcessing& apm) {
  LOG_EVT("Applying VQE config: %s", s.toString().c_str());

  Config cfg = apm.GetConfig();
  cfg.echo_canceller.enabled = s.ec.enabled;
  cfg.echo_canceller.mobile_mode = s.ec.mode == VQEConfig::kAecm;
  cfg.high_pass_filter.enabled = s.high_pass_filter;
  apm.ApplyConfig(cfg);

  bool wantKit = s.ns.enabled && s.ns.level == VQEConfig::kKrisp;
  bool wantWebRtc = s.ns.enabled && s.ns.level != VQEConfig::kKrisp;
  VQEConfig::NsLevel level = s.ns.level;
  if (wantKit && !kitReady) {
    wantKit = false;
    wantWebRtc = true;
    level = VQEConfig::kHigh;
  }
  if (wantKit) {
    LOG_EVT("Disabling WebRTC NS");
    setNoiseSuppression(apm, false, 0);
    LOG_EVT("Enabling Krisp NS");
    if (channel) channel->setNoiseCancellation(true);
  } else {
    if (channel && kitReady) {
      LOG_EVT("Disabling Krisp NS");
      channel->setNoiseCancellation(false);
    }
    if (wantWebRtc) {
      LOG_EVT("Enabling WebRTC NS");
      setNoiseSuppression(apm, true, VQEConfig::toWebRtcNsLevel(level));
    } else {
      LOG_EVT("Disabling WebRTC NS");
      setNoiseSuppression(apm, false, 0);
    }
  }

  cfg = apm.GetConfig();
  cfg.gain_controller2.enabled = s.agc.enabled;
  cfg.gain_controller2.adaptive_digital.enabled = s.agc.enabled;
  apm.ApplyConfig(cfg);

  cfg = apm.GetConfig();
  int mode = VQEConfig::toWebRtcAgcMode(s.agc.mode);
  if (mode < 0)
    LOG_FLT("Failed to set AGC mode");
  else
    cfg.gain_controller1.mode = static_cast<Config::GainController1::Mode>(mode);
  cfg.gain_controller1.enabled = s.agc.enabled;
  apm.ApplyConfig(cfg);
  Config now = apm.GetConfig();
  if (mode >= 0 && now.gain_controller1.mode != cfg.gain_controller1.mode)
    LOG_FLT("Failed to set AGC mode");
  if (now.gain_controller1.enabled != s.agc.enabled) LOG_FLT("Failed to enable/disable AGC");
}

}  // namespace VoE
}  // namespace gn
