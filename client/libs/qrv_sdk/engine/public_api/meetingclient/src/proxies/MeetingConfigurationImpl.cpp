#include "meetingclient/src/proxies/MeetingConfigurationImpl.h"

#include <exception>
#include <vector>

#include "common/Logger.h"
#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/VoiceEngineProxy.h"
#include "meetingclient/src/proxies/MeetingLobby.h"
#include "voip/voe/VoETypes.h"

namespace tb::meeting {

namespace {

// The voice engine's proxy of the lobby's session object; null when the
// lobby is gone or holds no session (the client is not started).
std::shared_ptr<VoiceEngineProxy> voiceEngine(const std::weak_ptr<MeetingLobby>& weakLobby) {
  auto lobby = weakLobby.lock();
  if (!lobby) return nullptr;
  auto session = lobby->getSession().lock();
  return session ? session->voiceEngine() : nullptr;
}

// Entry idx of a freshly fetched list; the list may have changed since the
// caller counted it.
template <class Fetch>
gn::VoE::Device deviceAt(const std::weak_ptr<MeetingLobby>& lobby, size_t idx, Fetch fetch, const char* what) {
  auto engine = voiceEngine(lobby);
  if (!engine) return {};
  try {
    std::vector<gn::VoE::Device> list = fetch(*engine);
    return list.at(idx);
  } catch (const std::exception& e) {
    LOG_FLT("MeetingConfigurationImpl::%s(size_t idx) error=%s", what, e.what());
    return {};
  }
}

}  // namespace

MeetingConfigurationImpl::MeetingConfigurationImpl(std::weak_ptr<MeetingLobby> lobby) : m_lobby(std::move(lobby)) {}

void MeetingConfigurationImpl::setApplicationVersion(const std::string& version) {
  if (auto lobby = m_lobby.lock()) lobby->setApplicationVersion(version);
}

void MeetingConfigurationImpl::setVersionInfo(const Utils::AppVersion& version) {
  if (auto lobby = m_lobby.lock()) lobby->setVersionInfo(version);
}

void MeetingConfigurationImpl::setApplicationName(const std::string& name) {
  if (auto lobby = m_lobby.lock()) lobby->setApplicationName(name);
}

void MeetingConfigurationImpl::setPlatformName(const std::string& name) {
  if (auto lobby = m_lobby.lock()) lobby->setPlatformName(name);
}

void MeetingConfigurationImpl::setReservedOption1(int32_t value) {
  if (auto lobby = m_lobby.lock()) lobby->setUnused1(value);
}

void MeetingConfigurationImpl::setReservedOption2(int32_t value) {
  if (auto lobby = m_lobby.lock()) lobby->setUnused2(value);
}

void MeetingConfigurationImpl::setProxy(const std::string& proxy) {
  if (auto lobby = m_lobby.lock()) lobby->setProxy(proxy);
}

int32_t MeetingConfigurationImpl::getDefaultPlayoutDevice() {
  auto engine = voiceEngine(m_lobby);
  return engine ? engine->getDefaultPlayoutDevice() : -1;
}

size_t MeetingConfigurationImpl::getPlayoutDevicesCount() {
  auto engine = voiceEngine(m_lobby);
  return engine ? engine->getAvailablePlayoutDevices().size() : 0;
}

gn::VoE::Device MeetingConfigurationImpl::getPlayoutDeviceAtIndex(size_t idx) {
  return deviceAt(
      m_lobby, idx, [](VoiceEngineProxy& e) { return e.getAvailablePlayoutDevices(); }, "getPlayoutDeviceAtIndex");
}

int32_t MeetingConfigurationImpl::getDefaultRecordDevice() {
  auto engine = voiceEngine(m_lobby);
  return engine ? engine->getDefaultRecordDevice() : -1;
}

size_t MeetingConfigurationImpl::getRecordDevicesCount() {
  auto engine = voiceEngine(m_lobby);
  return engine ? engine->getAvailableRecordDevices().size() : 0;
}

gn::VoE::Device MeetingConfigurationImpl::getRecordDeviceAtIndex(size_t idx) {
  return deviceAt(
      m_lobby, idx, [](VoiceEngineProxy& e) { return e.getAvailableRecordDevices(); }, "getRecordDeviceAtIndex");
}

}  // namespace tb::meeting
