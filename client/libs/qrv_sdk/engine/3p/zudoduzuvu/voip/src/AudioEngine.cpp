/*
 * Keeps the audio settings of one session and passes work on to the voice engine, the session's
 * voice channel, two check channels and a file player. Both the engine and the channel are looked
 * up at each use and may be missing, so setters then only keep their value or do nothing, and
 * getters return a default. Reports come in through the on... methods, which filter by switch or
 * by last value before calling the agent. Facade and agent hold raw pointers to each other, and
 * whichever is destroyed first clears the other's.
 */
#include "voip/src/AudioEngine.h"

#include <algorithm>

#include "voip/src/AudioCheck.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/MediaEngine.h"
#include "voip/src/OLCManager.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/VoIPException.h"
#include "voip/voe/VoEChannel.h"
#include "voip/voe/VoEEngine.h"

namespace gn {

namespace {

// Returns an owning pointer, so the engine stays alive for the length of the caller's statement or
// scope. It may be null.
std::shared_ptr<VoE::Engine> engine() { return VoE::Engine::instance(); }

// Percent to the engine's 0..255 scale, truncated.
uint32_t toScale(int32_t percent) { return static_cast<uint32_t>(std::clamp(percent, 0, 100)) * 255u / 100u; }

// Truncates like toScale(), so a round trip can lose one percent: 50 becomes 127, and 127 gives
// 49. The ends are exact, 0 to 0 and 100 to 255 and back.
int32_t toPercent(uint32_t value) { return static_cast<int32_t>(value * 100u / 255u); }

}  // namespace

// The check channels hold their own copies of the agent pointer, so clearing the facade's alone
// would leave their timers calling a destroyed agent.
AudioEngine::Agent::~Agent() {
  if (!m_facade) return;
  AudioEngine* facade = m_facade;
  facade->m_agent = nullptr;
  if (facade->m_playoutCheck) facade->m_playoutCheck->setAgent(nullptr);
  if (facade->m_recordCheck) facade->m_recordCheck->setAgent(nullptr);
}

AudioEngine::AudioEngine(std::shared_ptr<VoIPSession> session) : m_session(std::move(session)) {
  // Starts from the devices the engine uses now. Without an engine both stay -1.
  if (auto e = engine()) {
    m_playoutDevice = e->currentPlayoutDevice();
    m_recordDevice = e->currentRecordDevice();
  }
}

AudioEngine::~AudioEngine() {
  stopPlayoutCheck();
  stopRecordCheck();
  // Keeps the agent's destructor from writing into a facade that no longer exists.
  if (m_agent) m_agent->m_facade = nullptr;
  stopPlayFile();
}

void AudioEngine::setAgent(Agent* agent) {
  // Unlinking comes first and linking last, so setting the same agent again leaves it linked. A
  // null agent just detaches the old one.
  if (m_agent) m_agent->m_facade = nullptr;
  m_agent = agent;
  if (m_playoutCheck) m_playoutCheck->setAgent(agent);
  if (m_recordCheck) m_recordCheck->setAgent(agent);
  if (agent) agent->m_facade = this;
}

// Null when there is no session, no dispatcher, or when the dispatcher's engine is not a voice
// channel. Callers must test the result.
std::shared_ptr<VoE::Channel> AudioEngine::voiceChannel() const {
  if (!m_session) return {};
  // Asked each time: the dispatcher comes and goes with the call.
  auto dispatcher = OLCManager::instance().findDispatcher(m_session);
  return dispatcher ? std::dynamic_pointer_cast<VoE::Channel>(dispatcher->getMediaEngine(1)) : nullptr;
}

// ---- devices ----------------------------------------------------------------

std::vector<VoE::Device> AudioEngine::playoutDevices() const {
  auto e = engine();
  return e ? e->getPlayoutDevices() : std::vector<VoE::Device>();
}

std::vector<VoE::Device> AudioEngine::recordDevices() const {
  auto e = engine();
  return e ? e->getRecordDevices() : std::vector<VoE::Device>();
}

void AudioEngine::checkPlayoutDevice(int32_t index) {
  // The index is tested before the old check is stopped, so a bad index leaves a running check
  // alone. Without an engine the list is empty and every index throws.
  if (index < 0 || static_cast<size_t>(index) >= playoutDevices().size())
    throw VoIPException("Playout device is out of range");
  stopPlayoutCheck();
  m_playoutCheck = std::make_shared<AudioCheckChannel>();
  m_playoutCheck->setAgent(m_agent);
  m_playoutCheck->startPlayoutCheck(index);
}

void AudioEngine::checkRecordDevice(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= recordDevices().size())
    throw VoIPException("Record device is out of range");
  stopRecordCheck();
  m_recordCheck = std::make_shared<AudioCheckChannel>();
  m_recordCheck->setAgent(m_agent);
  m_recordCheck->startRecordCheck(index);
}

