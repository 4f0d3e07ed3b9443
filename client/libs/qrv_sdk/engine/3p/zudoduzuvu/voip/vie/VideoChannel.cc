#include "voip/vie/VideoChannel.h"

#include <chrono>
#include <exception>
#include <utility>

#include "common/Logger.h"
#include "voip/mte/RTPHeader.h"
#include "voip/vie/EngineCore.h"
#include "voip/vie/ReceiveStream.h"
#include "voip/vie/VoIPException.h"

namespace gn {
namespace ViE {

namespace {

uint32_t channelByteSwap(uint32_t v) {
  return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

uint64_t nowSeconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace

VideoChannel::VideoChannel(const std::shared_ptr<EngineCore>& engine, uint32_t id)
    : MediaEngine(8), m_engine(engine), m_id(id) {
  LOG_EVT("ViE::Channel::Channel(%p, id=%u)", static_cast<void*>(this), id);
}

VideoChannel::~VideoChannel() {
  LOG_EVT("ViE::Channel::~Channel(%p, id=%u)", static_cast<void*>(this), m_id);
  if (auto engine = m_engine.lock()) engine->destroyChannel(m_id);
  std::array<std::shared_ptr<ReceiveStream>, kReceiveEntries> entries;
  {
    std::lock_guard<std::mutex> guard(m_receiveLock);
    entries.swap(m_entries);
  }
  for (auto& stream : entries)
    if (stream) stream->stop();
}

uint32_t VideoChannel::ownPeerId() const { return m_sessionId; }

void VideoChannel::setSessionId(uint32_t sessionId) {
  LOG_EVT("Channel(id=%u) got sessionID=%u", m_id, sessionId);
  {
    std::lock_guard<std::mutex> guard(m_receiveLock);
    m_sessionId = sessionId;
    m_sessionByte = sessionId & 0xFF00u;
  }
  // Its own reports go out under the session id, least significant byte
  // first; the slots it asks for carry the session byte.
  setSsrc(channelByteSwap(sessionId), sessionId & 0xFF00u);
}

void VideoChannel::setReceiveDisabled(bool disabled) {
  std::lock_guard<std::mutex> guard(m_receiveLock);
  m_receiveDisabled = disabled;
}

void VideoChannel::setRoutedChain(const std::vector<uint32_t>& assignment) {
  std::lock_guard<std::mutex> guard(m_receiveLock);
  m_assignment = assignment;
}

void VideoChannel::setRtcpTransport(MTE::SendTransport* transport) { setTransport(transport, false); }

void VideoChannel::packetFault(const char* what, const char* text) {
  uint32_t held = 0;
  {
    std::lock_guard<std::mutex> guard(m_faultLock);
    const uint64_t second = nowSeconds();
    if (second == m_faultSecond) {
      ++m_faultsHeld;
      return;
    }
    m_faultSecond = second;
    held = m_faultsHeld;
    m_faultsHeld = 0;
  }
  if (held)
    LOG_FLT("Channel(id=%u) %s%s (%u more in the last second)", m_id, what, text, held);
  else
    LOG_FLT("Channel(id=%u) %s%s", m_id, what, text);
}

void VideoChannel::onRTPPacket(const uint8_t* data, size_t size) {
  try {
    uint32_t sessionByte = 0;
    bool peerToPeer = false;
    {
      std::lock_guard<std::mutex> guard(m_receiveLock);
      if (m_sessionId == 0) return;
      sessionByte = m_sessionByte;
      peerToPeer = m_peerToPeer;
    }
    MTE::RTPHeader header(data, size);
    StreamInfo info;
    if (!peerToPeer) {
      if (((header.ssrc >> 16) & 0xFFu) != (sessionByte >> 8)) return;
      if (header.csrcs.empty()) throw VoIPException("Unindentified source");
      info = StreamInfo(header.ssrc, header.csrcs);
    } else {
      const uint32_t id = channelByteSwap(header.ssrc);
      info = StreamInfo(header.ssrc, id, 0);
      info.owner = id & 0x0FFFFFFFu;
      info.bss = (id & 0x80000000u) != 0;
      std::lock_guard<std::mutex> guard(m_receiveLock);
      for (size_t i = 0; i + 1 < m_assignment.size(); ++i)
        if (m_assignment[i] == info.owner) {
          info.sourceType = static_cast<uint32_t>(i);
          break;
        }
    }
    const bool keyFrame =
        header.payload && Vp8PayloadInfo::parse(header.payload, header.payloadLength).keyFrame;

    bool rebuild = false;
    bool askKeyFrame = false;
    {
      std::lock_guard<std::mutex> guard(m_receiveLock);
      const auto& entry = m_entries[info.sourceType];
      if (entry && entry->info() == info) {
        // The stream is in place: the packet goes on to the call (which
        // this channel does not hold yet).
        return;
      }
      if (keyFrame || info.bss || peerToPeer) {
        rebuild = true;
      } else {
        auto it = m_pendingSources.find(info.ssrc);
        if (it == m_pendingSources.end()) {
          m_pendingSources.emplace(info.ssrc, false);
          askKeyFrame = true;
        } else if (it->second) {
          it->second = false;
          askKeyFrame = true;
        }
      }
    }
    if (rebuild) createReceiveStream(info);
    if (askKeyFrame) sendPictureLoss(info.ssrc);
  } catch (const std::exception& error) {
    packetFault("failed to process RTP: ", error.what());
  }
}

void VideoChannel::onRTCPPacket(const uint8_t* data, size_t size) {
  try {
    onRtcp(data, size);
  } catch (const std::exception& error) {
    packetFault("failed to process RTCP: ", error.what());
  }
}

void VideoChannel::createReceiveStream(StreamInfo info) {
  std::vector<std::shared_ptr<ReceiveStream>> stopped;
  std::vector<uint32_t> assignment;
  uint32_t sessionId = 0;
  bool receiveDisabled = false;
  {
    std::lock_guard<std::mutex> guard(m_receiveLock);
    for (auto& entry : m_entries) {
      if (!entry) continue;
      if (m_peerToPeer || entry->info().sourceType == info.sourceType || entry->info().ssrc == info.ssrc)
        stopped.push_back(std::move(entry));
    }
    m_pendingSources.erase(info.ssrc);
    assignment = m_assignment;
    sessionId = m_sessionId;
    receiveDisabled = m_receiveDisabled;
  }
  for (auto& stream : stopped) stream->stop();
  // A position past the assignment's last but one does not count.
  const bool assigned = info.sourceType + 1 < assignment.size() && assignment[info.sourceType] != 0;
  if (!m_peerToPeer && info.sourceType != 0 && !assigned) {
    LOG_EVT("Skipping receive stream(%u)", info.sourceType);
    return;
  }
  auto stream = std::make_shared<ReceiveStream>(this, info);
  ReceiveStream::Params params;
  params.slot = info.sourceType;
  params.localSsrc = channelByteSwap(sessionId);
  params.remoteSsrc = info.ssrc;
  // Without a call of its own yet the stream shows its placeholder only.
  params.placeholderOnly = true;
  (void)receiveDisabled;
  params.p2p = m_peerToPeer;
  {
    std::lock_guard<std::mutex> guard(m_receiveLock);
    m_entries[info.sourceType] = stream;
  }
  stream->start(params);
}

void VideoChannel::collectStatistics() {
  std::lock_guard<std::mutex> guard(m_receiveLock);
  for (auto it = m_pendingSources.begin(); it != m_pendingSources.end();) {
    if (it->second) {
      it = m_pendingSources.erase(it);
    } else {
      it->second = true;
      ++it;
    }
  }
}

StreamInfo VideoChannel::entryInfo(uint32_t sourceType) {
  std::lock_guard<std::mutex> guard(m_receiveLock);
  return sourceType < kReceiveEntries && m_entries[sourceType] ? m_entries[sourceType]->info() : StreamInfo();
}

bool VideoChannel::hasEntry(uint32_t sourceType) {
  std::lock_guard<std::mutex> guard(m_receiveLock);
  return sourceType < kReceiveEntries && m_entries[sourceType] != nullptr;
}

}  // namespace ViE
}  // namespace gn
