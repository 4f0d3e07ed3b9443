#include "voe/VoiceChannel.h"

#include "common/Logger.h"
#include "voe/VoiceEngine.h"

namespace gn {
namespace VoE {

VoiceChannel::VoiceChannel(const std::shared_ptr<VoiceEngine>& engine, int32_t id)
    : m_engine(engine), m_id(id) {
  LOG_EVT("Channel(id=%d): created", m_id);
}

VoiceChannel::~VoiceChannel() {
  if (auto engine = m_engine.lock()) engine->destroyChannel(m_id);
  LOG_EVT("Channel(id=%d): destroyed", m_id);
}

void VoiceChannel::setPlayoutEnabled(bool enabled) {
  if (m_playoutEnabled.exchange(enabled) != enabled)
    LOG_EVT("Channel(id=%d): playout is %s", m_id, enabled ? "enabled" : "disabled");
}

void VoiceChannel::setRecordingEnabled(bool enabled) {
  if (m_recordingEnabled.exchange(enabled) != enabled)
    LOG_EVT("Channel(id=%d): recording is %s", m_id, enabled ? "enabled" : "disabled");
}

}  // namespace VoE
}  // namespace gn