void AudioEngine::stopPlayoutCheck() {
  if (!m_playoutCheck) return;
  m_playoutCheck->stop();
  m_playoutCheck.reset();
}

void AudioEngine::stopRecordCheck() {
  if (!m_recordCheck) return;
  m_recordCheck->stop();
  m_recordCheck.reset();
}

void AudioEngine::selectPlayoutDevice(int32_t index, bool isDefault) {
  // Kept even without an engine, since playFile() uses it when given a negative device.
  m_playoutDevice = index;
  // A playout check has nothing to pause: its file plays on.
  if (auto e = engine()) e->selectPlayoutDevice(index, 1, isDefault);
}

void AudioEngine::selectRecordDevice(int32_t index, bool isDefault) {
  m_recordDevice = index;
  // The recorder of a running check is stopped around the switch and started again after it. The
  // check channel, its agent and its sampling timer stay in place meanwhile.
  if (m_recordCheck) m_recordCheck->pauseRecordCheck();
  if (auto e = engine()) e->selectRecordDevice(index, 1, isDefault);
  if (m_recordCheck) m_recordCheck->resumeRecordCheck();
}

// ---- volumes and options ------------------------------------------------------

void AudioEngine::setPlayoutVolume(int32_t percent) {
  if (auto e = engine()) e->setSpeakerVolume(toScale(percent));
}

void AudioEngine::setRecordVolume(int32_t percent) {
  if (auto e = engine()) e->setMicVolume(toScale(percent));
}

int32_t AudioEngine::playoutVolume() const {
  auto e = engine();
  return e ? toPercent(e->getSpeakerVolume()) : 0;
}

int32_t AudioEngine::recordVolume() const {
  auto e = engine();
  return e ? toPercent(e->getMicVolume()) : 0;
}

std::pair<bool, int32_t> AudioEngine::automaticGainControl() const {
  auto e = engine();
  // Without an engine the answer comes from a default-constructed configuration.
  VoE::VQEConfig c = e ? e->getVQEConfig() : VoE::VQEConfig();
  return {c.agc.enabled, c.agc.mode};
}

std::pair<bool, int32_t> AudioEngine::echoCancellation() const {
  auto e = engine();
  VoE::VQEConfig c = e ? e->getVQEConfig() : VoE::VQEConfig();
  return {c.ec.enabled, c.ec.mode};
}

std::pair<bool, int32_t> AudioEngine::noiseSuppression() const {
  auto e = engine();
  VoE::VQEConfig c = e ? e->getVQEConfig() : VoE::VQEConfig();
  return {c.ns.enabled, c.ns.level};
}

void AudioEngine::setAutomaticGainControl(bool enabled, int32_t mode) {
  auto e = engine();
  if (!e) return;
  // The whole configuration is read, one group is changed and all of it is written back, so the
  // echo and noise settings survive. The two setters below work the same way.
  VoE::VQEConfig c = e->getVQEConfig();
  c.agc.enabled = enabled;
  c.agc.mode = static_cast<VoE::VQEConfig::AgcMode>(mode);
  e->setVQEConfig(c);
}

void AudioEngine::setEchoCancellation(bool enabled, int32_t mode) {
  auto e = engine();
  if (!e) return;
  VoE::VQEConfig c = e->getVQEConfig();
  c.ec.enabled = enabled;
  c.ec.mode = static_cast<VoE::VQEConfig::EcMode>(mode);
  e->setVQEConfig(c);
}

void AudioEngine::setNoiseSuppression(bool enabled, int32_t level) {
  auto e = engine();
  if (!e) return;
  VoE::VQEConfig c = e->getVQEConfig();
  c.ns.enabled = enabled;
  c.ns.level = static_cast<VoE::VQEConfig::NsLevel>(level);
  e->setVQEConfig(c);
}

bool AudioEngine::voiceEngineFlag() const {
  auto e = engine();
  return e && e->isStarted();
}

void AudioEngine::forwardToEngine(const std::string& text) {
  if (auto e = engine()) e->setFacadeText(text);
}

// ---- prompts, tones, switches ---------------------------------------------------

void AudioEngine::setRingingTone(bool enabled, int32_t timeoutSeconds) {
  // Only a change touches the prompts; a repeated value just updates the time-out. Going from off
  // to on clears m_allPrompts, and going back to off sets it, even if setAllPrompts(false) was
  // called before. m_ringingToneChanged stays true from the first change on.
  if (enabled != m_ringingTone) {
    m_ringingToneChanged = true;
    if (m_ringingTone) m_allPrompts = true;
    m_ringingTone = enabled;
    if (m_ringingTone) m_allPrompts = false;
  }
  m_ringingTimeout = timeoutSeconds;
}

void AudioEngine::setBusyTone(bool enabled, int32_t timeoutSeconds) {
  m_busyTone = enabled;
  m_busyTimeout = timeoutSeconds;
}

void AudioEngine::setSpeakersReport(bool on) {
  m_speakersReport = on;
  if (m_session) m_session->setSpeakersReport(on);
}

