#include "meetingclient/src/VoiceEngineProxy.h"

#include <boost/asio/post.hpp>

#include <locale>

#include "common/Logger.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/PostAndWait.h"

namespace tb {

namespace {

std::string trimmed(const std::string& text) {
  std::locale locale;
  size_t from = 0, to = text.size();
  while (from < to && std::isspace(text[from], locale)) ++from;
  while (to > from && std::isspace(text[to - 1], locale)) --to;
  return text.substr(from, to - from);
}

template <class Matches>
VoiceEngineProxy::Found find(const std::vector<gn::VoE::Device>& list, Matches matches) {
  VoiceEngineProxy::Found found;
  int32_t fallback = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    if (matches(list[i], true)) return {static_cast<int32_t>(i), false};
    if (matches(list[i], false)) fallback = static_cast<int32_t>(i);
  }
  found.position = fallback < 0 ? 0 : fallback;
  return found;
}

}  // namespace

VoiceEngineProxy::Found VoiceEngineProxy::findByGuid(const std::vector<gn::VoE::Device>& list,
                                                     const std::string& wanted, const std::string& fallback) {
  return find(list, [&](const gn::VoE::Device& d, bool first) { return d.guid == (first ? wanted : fallback); });
}

VoiceEngineProxy::Found VoiceEngineProxy::findByName(const std::vector<gn::VoE::Device>& list,
                                                     const std::string& wanted, const std::string& fallback) {
  const std::string keys[2] = {trimmed(wanted), trimmed(fallback)};
  return find(list, [&](const gn::VoE::Device& d, bool first) {
    const std::string& key = keys[first ? 0 : 1];
    return key.rfind(trimmed(d.name), 0) == 0;
  });
}

VoiceEngineProxy::VoiceEngineProxy(std::shared_ptr<MeetingClient> client_) : client(std::move(client_)) {
  LOG_INF("VoiceEngineProxy::VoiceEngineProxy %p", static_cast<void*>(this));
}

VoiceEngineProxy::~VoiceEngineProxy() { LOG_INF("VoiceEngineProxy::~VoiceEngineProxy %p", static_cast<void*>(this)); }

template <class Body>
void VoiceEngineProxy::queue(Body body) {
  boost::asio::io_context* io = client ? &client->ioService() : nullptr;
  if (!io) return;
  boost::asio::post(*io, [self = shared_from_this(), body = std::move(body)] { body(*self->client); });
}

template <class T, class Body>
std::pair<T, bool> VoiceEngineProxy::wait(Body body) {
  boost::asio::io_context* io = client ? &client->ioService() : nullptr;
  auto self = shared_from_this();
  return postAndWait<T>(io, [self, body = std::move(body)] { return body(*self->client); }, kWaitLimitSeconds);
}

void VoiceEngineProxy::setVoiceEngineActivated(bool activated) {
  queue([activated](MeetingClient& c) { c.setVoiceEngineActivated(activated); });
}

bool VoiceEngineProxy::isVoiceEngineActivated() {
  return wait<bool>([](MeetingClient& c) { return c.isVoiceEngineActivated(); }).first;
}

int32_t VoiceEngineProxy::getSpeakerVolume() { return client->getSpeakerVolume(); }

void VoiceEngineProxy::setSpeakerVolume(int32_t volume) {
  queue([volume](MeetingClient& c) { c.setSpeakerVolume(volume); });
}

int32_t VoiceEngineProxy::getMicrophoneVolume() { return client->getMicrophoneVolume(); }

void VoiceEngineProxy::setMicrophoneVolume(int32_t volume) {
  queue([volume](MeetingClient& c) { c.setMicrophoneVolume(volume); });
}

int32_t VoiceEngineProxy::getPlayoutDevice() {
  return wait<int32_t>([](MeetingClient& c) { return c.getPlayoutDevice(); }).first;
}

void VoiceEngineProxy::setPlayoutDevice(int32_t index) {
  queue([index](MeetingClient& c) { c.setPlayoutDevice(index); });
}

void VoiceEngineProxy::setPlayoutDeviceByGuid(const std::string& wanted, const std::string& fallback) {
  queue([wanted, fallback](MeetingClient& c) {
    Found f = findByGuid(c.availablePlayoutDevices(), wanted, fallback);
    c.setPlayoutDevice(f.position);
    if (f.missed) c.restartAudioDevices();
  });
}

