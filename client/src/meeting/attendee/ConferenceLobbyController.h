// The conference's lobby as the host sees it. Until it is built: made with
// the subscription, the moderator flag and the lobby mode the session last
// reported.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>
#include <optional>

#include "meetingclient/Types.h"

namespace web {
struct Subscription;
}

namespace Meeting::Attendee {

class ConferenceLobbyController : public std::enable_shared_from_this<ConferenceLobbyController> {
 public:
  ConferenceLobbyController(std::shared_ptr<web::Subscription> subscription, bool moderator,
                            std::optional<tb::types::LobbyMode> lobbyMode);
  void stop() {}

  boost::signals2::signal<void()> stateChanged;
  bool lobbyEnabled() const { return false; }
  bool moderator() const { return moderator_; }
  std::optional<tb::types::LobbyMode> lobbyMode() const { return lobbyMode_; }

 private:
  std::shared_ptr<web::Subscription> subscription_;
  bool moderator_;
  std::optional<tb::types::LobbyMode> lobbyMode_;
};

}  // namespace Meeting::Attendee
