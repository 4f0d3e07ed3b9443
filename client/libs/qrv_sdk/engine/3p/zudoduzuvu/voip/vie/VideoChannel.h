// The video channel of one call as the engine makes it: the call's media
// engine of key 8 and the dispatcher's ViE::Channel. This part routes the
// bridge's RTP into the 25 receive entries by the SSRC scheme (top byte the
// receive position, bits 16 to 23 this session's byte, the presenter in the
// first CSRC), asks for a key frame of a source it cannot show yet, and ages
// those sources once a second.
//
// Threads: onRTP and onRTCP on the transport's thread (the engine's loop),
// collectStatistics on the engine's loop; the receive entries and the
// pending sources are touched under the receive lock only, and a stream is
// stopped only after the lock is released.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "voip/src/MediaEngine.h"
#include "voip/vie/RtcpObserver.h"
#include "voip/vie/StreamInfo.h"
#include "voip/vie/StreamsRouter.h"
#include "voip/vie/ViEChannel.h"

namespace gn {
namespace ViE {

class EngineCore;
class ReceiveStream;

// What the channel applies: the dispatcher's settings, the destination, the
// session's id and whether receiving is disabled.
struct ChannelSettings {
  VideoEngine::Settings settings;
  uint32_t sessionId = 0;
  bool receiveDisabled = false;
};

class VideoChannel : public MediaEngine, public Channel, public RtcpObserver {
 public:
  static constexpr uint32_t kReceiveEntries = 25;

  VideoChannel(const std::shared_ptr<EngineCore>& engine, uint32_t id);
  ~VideoChannel() override;

  uint32_t channelId() const override { return m_id; }
  uint32_t ownPeerId() const override;

  // Applies the record on the engine's thread while the caller waits: the
  // first one makes the call; then only what changed is applied. Nothing
  // once stopped.
  void setup(const ChannelSettings& record);
  // Ends the channel's work: its streams stop and the call goes.
  void stop();
  // The dispatcher's record: its settings and the session's "SESSION_ID".
  void applyStart(const VideoStartParams& params) override;
  void updatePresenters(const ParticipantInfo& info) override { (void)info; }
  int32_t renderedStreams(Streams& streams) override {
    (void)streams;
    return 0;
  }

  // The session this channel belongs to: its byte (id & 0xFF00) is what the
  // bridge's SSRCs for it carry in bits 16 to 23.
  void setSessionId(uint32_t sessionId);
  // With receiving disabled streams are made without decoding.
  void setReceiveDisabled(bool disabled);
  // The presenters chain as routed: a source type without a presenter here
  // makes no stream.
  void setRoutedChain(const std::vector<uint32_t>& assignment);
  // The sending path of the key-frame requests.
  void setRtcpTransport(MTE::SendTransport* transport);

  void onRTPPacket(const uint8_t* data, size_t size) override;
  void onRTCPPacket(const uint8_t* data, size_t size) override;
  void collectStatistics() override;

  // The stream on an entry (tests).
  StreamInfo entryInfo(uint32_t sourceType);
  bool hasEntry(uint32_t sourceType);

  // RtcpObserver.
  void onPictureLoss(uint32_t mediaSsrc) override { (void)mediaSsrc; }
  void onLayersFlowChanged(uint32_t mask) override { (void)mask; }
  void onStreamsMaskChanged(uint32_t mask) override { (void)mask; }

 private:
  class CallHolder;
  // Runs `step` on the engine's thread and waits for it (at once on it).
  void waited(const std::function<void()>& step);
  void applySettings(const ChannelSettings& record);
  void onStop();
  // Empties every entry and stops the streams (after the lock).
  void closeReceiveStreams();
  // Into the call, on the engine's thread; RTCP as any media.
  void deliverPacket(const uint8_t* data, size_t size, bool rtcp);
  void createReceiveStream(StreamInfo info);
  // A fault of the packet path: the first of each second is logged with how
  // many like it the second before had.
  void packetFault(const char* what, const char* text);

  std::weak_ptr<EngineCore> m_engine;
  const uint32_t m_id;
  std::mutex m_receiveLock;
  uint32_t m_sessionId = 0;
  uint32_t m_sessionByte = 0;
  bool m_receiveDisabled = false;
  bool m_peerToPeer = false;
  std::array<std::shared_ptr<ReceiveStream>, kReceiveEntries> m_entries;
  std::map<uint32_t, bool> m_pendingSources;  // SSRC -> seen by a statistics pass
  std::vector<uint32_t> m_assignment;  // session per receive position
  // Engine thread only.
  std::unique_ptr<CallHolder> m_call;
  ChannelSettings m_applied;
  bool m_configured = false;
  std::atomic<bool> m_running{true};
  std::mutex m_transportLock;
  MTE::SendTransport* m_rtcpTransport = nullptr;
  std::mutex m_faultLock;
  uint64_t m_faultSecond = 0;
  uint32_t m_faultsHeld = 0;
};

}  // namespace ViE
}  // namespace gn
