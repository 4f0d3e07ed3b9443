#include "meetingclient/src/headers/MeetingClient/proxies/MeetingVoIPFeatureImpl.h"

#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/VoiceEngineProxy.h"
#include "meetingclient/src/proxies/ApiLog.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"

namespace tb::meeting {

using detail::logApiCall;

template <class R, class F>
R MeetingVoIPFeatureImpl::engine(R neutral, F f) {
  auto session = owner()->lockSession();
  if (!session) return neutral;
  auto proxy = session->voiceEngine();
  if (!proxy) return neutral;
  return f(*proxy);
}

template <class F>
void MeetingVoIPFeatureImpl::engine(F f) {
  auto session = owner()->lockSession();
  if (!session) return;
  if (auto proxy = session->voiceEngine()) f(*proxy);
}

// --- session route ---

bool MeetingVoIPFeatureImpl::start() {
  logApiCall(tag(), "start");
  auto session = owner()->lockSession();
  if (!session) return false;
  session->startAudioCall();
  return true;
}

bool MeetingVoIPFeatureImpl::stop() {
  logApiCall(tag(), "stop");
  auto session = owner()->lockSession();
  if (!session) return false;
  session->stopAudioCall();
  return true;
}

bool MeetingVoIPFeatureImpl::isVoIPCallActive() {
  auto session = owner()->lockSession();
  return session && session->isVoIPCallActive();
}

bool MeetingVoIPFeatureImpl::isVoIPCallMuted() {
  auto session = owner()->lockSession();
  return session && session->isVoIPCallMuted();
}

void MeetingVoIPFeatureImpl::toggleClientMute() {
  logApiCall(tag(), "toggleClientMute");
  if (auto session = owner()->lockSession()) session->toggleClientMute();
}

bool MeetingVoIPFeatureImpl::isClientMuted() {
  auto session = owner()->lockSession();
  return session && session->isClientMuted();
}

void MeetingVoIPFeatureImpl::toggleClientHold() {
  logApiCall(tag(), "toggleClientHold");
  if (auto session = owner()->lockSession()) session->toggleClientHold();
}

bool MeetingVoIPFeatureImpl::isClientHeld() {
  auto session = owner()->lockSession();
  return session && session->isClientHeld();
}

void MeetingVoIPFeatureImpl::sendDTMFCommand(const std::string& digits) {
  logApiCall(tag(), "sendDTMFCommand", digits);
  if (auto session = owner()->lockSession()) session->sendDTMFCommand(digits);
}

void MeetingVoIPFeatureImpl::setWelcomePromptEnabled(bool enabled) {
  logApiCall(tag(), "setWelcomePromptEnabled", enabled);
  if (auto session = owner()->lockSession()) session->setWelcomePromtEnabled(enabled);
}

void MeetingVoIPFeatureImpl::saveBundle() {
  logApiCall(tag(), "saveBundle");
  if (auto session = owner()->lockSession()) session->saveBundle();
}

void MeetingVoIPFeatureImpl::restoreBundle(const std::string& bundle) {
  logApiCall(tag(), "restoreBundle", bundle);
  if (auto session = owner()->lockSession()) session->restoreBundle(bundle);
}

// --- configuration route: no line, no session ---

int32_t MeetingVoIPFeatureImpl::getDefaultPlayoutDevice() {
  auto* config = configuration();
  return config ? config->getDefaultPlayoutDevice() : -1;
}

int32_t MeetingVoIPFeatureImpl::getPlayoutDevicesCount() {
  auto* config = configuration();
  return config ? static_cast<int32_t>(config->getPlayoutDevicesCount()) : 0;
}

gn::VoE::Device MeetingVoIPFeatureImpl::getPlayoutDeviceAtIndex(uint32_t index) {
  auto* config = configuration();
  return config ? config->getPlayoutDeviceAtIndex(index) : gn::VoE::Device{};
}

int32_t MeetingVoIPFeatureImpl::getDefaultRecordDevice() {
  auto* config = configuration();
  return config ? config->getDefaultRecordDevice() : -1;
}

int32_t MeetingVoIPFeatureImpl::getRecordDevicesCount() {
  auto* config = configuration();
  return config ? static_cast<int32_t>(config->getRecordDevicesCount()) : 0;
}

gn::VoE::Device MeetingVoIPFeatureImpl::getRecordDeviceAtIndex(uint32_t index) {
  auto* config = configuration();
  return config ? config->getRecordDeviceAtIndex(index) : gn::VoE::Device{};
}

// --- voice engine route ---

void MeetingVoIPFeatureImpl::setVoiceEngineActivated(bool activated) {
  logApiCall(tag(), "setVoiceEngineActivated", activated);
  engine([&](VoiceEngineProxy& p) { p.setVoiceEngineActivated(activated); });
}

bool MeetingVoIPFeatureImpl::isVoiceEngineActivated() {
  return engine(false, [](VoiceEngineProxy& p) { return p.isVoiceEngineActivated(); });
}

// Volumes pass in percent; the audio facade converts them to the engine's
// scale once.
int32_t MeetingVoIPFeatureImpl::getPlayoutVolume() {
  return engine(0, [](VoiceEngineProxy& p) { return p.getPlayoutVolume(); });
}

void MeetingVoIPFeatureImpl::setPlayoutVolume(int32_t percent) {
  engine([&](VoiceEngineProxy& p) { p.setPlayoutVolume(percent); });
}

int32_t MeetingVoIPFeatureImpl::getRecordVolume() {
  return engine(0, [](VoiceEngineProxy& p) { return p.getRecordVolume(); });
}

void MeetingVoIPFeatureImpl::setRecordVolume(int32_t percent) {
  engine([&](VoiceEngineProxy& p) { p.setRecordVolume(percent); });
}

int32_t MeetingVoIPFeatureImpl::getPlayoutDevice() {
  return engine(-1, [](VoiceEngineProxy& p) { return p.getPlayoutDevice(); });
}

void MeetingVoIPFeatureImpl::setPlayoutDevice(uint32_t index) {
  logApiCall(tag(), "setPlayoutDevice", index);
  engine([&](VoiceEngineProxy& p) { p.setPlayoutDevice(static_cast<int32_t>(index)); });
}

void MeetingVoIPFeatureImpl::setPlayoutDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) {
  logApiCall(tag(), "setPlayoutDeviceByGuid", guid, fallbackGuid);
  engine([&](VoiceEngineProxy& p) { p.setPlayoutDeviceByGuid(guid, fallbackGuid); });
}