void VoiceEngineProxy::setPlayoutDeviceByName(const std::string& wanted, const std::string& fallback) {
  queue([wanted, fallback](MeetingClient& c) {
    Found f = findByName(c.availablePlayoutDevices(), wanted, fallback);
    c.setPlayoutDevice(f.position);
    if (f.missed) c.restartAudioDevices();
  });
}

int32_t VoiceEngineProxy::getRecordDevice() {
  return wait<int32_t>([](MeetingClient& c) { return c.getRecordDevice(); }).first;
}

void VoiceEngineProxy::setRecordDevice(int32_t index) {
  queue([index](MeetingClient& c) { c.setRecordDevice(index); });
}

void VoiceEngineProxy::setRecordDeviceByGuid(const std::string& wanted, const std::string& fallback) {
  queue([wanted, fallback](MeetingClient& c) {
    Found f = findByGuid(c.availableRecordDevices(), wanted, fallback);
    c.setRecordDevice(f.position);
    if (f.missed) c.restartAudioDevices();
  });
}

void VoiceEngineProxy::setRecordDeviceByName(const std::string& wanted, const std::string& fallback) {
  queue([wanted, fallback](MeetingClient& c) {
    Found f = findByName(c.availableRecordDevices(), wanted, fallback);
    c.setRecordDevice(f.position);
    if (f.missed) c.restartAudioDevices();
  });
}

void VoiceEngineProxy::checkPlayoutDevice(int32_t index) {
  queue([index](MeetingClient& c) { c.checkPlayoutDevice(index); });
}

void VoiceEngineProxy::checkPlayoutDeviceByGuid(const std::string& wanted, const std::string& fallback) {
  queue([wanted, fallback](MeetingClient& c) {
    c.checkPlayoutDevice(findByGuid(c.availablePlayoutDevices(), wanted, fallback).position);
  });
}

void VoiceEngineProxy::checkPlayoutDeviceByName(const std::string& wanted, const std::string& fallback) {
  queue([wanted, fallback](MeetingClient& c) {
    c.checkPlayoutDevice(findByName(c.availablePlayoutDevices(), wanted, fallback).position);
  });
}

void VoiceEngineProxy::checkRecordDevice(int32_t index) {
  queue([index](MeetingClient& c) { c.checkRecordDevice(index); });
}

void VoiceEngineProxy::checkRecordDeviceByName(const std::string& wanted, const std::string& fallback) {
  queue([wanted, fallback](MeetingClient& c) {
    c.checkRecordDevice(findByName(c.availableRecordDevices(), wanted, fallback).position);
  });
}

void VoiceEngineProxy::checkRecordDeviceByGuid(const std::string& wanted, const std::string& fallback) {
  queue([wanted, fallback](MeetingClient& c) {
    c.checkRecordDevice(findByGuid(c.availableRecordDevices(), wanted, fallback).position);
  });
}

void VoiceEngineProxy::stopPlayoutDevicesCheck() {
  queue([](MeetingClient& c) { c.stopPlayoutDevicesCheck(); });
}

void VoiceEngineProxy::stopRecordDevicesCheck() {
  queue([](MeetingClient& c) { c.stopRecordDevicesCheck(); });
}

void VoiceEngineProxy::restartAudioDevices() {
  queue([](MeetingClient& c) { c.restartAudioDevices(); });
}

void VoiceEngineProxy::setSoundSharingDeviceName(const std::string& name) {
  queue([name](MeetingClient& c) { c.setSoundSharingDeviceName(name); });
}

bool VoiceEngineProxy::setSoundSharingEnabled(bool enabled) {
  return wait<bool>([enabled](MeetingClient& c) { return c.setSoundSharingEnabled(enabled); }).first;
}

bool VoiceEngineProxy::isSoundSharingEnabled() { return client->isSoundSharingEnabled(); }

bool VoiceEngineProxy::setSoundSharingPaused(bool paused) {
  return wait<bool>([paused](MeetingClient& c) { return c.setSoundSharingPaused(paused); }).first;
}

bool VoiceEngineProxy::isSoundSharingPaused() { return client->isSoundSharingPaused(); }

