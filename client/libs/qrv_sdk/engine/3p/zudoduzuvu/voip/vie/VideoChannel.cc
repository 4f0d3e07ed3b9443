#include "voip/vie/VideoChannel.h"

#include <chrono>
#include <exception>
#include <future>
#include <utility>

#include "api/call/transport.h"
#include "call/call.h"
#include "rtc_base/copy_on_write_buffer.h"

#include "common/Logger.h"
#include "voip/mte/RTPHeader.h"
#include "voip/mte/SendTransport.h"
#include "voip/vie/EngineCore.h"
#include "voip/vie/ReceiveStream.h"
#include "voip/vie/VoIPException.h"
#include "voip/voe/WebRtcGuard.h"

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

// The channel's call with the path of its receive streams' RTCP: to the
// transport the key-frame requests take.
class VideoChannel::CallHolder : public webrtc::Transport {
 public:
  explicit CallHolder(VideoChannel& channel) : m_channel(channel) {}
  bool SendRtp(const uint8_t*, size_t, const webrtc::PacketOptions&) override { return false; }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    std::lock_guard<std::mutex> guard(m_channel.m_transportLock);
    return m_channel.m_rtcpTransport && m_channel.m_rtcpTransport->SendRtcp(packet, length);
  }
  std::unique_ptr<webrtc::Call> call;

 private:
  VideoChannel& m_channel;
};

VideoChannel::VideoChannel(const std::shared_ptr<EngineCore>& engine, uint32_t id)
    : MediaEngine(8), m_engine(engine), m_id(id) {
  LOG_EVT("ViE::Channel::Channel(%p, id=%u)", static_cast<void*>(this), id);
}

VideoChannel::~VideoChannel() {
  LOG_EVT("ViE::Channel::~Channel(%p, id=%u)", static_cast<void*>(this), m_id);
  auto engine = m_engine.lock();
  if (engine) engine->destroyChannel(m_id);
  // Streams and call left behind go on the thread the call lives on.
  auto teardown = [this] {
    closeReceiveStreams();
    if (m_call) m_call->call.reset();
  };
  if (engine && engine->isStarted() && !engine->onEngineThread())
    waited(teardown);
  else
    teardown();
}

void VideoChannel::waited(const std::function<void()>& step) {
  auto engine = m_engine.lock();
  if (!engine) return;
  if (engine->onEngineThread()) {
    step();
    return;
  }
  if (!engine->isStarted()) {
    LOG_WRN("Channel(id=%u): the video engine is not running", m_id);
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  engine->postJob([step, done] {
    try {
      step();
    } catch (...) {
    }
    done->set_value();
  });
  future.wait();
}

void VideoChannel::setup(const ChannelSettings& record) {
  waited([this, record] { applySettings(record); });
}

void VideoChannel::applyStart(const VideoStartParams& params) {
  ChannelSettings record;
  record.settings = params.settings;
  try {
    record.sessionId = params.sessionId.empty() ? 0 : static_cast<uint32_t>(std::stoul(params.sessionId));
  } catch (const std::exception&) {
    LOG_FLT("Channel(id=%u) got a wrong sessionID [%s]", m_id, params.sessionId.c_str());
  }
  setup(record);
}

void VideoChannel::applySettings(const ChannelSettings& record) {
  if (!m_running) {
    LOG_WRN("Channel(id=%u) can't be configured: already stopped", m_id);
    return;
  }
  try {
    if (!m_call) {
      auto engine = m_engine.lock();
      if (!engine) throw VoIPException("No video engine");
      auto holder = std::make_unique<CallHolder>(*this);
      holder->call.reset(engine->createCall());
      if (!holder->call) throw VoIPException("Failed to create a call");
      holder->call->SignalChannelNetworkState(webrtc::MediaType::VIDEO, webrtc::kNetworkUp);
      m_call = std::move(holder);
    }
    if (m_configured && record.sessionId == m_applied.sessionId &&
        record.receiveDisabled == m_applied.receiveDisabled && !record.settings.forceRefresh)
      return;
    if (!m_configured || record.sessionId != m_applied.sessionId) {
      if (record.sessionId != 0) setSessionId(record.sessionId);
      m_applied.sessionId = record.sessionId;
    }
    if (!m_configured || record.receiveDisabled != m_applied.receiveDisabled) {
      setReceiveDisabled(record.receiveDisabled);
      m_applied.receiveDisabled = record.receiveDisabled;
      // Disabling keeps what is shown; enabling rebuilds every stream with
      // its decoder.
      if (!record.receiveDisabled && m_configured) closeReceiveStreams();
    }
    m_applied.settings = record.settings;
    m_applied.settings.forceRefresh = false;
    m_configured = true;
  } catch (const std::exception& error) {
    LOG_FLT("Channel(id=%u) setup failure: %s", m_id, error.what());
  }
}

void VideoChannel::stop() {
  waited([this] { onStop(); });
}

void VideoChannel::onStop() {
  m_running = false;
  try {
    setReceiveDisabled(false);
    closeReceiveStreams();
    if (m_call) m_call->call.reset();
  } catch (const std::exception& error) {
    LOG_FLT("Failed to stop channel: %s", error.what());
  }
}

void VideoChannel::closeReceiveStreams() {
  std::array<std::shared_ptr<ReceiveStream>, kReceiveEntries> entries;
  {
    std::lock_guard<std::mutex> guard(m_receiveLock);
    entries.swap(m_entries);
  }
  try {
    for (auto& stream : entries)
      if (stream) stream->stop();
  } catch (const std::exception& error) {
    LOG_FLT("Failed to close receiving streams: %s", error.what());
  }
}

void VideoChannel::deliverPacket(const uint8_t* data, size_t size, bool rtcp) {
  if (!m_call || !m_call->call) return;
  const auto status = m_call->call->Receiver()->DeliverPacket(
      rtcp ? webrtc::MediaType::ANY : webrtc::MediaType::VIDEO, rtc::CopyOnWriteBuffer(data, size), -1);
  if (status != webrtc::PacketReceiver::DELIVERY_OK)
    packetFault("packet delivery status is ", std::to_string(static_cast<int>(status)).c_str());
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

void VideoChannel::setRtcpTransport(MTE::SendTransport* transport) {
  setTransport(transport, false);
  std::lock_guard<std::mutex> guard(m_transportLock);
  m_rtcpTransport = transport;
}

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
    bool deliver = false;
    {
      std::lock_guard<std::mutex> guard(m_receiveLock);
      const auto& entry = m_entries[info.sourceType];
      if (entry && entry->info() == info) deliver = true;
      if (deliver) {
      } else if (keyFrame || info.bss || peerToPeer) {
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
    if (deliver) deliverPacket(data, size, false);
    if (rebuild) createReceiveStream(info);
    if (askKeyFrame) sendPictureLoss(info.ssrc);
  } catch (const std::exception& error) {
    packetFault("failed to process RTP: ", error.what());
  }
}

void VideoChannel::onRTCPPacket(const uint8_t* data, size_t size) {
  try {
    onRtcp(data, size);
    deliverPacket(data, size, true);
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
  params.call = m_call ? m_call->call.get() : nullptr;
  params.rtcpTransport = m_call.get();
  params.localSsrc = channelByteSwap(sessionId);
  params.remoteSsrc = info.ssrc;
  // Receiving disabled (or no call yet): the placeholder only, no decoder.
  params.placeholderOnly = receiveDisabled || !params.call;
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
