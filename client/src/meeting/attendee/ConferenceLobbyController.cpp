#include "meeting/attendee/ConferenceLobbyController.h"

namespace Meeting::Attendee {

ConferenceLobbyController::ConferenceLobbyController(std::shared_ptr<web::Subscription> subscription, bool moderator,
                                                     std::optional<tb::types::LobbyMode> lobbyMode)
    : subscription_(std::move(subscription)), moderator_(moderator), lobbyMode_(lobbyMode) {}

}  // namespace Meeting::Attendee
