#include "voe/EnginePlayer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "api/audio/audio_mixer.h"
#include "call/audio_receive_stream.h"
#include "call/audio_send_stream.h"
#include "call/audio_state.h"
#include "call/call.h"
#include "common/EventLoop.h"
#include "common/Logger.h"
#include "modules/audio_mixer/audio_mixer_impl.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "vie/VoIPException.h"
#include "voe/DeviceManager.h"
#include "voe/FileSource.h"
#include "voe/ToneControl.h"
#include "voe/VoiceEngine.h"
#include "voe/WavFileReader.h"

namespace gn {
namespace VoE {

namespace {

constexpr uint32_t kSsrc = 0x1234;

std::string addressOf(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

}  // namespace

// The player's objects of the media engine. Going, the devices stop calling
// into the audio state first; the streams go before the call, and the call
// before the state and the module it uses.
struct EnginePlayer::Stack {
  std::shared_ptr<DeviceManager> devices;
  rtc::scoped_refptr<webrtc::AudioMixer> mixer;
  rtc::scoped_refptr<webrtc::AudioProcessing> processing;
  rtc::scoped_refptr<webrtc::AudioState> state;
  std::unique_ptr<webrtc::Call> call;
  webrtc::AudioSendStream* send = nullptr;
  webrtc::AudioReceiveStreamInterface* receive = nullptr;
  std::shared_ptr<FileSource> file;

  void dropFile() {
    if (!file) return;
    if (mixer) mixer->RemoveSource(file.get());
    file.reset();
  }

