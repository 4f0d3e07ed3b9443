#include "meeting/MeetingController.h"

#include "common/Logger.h"
#include "meeting/BroadcasterController.h"
#include "meeting/LobbyController.h"

namespace Meeting {

void MeetingController::init() {
  LOG_DBG("[meeting] MeetingController::init");
  auto self = shared_from_this();  // throws bad_weak_ptr when not owned by a shared pointer
  (void)lobbyController();
  broadcaster_ = std::make_shared<BroadcasterController>();
  std::weak_ptr<MeetingController> weak = self;
  broadcasterConnection_ = broadcaster_->changed.connect([weak] {
    if (auto me = weak.lock()) LOG_DBG("[meeting] broadcaster changed");
  });
}

int MeetingController::state() const {
  return state_;
}

void MeetingController::stopMeeting(int nextAction, int flags, const std::string& text) {
  LOG_DBG("[meeting] MeetingController::stopMeeting %d 0x%x", nextAction, flags);
  stopRequest_ = StopRequest{nextAction, flags, text};
}

std::shared_ptr<BroadcasterController> MeetingController::broadcasterController() const {
  return broadcaster_;
}

std::shared_ptr<LobbyController> MeetingController::lobbyController() {
  if (!lobby_) lobby_ = std::make_shared<LobbyController>();
  return lobby_;
}

void MeetingController::releaseBroadcasterController() {
  broadcasterConnection_.disconnect();
  if (!broadcaster_) return;
  broadcaster_->unsubscribeAdaptors();
  broadcaster_.reset();
}

void MeetingController::setState(int state) {
  state_ = state;
}

const std::optional<StopRequest>& MeetingController::stopRequest() const {
  return stopRequest_;
}

}  // namespace Meeting
