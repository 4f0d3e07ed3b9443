// The meeting lobby.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Meeting {

class LobbyController : public std::enable_shared_from_this<LobbyController> {
 public:
  bool shown() const;
  void setShown(bool shown) { shown_ = shown; }
  // The meeting moves to the proxy window: the lobby goes on without audio.
  void continueWithoutAudio();
  int continueWithoutAudioRequests = 0;

 private:
  bool shown_ = false;
};

}  // namespace Meeting
