// The running conference's lobby as the local user sees it: whether the
// lobby is on, whether the local user manages it (hosts) or waits in it, and
// one admit-all or reject-all batch at a time, run by TaskLobbyAdmitReject on
// the UI thread's task list in groups of ten with a 950 ms pause before and
// between groups, so that the service is not flooded.
//
// Thread: UI thread only. Made by the conference on first use and kept as
// long as it; registered with the session notification adaptor from
// construction to destruction.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "async/Clock.h"
#include "async/Job.h"
#include "meetingclient/Notifications.h"

namespace web {
struct Subscription;
}

namespace Meeting::Attendee {

class SdkSession;

// What the admit/reject task reports to its owner.
class IBatchProcess {
 public:
  virtual ~IBatchProcess() = default;
  // The number of attendees handled so far.
  virtual void reportProgress(uint32_t count) = 0;
  // The task could not run (no active session): the batch is over.
  virtual void reportFailed() = 0;
};

// One admit-all or reject-all batch. Script keys: "progress", "complete",
// "total", "admit".
struct AdmitRejectBatch {
  bool inProgress = false;
  uint32_t completed = 0;
  uint32_t total = 0;
  bool admit = false;
};

// Admits or rejects the given attendees in groups of ten: progress 0 at the
// start, then after each group the number handled so far, and the total at
// the end. Attendees that left meanwhile are skipped. Once cancelled it
// makes no further request and no further report.
class TaskLobbyAdmitReject : public async::task<TaskLobbyAdmitReject> {
 public:
  static constexpr uint32_t kGroupSize = 10;
  static constexpr async::TickMs kPauseMs = 950;

  // owner is not owned and must outlive every step before a cancel; session
  // is empty when no session was active. Finding no active session at its
  // first step, the task reports failure and ends.
  TaskLobbyAdmitReject(IBatchProcess* owner, bool admit, std::vector<tb::types::SessionId> ids,
                       std::shared_ptr<SdkSession> session);

  void cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }

 protected:
  void run() override;

 private:
  IBatchProcess* owner_;
  const bool admit_;
  const std::vector<tb::types::SessionId> ids_;
  std::shared_ptr<SdkSession> session_;
  bool cancelled_ = false;
  async::TickMs resumeAt_ = 0;
  async::TickMs startTick_ = 0;
  uint32_t sinceReport_ = 0;
  size_t index_ = 0;
};

class ConferenceLobbyController : public tb::SessionNotificationsNullDelegate, public IBatchProcess {
 public:
  // subscription: the one the meeting runs under (may be empty: no lobby);
  // host: the conference's host flag; lobbyMode: the last mode the session
  // reported, when one was.
  ConferenceLobbyController(std::shared_ptr<web::Subscription> subscription, bool host,
                            std::optional<tb::types::LobbyMode> lobbyMode);
  ~ConferenceLobbyController() override;
  ConferenceLobbyController(const ConferenceLobbyController&) = delete;
  ConferenceLobbyController& operator=(const ConferenceLobbyController&) = delete;

  // Admits (true) or rejects (false) everybody waiting now. Refused with a
  // warning while a batch runs or when nobody waits.
  void startAdmitRejectBatch(bool admit);
  // Ends the running batch; the task makes no further request.
  void cancelAdmitRejectBatch();

  // The lobby is on and the local user hosts.
  bool managesLobby() const { return managesLobby_; }
  // The local user's own attendee waits in the lobby.
  bool selfInLobby() const { return selfInLobby_; }
  // The lobby is on and the local user does not host.
  bool hidesLobbyAttendees() const { return hidesLobbyAttendees_; }
  const AdmitRejectBatch& batch() const { return batch_; }
  bool lobbyEnabled() const { return managesLobby_ || hidesLobbyAttendees_; }
  bool moderator() const { return host_; }
  // The last lobby mode applied; empty while the subscription decided.
  std::optional<tb::types::LobbyMode> lobbyMode() const { return lobbyMode_; }

  // Session notifications.
  void onOwnRoleChanged(tb::types::CallRole role) override;
  void onLobbyModeChanged(tb::types::LobbyMode mode) override;
  void onLobbyAdmitted() override;

  // IBatchProcess
  void reportProgress(uint32_t count) override;
  void reportFailed() override;

  // Emitted when a flag or the batch changes.
  boost::signals2::signal<void()> stateChanged;

 private:
  bool lobbyOnBySubscription() const;
  void apply(bool lobbyOn, bool isHost);
  void setSelfInLobby(bool waiting);
  // Clears the batch and drops the task; false when none ran.
  bool endBatch();

  std::shared_ptr<web::Subscription> subscription_;
  const bool host_;
  std::optional<tb::types::LobbyMode> lobbyMode_;
  bool managesLobby_ = false;
  bool selfInLobby_ = false;
  bool hidesLobbyAttendees_ = false;
  AdmitRejectBatch batch_;
  std::shared_ptr<TaskLobbyAdmitReject> task_;
};

}  // namespace Meeting::Attendee

namespace Meeting {
// The current conference's lobby controller, made on first use; empty when
// no conference runs.
std::shared_ptr<Attendee::ConferenceLobbyController> currentConferenceLobbyController();
}  // namespace Meeting
