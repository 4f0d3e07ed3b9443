/*
 * Runs device checks on a timer and plays single files, both through a voice player made for each
 * run. A check goes from a start method to sample(), which re-arms itself from its own handler
 * until stopCheck() sets m_stopped or a playout file ends. Levels go to the agent as a raw
 * pointer, so the agent has to be set before the start and cleared before it dies. AudioPlayer
 * remembers the engine's playout device at construction and puts it back in stop().
 */
#include "voip/src/AudioCheck.h"

#include "common/EventLoop.h"
#include "common/Logger.h"
#include "voip/src/VoIPService.h"
#include "voip/voe/VoEEngine.h"
#include "voip/voe/VoEPlayer.h"

namespace gn {

namespace {

constexpr auto kSamplePeriod = std::chrono::microseconds(100000);

// A null loop falls back to the service's loop. If that is null too, the throw leaves the
// constructor's initialiser list, so no channel comes into being.
boost::asio::io_context& serviceContext(ASIO::EventLoop* loop) {
  if (!loop) loop = VoIPService::instance().loop();
  if (!loop) throw std::runtime_error("AudioCheckChannel: the VoIP service has no loop");
  return loop->m_ioService;
}

}  // namespace

AudioCheckChannel::AudioCheckChannel(ASIO::EventLoop* loop) : m_pollTimer(serviceContext(loop)) {
  LOG_EVT("AudioCheckChannel::AudioCheckChannel - %p", static_cast<void*>(this));
}

AudioCheckChannel::~AudioCheckChannel() {
  stop();
  LOG_EVT("AudioCheckChannel::~AudioCheckChannel - %p", static_cast<void*>(this));
}

void AudioCheckChannel::startPlayoutCheck(int32_t device) {
  try {
    // Ends a check still running on this channel but keeps the agent, which was set before the
    // start and is needed for the reports.
    stopCheck(true);
    std::string path = VoIPService::instance().resources().soundFile("welcome.wav");
    m_playoutDevice = device;
    m_stopped = false;
    m_player = VoE::Player::make();
    m_player->setPlayoutDevice(device);
    m_player->playFile(path, false, 1.0f);
    sample();
  } catch (const std::exception& e) {
    LOG_FLT("Failed to check playout device: %s", e.what());
    // If the player failed, this drops it together with the agent. If the sound file lookup
    // failed, m_stopped is still true and the call does nothing.
    stop();
  }
}

void AudioCheckChannel::startRecordCheck(int32_t device) {
  stopCheck(true);
  m_recordDevice = device;
  m_stopped = false;
  m_player = VoE::Player::make();
  m_player->setRecordDevice(device);
  try {
    m_player->startRecording();
  } catch (const std::exception& e) {
    // The check still samples: the level stays 0, as for a silent device.
    LOG_FLT("Failed to check recording device: %s", e.what());
  }
  sample();
}

void AudioCheckChannel::pauseRecordCheck() {
  if (m_recordDevice < 0 || !m_player) return;
  LOG_EVT("Pausing recording device's check...");
  // Only the player stops. The timer keeps running, so reports go on by themselves after
  // resumeRecordCheck().
  m_player->stop();
  LOG_EVT("Recording device's check is paused");
}

void AudioCheckChannel::resumeRecordCheck() {
  if (m_recordDevice < 0 || !m_player) return;
  LOG_EVT("Resuming recording device's check...");
  try {
    m_player->startRecording();
  } catch (const std::exception& e) {
    LOG_FLT("Failed to resume recording device's check: %s", e.what());
    return;
  }
  LOG_EVT("Recording device's check is resumed");
}

void AudioCheckChannel::stop() { stopCheck(false); }

void AudioCheckChannel::stopCheck(bool keepAgent) {
  if (m_stopped) return;
  // Set before the cancel, because a handler already queued with success is not cancelled and has
  // to see the flag.
  m_stopped = true;
  if (!keepAgent) m_agent = nullptr;
  boost::system::error_code ec;
  m_pollTimer.cancel(ec);
  if (ec) throw boost::system::system_error(ec, "cancel");
  if (m_player && (m_playoutDevice >= 0 || m_recordDevice >= 0)) m_player->stop();
  m_player.reset();
  m_playoutDevice = -1;
  m_recordDevice = -1;
}

void AudioCheckChannel::sample() {
  m_pollTimer.expires_after(kSamplePeriod);
  // The handler holds a reference, so the channel outlives the pending wait. This requires the
  // channel to be owned by a shared_ptr.
  auto self = shared_from_this();
  m_pollTimer.async_wait([self](const boost::system::error_code& ec) {
    if (ec || self->m_stopped) return;
    AudioCheckChannel& c = *self;
    // Without an agent the player is not asked anything and sampling goes on until stop().
    if (c.m_playoutDevice >= 0 && c.m_agent && c.m_player) {
      if (!c.m_player->isPlaying()) {
        // The file ended: the last report, and no more sampling.
        c.m_agent->onPlayoutDeviceCheck(c.m_playoutDevice, 0, true);
        return;
      }
      int32_t level = c.m_player->outputLevel();
      if (level != c.m_lastPlayoutLevel) {
        c.m_lastPlayoutLevel = level;
        c.m_agent->onPlayoutDeviceCheck(c.m_playoutDevice, level, false);
      }
    }
    if (c.m_recordDevice >= 0 && c.m_agent && c.m_player) {
      int32_t level = c.m_player->inputLevel();
      if (level != c.m_lastRecordLevel) {
        c.m_lastRecordLevel = level;
        c.m_agent->onRecordDeviceCheck(c.m_recordDevice, level);
      }
    }
    // If the agent stopped the check from its callback, this arms one more wait, whose handler
    // ends at the m_stopped test.
    c.sample();
  });
}

AudioPlayer::AudioPlayer() {
  auto engine = VoE::Engine::instance();
  int32_t current = engine ? engine->currentPlayoutDevice() : -1;
  // With no engine, or a negative current device, the device to return to is 0.
  m_savedPlayoutDevice = current < 0 ? 0 : current;
}

AudioPlayer::~AudioPlayer() { stop(); }

bool AudioPlayer::play(int32_t device, const std::string& file, bool loop, float volumeScaling, bool isPath) {
  std::string path = isPath ? file : VoIPService::instance().resources().soundFile(file);
  m_playoutDevice = device;
  auto engine = VoE::Engine::instance();
  if (engine && device != engine->currentPlayoutDevice()) engine->selectPlayoutDevice(device, 1, false);
  m_player = VoE::Player::make();
  m_player->setPlayoutDevice(device);
  return m_player->playFile(path, loop, volumeScaling);
}

void AudioPlayer::stop() {
  // Without a play() there is nothing to undo, so the engine's device is left alone.
  if (!m_player) return;
  m_player->stop();
  m_player.reset();
  auto engine = VoE::Engine::instance();
  if (engine && m_savedPlayoutDevice != engine->currentPlayoutDevice())
    engine->selectPlayoutDevice(m_savedPlayoutDevice, 1, false);
  m_playoutDevice = -1;
}

}  // namespace gn
