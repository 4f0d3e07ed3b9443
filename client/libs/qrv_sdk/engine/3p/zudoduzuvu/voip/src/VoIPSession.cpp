#include "voip/src/VoIPSession.h"

#include <boost/lexical_cast.hpp>

#include "common/Logger.h"
#include "voip/src/AudioEngine.h"
#include "voip/src/CallStartParams.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/OLCManager.h"
#include "voip/src/SIPEngine.h"
#include "voip/src/VoIPClient.h"
#include "voip/src/VoIPService.h"
#include "voip/videoengine/VideoEngine.h"

namespace gn {

VoIPSession::VoIPSession() : m_state(this), m_sbcInfo(std::make_shared<SBCInfo>()) {
  LOG_EVT(" VoIPSession::VoIPSession - %p", static_cast<void*>(this));
}

VoIPSession::~VoIPSession() {
  LOG_EVT(" VoIPSession::~VoIPSession - %p", static_cast<void*>(this));
}

std::string VoIPSession::attr(const std::string& key) const {
  std::lock_guard<std::mutex> guard(m_attributesLock);
  auto it = m_attributes.find(key);
  if (it != m_attributes.end()) return it->second;
  LOG_PNC("VoIPSession::attr(%s) - session attribute not found !", key.c_str());
  return std::string();
}

int32_t VoIPSession::attrAsInt(const std::string& key) const {
  return boost::lexical_cast<int32_t>(attr(key));
}

void VoIPSession::setAttr(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> guard(m_attributesLock);
  m_attributes[key] = value;
}

void VoIPSession::setAttr(const std::string& key, int64_t value) { setAttr(key, std::to_string(value)); }

void VoIPSession::setAttr(const std::string& key, uint64_t value) { setAttr(key, std::to_string(value)); }

void VoIPSession::setRetained(bool retained) {
  if (m_state.retained.exchange(retained) == retained) return;
  LOG_EVT("VoIPSession(%p) is %s", static_cast<void*>(this), retained ? "retained" : "resumed");
}

std::string VoIPSession::mediaEndpoint(int32_t mediaType) const {
  std::lock_guard<std::mutex> guard(m_state.endpointsLock);
  auto it = m_state.mediaEndpoints.find(mediaType);
  return it == m_state.mediaEndpoints.end() ? std::string() : it->second;
}

VoIPClient* VoIPSession::client() { return OLCManager::instance().findClient(shared_from_this()); }

void VoIPSession::terminate() {
  SIPEngine::instance()->notify(Notice(Notice::EndCall, shared_from_this()));
}

template <class Fn>
void VoIPSession::deliver(bool gated, Fn fn) {
  ASIO::EventLoop* loop = VoIPService::instance().loop();
  if (!loop) return;
  loop->post([self = shared_from_this(), gated, fn = std::move(fn)]() mutable {
    VoIPClient* owner = self->client();
    if (!owner) return;
    if (gated && self->isRetained()) return;
    fn(*owner);
  });
}

void VoIPSession::notifyCallStarted(int32_t status) {
  deliver(true, [status](VoIPClient& c) { c.callStarted(status); });
}

void VoIPSession::notifyCallHungUp(int32_t status) {
  deliver(true, [status](VoIPClient& c) { c.onTransportCallHungUp(status); });
}

void VoIPSession::notifyCallMuted(int32_t muted) {
  deliver(true, [muted](VoIPClient& c) { c.onTransportCallMuted(muted); });
}

void VoIPSession::notifyCallHeld(int32_t status, bool held) {
  deliver(true, [status, held](VoIPClient& c) { c.callHeld(status, held); });
}

void VoIPSession::notifyDTMFSent(int32_t status) {
  deliver(true, [status](VoIPClient& c) { c.onTransportDTMFSent(status); });
}

void VoIPSession::notifyMessageSent(int32_t status) {
  deliver(true, [status](VoIPClient& c) { c.onTransportMessageSent(status); });
}

void VoIPSession::notifyChatSent(int32_t status) {
  deliver(true, [status](VoIPClient& c) { c.onTransportChatSent(static_cast<uint32_t>(status)); });
}

void VoIPSession::notifyCallInfo(const Attributes& attributes) {
  deliver(false, [attributes, self = shared_from_this()](VoIPClient& c) { c.onCallInfo(attributes, self); });
}

void VoIPSession::notifyChatMessage(const Attributes& attributes) {
  deliver(true, [attributes](VoIPClient& c) {
    ChatMessage message = ChatMessage::fromJSON(attributes.get("message"));
    c.onChatMessage(&message);
  });
}

void VoIPSession::notifyMediaEndpoints(const Attributes& attributes) {
  deliver(true, [attributes](VoIPClient& c) { c.onMediaEndpoints(attributes); });
}

void VoIPSession::notifyMediaState(const Attributes& attributes) {
  deliver(true, [attributes, this](VoIPClient& c) {
    if (isTestSession() && attributes.getInt("media_state") == 4) {
      int32_t type = attributes.getInt("media_type");
      std::string endpoint = attributes.get("endpoint_address") + ":" + attributes.get("endpoint_port");
      std::lock_guard<std::mutex> guard(m_state.endpointsLock);
      m_state.mediaEndpoints[type] = endpoint;
    }
    c.onMediaState(attributes);
  });
}

void VoIPSession::notifyRTMessage(const Attributes& attributes) {
  deliver(true, [attributes, this](VoIPClient& c) {
    const std::string& text = attributes.get("message");
    controller().processText(text, 1);
    c.onRTMessage(text);
  });
}

void VoIPSession::notifyRTNotification(const std::string& text, const std::vector<uint32_t>& participants) {
  // The filter runs at delivery so that the retained gate sees the state of
  // that moment.
  deliver(false, [text, participants, this](VoIPClient& c) {
    std::string filtered = text;
    if (!rtFilter().filter(filtered) || isRetained()) return;
    RTMessage message{filtered, participants};
    c.onRTNotification(&message);
    VideoEngine* video = c.getVideoEngine();
    for (uint32_t id : participants)
      if (video && !video->knowsParticipant(id)) controller().addForbidden(id);
    controller().processText(filtered, 0);
  });
}

void VoIPSession::notifyCallState(int32_t state, bool retainedLine, int32_t value) {
  deliver(false, [state, retainedLine, value, this](VoIPClient& c) {
    // The slot takes the call id first; value is the retained line's id.
    if (retainedLine)
      c.onTransportRetainedCallStateChanged(value, state);
    else
      c.onTransportCallStateChanged(state);
    if (auto dispatcher = OLCManager::instance().findDispatcher(shared_from_this()))
      dispatcher->setCallState(state);
    controller().setCallState(state);
  });
}

void VoIPSession::notifyConnectionChanged(bool lost) {
  deliver(true, [lost](VoIPClient& c) { c.onTransportConnectionChanged(lost); });
}

void VoIPSession::notifyMediaStateChanged(int32_t media, int32_t mode, int32_t state, bool silent) {
  deliver(false, [media, mode, state, silent, this](VoIPClient& c) {
    if (!silent && !isRetained()) c.onTransportMediaStateChanged(media, state);
    controller().setLocalMediaState(media, mode, state);
  });
}

void VoIPSession::reportSpeakers(const Levels& levels) {
  if (!m_state.speakersReport.load()) return;
  deliver(false, [levels, this](VoIPClient& c) {
    if (levels == m_state.lastSpeakers) return;
    if (isRetained()) return;
    if (AudioEngine* audio = c.getAudioEngine()) audio->onSpeakers(levels);
    controller().updateAudioLevels(levels);
    m_state.lastSpeakers = levels;
  });
}

void VoIPSession::relaySpeechLevels(int32_t a, int32_t b) {
  deliver(true, [a, b](VoIPClient& c) {
    if (AudioEngine* audio = c.getAudioEngine()) audio->onSpeechLevels(a, b);
  });
}

void VoIPSession::relayDeviceVolumes(int32_t a, int32_t b) {
  deliver(true, [a, b](VoIPClient& c) {
    if (AudioEngine* audio = c.getAudioEngine()) audio->onDeviceVolumes(a, b);
  });
}

}  // namespace gn
