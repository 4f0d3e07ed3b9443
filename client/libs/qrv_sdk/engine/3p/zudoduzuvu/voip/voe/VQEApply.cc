#include "voe/VQEApply.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "api/audio/echo_canceller3_factory.h"
#include "api/audio/echo_control.h"
#include "common/Logger.h"
#include "modules/audio_processing/audio_buffer.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "voe/EchoPathCheck.h"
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

// The sound of one channel of `buffer` at the lowest band, the one the
// canceller compares, with its rate.
struct LowBand {
  float* samples;
  size_t count;
  int rate;
};
LowBand lowBand(webrtc::AudioBuffer& buffer, size_t channel) {
  if (buffer.num_bands() > 1)
    return {buffer.split_bands(channel)[0], buffer.num_frames_per_band(),
            static_cast<int>(buffer.num_frames_per_band() * 100)};
  return {buffer.channels()[channel], buffer.num_frames(), static_cast<int>(buffer.num_frames() * 100)};
}

// The tuned canceller, which the module runs whenever it is given one: it
// passes the microphone through untouched while the settings turn the
// canceller off. The module hands it the speaker's blocks on the playout's
// thread and the microphone's on the recording's, so the canceller inside
// lives as long as this one and the switch only says whether it is used.
//
// While no echo path shows (EchoPathCheck: the speaker's sound nowhere in
// the microphone), the canceller learns from every block but the
// microphone goes on as it came: its filters, whatever their tuning, learnt
// a path between a far end and a near end that only kept step (tones of one
// rhythm, a multiple of its 250 Hz block rate apart) and subtracted the far
// end's sound from the near end's voice, holding it down and sending the
// far end its own sound back.
class SwitchedCanceller : public webrtc::EchoControl {
 public:
  SwitchedCanceller(std::shared_ptr<std::atomic<bool>> on, int rate, int renderChannels, int captureChannels)
      : m_on(std::move(on)),
        m_inner(webrtc::EchoCanceller3Factory(echoCancellerConfig()).Create(rate, renderChannels, captureChannels)) {}
  void AnalyzeRender(webrtc::AudioBuffer* render) override {
    if (!m_on->load()) return;
    const LowBand band = lowBand(*render, 0);
    m_path.render(band.samples, band.count, band.rate);
    m_inner->AnalyzeRender(render);
  }
  void AnalyzeCapture(webrtc::AudioBuffer* capture) override {
    if (m_on->load()) m_inner->AnalyzeCapture(capture);
  }
  void ProcessCapture(webrtc::AudioBuffer* capture, bool levelChange) override {
    process(capture, [&] { m_inner->ProcessCapture(capture, levelChange); });
  }
  void ProcessCapture(webrtc::AudioBuffer* capture, webrtc::AudioBuffer* linear, bool levelChange) override {
    process(capture, [&] { m_inner->ProcessCapture(capture, linear, levelChange); });
  }
  Metrics GetMetrics() const override { return m_inner->GetMetrics(); }
  void SetAudioBufferDelay(int delayMs) override { m_inner->SetAudioBufferDelay(delayMs); }
  bool ActiveProcessing() const override { return m_on->load() && m_inner->ActiveProcessing(); }

 private:
  template <typename Run>
  void process(webrtc::AudioBuffer* capture, Run run) {
    if (!m_on->load()) return;
    const LowBand band = lowBand(*capture, 0);
    m_path.capture(band.samples, band.count, band.rate);
    if (m_path.found()) {
      run();
      return;
    }
    m_kept.clear();
    eachBand(*capture, [&](float* samples, size_t count) { m_kept.insert(m_kept.end(), samples, samples + count); });
    run();
    const float* kept = m_kept.data();
    eachBand(*capture, [&](float* samples, size_t count) {
      std::copy(kept, kept + count, samples);
      kept += count;
    });
  }

  // Every channel's every band, in one order.
  template <typename Visit>
  static void eachBand(webrtc::AudioBuffer& buffer, Visit visit) {
    for (size_t ch = 0; ch < buffer.num_channels(); ++ch) {
      if (buffer.num_bands() <= 1) {
        visit(buffer.channels()[ch], buffer.num_frames());
        continue;
      }
      for (size_t b = 0; b < buffer.num_bands(); ++b) visit(buffer.split_bands(ch)[b], buffer.num_frames_per_band());
    }
  }

