#include "voip/vie/ReceiveStream.h"

#include "call/call.h"
#include "call/video_receive_stream.h"
#include "common/FrameTrace.h"
#include "common/Logger.h"
#include "rtc_base/time_utils.h"
#include "voip/vie/MFCapture.h"
#include "voip/vie/ViEChannel.h"
#include "voip/vie/ViEEngine.h"
#include "voip/vie/ViETypes.h"
#include "voip/vie/VoIPException.h"

namespace gn {
namespace ViE {

ReceiveStream::ReceiveStream(Channel* channel, const StreamInfo& info) : RenderStream(channel, info) {}

ReceiveStream::~ReceiveStream() = default;

namespace {

uint32_t idOf(Channel* channel) { return channel ? channel->channelId() : 0; }

}  // namespace

void ReceiveStream::start(const Params& params) {
  if (m_started) stop();
  m_params = params;
  m_started = true;
  Channel* channel = this->channel();
  LOG_INF(" Starting receive stream for channel(id=%u) from %s...", idOf(channel), info().toString().c_str());
  registerWithRenderer();
  if (params.placeholderOnly) {
    showBlackFrame();
  } else {
    VideoCodec codec = VideoCodec::VP8;
    if (params.p2p) {
      VideoCodec p2p = VideoCodec::VP8;
      int32_t width = 0;
      int32_t height = 0;
      if (readP2PCodecSetting(p2p, width, height)) codec = p2p;
    }
    auto engine = Engine::instance();
    webrtc::VideoReceiveStreamInterface::Config config(params.rtcpTransport,
                                                       engine ? engine->decoderFactory() : nullptr);
    webrtc::VideoReceiveStreamInterface::Decoder decoder;
    decoder.video_format = webrtc::SdpVideoFormat(videoCodecName(codec));
    decoder.payload_type = videoCodecPayloadType(codec);
    config.decoders.push_back(decoder);
    config.rtp.remote_ssrc = params.remoteSsrc;
    config.rtp.local_ssrc = params.localSsrc;
    config.rtp.transport_cc = true;
    config.rtp.nack.rtp_history_ms = 5000;
    // A decoded picture goes straight to the render stream, whose renderer
    // shows it at its next tick: the engine's own smoothing would hold it
    // on a thread of its own until its render time first, and the render
    // delay is the time that smoothing leaves for a renderer it does not
    // have here.
    config.enable_prerenderer_smoothing = false;
    config.render_delay_ms = 0;
    config.rtp.extensions.emplace_back(webrtc::RtpExtension::kPlayoutDelayUri, kPlayoutDelayExtensionId);
    config.renderer = this;
    m_stream = params.call ? params.call->CreateVideoReceiveStream(config.Copy()) : nullptr;
    if (!m_stream) throw VoIPException("Failed to create video receive stream");
    if (info().bss) showBlackFrame();
    m_stream->Start();
  }
  LOG_INF(" Receive stream for channel(id=%u) has been started", idOf(channel));
}

void ReceiveStream::stop() {
  if (!m_started) return;
  const std::string text = info().toString();
  LOG_INF(" Stopping receive stream(%s) for channel(id=%u) ...", text.c_str(), idOf(channel()));
  m_started = false;
  // The decoder delivers frames until its stream is gone: render frames
  // returned before that would be taken again by a last picture and never
  // come back.
  if (m_stream) {
    m_stream->Stop();
    if (m_params.call) m_params.call->DestroyVideoReceiveStream(m_stream);
    m_stream = nullptr;
  }
  reset();
  LOG_INF(" Receive stream(%s) for channel(id=%u) has been stopped", text.c_str(), idOf(channel()));
}

void ReceiveStream::getStats(ReceiveStreamStats& stats) {
  if (!m_stream || !m_started) return;
  const auto s = m_stream->GetStats();
  // Without send times (another sender) the stream's own jitter stands in.
  const double linkMs = m_linkJitter.ms();
  const PlayoutDelayLimits playout = m_playoutDelay.update(linkMs >= 0 ? linkMs : s.rtp_stats.jitter / 90.0);
  m_playoutMinMs = playout.minMs;
  m_playoutMaxMs = playout.maxMs;
  // The engine's delays, for the frame trace's reader.
  Utils::frameTrace("delays", static_cast<uint32_t>(s.jitter_buffer_ms), static_cast<uint32_t>(s.target_delay_ms),
                    static_cast<uint32_t>(s.current_delay_ms));
  Utils::frameTrace("delays-decode", static_cast<uint32_t>(s.decode_ms),
                    static_cast<uint32_t>(linkMs >= 0 ? linkMs * 1000 : -1), static_cast<uint32_t>(playout.maxMs));
  const auto& counters = s.rtp_stats.packet_counter;
  stats.bitrate = static_cast<uint32_t>(s.total_bitrate_bps);
  stats.bytesReceived = static_cast<uint32_t>(counters.payload_bytes + counters.header_bytes + counters.padding_bytes);
  stats.packetsReceived = counters.packets;
  stats.bytesRetransmitted = 0;
  stats.packetsRetransmitted = 0;
  int32_t width = 0;
  int32_t height = 0;
  frameSize(width, height);
  stats.width = static_cast<uint32_t>(width);
  stats.height = static_cast<uint32_t>(height);
  stats.incomingFps = incomingFrameRate();
  stats.renderedFps = renderedFrameRate();
  stats.keyFrames = static_cast<uint32_t>(s.frame_counts.key_frames);
  stats.deltaFrames = static_cast<uint32_t>(s.frame_counts.delta_frames);
  stats.fractionLost = 0;
  stats.packetsLost = static_cast<uint32_t>(s.rtp_stats.packets_lost);
  stats.jitter = s.rtp_stats.jitter;
  stats.nackPackets = s.rtcp_packet_type_counts.nack_packets;
  stats.uniqueNackRequests = s.rtcp_packet_type_counts.unique_nack_requests;
  stats.bss = info().bss ? 1 : 0;
}

PlayoutDelayLimits ReceiveStream::playoutDelayLimits() const { return {m_playoutMinMs, m_playoutMaxMs}; }

void ReceiveStream::onPacket(const uint8_t* packet, size_t size) { m_linkJitter.onPacket(packet, size, rtc::TimeMicros()); }

void ReceiveStream::OnFrame(const webrtc::VideoFrame& frame) {
  if (Utils::frameTraceOn()) {
    // The stamp a synthetic camera drew, with the RTP time stamp the
    // picture came under (the bridge renumbers those).
    const auto picture = frame.video_frame_buffer()->ToI420();
    const int64_t stamp = readSyntheticStamp(picture->DataY(), picture->StrideY(), picture->width(), picture->height());
    if (stamp >= 0) Utils::frameTrace("decoded", static_cast<uint32_t>(stamp), frame.timestamp());
  }
  onFrame(frame);
}

}  // namespace ViE
}  // namespace gn
