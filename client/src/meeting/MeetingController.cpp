#include "meeting/MeetingController.h"

#include "account/LoginCredentials.h"
#include "meeting/IMeeting.h"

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

void MeetingController::setMeetingData(const MeetingData& data) {
  data_ = data;
  stateChanged();
}

bool MeetingController::isSoftphoneCall() const {
  return state_ >= 2 && current_ && current_->type() == IMeeting::softPhoneCall;
}

bool MeetingController::isConferenceRunning() const {
  return state_ >= 2 && current_ &&
         (current_->type() == IMeeting::conference || current_->type() == IMeeting::chatCall);
}

const std::optional<StopRequest>& MeetingController::stopRequest() const {
  return stopRequest_;
}

void MeetingController::hostWithCredentials(const ::Controllers::LoginCredentials& credentials) {
  (void)credentials;
  LOG_EVT("[meeting] hostWithCredentials");
  ++hostRequests;
}

void MeetingController::hostMeeting() {
  LOG_EVT("[meeting] hostMeeting");
  ++hostRequests;
}

std::shared_ptr<IMeeting> MeetingController::currentMeeting() const { return current_; }

std::shared_ptr<IConference> MeetingController::conference() const {
  return std::dynamic_pointer_cast<IConference>(current_);
}

void MeetingController::setCurrentMeeting(std::shared_ptr<IMeeting> meeting) { current_ = std::move(meeting); }

void InMeetingInvite::showDialout(const std::string& number) {
  LOG_INF("[InMeetingInvite] showDialout: %s", number.c_str());
  lastDialout_ = number;
}

}  // namespace Meeting
