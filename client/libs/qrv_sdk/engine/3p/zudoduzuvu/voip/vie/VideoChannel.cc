/*
 * Runs one video channel: a settings record is turned into a WebRTC call, a media transport, a
 * send stream, a renderer and a fixed array of receive streams. Setup and stop run on the engine's
 * thread through waited(), and applySettings compares the new record with m_applied to decide
 * which parts to touch. Incoming RTP is matched to the receive entry of its source type and then
 * delivered to the call, used to build a new stream, or answered with a key-frame request. The
 * packet path shares its state with the rest under m_receiveLock, and streams are stopped after
 * that lock is released. The first applied record creates the call, and packets are dropped until
 * a nonzero session id is set; once stopped, the channel refuses further settings.
 */
#include "voip/vie/VideoChannel.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <set>
#include <utility>

#include "api/call/transport.h"
#include "call/call.h"
#include "rtc_base/copy_on_write_buffer.h"

#include "common/FrameTrace.h"
#include "common/Logger.h"
#include "voip/mte/ARTPTransport.h"
#include "voip/mte/DualRTPTransport.h"
#include "voip/mte/RTPHeader.h"
#include "voip/mte/SendTransport.h"
#include "voip/mte/p2b/BridgeRTPTransport.h"
#include "voip/mte/p2p/DirectRTPTransport.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/EngineCore.h"
#include "voip/vie/ReceiveStream.h"
#include "voip/vie/Renderer.h"
#include "voip/vie/VoIPException.h"
#include "voip/voe/WebRtcGuard.h"

namespace gn {
namespace ViE {

namespace {

// Counts on the steady clock, so the value suits comparisons within the process and does not jump
// when the wall clock is set; it is not a calendar time.
uint64_t channelNowSeconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

std::string tileText(const VideoEngine::TileSize& size) {
  return std::to_string(size.first) + "x" + std::to_string(size.second);
}

std::string destinationText(const boost::asio::ip::udp::endpoint& endpoint) {
  const auto address = endpoint.address();
  if (address.is_v6()) return "[" + address.to_string() + "]:" + std::to_string(endpoint.port());
  return address.to_string() + ":" + std::to_string(endpoint.port());
}

bool sameFrame(const FrameBuffer& a, const FrameBuffer& b) {
  return a.pixels() == b.pixels() && a.size == b.size && a.pixelFormat == b.pixelFormat && a.width == b.width &&
         a.height == b.height;
}

// Every field the channel applies; forceRefresh takes no part.
bool sameRecord(const ChannelSettings& a, const ChannelSettings& b) {
  const VideoEngine::Settings& x = a.settings;
  const VideoEngine::Settings& y = b.settings;
  // A setting added to the channel has to be added here too. Otherwise a record that differs in
  // that field alone counts as a repeat, and applySettings returns before using it.
  return x.captureDevice == y.captureDevice && x.captureCapability == y.captureCapability &&
         x.renderFormat == y.renderFormat && a.destination == b.destination && a.sessionId == b.sessionId &&
         x.numberOfReceiveStreams == y.numberOfReceiveStreams && x.viewLayout == y.viewLayout &&
         x.viewLayoutFlags == y.viewLayoutFlags && x.minTileSize == y.minTileSize && x.maxTileSize == y.maxTileSize &&
         x.sourcesQuality == y.sourcesQuality && x.externalCapability == y.externalCapability &&
         sameFrame(x.externalFrame, y.externalFrame) && x.externalCapture == y.externalCapture &&
         x.captureCallback == y.captureCallback && x.captureOveruse == y.captureOveruse &&
         x.renderOveruse == y.renderOveruse && x.captureOveruseHandling == y.captureOveruseHandling &&
         x.renderOveruseHandling == y.renderOveruseHandling && a.receiveDisabled == b.receiveDisabled &&
         x.conferenceModeChanged == y.conferenceModeChanged && x.spectatorMode == y.spectatorMode &&
         x.discardPrimaryStream == y.discardPrimaryStream && x.selfViewStream == y.selfViewStream &&
         x.selfMirroring == y.selfMirroring && x.feedSuspended == y.feedSuspended;
}

bool isEmptyDestination(const boost::asio::ip::udp::endpoint& endpoint) {
  return endpoint.address().is_v4() && endpoint.address().to_v4().to_uint() == 0 && endpoint.port() == 0;
}

}  // namespace

// The channel's call with the path of its receive streams' RTCP: to the
// transport the key-frame requests take.
class VideoChannel::CallHolder : public webrtc::Transport {
 public:
  // Keeps a plain reference, so the holder must not outlive the channel; the channel owns it
  // through m_call.
  explicit CallHolder(VideoChannel& channel) : m_channel(channel) {}
  // Receive streams send back feedback but no media, so RTP is refused here.
  bool SendRtp(const uint8_t*, size_t, const webrtc::PacketOptions&) override { return false; }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    // The lock is held during the send itself. Once setRtcpTransport(nullptr) has returned, no
    // send from here is still using the old transport, and it can be closed.
    std::lock_guard<std::mutex> guard(m_channel.m_transportLock);
    return m_channel.m_rtcpTransport && m_channel.m_rtcpTransport->SendRtcp(packet, length);
  }
  // Teardown resets the call while the holder stays, so code that needs the call tests both m_call
  // and m_call->call.
  std::unique_ptr<webrtc::Call> call;

