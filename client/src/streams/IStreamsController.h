// What other components see of the render streams.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>

#include "meetingclient/Types.h"

namespace Streams {

class RenderDestination;
class Stream;

// Thread: UI thread; the signals are emitted on it only.
class IStreamsController {
 public:
  virtual ~IStreamsController() = default;

  // An unknown number is logged and ignored.
  virtual void registerStream(int32_t number, RenderDestination* destination) = 0;
  virtual void unregisterStream(int32_t number, RenderDestination* destination) = 0;
  // Streams 0 to 24, then 256.
  virtual void startPeerStreams() = 0;
  virtual void stopAllStreams() = 0;
  // Empty for a number that names no stream (and before start, after stop).
  virtual std::shared_ptr<Stream> getStream(int32_t number) = 0;

  boost::signals2::signal<void(int32_t, int32_t, int32_t, tb::types::Rect)> geometryChanged;
  boost::signals2::signal<void(int32_t)> streamStarted;
  boost::signals2::signal<void(int32_t)> streamingStarted;
  boost::signals2::signal<void(int32_t)> streamStopped;
  boost::signals2::signal<void(int32_t, bool)> blackScreenChanged;
};

}  // namespace Streams
