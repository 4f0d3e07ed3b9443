// The conference's video layout. Until video layout is built: it keeps what
// it was made and set up with.
// Thread: UI thread only.
#pragma once

#include <memory>

namespace Meeting {

// The flags the conference hands the video controller.
struct VideoConfig {
  bool broadcast = false;  // bit 1 of the conference's video policy
  bool moderator = false;
  bool qaMode = false;
  bool lectureMode = false;
  bool inBreakoutRoom = false;
  bool operator==(const VideoConfig&) const = default;
};

class VideoController : public std::enable_shared_from_this<VideoController> {
 public:
  // layoutSeen: a video layout notification arrived before it was made.
  explicit VideoController(bool layoutSeen) : layoutSeen(layoutSeen) {}
  void setup(const VideoConfig& cfg) { config = cfg; }
  void stop() { stopped = true; }

  const bool layoutSeen;
  VideoConfig config;
  bool stopped = false;
};

}  // namespace Meeting