void MeetingVoIPFeatureImpl::setPlayoutDeviceByName(const std::string& name, const std::string& fallbackName) {
  logApiCall(tag(), "setPlayoutDeviceByName", name, fallbackName);
  engine([&](VoiceEngineProxy& p) { p.setPlayoutDeviceByName(name, fallbackName); });
}

int32_t MeetingVoIPFeatureImpl::getRecordDevice() {
  return engine(-1, [](VoiceEngineProxy& p) { return p.getRecordDevice(); });
}

void MeetingVoIPFeatureImpl::setRecordDevice(uint32_t index) {
  logApiCall(tag(), "setRecordDevice", index);
  engine([&](VoiceEngineProxy& p) { p.setRecordDevice(static_cast<int32_t>(index)); });
}

void MeetingVoIPFeatureImpl::setRecordDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) {
  logApiCall(tag(), "setRecordDeviceByGuid", guid, fallbackGuid);
  engine([&](VoiceEngineProxy& p) { p.setRecordDeviceByGuid(guid, fallbackGuid); });
}

void MeetingVoIPFeatureImpl::setRecordDeviceByName(const std::string& name, const std::string& fallbackName) {
  logApiCall(tag(), "setRecordDeviceByName", name, fallbackName);
  engine([&](VoiceEngineProxy& p) { p.setRecordDeviceByName(name, fallbackName); });
}

