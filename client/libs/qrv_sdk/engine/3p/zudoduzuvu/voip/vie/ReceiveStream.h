// One remote participant's video on one receive slot of a video channel: a
// receive stream of the media engine's call with one decoder, whose decoded
// pictures go into the render-stream base and from there to the renderer.
//
// Threads: start, stop and getStats on the call's thread under the channel's
// serialisation; OnFrame on the media engine's decoding thread.
#pragma once

#include <cstdint>

#include "api/video/video_frame.h"
#include "api/video/video_sink_interface.h"
#include "voip/vie/RenderStream.h"
#include "voip/vie/Statistics.h"
#include "voip/voe/WebRtcGuard.h"

namespace webrtc {
class Call;
class Transport;
class VideoReceiveStreamInterface;
}  // namespace webrtc

namespace gn {
namespace ViE {

class ReceiveStream : public rtc::VideoSinkInterface<webrtc::VideoFrame>, public RenderStream {
 public:
  struct Params {
    uint32_t slot = 0;
    webrtc::Call* call = nullptr;
    webrtc::Transport* rtcpTransport = nullptr;
    uint32_t localSsrc = 0;   // the channel's own peer id in network byte order
    uint32_t remoteSsrc = 0;  // as the media engine takes it
    bool placeholderOnly = false;  // no media stream: the black picture only
    bool p2p = false;              // the decoder's codec may come from ZV_P2P_CODEC
  };

  ReceiveStream(Channel* channel, const StreamInfo& info);
  // Does not stop: the channel stops every stream before destroying it.
  ~ReceiveStream() override;

  // Stops a running stream first. VoIPException "Failed to create video
  // receive stream" when the call makes none; the stream then stays started
  // and registered until stop.
  void start(const Params& params);
  void stop();
  // Leaves `stats` alone without a running media stream.
  void getStats(ReceiveStreamStats& stats);

  void OnFrame(const webrtc::VideoFrame& frame) override;

 private:
  Params m_params;
  webrtc::VideoReceiveStreamInterface* m_stream = nullptr;
  bool m_started = false;
};

}  // namespace ViE
}  // namespace gn
