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

void MeetingController::confirmLeaveCurrent(ConfirmedCallback callback, OptionalJoinOption option) {
  LOG_DBG("[meeting] confirmLeaveCurrent");
  if (callback) callback(option);
}

void MeetingController::join(const Utils::JoinForm& form, OptionalJoinOption option) {
  (void)form;
  (void)option;
  LOG_EVT("[meeting] join");
  ++joinRequests;
}

void MeetingController::host(std::shared_ptr<web::Subscription> subscription, OptionalJoinOption option) {
  (void)subscription;
  (void)option;
  LOG_EVT("[meeting] host");
  ++hostRequests;
}

void MeetingController::hostAdhoc() {
  LOG_EVT("[meeting] hostAdhoc");
  ++adhocHostRequests;
}

std::shared_ptr<IMeeting> MeetingController::currentMeeting() const { return current_; }

std::shared_ptr<IConference> MeetingController::conference() const {
  return std::dynamic_pointer_cast<IConference>(current_);
}

void MeetingController::setCurrentMeeting(std::shared_ptr<IMeeting> meeting) { current_ = std::move(meeting); }

bool MeetingController::isInConferenceOrChatCall() const {
  if (meetingState() < 2 || !current_) return false;
  const int type = current_->type();
  return type == IMeeting::conference || type == IMeeting::chatCall;
}

namespace {

// Answers the requested visibility, or nothing when the value asks for none.
std::optional<bool> requestedShown(uint16_t value) {
  if ((value & 0xFF) != 1) return std::nullopt;
  return (value >> 8) == 1;
}

}  // namespace

void MeetingController::setAttendeeListShown(uint16_t value) {
  if (!current_) {
    LOG_INF("[meeting] Not in meeting");
    return;
  }
  if (auto shown = requestedShown(value)) attendeeListShown = *shown;
}

void MeetingController::setChatShown(uint16_t value) {
  if (!current_) {
    LOG_INF("[meeting] Not in meeting");
    return;
  }
  if (auto shown = requestedShown(value)) chatShown = *shown;
}

void InMeetingInvite::showDialout(const std::string& number) {
  LOG_INF("[InMeetingInvite] showDialout: %s", number.c_str());
  lastDialout_ = number;
}

}  // namespace Meeting