 private:
  VideoChannel& m_channel;
};

VideoChannel::VideoChannel(const std::shared_ptr<EngineCore>& engine, uint32_t id)
    : MediaEngine(8), OveruseObserver(static_cast<int32_t>(id)), m_engine(engine), m_id(id) {
  LOG_EVT("ViE::Channel::Channel(%p, id=%u)", static_cast<void*>(this), id);
  // The renderer and send stream exist from the start, but the call and transport do not:
  // applySettings and setupTransport make them later, on the engine's thread.
  m_renderer = std::make_shared<Renderer>(this);
  m_sendStream = std::make_shared<SendStream>(this, SendStream::Poster(), this);
}

VideoChannel::~VideoChannel() {
  LOG_EVT("ViE::Channel::~Channel(%p, id=%u)", static_cast<void*>(this), m_id);
  auto engine = m_engine.lock();
  if (engine) engine->destroyChannel(m_id);
  // Streams, transport and call left behind go on the thread the call
  // lives on, the streams before the call.
  auto teardown = [this] {
    // The send stream and the receive streams were given raw pointers into the call and the
    // transport, so they have to end while both still exist.
    m_sendStream->shutdown();
    closeReceiveStreams(false);
    m_renderer->stop();
    // Cut before the transport is closed, so that a late RTCP packet finds a null pointer and is
    // refused.
    setRtcpTransport(nullptr);
    if (auto transport = releaseTransport()) transport->close();
    m_transport.reset();
    if (m_call) m_call->call.reset();
  };
  // waited() drops the step when the engine is not started, which would leave the teardown undone,
  // so that case runs it here directly. The same goes for an engine that is gone and for a
  // destructor already running on the engine's thread.
  if (engine && engine->isStarted() && !engine->onEngineThread())
    waited(teardown);
  else
    teardown();
}

// Runs a step on the engine's thread and returns when it has finished. The step is dropped if the
// engine is gone or not started. An exception reaches the caller when the step runs inline, but is
// swallowed when it runs as a job.
void VideoChannel::waited(const std::function<void()>& step) {
  auto engine = m_engine.lock();
  if (!engine) return;
  // A job posted from the engine's own thread could not start until this function returned, so
  // waiting for it here would block forever.
  if (engine->onEngineThread()) {
    step();
    return;
  }
  if (!engine->isStarted()) {
    LOG_WRN("Channel(id=%u): the video engine is not running", m_id);
    return;
  }
  // Shared with the job, because the waiting thread may wake and leave this function while the job
  // is still inside set_value().
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  engine->postJob([step, done] {
    // Exceptions stop here so that set_value() is reached; otherwise the caller would stay blocked
    // in wait().
    try {
      step();
    } catch (...) {
    }
    done->set_value();
  });
  future.wait();
}

// Queues a step and returns without waiting for it, so the caller cannot count on its effect yet.
void VideoChannel::posted(std::function<void()> step) {
  auto engine = m_engine.lock();
  if (!engine) return;
  // A queued job does not keep the channel alive. If the channel is gone when the job runs, the
  // step is skipped; if not, the locked pointer holds it until the step ends, which is what makes
  // capturing a bare this in a step possible.
  std::weak_ptr<MediaEngine> weak = weak_from_this();
  engine->postJob([weak, step = std::move(step)] {
    if (auto self = weak.lock()) step();
  });
}

void VideoChannel::attachDispatcher(const std::weak_ptr<MediaDispatcher>& dispatcher) {
  std::lock_guard<std::mutex> guard(m_dispatcherLock);
  m_dispatcher = dispatcher;
}

// The strong reference is taken under the lock and keeps the dispatcher alive while the caller
// uses it. It is null when none was attached or it has gone, so callers test it.
std::shared_ptr<MediaDispatcher> VideoChannel::dispatcher() const {
  std::lock_guard<std::mutex> guard(m_dispatcherLock);
  return m_dispatcher.lock();
}

// ---- settings ---------------------------------------------------------------

void VideoChannel::setup(const ChannelSettings& record) {
  // Blocks until the record has been worked through. Failures are logged inside applySettings and
  // do not come back to the caller.
  waited([this, record] { applySettings(record); });
}

void VideoChannel::setup(const VideoStartParams& params) {
  ChannelSettings record;
  record.settings = params.settings;
  record.destination = params.endpoint;
  record.receiveDisabled = params.receiveDisabled;
  try {
    // An empty id gives 0. Text that is not a number, or is out of range, throws: that is logged,
    // and the rest of the record is still applied with the session id it was constructed with.
    record.sessionId = params.sessionId.empty() ? 0 : static_cast<uint32_t>(std::stoul(params.sessionId));
  } catch (const std::exception&) {
    LOG_FLT("Channel(id=%u) got a wrong sessionID [%s]", m_id, params.sessionId.c_str());
  }
  setup(record);
}

// Brings the channel from m_applied to the new record. Fields are copied into m_applied before the
// helper that depends on them runs, since updateReceiveRequests and applyViewLayout(m_applied)
// read them from there. If a step throws, the steps before it stay in effect.
void VideoChannel::applySettings(const ChannelSettings& record) {
  if (!m_running) {
    LOG_WRN("Channel(id=%u) can't be configured: already stopped", m_id);
    return;
  }
  try {
    if (!m_call) {
      auto engine = m_engine.lock();
      if (!engine) throw VoIPException("No video engine");
      // The holder goes into m_call when its call is complete. If creation fails, m_call stays
      // null and the next setup tries again.
      auto holder = std::make_unique<CallHolder>(*this);
      holder->call.reset(engine->createCall());
      if (!holder->call) throw VoIPException("Failed to create a call");
      holder->call->SignalChannelNetworkState(webrtc::MediaType::VIDEO, webrtc::kNetworkUp);
      m_call = std::move(holder);
      m_renderer->start();
      // -1 equals neither 0 nor 1, so the first onLayersFlowChanged sees all three layers as
      // changed and passes its mask on to the send stream.
      for (auto& flow : m_layerFlow) flow = -1;
      m_flowing = false;
    }
    const VideoEngine::Settings& s = record.settings;
    VideoEngine::Settings& a = m_applied.settings;
    // A repeated record ends here, before any part is touched; forceRefresh lets it through.
    if (m_configured && sameRecord(record, m_applied) && !s.forceRefresh) return;
    // On the first record a value may equal the default already in m_applied and so look
    // unchanged. The flag makes such values reach their setters once anyway.
    const bool first = !m_configured;
    m_configured = true;
    // Capture counts as active when both a device and a capability are chosen, or when the
    // pictures come from outside.
    m_captureActive = (s.captureDevice != Device() && s.captureCapability != DevCapability()) || s.externalCapture;
    m_externalCapture = s.externalCapture;

    if (first || record.sessionId != m_applied.sessionId) {
      // Zero stands for no session: it is noted in m_applied but not passed to setSessionId, so
      // the packet path keeps the id it had.
      if (record.sessionId != 0) setSessionId(record.sessionId);
      m_applied.sessionId = record.sessionId;
    }
    if (first || s.minTileSize != a.minTileSize || s.maxTileSize != a.maxTileSize) {
      a.minTileSize = s.minTileSize;
      a.maxTileSize = s.maxTileSize;
      setViewFormat(a.minTileSize, a.maxTileSize);
    }
    if (s.sourcesQuality != a.sourcesQuality) {
      a.sourcesQuality = s.sourcesQuality;
      updateReceiveRequests();
    }
    if (first || s.captureOveruse != a.captureOveruse) setForceCaptureOveruse(a.captureOveruse = s.captureOveruse);
    if (first || s.renderOveruse != a.renderOveruse) setForceRenderOveruse(a.renderOveruse = s.renderOveruse);
    if (first || s.captureOveruseHandling != a.captureOveruseHandling)
      setCaptureOveruseEnabled(a.captureOveruseHandling = s.captureOveruseHandling);
    if (first || s.renderOveruseHandling != a.renderOveruseHandling)
      setRenderOveruseEnabled(a.renderOveruseHandling = s.renderOveruseHandling);
    if (s.feedSuspended != a.feedSuspended) {
      a.feedSuspended = s.feedSuspended;
      updateReceiveRequests();
    }
    // These fields make up one layout request, so a change in one of them sends them through
    // applyViewLayout together.
    if (s.viewLayout != a.viewLayout || s.viewLayoutFlags != a.viewLayoutFlags ||
        s.numberOfReceiveStreams != a.numberOfReceiveStreams || s.discardPrimaryStream != a.discardPrimaryStream ||
        s.forceRefresh) {
      a.viewLayout = s.viewLayout;
      a.viewLayoutFlags = s.viewLayoutFlags;
      a.numberOfReceiveStreams = s.numberOfReceiveStreams;
      a.discardPrimaryStream = s.discardPrimaryStream;
      // Raised for this one call and lowered after it, so that later calls with m_applied, such as
      // reapplyViewLayout, do not force a refresh again.
      a.forceRefresh = s.forceRefresh;
      applyViewLayout(m_applied);
      a.forceRefresh = false;
    }
    if (s.conferenceModeChanged != a.conferenceModeChanged) {
      a.conferenceModeChanged = s.conferenceModeChanged;
      // applyViewLayout does nothing while this flag is off, so a layout that came earlier has
      // been waiting in m_applied. If one record brings a new layout and also turns the flag on,
      // the call above returns early and this one applies the layout.
      if (a.conferenceModeChanged) {
        applyViewLayout(m_applied);
        PresentersRelay::updatePresenters(m_applied.sessionId);
      }
    }
    if (first || s.renderFormat != a.renderFormat) {
      a.renderFormat = s.renderFormat;
      setRenderFormat(a.renderFormat);
    }
    a.selfViewStream = s.selfViewStream;
    a.selfMirroring = s.selfMirroring;
    m_selfMirroring = s.selfMirroring;
    m_renderer->setDeliverSelfStream(s.selfViewStream);
    m_renderer->setMirroring(s.selfMirroring);
    if (first || record.receiveDisabled != m_applied.receiveDisabled) {
      const bool wasDisabled = m_applied.receiveDisabled;
      m_applied.receiveDisabled = record.receiveDisabled;
      // The flag is set before the streams are dealt with, so a stream that the packet path builds
      // in the meantime already follows the new state.
      setReceiveDisabled(record.receiveDisabled);
      // Turning receiving back on drops the entries, which may be bare placeholders, and later
      // packets rebuild them with decoders. Turning it off keeps them and resets the presenter
      // choice. On the first record, a value equal to the default closes nothing.
      if (!first || wasDisabled != record.receiveDisabled) closeReceiveStreams(record.receiveDisabled);
    }
    a.spectatorMode = s.spectatorMode;
    // The transport comes first because setupSendStream takes its sending interface from
    // m_transport.
    setupTransport(record);
    setupSendStream(record);
  } catch (const std::exception& error) {
    LOG_FLT("Channel(id=%u) setup failure: %s", m_id, error.what());
  }
}

// Has its own try block, so a transport failure is logged here and applySettings still goes on to
// the send stream. An empty destination returns before a transport is made.
void VideoChannel::setupTransport(const ChannelSettings& record) {
  try {
    if (isEmptyDestination(record.destination)) return;
    const std::string address = record.destination.address().to_string();
    const int32_t port = record.destination.port();
    const bool changed = address != m_destinationText || port != m_destinationPort;
    if (changed) {
      LOG_EVT("Channel(id=%u) got new destination (%s)", m_id, destinationText(record.destination).c_str());
      m_destinationText = address;
      m_destinationPort = port;
      m_applied.destination = record.destination;
    }
    // The transport is made once; later changes of destination reuse it through setDestination.
    const bool made = !m_transport;
    if (made) {
      auto engine = m_engine.lock();
      auto transport = MTE::DualRTPTransport::create(engine ? engine->engineLoop() : nullptr, session(), this, this, 8);
      if (!transport) throw VoIPException("no media transport");
      m_transport = transport;
      adoptTransport(transport);
      // Encryption may have been agreed before there was a transport to use it, so it is handed
      // over at creation.
      if (auto encryption = this->encryption()) transport->setEncryption(encryption);
      if (transport->webrtcTransport()) setRtcpTransport(transport->webrtcTransport());
    }
    // The destination is remembered before the transport is created. If creation failed last time,
    // the same destination now counts as unchanged, and the made flag is what still gets it set.
    if (changed || made) {
      m_transport->setDestination(m_destinationText, static_cast<uint16_t>(m_destinationPort));
      // With the client config's sequence past 0, the receive requests are sent again for the new
      // destination.
      if (clientConfig().sequence > 0) updateReceiveRequests();
    }
  } catch (const std::exception& error) {
    LOG_FLT("Channel(id=%u) failed to setup video transport: %s", m_id, error.what());
  }
}

// Builds a complete configuration and hands it over if it differs from the one in the send stream.
// Callers that changed m_peerToPeer or m_captureScale pass m_applied, so that just those members
// make the difference.
void VideoChannel::setupSendStream(const ChannelSettings& record) {
  const VideoEngine::Settings& s = record.settings;
  try {
    m_sendStream->setRenderFormat(s.renderFormat);
    m_applied.settings.spectatorMode = s.spectatorMode;
    SendStream::Settings config;
    config.device = s.captureDevice;
    config.captureFormat = s.captureCapability;
    // Clears the top four bits: 0x9ABCDEF0 becomes 0x0ABCDEF0. The same mask takes the owner out
    // of a peer's id in onRTPPacket.
    config.ssrcBase = record.sessionId & 0x0FFFFFFFu;
    // The call and transport are passed as raw pointers, which is why the teardown shuts the send
    // stream down before it releases either.
    config.call = m_call ? m_call->call.get() : nullptr;
    if (m_transport) {
      if (m_peerToPeer && m_transport->p2p())
        config.transport = m_transport->p2p()->webrtcTransport();
      else
        config.transport = m_transport->webrtcTransport();
    }
    config.externalFormat = s.externalCapability;
    config.externalPicture.buffer = s.externalFrame;
    config.external = s.externalCapture;
    config.viewLayout = static_cast<uint32_t>(s.viewLayout);
    config.captureCallback = s.captureCallback;
    config.captureScale = m_captureScale;
    config.selfViewStream = s.selfViewStream;
    config.peerToPeer = m_peerToPeer;
    if (config == m_sendStream->settings()) return;
    m_sendStream->updateSettings(config);
    VideoEngine::Settings& a = m_applied.settings;
    a.captureDevice = s.captureDevice;
    a.captureCapability = s.captureCapability;
    a.externalCapability = s.externalCapability;
    a.externalCapture = s.externalCapture;
    a.externalFrame = s.externalFrame;
    a.selfViewStream = s.selfViewStream;
    a.captureCallback = s.captureCallback;
  } catch (const std::exception& error) {
    LOG_FLT("Channel(id=%u) failed to setup video send stream: %s", m_id, error.what());
    // Reports status 0, the value onCaptureFailed also sends for a failure.
    if (auto d = dispatcher()) d->relayCaptureStatus(s.captureDevice, s.captureCapability, 0);
  }
}

void VideoChannel::onTransportSelected(int32_t transportType, bool selected) {
  if (transportType != MTE::ARTPTransport::P2P) return;
  // The two paths get opposite values, so that one of them delivers incoming packets and media
  // arriving on both is not processed twice.
  if (m_transport && m_transport->bridge()) m_transport->bridge()->deliverIncoming = !selected;
  if (m_transport && m_transport->p2p()) m_transport->p2p()->deliverIncoming = selected;
  LOG_EVT(selected ? "Channel(id=%u) is connected to p2p" : "Channel(id=%u) is disconnected from p2p", m_id);
  {
    // onRTPPacket reads this flag under the same lock to decide how to interpret a packet's SSRC.
    std::lock_guard<std::mutex> guard(m_receiveLock);
    m_peerToPeer = selected;
  }
  if (m_transport) {
    if (selected && m_transport->p2p())
      setRtcpTransport(m_transport->p2p()->webrtcTransport(), true);
    else if (m_transport->webrtcTransport())
      setRtcpTransport(m_transport->webrtcTransport(), false);
  }
  // Re-applies the settings in force, so that the send stream moves to the transport just
  // selected.
  setupSendStream(m_applied);
}

// A request to turn encryption off is ignored. Turning it on is queued, so the base class does the
// work on the engine's thread.
void VideoChannel::applyEncryption(bool on) {
  if (!on) return;
  posted([this] { MediaEngine::applyEncryption(true); });
}

void VideoChannel::stop() {
  waited([this] { onStop(); });
}

void VideoChannel::close() {
  // stop() comes first and waits, so the base class closes after the streams have ended. If the
  // engine is not running, waited() skips onStop and the destructor does the teardown.
  stop();
  MediaEngine::close();
}

void VideoChannel::onStop() {
  // The exchange lets one call through, so a second stop does nothing; from here on applySettings
  // refuses records too.
  if (!m_running.exchange(false)) return;
  try {
    // Users go before what they use: streams and renderer, then the RTCP pointer, then the
    // transport, and the call last.
    m_sendStream->shutdown();
    m_renderer->stop();
    m_applied.receiveDisabled = false;
    setReceiveDisabled(false);
    closeReceiveStreams(false);
    setRtcpTransport(nullptr);
    if (auto transport = releaseTransport()) transport->close();
    m_transport.reset();
    // Only the call inside is dropped. The holder was given to the receive streams as their RTCP
    // transport and stays valid; a send through it now returns false.
    if (m_call) m_call->call.reset();
  } catch (const std::exception& error) {
    LOG_FLT("Failed to stop channel: %s", error.what());
  }
  if (auto d = dispatcher()) {
    // The entries are zeroed and not removed, so the dispatcher gets a chain of the same length
    // with nobody in it.
    for (auto& id : m_frontChain) id = 0;
    {
      std::lock_guard<std::mutex> guard(m_frontLock);
      m_frontCopy = m_frontChain;
    }
    d->relayLayoutChanged(viewLayout(), m_frontChain, static_cast<int32_t>(presentersCount()));
  }
}

void VideoChannel::setRenderFormat(PixelFormat format) {
  LOG_EVT("Channel(id=%u) got render format: %s", m_id, pixelFormatName(format));
  m_sendStream->setRenderFormat(format);
  // Covers the streams that exist now; a later one takes the format from m_applied in
  // createReceiveStream.
  std::lock_guard<std::mutex> guard(m_receiveLock);
  for (auto& stream : m_entries)
    if (stream) stream->setRenderFormat(format);
}

void VideoChannel::setViewFormat(const VideoEngine::TileSize& minTile, const VideoEngine::TileSize& maxTile) {
  LOG_EVT("Channel(id=%u) got view format: min_tile=(%s), max_tile=(%s)", m_id, tileText(minTile).c_str(),
          tileText(maxTile).c_str());
  // Tile sizes are reduced to quality levels, and those levels are what the receive requests use.
  // Two sizes can give the same level, in which case nothing is logged, but the requests are still
  // refreshed.
  const int32_t minQuality = static_cast<int32_t>(
      qualityForResolution(static_cast<int32_t>(minTile.first), static_cast<int32_t>(minTile.second)));
  const int32_t maxQuality = static_cast<int32_t>(
      qualityForResolution(static_cast<int32_t>(maxTile.first), static_cast<int32_t>(maxTile.second)));
  if (minQuality != m_minTileQuality || maxQuality != m_maxTileQuality) {
    m_minTileQuality = minQuality;
    m_maxTileQuality = maxQuality;
    LOG_EVT("Channel(id=%u) updated quality to max=%s and min=%s", m_id,
            qualityName(static_cast<Quality>(maxQuality)), qualityName(static_cast<Quality>(minQuality)));
  }
  updateReceiveRequests();
}

void VideoChannel::applyViewLayout(const ChannelSettings& record) {
  const VideoEngine::Settings& s = record.settings;
  // Until this flag is set, the layout just stays in m_applied.
  if (!s.conferenceModeChanged) return;
  LOG_EVT("Channel(id=%u) got %s view layout: streams=%u, primary_discard=%d, flags=0x%x, force=%d", m_id,
          viewLayoutName(s.viewLayout), s.numberOfReceiveStreams, s.discardPrimaryStream ? 1 : 0,
          s.viewLayoutFlags, s.forceRefresh ? 1 : 0);
  m_frontChain.clear();
  // The wish is capped by the current render limit: 16 streams asked for with a limit of 9 gives
  // 9.
  const uint32_t streams = std::min(s.numberOfReceiveStreams, renderStats().slotLimit);
  updateSettings(static_cast<int32_t>(s.viewLayout), s.viewLayoutFlags, streams, s.discardPrimaryStream,
                 s.forceRefresh);
}

// ---- receive-quality requests ----------------------------------------------------

void VideoChannel::updateReceiveRequests() {
  // The request is put together under m_receiveLock, so that mask, qualities and locks belong to
  // the same moment, and it is sent after the lock is released.
  ClientConfig config;
  {
    std::lock_guard<std::mutex> guard(m_receiveLock);
    std::map<uint32_t, int32_t> fixed;
    for (const auto& [source, quality] : m_applied.settings.sourcesQuality) {
      // Qualities are set per source but requested per slot, so the router translates. Source 0
      // falls back to slot 0 when it is not routed; other sources without a slot, or with one past
      // the array, are left out.
      int32_t position = m_router.slotForPosition(static_cast<int32_t>(source));
      if (position < 0 && source == 0) position = 0;
      if (position < 0 || position >= static_cast<int32_t>(kReceiveEntries)) continue;
      fixed[static_cast<uint32_t>(position)] = static_cast<int32_t>(quality);
    }
    // Works as a lower bound on both levels: with a value of 1, a minimum of 0 and a maximum of 2
    // go in as 1 and 2.
    const int32_t floor = renderStats().qualityLimit;
    m_qualities.update(static_cast<uint32_t>(m_layoutHeader.viewLayout), std::max(m_minTileQuality, floor),
                       std::max(m_maxTileQuality, floor), m_streamsMask, fixed);
    config.slotMask = m_streamsMask;
    config.txQuality = m_sendQuality;
    // While the feed is suspended no slot qualities are filled in, but the mask, send quality and
    // locks still go out.
    if (!m_applied.settings.feedSuspended) config.slots = m_qualities.toMap();
    // The main slot is locked to the primary presenter, the others to whom
    // the routed chain puts there.
    if ((m_streamsMask & 1u) && m_mainPresenter != 0) config.locks[0] = m_mainPresenter;
    // Zero in the assignment means nobody. With mask 0x5 and assignment {7, 8, 9}, slot 2 is
    // locked to 9, slot 1 is skipped because its bit is clear, and slot 0 was handled above.
    for (uint32_t j = 1; j < kReceiveEntries && j < m_assignment.size(); ++j)
      if ((m_streamsMask & (1u << j)) && m_assignment[j] != 0) config.locks[j] = m_assignment[j];
  }
  if (m_transport) sendClientConfig(config);
}

void VideoChannel::setSendQuality(int32_t quality) {
  // Queued, so that m_sendQuality changes on the engine's thread; the refreshed request then
  // carries the new value.
  posted([this, quality] {
    m_sendQuality = quality;
    LOG_EVT("Channel(id=%u) updated send quality to %d", m_id, quality);
    updateReceiveRequests();
  });
}

void VideoChannel::onCaptureFailed(const Device& device, const DevCapability& format, bool failed) {
  if (auto d = dispatcher()) d->relayCaptureStatus(device, format, failed ? 0 : 1);
}

// ---- RTCP and overuse callbacks ------------------------------------------------------

void VideoChannel::onLayersFlowChanged(uint32_t mask) {
  bool changed = false;
  for (int32_t layer = 0; layer < 3; ++layer) {
    // Bit n stands for layer n: mask 0x5 enables layers 0 and 2 and disables layer 1. Bits above
    // the third are ignored.
    const int32_t bit = (mask >> layer) & 1u;
    if (m_layerFlow[layer] == bit) continue;
    LOG_EVT("Channel(id=%u): %s flow is %s", m_id, qualityName(static_cast<Quality>(layer)),
            bit ? "enabled" : "disabled");
    m_layerFlow[layer] = bit;
    changed = true;
  }
  if (!changed) return;
  // The send stream sends the layers asked for.
  m_sendStream->setFlowsMask(mask & 7u);
  // The dispatcher hears about the flow as a whole, not about layers. Going from mask 1 to 3
  // changes a layer but reports nothing; going from 3 to 0 reports 0.
  const bool flowing = (mask & 7u) != 0;
  if (flowing == m_flowing) return;
  m_flowing = flowing;
  LOG_EVT("Channel(id=%u): flow is %s", m_id, flowing ? "enabled" : "disabled");
  if (auto d = dispatcher()) d->relayFlowChanged(flowing ? 1 : 0);
}

void VideoChannel::onStreamsMaskChanged(uint32_t mask) {
  bool log = false;
  uint32_t count = 0;
  {
    std::lock_guard<std::mutex> guard(m_receiveLock);
    m_streamsMask = mask;
    // Counts the low 25 bits, so mask 0x7 gives 3 streams and higher bits add nothing.
    m_streamsCount = static_cast<uint32_t>(std::popcount(mask & 0x1FFFFFFu));
    count = m_streamsCount;
    if (mask != m_derivedMask) {
      m_derivedMask = mask;
      log = true;
    }
  }
  if (log)
    LOG_EVT("Channel(id=%u): number of streams is %u(0x%x) and mask(0x%x)", m_id, count, mask, mask);
  // Called with m_receiveLock free: renderedStreams takes the same non-recursive lock, so a
  // listener that asked for the streams at once would otherwise deadlock.
  notifyStreamsChanged();
}

void VideoChannel::onOveruse(uint32_t mask) {
  if (auto d = dispatcher()) d->relayOveruseChanged(static_cast<int32_t>(mask));
}

void VideoChannel::onCaptureScalingFactor(float factor) {
  if (factor == m_captureScale) return;
  LOG_EVT("Channel(id=%u): capture scaling factor is %g", m_id, static_cast<double>(factor));
  m_captureScale = factor;
  // The scale is not part of the record; setupSendStream reads it from m_captureScale, so applying
  // the current settings again is enough.
  setupSendStream(m_applied);
}

void VideoChannel::reapplyViewLayout() { applyViewLayout(m_applied); }

// ---- reports to the agent ----------------------------------------------------------

void VideoChannel::notifyStreamsChanged() {
  // Keeps one report in progress at a time. Changes that come before onStreamsReported are merged:
  // three of them during one report lead to a single further report.
  auto d = dispatcher();
  if (!d) return;
  {
    std::lock_guard<std::mutex> guard(m_reportLock);
    if (!m_reportReady) {
      m_reportPending = true;
      return;
    }
    m_reportReady = false;
    m_reportPending = false;
  }
  // Sent after m_reportLock is released, because onStreamsReported takes that lock and may be
  // called in response.
  d->relayStreamsChanged();
}

void VideoChannel::onStreamsReported() {
  bool again = false;
  {
    std::lock_guard<std::mutex> guard(m_reportLock);
    m_reportReady = true;
    again = m_reportPending;
    m_reportPending = false;
  }
  // The pending mark is cleared under the lock and the report is sent outside it, as
  // notifyStreamsChanged locks again.
  if (again) notifyStreamsChanged();
}

int32_t VideoChannel::renderedStreams(Streams& streams) {
  // Held for the whole collection, so that the router, both masks and the layout header describe
  // the same state while frames are matched to slots.
  std::lock_guard<std::mutex> guard(m_receiveLock);
  RenderView view;
  view.primaryPeerId = m_layoutHeader.substituteSessionId;
  view.discardPrimary = m_layoutHeader.primaryDiscarded;
  view.checkOwners = m_layoutHeader.rewinding;
  uint32_t mask = 0;
  m_renderer->collectFrames(view, m_router, m_derivedMask, m_streamsMask, streams, mask);
  return static_cast<int32_t>(mask);
}

// ---- rendering, frames, statistics -------------------------------------------------

std::shared_ptr<Frame> VideoChannel::renderFrame(uint32_t sourceType) {
  std::lock_guard<std::mutex> guard(m_receiveLock);
  return m_renderer->lockFrame(m_router, static_cast<int32_t>(sourceType));
}

int32_t VideoChannel::releaseRenderFrame(const std::shared_ptr<Frame>& frame) {
  m_renderer->releaseFrame(frame);
  return 0;
}

bool VideoChannel::deliverExternalFrame(const uint8_t* data, uint32_t length, PixelFormat format, int32_t width,
                                        int32_t height) {
  // Pictures are accepted when the applied settings chose external capture. The flag is read
  // without a lock.
  if (!m_externalCapture.load()) return false;
  ExternalPicture picture;
  // The picture is given the caller's own pointer, so the data must stay valid at least until this
  // call returns.
  picture.buffer.data = data;
  picture.buffer.size = length;
  picture.buffer.pixelFormat = format;
  picture.buffer.width = width;
  picture.buffer.height = height;
  picture.captureTimeMs = static_cast<int64_t>(channelNowSeconds() * 1000);
  return m_sendStream->pushExternalPicture(picture);
}

Statistics VideoChannel::getStatistics() {
  // Hands out a copy of the last finished snapshot; nothing is measured here.
  std::lock_guard<std::mutex> guard(m_statisticsLock);
  return m_statistics;
}

void VideoChannel::collectStatistics() {
  {
    std::lock_guard<std::mutex> guard(m_receiveLock);
    // Ages the sources waiting for a key frame. An unmarked one is marked on this pass; one still
    // marked on the next pass is erased. A packet from a marked source clears the mark and asks
    // again, so a source causes about one request per pass, not one per packet.
    for (auto it = m_pendingSources.begin(); it != m_pendingSources.end();) {
      if (it->second) {
        it = m_pendingSources.erase(it);
      } else {
        it->second = true;
        ++it;
      }
    }
  }
  if (!m_running || !m_configured) return;
  Statistics stats;
  if (m_applied.sessionId != 0) {
    // When the timer call returns false, the receive requests are refreshed here.
    if (!onTimer(1000)) updateReceiveRequests();
  }
  m_sendStream->checkPicture();
  m_sendStream->getStats(stats.send, stats.capture);
  {
    // The stream pointers are copied under the lock and queried without it, so packets are not
    // held up, and a stream replaced meanwhile stays alive until the loop ends.
    std::vector<std::pair<uint32_t, std::shared_ptr<ReceiveStream>>> streams;
    {
      std::lock_guard<std::mutex> guard(m_receiveLock);
      for (uint32_t j = 0; j < kReceiveEntries; ++j)
        if ((m_streamsMask & (1u << j)) && m_entries[j]) streams.emplace_back(j, m_entries[j]);
    }
    const uint32_t self = m_applied.sessionId;
    for (auto& [j, stream] : streams) {
      uint32_t position = 0;
      // Slot 0 reports as position 0. For the others the router gives the owner's present
      // position, and a stream whose owner has none is left out of this pass.
      if (j != 0) {
        std::lock_guard<std::mutex> guard(m_receiveLock);
        const int32_t p = m_router.positionOf(stream->info().owner);
        if (p < 0 || p >= static_cast<int32_t>(kReceiveEntries)) {
          LOG_FLT("Failed to find front type for stream owner(%u)", stream->info().owner);
          continue;
        }
        position = static_cast<uint32_t>(p);
      }
      ReceiveStreamStats& record = stats.receive[position];
      if (!m_applied.receiveDisabled) stream->getStats(record);
      // The channel's own stream and streams with a zero bitrate or frame rate are left out, so
      // idle ones do not distort the render figures.
      if (stream->info().owner != self && record.bitrate && record.incomingFps && record.renderedFps) {
        int32_t quality = -1;
        {
          std::lock_guard<std::mutex> guard(m_receiveLock);
          quality = m_qualities.quality(j);
        }
        stats.render.add(record.incomingFps, record.renderedFps, quality);
      }
    }
  }
  // The most active other participant becomes the presenter from the third
  // pass after the last choice on.
  if (!m_applied.receiveDisabled) {
    ++m_presenterPasses;
    if (m_presenterPasses >= 3) {
      Sessions all;
      getSessions(all);
      uint32_t best = 0;
      // Starting at 0 with a strict comparison means a participant with no activity is not chosen,
      // and on a tie the first one met is kept.
      uint32_t level = 0;
      for (const auto& [id, info] : all)
        if (id != m_applied.sessionId && info.activityLevel > level) {
          best = id;
          level = info.activityLevel;
        }
      if (best != 0 && (m_recentPresenters.empty() || m_recentPresenters.front() != best)) choosePresenter(best);
    }
  }
  // Negative rates mark missing values; they are kept away from the unsigned conversion, which
  // would turn -1 into 4294967295.
  if (m_applied.settings.captureOveruse && stats.capture.pre_rate >= 0 && stats.capture.post_rate >= 0) {
    uint32_t pre = static_cast<uint32_t>(stats.capture.pre_rate);
    uint32_t post = static_cast<uint32_t>(stats.capture.post_rate);
    reduceFigures(pre, post);
    stats.capture.pre_rate = static_cast<int32_t>(pre);
    stats.capture.post_rate = static_cast<int32_t>(post);
  }
  if (m_applied.settings.renderOveruse) reduceRenderStats(stats.render);
  onCaptureStats(stats.capture);
  onRenderStats(stats.render);
  if (m_transport && m_transport->bridge()) onNetworkStats(&m_transport->bridge()->stats());
  // Filled in after onRenderStats, so these figures appear in the published snapshot but not in
  // what that call was given.
  stats.render.requestedQuality = m_maxTileQuality;
  stats.render.requestedSlots = m_applied.settings.numberOfReceiveStreams;
  stats.count = m_streamsCount;
  stats.active = true;
  // The snapshot is built without this lock and stored in one step, so getStatistics waits briefly
  // and does not see a half-filled record.
  std::lock_guard<std::mutex> guard(m_statisticsLock);
  m_statistics = stats;
}

// ---- the receive side ------------------------------------------------------------

void VideoChannel::closeReceiveStreams(bool receiveDisabled) {
  // With receiving disabled the existing streams stay; just the presenter choice starts over.
  if (receiveDisabled) {
    m_recentPresenters.clear();
    m_presenterPasses = 0;
    return;
  }
  std::array<std::shared_ptr<ReceiveStream>, kReceiveEntries> entries;
  {
    std::lock_guard<std::mutex> guard(m_receiveLock);
    // The array is emptied under the lock and the streams are stopped outside it, so the packet
    // path is not blocked while they end.
    entries.swap(m_entries);
  }
  try {
    for (auto& stream : entries)
      if (stream) stream->stop();
  } catch (const std::exception& error) {
    LOG_FLT("Failed to close receiving streams: %s", error.what());
  }
}

void VideoChannel::closeSurplusReceiveStreams() {
  std::vector<std::shared_ptr<ReceiveStream>> emptied;
  {
    std::lock_guard<std::mutex> guard(m_receiveLock);
    const bool discarded = m_layoutHeader.primaryDiscarded;
    // When the primary is discarded, slot 0 is unused and the range moves up by one. Four streams
    // then keep slots 1 to 4; without the discard they keep slots 0 to 3.
    const uint32_t n = m_applied.settings.numberOfReceiveStreams + (discarded ? 1 : 0);
    for (uint32_t i = 0; i < kReceiveEntries; ++i) {
      if (!m_entries[i]) continue;
      if ((i == 0 && discarded) || (i >= 1 && i >= n)) {
        // Forgetting the source means that its next packet, if it is not a key frame, asks for one
        // at once.
        m_pendingSources.erase(m_entries[i]->info().ssrc);
        emptied.push_back(std::move(m_entries[i]));
      }
    }
  }
  for (auto& stream : emptied) stream->stop();
}

void VideoChannel::deliverPacket(const uint8_t* data, size_t size, bool rtcp, PlayoutDelayLimits playout) {
  if (!m_call || !m_call->call) return;
  if (!rtcp) Utils::frameTracePacket("received", data, size);
  // Leaves 8 bytes of room beyond the packet, so that addPlayoutDelay can write a longer copy
  // straight into this buffer.
  rtc::CopyOnWriteBuffer packet(size + 8);
  // A result of 0 means that no extended copy was made, as for RTCP, and the packet is then taken
  // unchanged.
  const size_t withDelay = rtcp ? 0 : addPlayoutDelay(data, size, playout, packet.MutableData(), packet.size());
  if (withDelay)
    packet.SetSize(withDelay);
  else
    packet.SetData(data, size);
  // RTCP goes in as ANY because it is not tied to one media type. The -1 tells WebRTC that no
  // arrival time is given.
  const auto status = m_call->call->Receiver()->DeliverPacket(
      rtcp ? webrtc::MediaType::ANY : webrtc::MediaType::VIDEO, std::move(packet), -1);
  if (status != webrtc::PacketReceiver::DELIVERY_OK)
    packetFault("packet delivery status is ", std::to_string(static_cast<int>(status)).c_str());
}

uint32_t VideoChannel::ownPeerId() const { return m_sessionId; }

void VideoChannel::setSessionId(uint32_t sessionId) {
  LOG_EVT("Channel(id=%u) got sessionID=%u", m_id, sessionId);
  {
    std::lock_guard<std::mutex> guard(m_receiveLock);
    m_sessionId = sessionId;
    // Keeps the second-lowest byte in place: session 0x00012A34 gives 0x2A00. Byte-swapped, that
    // session is SSRC 0x342A0100, where the same 0x2A sits in bits 16 to 23; onRTPPacket compares
    // these two.
    m_sessionByte = sessionId & 0xFF00u;
  }
  // Its own reports go out under the session id, least significant byte
  // first; the slots it asks for carry the session byte.
  setSsrc(__builtin_bswap32(sessionId), sessionId & 0xFF00u);
  setSelfSessionId(sessionId);
}

// A copy of the setting for the packet path, which reads it under m_receiveLock and not from
// m_applied.
void VideoChannel::setReceiveDisabled(bool disabled) {
  std::lock_guard<std::mutex> guard(m_receiveLock);
  m_receiveDisabled = disabled;
}

void VideoChannel::setRoutedChain(const std::vector<uint32_t>& assignment) {
  std::lock_guard<std::mutex> guard(m_receiveLock);
  // The index is the slot and the value the participant's id, with 0 for none. Readers on the
  // packet path leave out the last element.
  m_assignment = assignment;
}

void VideoChannel::setRtcpTransport(MTE::SendTransport* transport, bool peerToPeer) {
  // The base class is switched first, then the pointer the receive streams' RTCP uses. Passing
  // null ends that RTCP before a transport is closed.
  setTransport(transport, peerToPeer);
  std::lock_guard<std::mutex> guard(m_transportLock);
  m_rtcpTransport = transport;
}

// Limits logging to one line per second, so a run of bad packets cannot flood the log. Of 50
// faults in one second the first is logged and 49 are counted; the next fault in a later second
// prints that count.
void VideoChannel::packetFault(const char* what, const char* text) {
  uint32_t held = 0;
  {
    std::lock_guard<std::mutex> guard(m_faultLock);
    const uint64_t second = channelNowSeconds();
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
      // The state is copied in one go, so that the whole packet is judged by the same session and
      // the same transport mode.
      std::lock_guard<std::mutex> guard(m_receiveLock);
      if (m_sessionId == 0) return;
      sessionByte = m_sessionByte;
      peerToPeer = m_peerToPeer;
    }
    MTE::RTPHeader header(data, size);
    StreamInfo info;
    if (!peerToPeer) {
      // Drops packets whose SSRC does not carry this session's byte in bits 16 to 23.
      if (((header.ssrc >> 16) & 0xFFu) != (sessionByte >> 8)) return;
      // On the bridge path the contributing sources identify the sender, so a packet without any
      // cannot be assigned to a stream.
      if (header.csrcs.empty()) throw VoIPException("Unindentified source");
      info = StreamInfo(header.ssrc, header.csrcs);
    } else {
      // Between peers the SSRC is the sender's id with its bytes reversed. SSRC 0x342A0180 becomes
      // 0x80012A34: the low 28 bits give owner 0x00012A34, and the top bit sets bss.
      const uint32_t id = __builtin_bswap32(header.ssrc);
      info = StreamInfo(header.ssrc, id, 0);
      info.owner = id & 0x0FFFFFFFu;
      info.bss = (id & 0x80000000u) != 0;
      std::lock_guard<std::mutex> guard(m_receiveLock);
      // Writing the bound as i + 1 leaves out the last element and also handles an empty
      // assignment, where size() - 1 would wrap around.
      for (size_t i = 0; i + 1 < m_assignment.size(); ++i)
        if (m_assignment[i] == info.owner) {
          info.sourceType = static_cast<uint32_t>(i);
          break;
        }
    }
    // Must come before the entries are indexed with this value below.
    if (info.sourceType >= kReceiveEntries) return;
    // The VP8 payload starts past the header extension (the send time).
    const size_t payloadAt = rtpPayloadOffset(data, size);
    // An offset of 0, or one at the end of the packet, means there is no payload to inspect, and
    // the packet does not count as a key frame.
    const bool keyFrame = payloadAt && payloadAt < size && Vp8PayloadInfo::parse(data + payloadAt, size - payloadAt).keyFrame;

    bool rebuild = false;
    bool askKeyFrame = false;
    bool deliver = false;
    std::shared_ptr<ReceiveStream> receiving;
    {
      // The decision is made under the lock and carried out after it, because createReceiveStream
      // locks again and delivery should not hold the lock.
      std::lock_guard<std::mutex> guard(m_receiveLock);
      const auto& entry = m_entries[info.sourceType];
      // The whole description has to match, not just the slot. When another source takes over a
      // slot, its packets do not reach the old stream.
      if (entry && entry->info() == info) {
        deliver = true;
        receiving = entry;
      }
      // A decoder cannot begin in the middle of a picture sequence, so an unknown source normally
      // gets a stream when a key frame arrives. Sources with bss set and peer-to-peer ones get
      // theirs at once.
      if (deliver) {
      } else if (keyFrame || info.bss || peerToPeer) {
        rebuild = true;
      } else {
        auto it = m_pendingSources.find(info.ssrc);
        // The first packet of an unknown source asks for a key frame. Further packets stay quiet
        // until collectStatistics has marked the entry.
        if (it == m_pendingSources.end()) {
          m_pendingSources.emplace(info.ssrc, false);
          askKeyFrame = true;
        } else if (it->second) {
          it->second = false;
          askKeyFrame = true;
        }
      }
    }
    if (deliver) {
      // The local shared pointer keeps the stream alive here even if another thread clears its
      // slot in the meantime.
      receiving->onPacket(data, size);
      deliverPacket(data, size, false, receiving->playoutDelayLimits());
    }
    if (rebuild) createReceiveStream(info);
    if (askKeyFrame) sendPictureLoss(info.ssrc);
  } catch (const std::exception& error) {
    packetFault("failed to process RTP: ", error.what());
  }
}

