// One video channel of the video engine as the media dispatcher drives it.
// The concrete channel is also the call's media engine of key 8.
//
// Threads: the dispatcher calls it from the VoIP service's loop and the
// callers' threads; the channel moves work to its engine's thread itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/ip/udp.hpp>

#include "voip/videoengine/VideoEngine.h"
#include "voip/vie/ViEEngine.h"

namespace gn {

class ParticipantInfo;

namespace ViE {

// What a video channel applies: the dispatcher's stored settings, the
// negotiated endpoint (empty when only settings change), the session's
// "SESSION_ID" and the dispatcher's states.
struct VideoStartParams {
  VideoEngine::Settings settings;
  boost::asio::ip::udp::endpoint endpoint{boost::asio::ip::address_v4(), 0};
  uint64_t key = 0;
  int32_t stream = 0;
  std::string sessionId;
  bool muted = false;
  bool held = false;
  bool serverMuted = false;
};

class Renderer;

class Channel {
 public:
  virtual ~Channel() = default;
  virtual void applyStart(const VideoStartParams& params) = 0;
  // The presenters relay's view of a participant change.
  virtual void updatePresenters(const ParticipantInfo& info) = 0;
  // Fills the current render summary and returns its count.
  virtual int32_t renderedStreams(Streams& streams) = 0;
  // After the summary has reached the agent.
  virtual void onStreamsReported() {}
  // The engine's once-a-second pass: statistics and housekeeping.
  virtual void collectStatistics() {}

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