  ~Stack() {
    if (devices) devices->detach();
    if (call) {
      if (send) {
        send->Stop();
        call->DestroyAudioSendStream(send);
      }
      if (receive) {
        receive->Stop();
        call->DestroyAudioReceiveStream(receive);
      }
    }
    dropFile();
    call.reset();
    state = nullptr;
    processing = nullptr;
    mixer = nullptr;
    devices.reset();
  }
};

std::shared_ptr<EnginePlayer> EnginePlayer::make(std::shared_ptr<VoiceEngine> engine, Options options) {
  if (!engine) throw std::invalid_argument("a player needs a voice engine");
  return std::shared_ptr<EnginePlayer>(new EnginePlayer(std::move(engine), options));
}

void EnginePlayer::install(Options options) {
  Player::setFactory([options]() -> std::shared_ptr<Player> {
    auto engine = std::dynamic_pointer_cast<VoiceEngine>(Engine::instance());
    if (!engine) return std::make_shared<Player>();
    return make(engine, options);
  });
}

EnginePlayer::EnginePlayer(std::shared_ptr<VoiceEngine> engine, Options options)
    : m_engine(std::move(engine)), m_options(options), m_timer(m_engine->eventLoop()->m_ioService) {
  LOG_EVT("VoE::Player::Player(%p)", static_cast<void*>(this));
}

EnginePlayer::~EnginePlayer() {
  LOG_EVT("VoE::Player::~Player(%p)", static_cast<void*>(this));
  boost::system::error_code ec;
  m_timer.cancel(ec);
  if (!m_stack) return;
  // The last owner let go without stop: the call must still go on the
  // engine's loop.
  if (m_engine->onPrimaryThread()) {
    m_stack.reset();
    return;
  }
  std::shared_ptr<Stack> stack(std::move(m_stack));
  m_engine->post([stack]() mutable { stack.reset(); });
}

bool EnginePlayer::waited(const std::function<void(std::string& error)>& work) const {
  if (!VoiceEngine::activatedInProcess() || !m_engine->isStarted()) return false;
  std::string error;
  if (m_engine->onPrimaryThread()) {
    // Waiting here would wait for ourselves.
    std::lock_guard<std::mutex> guard(m_lock);
    try {
      work(error);
    } catch (const std::exception& e) {
      error = e.what();
    }
  } else {
    std::unique_lock<std::mutex> lock(m_lock);
    bool done = false;
    auto self = std::const_pointer_cast<EnginePlayer>(shared_from_this());
    // The caller waits until the job has run, so the job may use its locals.
    m_engine->post([self, &work, &error, &done] {
      std::lock_guard<std::mutex> guard(self->m_lock);
      try {
        work(error);
      } catch (const std::exception& e) {
        error = e.what();
      }
      done = true;
      self->m_done.notify_all();
    });
    m_done.wait(lock, [&] { return done; });
  }
  if (!error.empty()) throw VoIPException(error);
  return true;
}

void EnginePlayer::startPlaying(const std::string& path, bool loop, float volumeScaling) {
  waited([&](std::string& error) {
    try {
      doStartPlaying(path, loop, volumeScaling);
    } catch (const std::exception& e) {
      boost::system::error_code ec;
      m_timer.cancel(ec);
      error = e.what();
      releaseCall();
    }
  });
}

void EnginePlayer::startRecording() {
  waited([&](std::string& error) {
    try {
      doStartRecording();
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
}

bool EnginePlayer::isPlaying() const {
  bool playing = false;
  waited([&](std::string&) { playing = m_stack && m_stack->file && !m_stack->file->isFinished(); });
  return playing;
}

int32_t EnginePlayer::getRecordingLevel() const {
  int32_t raw = 0;
  waited([&](std::string&) {
    if (m_stack && m_stack->send) raw = m_stack->send->GetStats().audio_level;
  });
  return audioLevelStep(raw);
}

int32_t EnginePlayer::getPlayoutLevel() const {
  int32_t raw = 0;
  waited([&](std::string&) {
    if (m_stack && m_stack->receive && m_stack->file) raw = m_stack->file->level();
  });
  return audioLevelStep(raw);
}

void EnginePlayer::stop() {
  waited([this](std::string&) { releaseCall(); });
}

bool EnginePlayer::SendRtp(const uint8_t*, size_t, const webrtc::PacketOptions&) { return true; }
bool EnginePlayer::SendRtcp(const uint8_t*, size_t) { return true; }

// ---- engine loop --------------------------------------------------------------

void EnginePlayer::createCall() {
  if (m_stack) return;
  auto stack = std::make_unique<Stack>();
  stack->devices = std::make_shared<DeviceManager>();
  auto module = stack->devices->module();
  if (!module) {
    LOG_WRN("Player[%p] can't create call object: ADM is null", static_cast<void*>(this));
    return;
  }
  stack->mixer = webrtc::AudioMixerImpl::Create();
  stack->processing = webrtc::AudioProcessingBuilder().Create();
  webrtc::AudioState::Config config;
  config.audio_mixer = stack->mixer;
  config.audio_processing = stack->processing;
  config.audio_device_module = module;
  stack->state = webrtc::AudioState::Create(config);
  module->RegisterAudioCallback(stack->state->audio_transport());
  stack->call.reset(m_engine->createCall(nullptr, stack->processing.get(), stack->state));
  m_stack = std::move(stack);
}

void EnginePlayer::doStartPlaying(const std::string& path, bool loop, float volumeScaling) {
  const std::filesystem::path file(path);
  if (!std::filesystem::exists(file)) throw std::runtime_error("File(" + path + ") doesn't exist");
  {
    WavFileReader reader;
    std::string why;
    if (!reader.open(path, why)) throw std::runtime_error("Sound file " + path + " is not played: " + why);
  }
  std::ostringstream line;
  line << "Player(" << static_cast<const void*>(this) << ") starts playing file(" << path << "): "
       << "device=" << m_playoutDevice << ", loop=" << (loop ? 1 : 0) << ", volume_scaling=" << volumeScaling;
  LOG_EVT("%s", line.str().c_str());
  createCall();
  if (!m_stack) {
    const std::string text = "Player(" + addressOf(this) + ") failed to start playing file: call isn't created";
    LOG_WRN("%s", text.c_str());
    throw std::runtime_error(text);
  }
  Stack& s = *m_stack;
  if (static_cast<uint32_t>(m_playoutDevice) >= s.devices->playoutDevices().size()) {
    const std::string text = "Player(" + addressOf(this) + ") can't start playing: device(" +
                             std::to_string(m_playoutDevice) + ") is out of range";
    LOG_WRN("%s", text.c_str());
    throw std::runtime_error(text);  // the caller releases the call
  }
  s.devices->setPlayoutDevice(m_playoutDevice, true);
  // A second start replaces the file that plays.
  s.dropFile();
  if (!s.receive) {
    webrtc::AudioReceiveStreamInterface::Config config;
    config.rtp.remote_ssrc = kSsrc;
    config.rtp.local_ssrc = kSsrc;
    config.rtcp_send_transport = this;
    config.decoder_factory = m_engine->decoderFactory();
    s.receive = s.call->CreateAudioReceiveStream(config);
    s.receive->Start();
  }
  armPoll();
  s.file = std::make_shared<FileSource>(0, path, loop);
  s.mixer->AddSource(s.file.get());
}

void EnginePlayer::doStartRecording() {
  LOG_EVT("Player(%p) starts recording using device(%d)", static_cast<void*>(this), m_recordDevice);
  createCall();
  if (!m_stack) {
    const std::string text = "Player(" + addressOf(this) + ") failed to start recording: call isn't created";
    LOG_WRN("%s", text.c_str());
    throw std::runtime_error(text);
  }
  if (static_cast<uint32_t>(m_recordDevice) >= m_stack->devices->recordDevices().size()) {
    const std::string text = "Player(" + addressOf(this) + ") can't start recording: device(" +
                             std::to_string(m_recordDevice) + ") is out of range";
    LOG_WRN("%s", text.c_str());
    releaseCall();
    throw std::runtime_error(text);
  }
  m_stack->devices->setRecordDevice(m_recordDevice, true);
  startSendStream();
}

void EnginePlayer::startSendStream() {
  if (!m_stack || !m_stack->call || m_stack->send) return;
  const auto codecs = m_engine->codecInfos();
  auto it = std::find_if(codecs.begin(), codecs.end(), [](const CodecInfo& c) { return c.name == "PCMU"; });
  if (it == codecs.end()) throw std::runtime_error("The engine has no PCMU codec");
  webrtc::AudioSendStream::Config config(this);
  config.rtp.ssrc = kSsrc;
  config.encoder_factory = m_engine->encoderFactory();
  config.send_codec_spec =
      webrtc::AudioSendStream::Config::SendCodecSpec(it->payloadType, m_engine->findEncoderFormat(*it));
  m_stack->send = m_stack->call->CreateAudioSendStream(config);
  m_stack->send->Start();
}

void EnginePlayer::releaseCall() { m_stack.reset(); }

void EnginePlayer::armPoll() {
  m_timer.expires_after(m_options.pollPeriod);
  // A weak token: a timer left armed on the loop of an engine that stopped
  // would otherwise keep the player, and through it the engine, for ever.
  std::weak_ptr<EnginePlayer> weak = shared_from_this();
  m_timer.async_wait([weak](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    std::lock_guard<std::mutex> guard(self->m_lock);
    self->onPoll();
  });
}

void EnginePlayer::onPoll() {
  if (m_stack && m_stack->file && !m_stack->file->isFinished()) {
    armPoll();
    return;
  }
  LOG_EVT("Player(%p) has stopped playing", static_cast<void*>(this));
  releaseCall();
}

}  // namespace VoE
}  // namespace gn