void VideoChannel::onRTCPPacket(const uint8_t* data, size_t size) {
  try {
    // The channel's own handler sees the packet before the call does. If it throws, the fault is
    // logged and the call does not get this packet.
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
  bool peerToPeer = false;
  {
    std::lock_guard<std::mutex> guard(m_receiveLock);
    for (auto& entry : m_entries) {
      if (!entry) continue;
      // A source that moved from slot 2 to slot 3 clears both its old entry and whatever was in
      // slot 3, so one SSRC does not have two streams. Between peers all entries go, whatever
      // their slot.
      if (m_peerToPeer || entry->info().sourceType == info.sourceType || entry->info().ssrc == info.ssrc)
        stopped.push_back(std::move(entry));
    }
    m_pendingSources.erase(info.ssrc);
    assignment = m_assignment;
    sessionId = m_sessionId;
    receiveDisabled = m_receiveDisabled;
    peerToPeer = m_peerToPeer;
  }
  // The old streams end before the new one starts, since both may use the same SSRC in the same
  // call. This is done outside the lock.
  for (auto& stream : stopped) stream->stop();
  // A position past the assignment's last but one does not count.
  const bool assigned = info.sourceType + 1 < assignment.size() && assignment[info.sourceType] != 0;
  // Slot 0 and peer-to-peer streams need no assignment. Any other slot that nobody is assigned to
  // gets no stream, though its former one has been stopped by now.
  if (!peerToPeer && info.sourceType != 0 && !assigned) {
    LOG_EVT("Skipping receive stream(%u)", info.sourceType);
    return;
  }
  auto stream = std::make_shared<ReceiveStream>(this, info);
  ReceiveStream::Params params;
  params.slot = info.sourceType;
  params.call = m_call ? m_call->call.get() : nullptr;
  // The holder serves as the RTCP transport, so the stream's feedback follows whichever transport
  // setRtcpTransport has put in place.
  params.rtcpTransport = m_call.get();
  // The same byte-reversed form of the session id that setSessionId uses for the channel's own
  // reports.
  params.localSsrc = __builtin_bswap32(sessionId);
  params.remoteSsrc = info.ssrc;
  // Receiving disabled (or no call yet): the placeholder only, no decoder.
  params.placeholderOnly = receiveDisabled || !params.call;
  params.p2p = peerToPeer;
  stream->setRenderFormat(m_applied.settings.renderFormat);
  {
    std::lock_guard<std::mutex> guard(m_receiveLock);
    // Entered before start(), so that further packets of this source find a matching entry and do
    // not build another stream.
    m_entries[info.sourceType] = stream;
  }
  stream->start(params);
  if (info.sourceType == 0 || peerToPeer) {
    const uint32_t owner = info.owner;
    // The presenter is changed in a queued job on the engine's thread, not within packet handling.
    // The owner is copied because info ends with this function.
    posted([this, owner] {
      setPrimaryPresenter(owner);
      m_currentPresenter = owner;
    });
  }
}

StreamInfo VideoChannel::entryInfo(uint32_t sourceType) {
  std::lock_guard<std::mutex> guard(m_receiveLock);
  // Gives a copy, so the caller needs no lock afterwards; an empty slot or one out of range gives
  // a default StreamInfo.
  return sourceType < kReceiveEntries && m_entries[sourceType] ? m_entries[sourceType]->info() : StreamInfo();
}

bool VideoChannel::hasEntry(uint32_t sourceType) {
  std::lock_guard<std::mutex> guard(m_receiveLock);
  // The range is tested first, so an out-of-range type returns false and does not index past the
  // array.
  return sourceType < kReceiveEntries && m_entries[sourceType] != nullptr;
}

}  // namespace ViE
}  // namespace gn
