#include "voe/NoiseCancellation.h"

#include <algorithm>
#include <stdexcept>

#include "common/Logger.h"
#include "modules/audio_processing/audio_buffer.h"

namespace gn {
namespace VoE {
namespace KrispAudio {

namespace {

constexpr const char kModelName[] = "krisp-ns-model-name";
constexpr int32_t kFrameMs = 10;
// The kit's error codes.
constexpr int32_t kNoModel = 2;

// Classifier constants, mean squares on the 16-bit scale. A frame is speech
// when it stands 9 dB over the noise floor and over -50 dBFS; otherwise it is
// noise when it is over -60 dBFS. The floor follows a quieter frame at once
// and rises by about 2 dB a second, so a long steady sound becomes the floor.
constexpr double kSpeechOverFloor = 8.0;
constexpr double kSpeechMin = 100.0 * 100.0;
constexpr double kNoiseMin = 32.0 * 32.0;
constexpr double kFloorRise = 1.005;

std::mutex g_kitLock;
bool g_kitInitialized = false;

int32_t kitGlobalInit() { return 0; }
int32_t kitSetModel(const std::string& path, const char* name) {
  (void)name;
  // The model itself is not read: only a folder has to be named.
  return path == kModelFileName ? kNoModel : 0;
}
int32_t kitGlobalDestroy() { return 0; }

}  // namespace

std::unique_ptr<Session> Session::create(int32_t rate) {
  if (rate != 8000 && rate != 16000 && rate != 32000 && rate != 48000) return nullptr;
  return std::unique_ptr<Session>(new Session(rate));
}

Session::Session(int32_t rate) : m_rate(rate) {
  m_apm = webrtc::AudioProcessingBuilder().Create();
  webrtc::AudioProcessing::Config cfg;
  cfg.noise_suppression.enabled = true;
  cfg.noise_suppression.level = webrtc::AudioProcessing::Config::NoiseSuppression::kHigh;
  m_apm->ApplyConfig(cfg);
  m_apm->Initialize(
      webrtc::ProcessingConfig{{webrtc::StreamConfig(rate, 1), webrtc::StreamConfig(rate, 1),
                                webrtc::StreamConfig(rate, 1), webrtc::StreamConfig(rate, 1)}});
}

Session::~Session() = default;

void Session::classify(const float* samples, size_t frames) {
  double e = 0;
  for (size_t i = 0; i < frames; ++i) e += static_cast<double>(samples[i]) * samples[i];
  e /= static_cast<double>(frames);
  if (m_floor < 0 || e < m_floor)
    m_floor = std::max(e, 1.0);
  else
    m_floor *= kFloorRise;
  if (e > m_floor * kSpeechOverFloor && e > kSpeechMin)
    m_speechMs += kFrameMs;
  else if (e > kNoiseMin)
    m_noiseMs += kFrameMs;
}

bool Session::clean(float* samples, size_t frames) {
  if (frames != frameSize()) return false;
  classify(samples, frames);
  // The module's float interface takes [-1, 1].
  for (size_t i = 0; i < frames; ++i) m_buffer[i] = samples[i] / 32768.0f;
  float* channel = m_buffer;
  webrtc::StreamConfig config(m_rate, 1);
  if (m_apm->ProcessStream(&channel, config, config, &channel) != 0) return false;
  for (size_t i = 0; i < frames; ++i)
    samples[i] = std::clamp(m_buffer[i] * 32768.0f, -32768.0f, 32767.0f);
  return true;
}

void initialize(const std::string& folder) {
  LOG_EVT("[krisp] Initializing...");
  if (isInitialized()) destroy();
  std::lock_guard<std::mutex> guard(g_kitLock);
  try {
    int32_t code = kitGlobalInit();
    if (code != 0)
      throw std::runtime_error("krispAudioGlobalInit() failed with code=" + std::to_string(code));
    code = kitSetModel(folder + kModelFileName, kModelName);
    if (code != 0)
      throw std::runtime_error("krispAudioSetModel() failed with code=" + std::to_string(code));
    g_kitInitialized = true;
    LOG_EVT("[krisp] Initialized");
  } catch (const std::exception& e) {
    LOG_FLT("[krisp] Failed to initialize: %s", e.what());
    kitGlobalDestroy();
    g_kitInitialized = false;
  }
}

int32_t destroy() {
  std::lock_guard<std::mutex> guard(g_kitLock);
  if (!g_kitInitialized) return 0;
  LOG_EVT("[krisp] Destroying...");
  int32_t code = kitGlobalDestroy();
  if (code != 0) LOG_FLT("[krisp] krispAudioGlobalDestroy() failed with code=%d", code);
  LOG_EVT("[krisp] Destroyed");
  g_kitInitialized = false;
  return code;
}

bool isInitialized() {
  std::lock_guard<std::mutex> guard(g_kitLock);
  return g_kitInitialized;
}

Processor::Processor() : m_modelName(kModelName) {
  LOG_EVT("KrispAudio::Processor::Processor(%p)", static_cast<void*>(this));
}

Processor::~Processor() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    closeSession();
  }
  LOG_EVT("KrispAudio::Processor::~Processor(%p)", static_cast<void*>(this));
}

void Processor::closeSession() {
  if (!m_session) return;
  LOG_EVT("[krisp] Destroying audio NC session=%p", static_cast<void*>(m_session.get()));
  m_session.reset();
  LOG_EVT("[krisp] Destroyed audio NC session");
}

void Processor::Initialize(int sample_rate_hz, int num_channels) {
  LOG_EVT("[krisp] Processor::Initialize(%d,%d)", sample_rate_hz, num_channels);
  std::lock_guard<std::mutex> guard(m_lock);
  m_channels = num_channels;
  if (m_session && sample_rate_hz == m_rate) return;
  closeSession();
  m_rate = sample_rate_hz;
  // A session exists only while the kit runs, as the kit's own sessions do.
  if (isInitialized()) m_session = Session::create(m_rate);
  if (m_session)
    LOG_EVT("[krisp] Created audio NC session=%p", static_cast<void*>(m_session.get()));
  else
    LOG_FLT("[krisp] Failed to create audio NC session: krispAudioNcCreateSession() failed");
}

void Processor::Process(webrtc::AudioBuffer* audio) {
  if (!m_enabled || !audio || audio->num_channels() == 0) return;
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_session) return;
  m_session->clean(audio->channels()[0], audio->num_frames());
}

std::string Processor::ToString() const { return "ZORREL_APM_KRISP_PROCESSOR"; }

void Processor::enable(bool enabled) {
  LOG_EVT("[krisp] KrispAudio::Processor::enable(%s)", enabled ? "YES" : "NO");
  m_enabled = enabled;
  m_speechMark = m_noiseMark = m_lastSpeech = m_lastNoise = 0;
  m_speechActive = m_noiseActive = false;
}

NcIndicators Processor::pollActivity() {
  uint32_t s = 0;
  uint32_t n = 0;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_session) return {m_speechActive, m_noiseActive};
    s = m_session->speechMs();
    n = m_session->noiseMs();
  }
  if (s > 1000) {
    if (s - m_speechMark > 200) {
      m_speechActive = true;
      m_speechMark = s;
    } else if (s == m_lastSpeech) {
      m_speechActive = false;
    }
  }
  if (n - m_noiseMark > 200) {
    m_noiseActive = true;
    m_noiseMark = n;
  } else if (n == m_lastNoise) {
    m_noiseActive = false;
  }
  m_lastSpeech = s;
  m_lastNoise = n;
  return {m_speechActive, m_noiseActive};
}

}  // namespace KrispAudio
}  // namespace VoE
}  // namespace gn
