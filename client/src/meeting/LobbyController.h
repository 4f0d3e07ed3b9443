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

 private:
  bool shown_ = false;
};

}  // namespace Meeting
