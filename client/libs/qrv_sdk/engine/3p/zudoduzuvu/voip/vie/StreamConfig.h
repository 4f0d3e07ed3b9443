// The configuration of one video send stream: the RTP side (transport,
// factories, payload, NACK, packet size, the layers' SSRCs) and the encoder
// side with one simulcast layer per flow the far end asked for, lowest
// first: 180p (flows bit 4), 360p (bit 2), the top layer (bit 1).
// StreamFactory hands the encoder exactly those layers whatever frame size
// it asks about. Plain computation; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "call/video_send_stream.h"
#include "video/config/video_encoder_config.h"
#include "voip/vie/ViETypes.h"
#include "voip/voe/WebRtcGuard.h"

namespace gn {
namespace ViE {

// The send stream's encoder format: the top layer's size, rate and bit-rate
// bounds (kbit/s).
struct EncoderFormat {
  VideoCodec codec = VideoCodec::VP8;
  int32_t width = 0;
  int32_t height = 0;
  int32_t fps = 0;
  int32_t minKbps = 0;
  int32_t maxKbps = 0;
  PixelFormat pixelFormat = PixelFormat::I420;
  int32_t rotation = 0;
};

class StreamFactory : public webrtc::VideoEncoderConfig::VideoStreamFactoryInterface {
 public:
  StreamFactory(const EncoderFormat& format, uint32_t flowsMask, uint32_t ssrcBase)
      : m_format(format), m_flowsMask(flowsMask), m_ssrcBase(ssrcBase) {}

  // The configuration's layers unchanged; the size is not used.
  std::vector<webrtc::VideoStream> CreateEncoderStreams(int width, int height,
                                                        const webrtc::VideoEncoderConfig& config) override;

 private:
  EncoderFormat m_format;
  uint32_t m_flowsMask;
  uint32_t m_ssrcBase;
};

// A layer's SSRC as the media engine takes it: (source type << 28) | base
// with its four bytes reversed.
uint32_t layerSsrc(int32_t sourceType, uint32_t ssrcBase);

// Fills both configurations for a new send stream. The transport and the two
// factories are the caller's; nothing is started.
void buildSendStreamConfig(const EncoderFormat& format, uint32_t flowsMask, uint32_t ssrcBase,
                           webrtc::Transport* transport, webrtc::VideoEncoderFactory* encoderFactory,
                           webrtc::VideoBitrateAllocatorFactory* allocatorFactory,
                           webrtc::VideoSendStream::Config& config, webrtc::VideoEncoderConfig& encoderConfig);

}  // namespace ViE
}  // namespace gn
