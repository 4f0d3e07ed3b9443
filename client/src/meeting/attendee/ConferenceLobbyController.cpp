#include "meeting/attendee/ConferenceLobbyController.h"

#include <utility>

#include "account/SubscriptionQuery.h"
#include "registry/AppRegistry.h"
#include "async/TaskList.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "meeting/IMeeting.h"
#include "meeting/Session.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/attendee/SdkSession.h"
#include "meetingclient/MeetingAttendee.h"
#include "notifications/NotificationController.h"
#include "webapi/webdata/Subscription.h"

namespace Meeting::Attendee {

// ---- the task ----

TaskLobbyAdmitReject::TaskLobbyAdmitReject(IBatchProcess* owner, bool admit, std::vector<tb::types::SessionId> ids,
                                           std::shared_ptr<SdkSession> session)
    : owner_(owner), admit_(admit), ids_(std::move(ids)), session_(std::move(session)) {}

void TaskLobbyAdmitReject::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    if (cancelled_) return;
    if (!session_ || !session_->isActive()) {
      owner_->reportFailed();
      return;
    }
    startTick_ = async::now();
    owner_->reportProgress(0);
    resumeAt_ = async::now() + kPauseMs;
    while (async::now() < resumeAt_) BOOST_ASIO_CORO_YIELD;
    for (index_ = 0;;) {
      if (index_ >= ids_.size()) {
        if (!cancelled_) owner_->reportProgress(static_cast<uint32_t>(ids_.size()));
        LOG_EVT("[lobby] AdmitReject complete  in %llu ms.",
                static_cast<unsigned long long>(async::now() - startTick_));
        return;
      }
      if (cancelled_) return;
      if (auto attendee = session_->attendee(ids_[index_])) {
        if (admit_)
          attendee->lobbyAdmit();
        else
          attendee->lobbyReject();
      }
      if (++sinceReport_ == kGroupSize) {
        sinceReport_ = 0;
        // The number handled so far, so that a page can show it as it is.
        owner_->reportProgress(static_cast<uint32_t>(index_ + 1));
        resumeAt_ = async::now() + kPauseMs;
        while (async::now() < resumeAt_) BOOST_ASIO_CORO_YIELD;
      }
      ++index_;
    }
  }
}

// ---- the controller ----

ConferenceLobbyController::ConferenceLobbyController(std::shared_ptr<web::Subscription> subscription, bool host,
                                                     std::optional<tb::types::LobbyMode> lobbyMode)
    : subscription_(std::move(subscription)), host_(host) {
  Application::App::instance().adaptors.session.subscribe(this);
  auto manager = currentAttendeeManager();
  setSelfInLobby(manager && manager->selfAttendee && manager->selfAttendee->inLobby);
  if (lobbyMode)
    onLobbyModeChanged(*lobbyMode);
  else
    apply(lobbyOnBySubscription(), host_);
}

ConferenceLobbyController::~ConferenceLobbyController() {
  Application::App::instance().adaptors.session.unsubscribe(this);
  // Nobody is told: the conference that listens is going away.
  endBatch();
}

bool ConferenceLobbyController::lobbyOnBySubscription() const {
  if (!subscription_) return false;
  return host_ ? Controllers::SubscriptionQuery::hasLobby(subscription_)
               : Controllers::SubscriptionQuery::mustWaitInLobby(subscription_);
}

void ConferenceLobbyController::apply(bool lobbyOn, bool isHost) {
  const bool manages = lobbyOn && isHost;
  const bool hides = lobbyOn && !isHost;
  if (manages == managesLobby_ && hides == hidesLobbyAttendees_) return;
  managesLobby_ = manages;
  hidesLobbyAttendees_ = hides;
  stateChanged();
}

void ConferenceLobbyController::setSelfInLobby(bool waiting) {
  if (waiting == selfInLobby_) return;
  selfInLobby_ = waiting;
  stateChanged();
}

void ConferenceLobbyController::onOwnRoleChanged(tb::types::CallRole role) {
  apply(lobbyOnBySubscription(), role == tb::types::CallRole::Moderator);
}

void ConferenceLobbyController::onLobbyModeChanged(tb::types::LobbyMode mode) {
  lobbyMode_ = mode;
  apply(mode == tb::types::LobbyMode::wait || mode == tb::types::LobbyMode::team, host_);
}

void ConferenceLobbyController::onLobbyAdmitted() {
  setSelfInLobby(false);
  auto notifications = Application::App::getNotificationController();
  if (!notifications) return;
  Notifications::Notification shown;
  shown.text = I18n::translate("You have joined the meeting.");
  notifications->post(shown);
}

void ConferenceLobbyController::startAdmitRejectBatch(bool admit) {
  if (batch_.inProgress) {
    LOG_WRN("[lobby] Task already in-progress");
    return;
  }
  auto ids = lobbyAttendeeIds();
  if (ids.empty()) {
    LOG_WRN("[lobby] No in-lobby attendees");
    return;
  }
  batch_ = {true, 0, static_cast<uint32_t>(ids.size()), admit};
  task_ = std::make_shared<TaskLobbyAdmitReject>(this, admit, std::move(ids), activeSdkSession());
  async::task_list::add(task_);
}

bool ConferenceLobbyController::endBatch() {
  if (!batch_.inProgress) return false;
  batch_ = {};
  if (task_) {
    LOG_EVT("[lobby] Cancel AdmitReject task");
    // The task list still holds the task until its next step, which ends it.
    task_->cancel();
    task_.reset();
  }
  return true;
}

void ConferenceLobbyController::cancelAdmitRejectBatch() {
  if (!endBatch()) {
    LOG_WRN("[lobby] No task  in-progress");
    return;
  }
  stateChanged();
}

void ConferenceLobbyController::reportProgress(uint32_t count) {
  if (!batch_.inProgress) return;
  batch_.completed = count;
  if (count == batch_.total)
    cancelAdmitRejectBatch();
  else
    stateChanged();
}

void ConferenceLobbyController::reportFailed() {
  if (!batch_.inProgress) return;
  LOG_WRN("[lobby] AdmitReject without a meeting session");
  cancelAdmitRejectBatch();
}

}  // namespace Meeting::Attendee

namespace Meeting {

std::shared_ptr<Attendee::ConferenceLobbyController> currentConferenceLobbyController() {
  auto conference = Meeting::sessionConference();
  return conference ? conference->conferenceLobbyController() : nullptr;
}

}  // namespace Meeting
