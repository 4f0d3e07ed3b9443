// The placeholder rows of people the local user is calling into the
// conference, until they join: telephone (PSTN) dial-outs through the
// meeting service and team-chat users invited through the team-chat client.
// Entries move through their states from the session's dial-out
// notifications, the team client's invitation notifications and a 3000 ms
// timer pass that ages them, and leave once expired.
//
// Thread: UI thread only. Always held by a shared pointer (the timer holds
// one); registered with the session notification adaptor and with the team
// client from construction until cancel or destruction.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "async/Clock.h"
#include "meetingclient/Notifications.h"
#include "teamchat/InviteClient.h"

namespace async {
class cancellablePeriodicTask;
}

namespace Meeting::Attendee {

class DialOutAttendeeManager : public Team::InviteClientListener,
                               public tb::SessionNotificationsNullDelegate,
                               public std::enable_shared_from_this<DialOutAttendeeManager> {
 public:
  // Entry states; the dial-out row's script object names them "ringing",
  // "answer", "rejected", "no_answer", "busy", "failed" and "expired".
  enum State : int32_t { ringing = 1, answer = 2, rejected = 3, noAnswer = 4, busy = 5, failed = 6, expired = 7 };

  // One call in progress.
  struct DialOutData {
    virtual ~DialOutData() = default;
    virtual bool isPstn() const = 0;
    // Moves the state on by the time since its last change (now and
    // stateTime on the task library's clock); true when it changed.
    virtual bool age(async::TickMs now) = 0;
    // "pstn_" or "user_" followed by the id in decimal.
    virtual std::string textId() const = 0;
    // Seconds since the last state change, whole.
    int64_t elapsedSeconds(async::TickMs now) const;
    void setState(int32_t next, async::TickMs now) {
      state = next;
      stateTime = now;
    }

    // A team user's id, or a telephone dial-out's id from the session.
    uint64_t id = 0;
    async::TickMs stateTime = 0;
    int32_t state = ringing;
    std::string name;
    std::string detail;
  };

  struct PSTNDialOutData : DialOutData {
    bool isPstn() const override { return true; }
    // Only finished calls age: they expire after 30 s, or at the next pass
    // once a cancel was asked for.
    bool age(async::TickMs now) override;
    std::string textId() const override { return "pstn_" + std::to_string(id); }
    bool cancelRequested = false;
    // Survives the next dial-out made without the keep flag.
    bool keep = false;
  };

  struct TeamChatDialOutData : DialOutData {
    bool isPstn() const override { return false; }
    // Ringing: no answer after 30 s, expired after 60 s; any other state
    // expires after 30 s.
    bool age(async::TickMs now) override;
    std::string textId() const override { return "user_" + std::to_string(id); }
    std::string inviteId;    // empty when no invitation was sent
    std::string inviteData;  // what the caller asked to send
  };

  using Entries = std::vector<std::shared_ptr<DialOutData>>;

  static constexpr uint32_t kTimerMs = 3000;
  static constexpr int32_t kInviteLifetimeSeconds = 30;

  // The team client may be empty; it is not owned and is forgotten when it
  // reports that it goes away.
  explicit DialOutAttendeeManager(Team::InviteClient* teamClient);
  ~DialOutAttendeeManager() override;
  DialOutAttendeeManager(const DialOutAttendeeManager&) = delete;
  DialOutAttendeeManager& operator=(const DialOutAttendeeManager&) = delete;

  // Invites each user (again, when an entry exists) with the data.
  void createTeamChatDialouts(const std::vector<uint64_t>& userIds, const std::string& data);
  // Drops a finished call's entry at once; asks the session to drop a
  // ringing or answered one, which then expires at a later pass. False when
  // no such entry exists.
  bool cancelPstnDialout(uint32_t dialoutId);
  bool dropPSTN(uint32_t dialoutId) { return cancelPstnDialout(dialoutId); }
  // Removes a team-chat user's row, first withdrawing its invite when one
  // was sent. False (with a warning) when there is no such row.
  bool dropTeamChat(uint64_t userId);

  // The position of the first entry of that kind and id, or end().
  Entries::iterator findDialout(bool pstn, uint64_t id);
  void removeDialout(Entries::iterator position);
  // Starts the timer when there are entries, stops it when there are none,
  // then emits changed.
  void refresh();
  // Stops the timer and the notifications before the manager goes.
  void cancel();
  // The timer's work: ages every entry, drops the expired ones.
  void timerPass();
  bool timerRunning() const { return static_cast<bool>(timer_); }

  // Team client notifications.
  void onTeamClientGone() override { teamClient_ = nullptr; }
  void onTeamClientPersonalInviteRemoved(uint64_t userId, int32_t reason) override;
  void onTeamChatUserRejected(const std::string& chatId, uint64_t userId, int32_t kind) override;
  // Session notifications.
  void onDialoutCreated(const tb::types::SessionId& dialoutId) override;
  void onDialoutStateChanged(const tb::types::SessionId& dialoutId, tb::types::DialoutState state) override;

  boost::signals2::signal<void()> changed;
  Entries entries;
  // Written by the dial-out task before it dials.
  std::string pendingPstnNumber;
  bool pendingPstnKeep = false;

 private:
  void reinvite(TeamChatDialOutData& entry);
  std::string invite(uint64_t userId, const std::string& data);

  Team::InviteClient* teamClient_;
  std::shared_ptr<async::cancellablePeriodicTask> timer_;
  bool listening_ = true;
};

}  // namespace Meeting::Attendee
