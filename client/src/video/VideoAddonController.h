// The video-effects add-on; owns the worker "VBADD".
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>

#include "common/Processor.h"

namespace Video {

class VideoAddonController : public std::enable_shared_from_this<VideoAddonController> {
 public:
  void init();

 private:
  ASIO::Processor worker_{"VBADD"};
};

}  // namespace Video
