/*
 * Fills the WebRTC send stream and encoder configurations for one video source with up to three
 * simulcast layers. buildSendStreamConfig() walks the layer table, and for each layer in the flows
 * mask adds a stream from makeLayer() and an SSRC from layerSsrc(). StreamFactory later returns
 * those prepared layers to the encoder unchanged.
 */
#include "voip/vie/StreamConfig.h"

#include <utility>

#include "api/make_ref_counted.h"
#include "voip/vie/PlayoutDelay.h"
#include "voip/vie/Profile.h"

namespace gn {
namespace ViE {

namespace {

webrtc::VideoCodecType codecType(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::VP8: return webrtc::kVideoCodecVP8;
    case VideoCodec::VP9: return webrtc::kVideoCodecVP9;
    case VideoCodec::H264: return webrtc::kVideoCodecH264;
  }
  // Reached only by a value outside the enumerators.
  return webrtc::kVideoCodecGeneric;
}

struct LayerRow {
  uint32_t flowsBit;
  int32_t layer;
  int32_t sourceType;
};

// Lowest first: the order the encoder takes simulcast layers in.
constexpr LayerRow kLayers[] = {{4, 2, 12}, {2, 1, 9}, {1, 0, 3}};

// Layer 0 takes size, rate and bitrates straight from the format; the lower layers take theirs
// from a Profile. Bitrates arrive in kbit/s and WebRTC wants bit/s, hence the factors of 1000.
webrtc::VideoStream makeLayer(const EncoderFormat& format, int32_t layer) {
  webrtc::VideoStream stream;
  if (layer == 0) {
    stream.width = format.width;
    stream.height = format.height;
    stream.max_framerate = format.fps;
    stream.min_bitrate_bps = format.minKbps * 1000;
    stream.target_bitrate_bps = format.maxKbps * 1000;
    stream.max_bitrate_bps = format.maxKbps * 1000;
  } else {
    // The profile is looked up with the sides swapped for a quarter turn, so 720x1280 is asked for
    // as 1280x720. The result is swapped back below.
    const bool rotated = format.rotation == 90 || format.rotation == 270;
    int32_t w = rotated ? format.height : format.width;
    int32_t h = rotated ? format.width : format.height;
    const Profile profile = Profile::forResolution(static_cast<uint32_t>(w), static_cast<uint32_t>(h), format.fps,
                                                   layer, false);
    const int64_t formatArea = int64_t{format.width} * format.height;
    const int64_t profileArea = int64_t{profile.width} * profile.height;
    // A source smaller than the profile keeps its own size, so a layer is never scaled up. The
    // areas are computed in 64 bits to avoid overflow.
    if (formatArea >= profileArea) {
      w = static_cast<int32_t>(profile.width);
      h = static_cast<int32_t>(profile.height);
    }
    if (rotated) std::swap(w, h);
    stream.width = w;
    stream.height = h;
    stream.max_framerate = profile.frameRate;
    stream.min_bitrate_bps = profile.minBitrate * 1000;
    stream.target_bitrate_bps = profile.maxBitrate * 1000;
    stream.max_bitrate_bps = profile.maxBitrate * 1000;
  }
  stream.max_qp = 56;
  // The media engine checks that every layer has a priority.
  stream.bitrate_priority = 1.0;
  stream.active = true;
  return stream;
}

}  // namespace

// The size passed in is ignored, because the layers were already sized when the configuration was
// built.
std::vector<webrtc::VideoStream> StreamFactory::CreateEncoderStreams(int, int,
                                                                     const webrtc::VideoEncoderConfig& config) {
  return config.simulcast_layers;
}

// Puts the source type in the top four bits and then reverses the byte order. Type 3 with base
// 0x00123456 gives 0x30123456 and returns 0x56341230. The base needs its top four bits clear, or
// they would mix with the type.
uint32_t layerSsrc(int32_t sourceType, uint32_t ssrcBase) {
  const uint32_t ssrc = (static_cast<uint32_t>(sourceType) << 28) | ssrcBase;
  return ((ssrc & 0xFFu) << 24) | ((ssrc & 0xFF00u) << 8) | ((ssrc >> 8) & 0xFF00u) | (ssrc >> 24);
}

// The transport and both factories are stored as plain pointers, so they must outlive the stream
// made from this configuration.
void buildSendStreamConfig(const EncoderFormat& format, uint32_t flowsMask, uint32_t ssrcBase,
                           webrtc::Transport* transport, webrtc::VideoEncoderFactory* encoderFactory,
                           webrtc::VideoBitrateAllocatorFactory* allocatorFactory,
                           webrtc::VideoSendStream::Config& config, webrtc::VideoEncoderConfig& encoderConfig) {
  config.send_transport = transport;
  config.encoder_settings.encoder_factory = encoderFactory;
  config.encoder_settings.bitrate_allocator_factory = allocatorFactory;
  config.rtp.payload_name = videoCodecName(format.codec);
  config.rtp.payload_type = videoCodecPayloadType(format.codec);
  // Sent packets are kept for 5 seconds to answer retransmission requests.
  config.rtp.nack.rtp_history_ms = 5000;
  config.rtp.max_packet_size = 1200;
  // Each packet's send time: the receivers tell the link's jitter from the
  // sender's own unevenness by it (PlayoutDelay.h).
  config.rtp.extensions.clear();
  config.rtp.extensions.emplace_back(webrtc::RtpExtension::kAbsSendTimeUri, kAbsSendTimeExtensionId);
  config.rtp.ssrcs.clear();

  encoderConfig.codec_type = codecType(format.codec);
  encoderConfig.video_format = webrtc::SdpVideoFormat(videoCodecName(format.codec));
  encoderConfig.content_type = webrtc::VideoEncoderConfig::ContentType::kRealtimeVideo;
  encoderConfig.video_stream_factory = rtc::make_ref_counted<StreamFactory>(format, flowsMask, ssrcBase);
  const int32_t m180 = Profile::forResolution(1280, 720, 30, 2, false).maxBitrate;
  const int32_t m360 = Profile::forResolution(1280, 720, 30, 1, false).maxBitrate;
  const int32_t m720 = Profile::forResolution(1280, 720, 30, 0, false).maxBitrate;
  // The configuration takes bit/s.
  encoderConfig.max_bitrate_bps = 2 * (m180 + m360 + m720) * 1000;

  // Cleared like the SSRCs above, so a configuration can be filled again without piling up layers.
  encoderConfig.simulcast_layers.clear();
  // Layers and SSRCs are added in pairs, so equal indexes belong together. A mask of 5 gives layer
  // 2, then layer 0; a mask without a known bit gives no streams.
  for (const LayerRow& row : kLayers) {
    if ((flowsMask & row.flowsBit) == 0) continue;
    encoderConfig.simulcast_layers.push_back(makeLayer(format, row.layer));
    config.rtp.ssrcs.push_back(layerSsrc(row.sourceType, ssrcBase));
  }
  encoderConfig.number_of_streams = encoderConfig.simulcast_layers.size();
}

}  // namespace ViE
}  // namespace gn