void MeetingVoIPFeatureImpl::checkPlayoutDevice(int32_t index) {
  logApiCall(tag(), "checkPlayoutDevice", index);
  engine([&](VoiceEngineProxy& p) { p.checkPlayoutDevice(index); });
}

void MeetingVoIPFeatureImpl::checkPlayoutDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) {
  logApiCall(tag(), "checkPlayoutDeviceByGuid", guid, fallbackGuid);
  engine([&](VoiceEngineProxy& p) { p.checkPlayoutDeviceByGuid(guid, fallbackGuid); });
}

void MeetingVoIPFeatureImpl::checkPlayoutDeviceByName(const std::string& name, const std::string& fallbackName) {
  logApiCall(tag(), "checkPlayoutDeviceByName", name, fallbackName);
  engine([&](VoiceEngineProxy& p) { p.checkPlayoutDeviceByName(name, fallbackName); });
}

void MeetingVoIPFeatureImpl::checkRecordDevice(int32_t index) {
  logApiCall(tag(), "checkRecordDevice", index);
  engine([&](VoiceEngineProxy& p) { p.checkRecordDevice(index); });
}

void MeetingVoIPFeatureImpl::checkRecordDeviceByName(const std::string& name, const std::string& fallbackName) {
  logApiCall(tag(), "checkRecordDeviceByName", name, fallbackName);
  engine([&](VoiceEngineProxy& p) { p.checkRecordDeviceByName(name, fallbackName); });
}

void MeetingVoIPFeatureImpl::checkRecordDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) {
  logApiCall(tag(), "checkRecordDeviceByGuid", guid, fallbackGuid);
  engine([&](VoiceEngineProxy& p) { p.checkRecordDeviceByGuid(guid, fallbackGuid); });
}

void MeetingVoIPFeatureImpl::stopDevicesCheck() {
  logApiCall(tag(), "stopDevicesCheck");
  engine([](VoiceEngineProxy& p) {
    p.stopPlayoutDevicesCheck();
    p.stopRecordDevicesCheck();
  });
}

void MeetingVoIPFeatureImpl::stopPlayoutDevicesCheck() {
  logApiCall(tag(), "stopPlayoutDevicesCheck");
  engine([](VoiceEngineProxy& p) { p.stopPlayoutDevicesCheck(); });
}

void MeetingVoIPFeatureImpl::stopRecordDevicesCheck() {
  logApiCall(tag(), "stopRecordDevicesCheck");
  engine([](VoiceEngineProxy& p) { p.stopRecordDevicesCheck(); });
}

void MeetingVoIPFeatureImpl::restartAudioDevices() {
  logApiCall(tag(), "restartAudioDevices");
  engine([](VoiceEngineProxy& p) { p.restartAudioDevices(); });
}

void MeetingVoIPFeatureImpl::setSoundSharingDeviceName(const std::string& name) {
  logApiCall(tag(), "setSoundSharingDeviceName", name);
  engine([&](VoiceEngineProxy& p) { p.setSoundSharingDeviceName(name); });
}

bool MeetingVoIPFeatureImpl::setSoundSharingEnabled(bool enabled) {
  logApiCall(tag(), "setSoundSharingEnabled", enabled);
  return engine(false, [&](VoiceEngineProxy& p) { return p.setSoundSharingEnabled(enabled); });
}

bool MeetingVoIPFeatureImpl::isSoundSharingEnabled() {
  return engine(false, [](VoiceEngineProxy& p) { return p.isSoundSharingEnabled(); });
}

bool MeetingVoIPFeatureImpl::setSoundSharingPaused(bool paused) {
  logApiCall(tag(), "setSoundSharingPaused", paused);
  return engine(false, [&](VoiceEngineProxy& p) { return p.setSoundSharingPaused(paused); });
}

bool MeetingVoIPFeatureImpl::isSoundSharingPaused() {
  return engine(false, [](VoiceEngineProxy& p) { return p.isSoundSharingPaused(); });
}

