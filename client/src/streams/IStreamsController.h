// What other components see of the render streams.
#pragma once

namespace Streams {

class IStreamsController {
 public:
  virtual ~IStreamsController() = default;
};

}  // namespace Streams
