// The video-effects add-on; owns the worker "VBADD".
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>
#include <string>

#include "common/Processor.h"

namespace Video {

class VideoAddonController : public std::enable_shared_from_this<VideoAddonController> {
 public:
  void init();

  // The add-on stopped working while it processed the camera.
  boost::signals2::signal<void()> failed;

 private:
  ASIO::Processor worker_{"VBADD"};
};

}  // namespace Video
