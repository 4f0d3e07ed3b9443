// The meeting lobby.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Meeting {

class LobbyController : public std::enable_shared_from_this<LobbyController> {
 public:
  bool shown() const;
};

}  // namespace Meeting