void AudioEngine::setSpeechLevelsReport(bool on) {
  m_speechLevelsReport = on;
  // No longer matches a real pair of levels, so the next report reaches the agent even if it
  // equals the last one sent.
  m_lastSpeechLevels = {-1, -1};
}

void AudioEngine::setDeviceVolumesReport(bool on) {
  m_deviceVolumesReport = on;
  m_lastDeviceVolumes = {-1, -1};
}

void AudioEngine::setPlayoutEnabled(bool enabled) {
  if (enabled == m_playoutEnabled) return;
  // Kept before the channel is looked up, so the value holds even when no channel exists yet.
  m_playoutEnabled = enabled;
  if (auto channel = voiceChannel()) channel->setPlayoutEnabled(enabled);
}

void AudioEngine::setRecordingEnabled(bool enabled) {
  if (enabled == m_recordingEnabled) return;
  m_recordingEnabled = enabled;
  if (auto channel = voiceChannel()) channel->setRecordingEnabled(enabled);
}

bool AudioEngine::playFile(const std::string& path, int32_t device, bool loop, float volumeScaling) {
  // Has to come before the new player is made. Stopping the old one returns the engine to the
  // device it found, and the new player then records that device rather than the old file's.
  stopPlayFile();
  if (path.empty()) return false;
  m_player = std::make_shared<AudioPlayer>();
  return m_player->play(device < 0 ? m_playoutDevice : device, path, loop, volumeScaling, true);
}

// Also needed after a file has ended by itself: the player object remains, and the engine's device
// is switched back only here.
void AudioEngine::stopPlayFile() {
  if (!m_player) return;
  m_player->stop();
  m_player.reset();
}

// ---- voice channel pass-throughs ------------------------------------------------

bool AudioEngine::setSoundSharing(int32_t value) {
  auto channel = voiceChannel();
  return channel && channel->setSoundSharing(value);
}

bool AudioEngine::isSoundSharing() const {
  auto channel = voiceChannel();
  return channel && channel->isSoundSharing();
}

bool AudioEngine::setCaptureMixMode(int32_t mode) {
  auto channel = voiceChannel();
  return channel && channel->setCaptureMixMode(mode);
}

int32_t AudioEngine::captureMixMode() const {
  auto channel = voiceChannel();
  return channel ? channel->captureMixMode() : 0;
}

bool AudioEngine::setCaptureMixFlag(int32_t flag) {
  auto channel = voiceChannel();
  return channel && channel->setCaptureMixFlag(flag);
}

int32_t AudioEngine::captureMixFlag() const {
  auto channel = voiceChannel();
  return channel ? channel->captureMixFlag() : 0;
}

void AudioEngine::restartDevices() {
  if (auto channel = voiceChannel()) channel->restartDevices();
}

// ---- reports ------------------------------------------------------------------

void AudioEngine::onSpeakers(const std::map<uint32_t, uint32_t>& levels) {
  if (!m_agent || !m_speakersReport) return;
  for (const auto& [participant, level] : levels) m_agent->onSpeaker(participant, level);
  // An empty map reaches the agent through neither call.
  if (!levels.empty()) m_agent->onSpeakers(levels);
}

void AudioEngine::onSpeechLevels(int32_t a, int32_t b) {
  // Tested before the last levels are stored, so a report dropped here does not count as already
  // sent.
  if (!m_agent || !m_speechLevelsReport) return;
  if (m_lastSpeechLevels == std::make_pair(a, b)) return;
  m_lastSpeechLevels = {a, b};
  m_agent->onSpeechLevels(a, b);
}

void AudioEngine::onDeviceVolumes(int32_t playout, int32_t record) {
  if (!m_agent || !m_deviceVolumesReport) return;
  // Compares the raw 0..255 values, not the percentages. A change from 127 to 126 is therefore
  // reported although both give 49 percent.
  if (m_lastDeviceVolumes == std::make_pair(playout, record)) return;
  m_lastDeviceVolumes = {playout, record};
  m_agent->onDeviceVolumes(toPercent(static_cast<uint32_t>(std::clamp(playout, 0, 255))),
                           toPercent(static_cast<uint32_t>(std::clamp(record, 0, 255))));
}

void AudioEngine::onVoiceFlags(bool speech, bool noise) {
  // Speech alone is 1, noise alone 2, both 3. The starting value -1 matches none of the four
  // results, so the first report passes even with both flags false.
  int32_t flags = (speech ? 1 : 0) | (noise ? 2 : 0);
  if (!m_agent || flags == m_lastVoiceFlags) return;
  m_lastVoiceFlags = flags;
  m_agent->onVoiceFlags(speech, noise);
}

void AudioEngine::onAudioTimeout(bool busy) {
  // Goes through onAudioEvent(), whose default forwards to onAudioTimeout(), so an agent may
  // override either one.
  if (m_agent) m_agent->onAudioEvent(busy ? 1 : 0);
}

}  // namespace gn
