// One remote participant's video on one receive slot of a video channel: a
// receive stream of the media engine's call with one decoder, whose decoded
// pictures go into the render-stream base and from there to the renderer.
//
// Threads: start, stop and getStats on the call's thread under the channel's
// serialisation; OnFrame on the media engine's decoding thread;
// playoutDelayLimits and onPacket on the network's.
#pragma once

#include <atomic>
#include <cstdint>

#include "api/video/video_frame.h"
#include "api/video/video_sink_interface.h"
#include "voip/vie/PlayoutDelay.h"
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
  // Leaves `stats` alone without a running media stream. Also chooses the
  // playout delay from the jitter the stream measured (PlayoutDelay.h).
  void getStats(ReceiveStreamStats& stats);
  // The playout delay range the stream's packets are to carry into the
  // engine; any thread.
  PlayoutDelayLimits playoutDelayLimits() const;
  // A packet of the stream as it arrived, for the link's jitter; any thread.
  void onPacket(const uint8_t* packet, size_t size);

  void OnFrame(const webrtc::VideoFrame& frame) override;

 private:
  Params m_params;
  webrtc::VideoReceiveStreamInterface* m_stream = nullptr;
  bool m_started = false;
  LinkJitter m_linkJitter;
  PlayoutDelayChooser m_playoutDelay;  // the call's thread, with getStats
  std::atomic<int> m_playoutMinMs{-1};
  std::atomic<int> m_playoutMaxMs{-1};
};

}  // namespace ViE
}  // namespace gn