  std::shared_ptr<std::atomic<bool>> m_on;
  const std::unique_ptr<webrtc::EchoControl> m_inner;
  EchoPathCheck m_path;
  std::vector<float> m_kept;  // the microphone's block as it came, capture side only
};

class SwitchedCancellerFactory : public webrtc::EchoControlFactory {
 public:
  explicit SwitchedCancellerFactory(std::shared_ptr<std::atomic<bool>> on) : m_on(std::move(on)) {}
  std::unique_ptr<webrtc::EchoControl> Create(int rate, int renderChannels, int captureChannels) override {
    return std::make_unique<SwitchedCanceller>(m_on, rate, renderChannels, captureChannels);
  }

 private:
  std::shared_ptr<std::atomic<bool>> m_on;
};

// Each module's switch of its tuned canceller, for as long as the module
// lives (a module made elsewhere has none).
std::mutex g_switchesLock;
std::map<const webrtc::AudioProcessing*, std::weak_ptr<std::atomic<bool>>> g_switches;

void setCancellerSwitch(const webrtc::AudioProcessing& apm, bool on) {
  std::lock_guard<std::mutex> guard(g_switchesLock);
  for (auto it = g_switches.begin(); it != g_switches.end();) {
    if (it->second.expired()) {
      it = g_switches.erase(it);
      continue;
    }
    if (it->first == &apm) it->second.lock()->store(on);
    ++it;
  }
}

}  // namespace

webrtc::EchoCanceller3Config echoCancellerConfig() {
  webrtc::EchoCanceller3Config config;
  config.ep_strength.default_gain = 0.1f;
  // Without a path the echo is that alone: a reverberation tail added to it
  // (the far end's sound decaying over the following blocks) raised it to
  // some 13 dB below the speaker and held it there between syllables.
  config.echo_model.model_reverb_in_nonlinear_mode = false;
  // The fast-adapting second filter, whose output is taken whenever it
  // leaves less than the main filter's, adapts at a tenth of its default
  // rate: at that rate it followed whatever in the microphone kept step
  // with the speaker's sound (tones of the same rhythm, or a multiple of the
  // canceller's 250 Hz block rate apart), subtracted a far end it had learnt
  // from a near end alone, and sent the far end its own sound back.
  config.filter.coarse.rate = 0.1f;
  config.filter.coarse_initial.rate = 0.1f;
  // In blocks of 4 ms.
  config.delay.delay_selection_thresholds = {25, 50};
  return config;
}

rtc::scoped_refptr<webrtc::AudioProcessing> createAudioProcessing(
    const VQEConfig& settings, std::unique_ptr<webrtc::CustomProcessing> capturePostProcessing) {
  webrtc::AudioProcessingBuilder builder;
  std::shared_ptr<std::atomic<bool>> on;
  if (settings.ec.mode != VQEConfig::kAecm) {
    on = std::make_shared<std::atomic<bool>>(settings.ec.enabled);
    builder.SetEchoControlFactory(std::make_unique<SwitchedCancellerFactory>(on));
  }
  if (capturePostProcessing) builder.SetCapturePostProcessing(std::move(capturePostProcessing));
  rtc::scoped_refptr<webrtc::AudioProcessing> apm = builder.Create();
  if (on) {
    std::lock_guard<std::mutex> guard(g_switchesLock);
    g_switches[apm.get()] = on;
  }
  return apm;
}

void applyVQEConfig(const VQEConfig& s, bool kitReady, NcSwitch* channel,
                    webrtc::AudioProcessing& apm) {
  LOG_EVT("Applying VQE config: %s", s.toString().c_str());

  Config cfg = apm.GetConfig();
  cfg.echo_canceller.enabled = s.ec.enabled;
  cfg.echo_canceller.mobile_mode = s.ec.mode == VQEConfig::kAecm;
  cfg.high_pass_filter.enabled = s.high_pass_filter;
  apm.ApplyConfig(cfg);
  setCancellerSwitch(apm, s.ec.enabled && s.ec.mode != VQEConfig::kAecm);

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
