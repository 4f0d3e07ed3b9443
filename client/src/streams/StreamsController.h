// The render streams.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>

#include "streams/IStreamsController.h"

namespace Streams {

class StreamsController : public std::enable_shared_from_this<StreamsController>, public IStreamsController {
 public:
  void start();
  void stop();
};

}  // namespace Streams
