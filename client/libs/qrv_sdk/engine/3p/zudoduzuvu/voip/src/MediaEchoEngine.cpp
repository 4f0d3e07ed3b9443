#include "voip/src/MediaEchoEngine.h"

#include <algorithm>
#include <cstring>

#include "common/Logger.h"
#include "voip/mte/DualRTPTransport.h"
#include "voip/src/Notice.h"
#include "voip/src/SIPEngine.h"
#include "voip/src/VoIPSession.h"

namespace gn {

namespace {
constexpr int32_t kAudioKey = 1;
constexpr int32_t kPCMU = 0;
constexpr uint32_t kTimestampStep = 20;
}  // namespace

MediaEchoEngine::MediaEchoEngine() : MediaEngine(kAudioKey, "0.0.0.0") {
  // Any fixed pattern does; a ramp makes a changed byte easy to see in a dump.
  for (size_t i = 0; i < kPayloadSize; ++i) m_packet[kHeaderSize + i] = static_cast<uint8_t>(i * 7 + 3);
}

MediaEchoEngine::~MediaEchoEngine() = default;

void MediaEchoEngine::start(const Endpoint& endpoint) {
  if (!transport()) {
    try {
      m_sent.store(0);
      m_echoed.store(0);
      m_passed.store(false);
      m_header.setPayloadType(kPCMU);
      m_header.serialize(m_packet.data(), kHeaderSize);
    } catch (const std::exception& e) {
      LOG_FLT("MediaEchoEngine::start - %s", e.what());
    }
  }
  MediaEngine::start(endpoint);
}

void MediaEchoEngine::onTick() {
  if (m_passed.load() || isClosed()) return;
  m_header.setSequenceNumber(static_cast<uint16_t>(m_header.getSequenceNumber() + 1));
  m_header.setTimestamp(m_header.getTimestamp() + kTimestampStep);
  try {
    m_header.serialize(m_packet.data(), kHeaderSize);
    if (auto t = transport()) t->sendRTP(m_packet.data(), m_packet.size());
  } catch (const std::exception& e) {
    LOG_FLT("MediaEchoEngine::onTick - %s", e.what());
  }
  m_sent.fetch_add(1);
  startPeriodic(kIntervalMs);
}

void MediaEchoEngine::onRTPPacket(const uint8_t* data, size_t size) {
  if (isClosed()) return;
  // Only the payload is compared: the echo service may rewrite the header.
  if (size == kPacketSize && std::equal(data + kHeaderSize, data + kPacketSize, m_packet.begin() + kHeaderSize))
    m_echoed.fetch_add(1);
  std::shared_ptr<VoIPSession> s = session();
  if (!s) return;
  const uint32_t echoed = m_echoed.load();
  const uint32_t sent = m_sent.load();
  const double ratio = sent == 0 ? 0.0 : static_cast<double>(echoed) / static_cast<double>(sent);
  s->setQualityRatio(ratio);
  if (echoed >= kEnoughEchoes && ratio > 0.5) passed();
}

void MediaEchoEngine::passed() {
  if (m_passed.exchange(true)) return;
  std::shared_ptr<VoIPSession> s = session();
  if (s) SIPEngine::instance()->notify(Notice(Notice::EndCall, s));
  stopPeriodic();
}

void MediaEchoEngine::close() {
  MediaEngine::close();
  if (auto t = releaseTransport()) t->close();
}

}  // namespace gn
