// One video channel of the video engine as the media dispatcher drives it.
// The concrete channel is also the call's media engine of key 8.
//
// Threads: the dispatcher calls it from the VoIP service's loop and the
// callers' threads; the channel moves work to its engine's thread itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "voip/videoengine/VideoEngine.h"
#include "voip/vie/Statistics.h"
#include "voip/vie/ViETypes.h"
#include "voip/vie/ViEEngine.h"

namespace gn {

class MediaDispatcher;
class ParticipantInfo;

namespace ViE {

// What a video channel applies: the dispatcher's stored settings, the
// negotiated endpoint (empty when only settings change), the session's
// "SESSION_ID" and the dispatcher's states. Receiving is disabled while the
// call has no video media.
struct VideoStartParams {
  VideoEngine::Settings settings;
  boost::asio::ip::udp::endpoint endpoint{boost::asio::ip::address_v4(), 0};
  uint64_t key = 0;
  int32_t stream = 0;
  std::string sessionId;
  bool muted = false;
  bool held = false;
  bool serverMuted = false;
  bool receiveDisabled = false;
};

class Renderer;

class Channel {
 public:
  virtual ~Channel() = default;
  virtual void setup(const VideoStartParams& params) = 0;
  // The dispatcher that made the channel: its events go to the call's agent
  // through it.
  virtual void attachDispatcher(const std::weak_ptr<MediaDispatcher>& dispatcher) { (void)dispatcher; }
  // The presenters relay's view of a participant change.
  virtual void updatePresenters(const ParticipantInfo& info) = 0;
  // Fills the current render summary and returns its count.
  virtual int32_t renderedStreams(Streams& streams) = 0;
  // After the summary has reached the agent.
  virtual void onStreamsReported() {}
  // The engine's once-a-second pass: statistics and housekeeping.
  virtual void collectStatistics() {}

  // What the video facade forwards.
  // The current frame of the render stream of a source type, or null.
  virtual std::shared_ptr<Frame> renderFrame(uint32_t sourceType) {
    (void)sourceType;
    return nullptr;
  }
  virtual int32_t releaseRenderFrame(const std::shared_ptr<Frame>& frame) {
    (void)frame;
    return 0;
  }
  // An application's picture for the send stream, while external capture is
  // on; false when nothing took it.
  virtual bool deliverExternalFrame(const uint8_t* data, uint32_t length, PixelFormat format, int32_t width,
                                    int32_t height) {
    (void)data, (void)length, (void)format, (void)width, (void)height;
    return false;
  }
  // The presenters stack rotated by `offset`, cut to `limit` (0: all).
  virtual std::vector<uint32_t> getPresentersSnapshot(uint32_t offset, uint32_t limit) {
    (void)offset, (void)limit;
    return {};
  }
  // The current presenter in `presenter` (0 when none); the answer is 0
  // without one.
  virtual int32_t getCurrentPresenter(uint32_t& presenter) {
    presenter = 0;
    return 0;
  }
  // Posted to the engine's thread.
  virtual void rewindPresenters(bool forward, uint32_t positions) { (void)forward, (void)positions; }
  virtual void selectPresenter(uint32_t stream, uint32_t sessionId) { (void)stream, (void)sessionId; }
  virtual Statistics getStatistics() { return Statistics(); }

  // What the render streams and the renderer read of their channel.
  virtual uint32_t channelId() const { return 0; }
  virtual std::shared_ptr<Renderer> renderer() const { return nullptr; }
  // The channel's own peer id; 0 while none is known.
  virtual uint32_t ownPeerId() const { return 0; }
  virtual bool selfMirroring() const { return false; }
  // The renderer's tick: new pictures wait for the agent.
  virtual void onFramesReady() {}
};

}  // namespace ViE
}  // namespace gn
