// The video channel of one call as the engine makes it: the call's media
// engine of key 8 and the dispatcher's ViE::Channel. It owns the call, the
// send stream, 25 receive entries and the self-view renderer, and the dual
// transport that carries them to the bridge or a peer. It is the presenters
// relay of the call: the layouts it gets back decide who is shown in which
// receive position, what it asks the bridge for (its client configuration)
// and what the call's agent is told.
//
// The bridge's RTP is routed into the receive entries by the SSRC scheme
// (top byte the receive position, bits 16 to 23 this session's byte, the
// presenter in the first CSRC); a source it cannot show yet is asked for a
// key frame once per statistics period.
//
// Threads: setup and stop hand their work to the engine's loop and wait;
// the transport is made on that loop, so onRTP, onRTCP, the RTCP observer's
// and the relay's callbacks, the statistics pass and every posted step run
// there too. The receive entries, the router and the pending sources are
// touched under the receive lock only, and a stream is stopped only after
// the lock is released. Lock order: receive lock, report lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "voip/src/MediaEngine.h"
#include "voip/vie/OveruseObserver.h"
#include "voip/vie/PlayoutDelay.h"
#include "voip/vie/PresentersRelay.h"
#include "voip/vie/RtcpObserver.h"
#include "voip/vie/SendStream.h"
#include "voip/vie/StreamInfo.h"
#include "voip/vie/StreamsRouter.h"
#include "voip/vie/ViEChannel.h"

