// Playback of voicemails and recordings: the status of the item being played
// and the playback in progress.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>

#include "audio/AudioPlayer.h"

namespace ASIO {
class Processor;
}
namespace Phone {
class ResourceItem;
}

namespace Playback {

// The player of one item while it plays.
class CurrentPlayback {
 public:
  virtual ~CurrentPlayback() = default;
  virtual double position() const = 0;
  virtual void seek(double seconds) = 0;
};

class PlaybackController {
 public:
  explicit PlaybackController(ASIO::Processor& worker) : worker_(worker) {}

  std::shared_ptr<CurrentPlayback> currentPlayback() const { return current_; }
  void setCurrentPlayback(std::shared_ptr<CurrentPlayback> playback) { current_ = std::move(playback); }
  ASIO::Processor& worker() const { return worker_; }

  boost::signals2::signal<void(const std::shared_ptr<Phone::ResourceItem>&, Audio::PlaybackStatus)> statusChanged;

 private:
  ASIO::Processor& worker_;
  std::shared_ptr<CurrentPlayback> current_;
};

}  // namespace Playback