bool VoiceEngineProxy::setSoftMuteMode(uint32_t mode) {
  return wait<bool>([mode](MeetingClient& c) { return c.setSoftMuteMode(mode); }).first;
}

uint32_t VoiceEngineProxy::getSoftMuteMode() {
  return wait<uint32_t>([](MeetingClient& c) { return c.getSoftMuteMode(); }).first;
}

void VoiceEngineProxy::startAudioPlayer(const std::string& path, int32_t device, bool loop, float volumeScaling) {
  queue([path, device, loop, volumeScaling](MeetingClient& c) { c.playAudioFile(path, device, loop, volumeScaling); });
}

void VoiceEngineProxy::stopAudioPlayer() {
  queue([](MeetingClient& c) { c.stopAudioFile(); });
}

bool VoiceEngineProxy::isPlayoutEnabled() { return client->isPlayoutEnabled(); }

void VoiceEngineProxy::setPlayoutEnabled(int32_t enabled) {
  queue([enabled](MeetingClient& c) { c.setPlayoutEnabled(enabled != 0); });
}

bool VoiceEngineProxy::isRecordingEnabled() { return client->isRecordingEnabled(); }

void VoiceEngineProxy::setRecordingEnabled(int32_t enabled) {
  queue([enabled](MeetingClient& c) { c.setRecordingEnabled(enabled != 0); });
}

void VoiceEngineProxy::enableAutomaticGainControl(bool enabled, int32_t mode) {
  queue([enabled, mode](MeetingClient& c) {
    LOG_INF("enableAutomaticGainControl enabled=%d, mode=%d", enabled ? 1 : 0, mode);
    c.enableAutomaticGainControl(enabled, mode);
  });
}

void VoiceEngineProxy::enableNoiseSuppression(bool enabled, int32_t level) {
  queue([enabled, level](MeetingClient& c) {
    LOG_INF("enableNoiseSuppression enabled=%d, level=%d", enabled ? 1 : 0, level);
    c.enableNoiseSuppression(enabled, level);
  });
}

void VoiceEngineProxy::enableEchoCancellation(bool enabled, int32_t mode) {
  queue([enabled, mode](MeetingClient& c) { c.enableEchoCancellation(enabled, mode); });
}

bool VoiceEngineProxy::isAutomaticGainControlEnabled() {
  bool enabled = false;
  int32_t mode = 0;
  client->getAutomaticGainControl(enabled, mode);
  return enabled;
}

bool VoiceEngineProxy::isNoiseSuppressionEnabled() {
  auto r = wait<std::pair<bool, int32_t>>([](MeetingClient& c) {
    std::pair<bool, int32_t> v{false, 0};
    c.getNoiseSuppression(v.first, v.second);
    return v;
  });
  return r.second && r.first.first;
}

bool VoiceEngineProxy::getAutomaticGainControl(bool& enabled, int32_t& mode) {
  client->getAutomaticGainControl(enabled, mode);
  return enabled;
}

bool VoiceEngineProxy::getNoiseSuppression(bool& enabled, int32_t& level) {
  auto r = wait<std::pair<bool, int32_t>>([](MeetingClient& c) {
    std::pair<bool, int32_t> v{false, 0};
    c.getNoiseSuppression(v.first, v.second);
    return v;
  });
  if (!r.second) return false;
  enabled = r.first.first;
  level = r.first.second;
  return true;
}

bool VoiceEngineProxy::getEchoCancellation(bool& enabled, int32_t& mode) {
  client->getEchoCancellation(enabled, mode);
  return true;
}

bool VoiceEngineProxy::getVoiceEngineFlag() { return client->getVoiceEngineFlag(); }

std::vector<gn::VoE::Device> VoiceEngineProxy::getAvailablePlayoutDevices() { return client->availablePlayoutDevices(); }

std::vector<gn::VoE::Device> VoiceEngineProxy::getAvailableRecordDevices() { return client->availableRecordDevices(); }

int32_t VoiceEngineProxy::getDefaultPlayoutDevice() { return client->getDefaultPlayoutDevice(); }

int32_t VoiceEngineProxy::getDefaultRecordDevice() { return client->getDefaultRecordDevice(); }

}  // namespace tb