bool MeetingVoIPFeatureImpl::setSoftMuteMode(uint32_t mode) {
  logApiCall(tag(), "setSoftMuteMode", mode);
  return engine(false, [&](VoiceEngineProxy& p) { return p.setSoftMuteMode(mode); });
}

int32_t MeetingVoIPFeatureImpl::getSoftMuteMode() {
  return engine(0, [](VoiceEngineProxy& p) { return static_cast<int32_t>(p.getSoftMuteMode()); });
}

void MeetingVoIPFeatureImpl::startPlayingFile(const std::string& path, int32_t device, bool loop,
                                              float volumeScaling) {
  engine([&](VoiceEngineProxy& p) { p.startPlayingFile(path, device, loop, volumeScaling); });
}

void MeetingVoIPFeatureImpl::stopPlayingFile() {
  engine([](VoiceEngineProxy& p) { p.stopPlayingFile(); });
}

bool MeetingVoIPFeatureImpl::isPlayoutEnabled() {
  return engine(false, [](VoiceEngineProxy& p) { return p.isPlayoutEnabled(); });
}

void MeetingVoIPFeatureImpl::setPlayoutEnabled(bool enabled) {
  engine([&](VoiceEngineProxy& p) { p.setPlayoutEnabled(enabled ? 1 : 0); });
}

bool MeetingVoIPFeatureImpl::isRecordingEnabled() {
  return engine(false, [](VoiceEngineProxy& p) { return p.isRecordingEnabled(); });
}

void MeetingVoIPFeatureImpl::setRecordingEnabled(bool enabled) {
  engine([&](VoiceEngineProxy& p) { p.setRecordingEnabled(enabled ? 1 : 0); });
}

void MeetingVoIPFeatureImpl::enableAutomaticGainControl(bool enabled, int32_t mode) {
  logApiCall(tag(), "enableAutomaticGainControl", enabled, mode);
  engine([&](VoiceEngineProxy& p) { p.enableAutomaticGainControl(enabled, mode); });
}

void MeetingVoIPFeatureImpl::enableNoiseSuppression(bool enabled, int32_t level) {
  logApiCall(tag(), "enableNoiseSuppression", enabled, level);
  engine([&](VoiceEngineProxy& p) { p.enableNoiseSuppression(enabled, level); });
}

void MeetingVoIPFeatureImpl::enableEchoCancellation(bool enabled, int32_t mode) {
  logApiCall(tag(), "enableEchoCancellation", enabled, mode);
  engine([&](VoiceEngineProxy& p) { p.enableEchoCancellation(enabled, mode); });
}

bool MeetingVoIPFeatureImpl::isAutomaticGainControlEnabled() {
  return engine(false, [](VoiceEngineProxy& p) { return p.isAutomaticGainControlEnabled(); });
}

bool MeetingVoIPFeatureImpl::isNoiseSuppressionEnabled() {
  return engine(false, [](VoiceEngineProxy& p) { return p.isNoiseSuppressionEnabled(); });
}

bool MeetingVoIPFeatureImpl::getAutomaticGainControlStatus(bool& enabled, int32_t& mode) {
  return engine(false, [&](VoiceEngineProxy& p) { return p.getAutomaticGainControlStatus(enabled, mode); });
}

bool MeetingVoIPFeatureImpl::getNoiseSuppressionStatus(bool& enabled, int32_t& level) {
  return engine(false, [&](VoiceEngineProxy& p) { return p.getNoiseSuppressionStatus(enabled, level); });
}

bool MeetingVoIPFeatureImpl::getEchoCancellationStatus(bool& enabled, int32_t& mode) {
  return engine(false, [&](VoiceEngineProxy& p) { return p.getEchoCancellationStatus(enabled, mode); });
}

bool MeetingVoIPFeatureImpl::isVoiceEngineStarted() {
  return engine(false, [](VoiceEngineProxy& p) { return p.isVoiceEngineStarted(); });
}

}  // namespace tb::meeting
