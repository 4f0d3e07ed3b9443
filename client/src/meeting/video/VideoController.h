// The conference's video layout. Until video layout is built: it keeps what
// it was made and set up with, and reports itself ready at once, since no
// layout can arrive yet that anything would wait for.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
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

  // Its layout was received.
  bool isReady() const { return ready_; }
  // Emits readyChanged when it becomes ready.
  void setReady(bool ready) {
    if (ready_ == ready) return;
    ready_ = ready;
    if (ready) readyChanged();
  }
  // Asks the session again for the layout of the current window.
  void refreshConferenceLayout() { ++layoutRefreshes; }

  const bool layoutSeen;
  VideoConfig config;
  bool stopped = false;
  int layoutRefreshes = 0;
  boost::signals2::signal<void()> readyChanged;

 private:
  bool ready_ = true;
};

}  // namespace Meeting