namespace gn {

namespace MTE {
class DualRTPTransport;
}

namespace ViE {

class EngineCore;
class ReceiveStream;
class Renderer;

// What the channel applies: the dispatcher's settings, the session's id,
// whether receiving is disabled (the call has no video media) and the
// bridge's address (none: the transport stays as it is).
struct ChannelSettings {
  VideoEngine::Settings settings;
  uint32_t sessionId = 0;
  bool receiveDisabled = false;
  boost::asio::ip::udp::endpoint destination{boost::asio::ip::address_v4(), 0};
};

class VideoChannel : public MediaEngine,
                     public Channel,
                     public PresentersRelay,
                     public RtcpObserver,
                     public OveruseObserver,
                     public SendStream::Listener {
 public:
  static constexpr uint32_t kReceiveEntries = 25;

  VideoChannel(const std::shared_ptr<EngineCore>& engine, uint32_t id);
  ~VideoChannel() override;

  uint32_t channelId() const override { return m_id; }
  uint32_t ownPeerId() const override;
  std::shared_ptr<Renderer> renderer() const override { return m_renderer; }
  bool selfMirroring() const override { return m_selfMirroring.load(); }

  // Applies the record on the engine's thread while the caller waits: the
  // first one makes the call; then only what changed is applied. Nothing
  // once stopped.
  void setup(const ChannelSettings& record);
  // Ends the channel's work: its streams stop, the transport closes and the
  // call goes; the agent sees an empty layout.
  void stop();
  // The dispatcher's record: its settings, the bridge's address and the
  // session's "SESSION_ID".
  void setup(const VideoStartParams& params) override;
  void attachDispatcher(const std::weak_ptr<MediaDispatcher>& dispatcher) override;
  // A participant changed: the relay looks at it on the engine's thread.
  void updatePresenters(const ParticipantInfo& info) override { requestUpdate(info.id); }
  // The renderer's collected summary; answers its mask.
  int32_t renderedStreams(Streams& streams) override;
  void onStreamsReported() override;
  void onFramesReady() override { notifyStreamsChanged(); }

  // What the facade forwards.
  std::shared_ptr<Frame> renderFrame(uint32_t sourceType) override;
  int32_t releaseRenderFrame(const std::shared_ptr<Frame>& frame) override;
  bool deliverExternalFrame(const uint8_t* data, uint32_t length, PixelFormat format, int32_t width,
                            int32_t height) override;
  std::vector<uint32_t> getPresentersSnapshot(uint32_t offset, uint32_t limit) override;
  int32_t getCurrentPresenter(uint32_t& presenter) override;
  void rewindPresenters(bool forward, uint32_t positions) override;
  void selectPresenter(uint32_t stream, uint32_t sessionId) override;
  Statistics getStatistics() override;

  // The session this channel belongs to: its byte (id & 0xFF00) is what the
  // bridge's SSRCs for it carry in bits 16 to 23.
  void setSessionId(uint32_t sessionId);
  // With receiving disabled streams are made without decoding.
  void setReceiveDisabled(bool disabled);
  // The presenters chain as routed (one session per receive position): a
  // source type without a presenter here makes no stream. Layouts set it.
  void setRoutedChain(const std::vector<uint32_t>& assignment);
  // The sending path of the key-frame requests and the client
  // configuration (the transport's own once it exists).
  void setRtcpTransport(MTE::SendTransport* transport, bool peerToPeer = false);

  // The transport's side.
  void onRTPPacket(const uint8_t* data, size_t size) override;
  void onRTCPPacket(const uint8_t* data, size_t size) override;
  void onTransportSelected(int32_t transportType, bool selected) override;
  // The media engine's side: the channel stops before it closes.
  void close() override;
  void applyEncryption(bool on) override;

  // The engine's once-a-second pass.
  void collectStatistics() override;

  // Tests.
  StreamInfo entryInfo(uint32_t sourceType);
  bool hasEntry(uint32_t sourceType);
  std::vector<uint32_t> frontChain();
  std::shared_ptr<SendStream> sendStream() const { return m_sendStream; }

  // The relay's operations.
  void requestUpdate(uint32_t sessionId) override;
  void getSessions(Sessions& sessions) override;
  void applyStreamsLayout(int32_t viewLayout, const StreamsLayout& layout) override;
  void onPresentersCountChanged(int32_t viewLayout, uint32_t count) override;
  void onRewindingFinished() override;
  bool isOwnVideoShown() override { return m_captureActive.load(); }

  // RtcpObserver.
  void onPictureLoss(uint32_t mediaSsrc) override { (void)mediaSsrc; }
  void onLayersFlowChanged(uint32_t mask) override;
  void onStreamsMaskChanged(uint32_t mask) override;

  // OveruseObserver.
  void onOveruse(uint32_t mask) override;
  void onCaptureScalingFactor(float factor) override;
  void updateReceiveRequests() override;
  void reapplyViewLayout() override;

  // SendStream::Listener.
  void setSendQuality(int32_t quality) override;
  void onCaptureFailed(const Device& device, const DevCapability& format, bool failed) override;

  // One report to the agent in flight: a change while one is out is sent
  // once it is back.
  void notifyStreamsChanged();

 private:
  class CallHolder;
  // Runs `step` on the engine's thread and waits for it (at once on it).
  void waited(const std::function<void()>& step);
  // Runs `step` on the engine's thread later, while the channel lives.
  void posted(std::function<void()> step);
  std::shared_ptr<MediaDispatcher> dispatcher() const;
  void applySettings(const ChannelSettings& record);
  void onStop();
  void setupTransport(const ChannelSettings& record);
  void setupSendStream(const ChannelSettings& record);
  void setViewFormat(const VideoEngine::TileSize& minTile, const VideoEngine::TileSize& maxTile);
  void applyViewLayout(const ChannelSettings& record);
  void setRenderFormat(PixelFormat format);
  // Empties every entry and stops the streams (after the lock); with
  // receiving disabled only the presenters history is forgotten.
  void closeReceiveStreams(bool receiveDisabled);
  void closeSurplusReceiveStreams();
  // Into the call, on the engine's thread; RTCP as any media.
  // An RTP packet carries the playout delay its receive stream chose.
  void deliverPacket(const uint8_t* data, size_t size, bool rtcp, PlayoutDelayLimits playout = {});
  void createReceiveStream(StreamInfo info);
  void choosePresenter(uint32_t sessionId);
  // A fault of the packet path: the first of each second is logged with how
  // many like it the second before had.
  void packetFault(const char* what, const char* text);

  std::weak_ptr<EngineCore> m_engine;
  const uint32_t m_id;
  std::shared_ptr<SendStream> m_sendStream;
  std::shared_ptr<Renderer> m_renderer;

  mutable std::mutex m_dispatcherLock;
  std::weak_ptr<MediaDispatcher> m_dispatcher;

  // Under the receive lock.
  std::mutex m_receiveLock;
  uint32_t m_sessionId = 0;
  uint32_t m_sessionByte = 0;
  bool m_receiveDisabled = false;
  bool m_peerToPeer = false;
  std::array<std::shared_ptr<ReceiveStream>, kReceiveEntries> m_entries;
  std::map<uint32_t, bool> m_pendingSources;  // SSRC -> seen by a statistics pass
  std::vector<uint32_t> m_assignment;         // session per receive position
  StreamsRouter m_router;
  StreamsLayout m_layoutHeader;  // the last layout applied, without its streams
  uint32_t m_mainPresenter = 0;  // shown in the main entry
  uint32_t m_streamsMask = 0;
  uint32_t m_streamsCount = 0;
  uint32_t m_derivedMask = 0;
  SlotQualityTable m_qualities;

  // Engine thread only.
  std::unique_ptr<CallHolder> m_call;
  std::shared_ptr<MTE::DualRTPTransport> m_transport;
  std::string m_destinationText;
  int32_t m_destinationPort = -1;
  ChannelSettings m_applied;
  bool m_configured = false;
  std::vector<uint32_t> m_frontChain;
  std::vector<uint32_t> m_recentPresenters;  // most recent first
  uint32_t m_presenterPasses = 0;
  int64_t m_presentersCount = -1;
  int32_t m_layerFlow[3] = {-1, -1, -1};
  bool m_flowing = false;
  int32_t m_minTileQuality = 0;
  int32_t m_maxTileQuality = 0;
  int32_t m_sendQuality = -1;
  float m_captureScale = 1.0f;

  std::atomic<bool> m_running{true};
  std::atomic<bool> m_captureActive{false};
  std::atomic<bool> m_externalCapture{false};
  std::atomic<bool> m_selfMirroring{true};
  std::atomic<uint32_t> m_currentPresenter{0};
  std::mutex m_frontLock;  // the copy of the front chain tests read
  std::vector<uint32_t> m_frontCopy;

  std::mutex m_statisticsLock;
  Statistics m_statistics;

  std::mutex m_reportLock;
  bool m_reportPending = false;
  bool m_reportReady = true;

  std::mutex m_transportLock;
  MTE::SendTransport* m_rtcpTransport = nullptr;
  std::mutex m_faultLock;
  uint64_t m_faultSecond = 0;
  uint32_t m_faultsHeld = 0;
};

}  // namespace ViE
}  // namespace gn
