// The breakout rooms of the running conference: a model of the main room and
// rooms 1 to 9 as the session reports them, and the host's commands that
// open, fill, time and close them. The controller follows the local user from
// room to room, counts the room timers down and tells the user on the
// desktop where they went.
//
// Thread: UI thread only. Every SDK command goes through the attendee
// model's session (sdkSession) and does nothing without an active one.
#pragma once

#include <array>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/Clock.h"
#include "async/Job.h"
#include "meeting/attendee/ConferenceLobbyController.h"
#include "meetingclient/Notifications.h"
#include "meetingclient/Types.h"
#include "utils/FormModels.h"

namespace async {
class periodicTask;
}

namespace Meeting::Attendee {

class ConferenceAttendee;
class SdkSession;
class SubconferencePolicy;

using ValidationResult = Utils::ValidationResult;

// A running room timer. Its time is counted on the monotonic clock from the
// moment the session reported it.
struct RoomTimer {
  uint64_t timerId = 0;
  uint32_t total = 0;      // seconds
  uint32_t remaining = 0;  // seconds, as of the last tick
  async::TickMs start = 0;
  std::string remainingText;
};

// One room: 0 the main room, 1 to 9 breakout rooms. The rooms list writes
// the count and the expansion; the room script objects read them.
struct Room {
  int32_t number = 0;
  int32_t count = 0;
  bool expanded = false;
  bool isOpen = false;
  bool isMyRoom = false;
  std::string name;
  std::optional<RoomTimer> timer;

  int32_t id() const { return number; }
};

// The opening of rooms with random assignment ("progress", "complete",
// "total" for the page).
struct RoomsOpening {
  bool progress = false;
  uint32_t complete = 0;
  uint32_t total = 0;
};

// What the set-up form asks for; the stored record starts from a 15-minute
// timeout, 4 rooms, random assignment and 2 minutes of added time.
struct RoomsConfiguration {
  bool hasTimeout = false;
  int32_t timeout = 15;
  int32_t roomCount = 4;
  bool allowSwitch = false;
  bool assignParticipants = true;
  int32_t defaultAddTimeout = 2;
};

struct OpenRoomsStat {
  int32_t participants = 0;
  int32_t perRoom = 0;
};

// Moves the assignable attendees into rooms 1 to roomCount, ten at a time
// with a pause of 950 ms before the first ten and after each ten; the first
// count % roomCount rooms get one attendee more. The order is shuffled once
// at construction.
class TaskAssignParticipnatsToRooms : public async::task<TaskAssignParticipnatsToRooms> {
 public:
  static constexpr uint32_t kBatch = 10;
  static constexpr async::TickMs kPauseMs = 950;
  using Shuffle = std::function<void(std::vector<tb::types::SessionId>&)>;

  // sink is not owned: its owner cancels the task before it goes away.
  // session is empty when none was active.
  TaskAssignParticipnatsToRooms(IBatchProcess* sink, std::vector<tb::types::SessionId> ids, int32_t roomCount,
                                std::shared_ptr<SdkSession> session);

  void cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }
  const std::vector<tb::types::SessionId>& order() const { return ids_; }

  // Tests fix the order; empty restores the random shuffle.
  static void setShuffle(Shuffle shuffle);

 protected:
  void run() override;

 private:
  IBatchProcess* sink_;
  std::vector<tb::types::SessionId> ids_;
  std::shared_ptr<SdkSession> session_;
  std::array<int32_t, 2> perRoom_{};
  std::array<std::pair<int32_t, int32_t>, 2> ranges_{};
  bool cancelled_ = false;
  async::TickMs startTick_ = 0;
  async::TickMs deadline_ = 0;
  size_t next_ = 0;
  uint32_t batchCount_ = 0;
  size_t range_ = 0;
  int32_t room_ = 0;
  int32_t placed_ = 0;
};

class RoomsController : public tb::SessionNotificationsNullDelegate,
                        public IBatchProcess,
                        public std::enable_shared_from_this<RoomsController> {
 public:
  static constexpr int32_t kRoomCount = 10;
  static constexpr int32_t kNewRoomNumber = 10;
  static constexpr int32_t kMaxRoomMinutes = 360;
  static constexpr async::TickMs kTickMs = 950;
  static constexpr uint32_t kToastCheckMs = 300;
  static constexpr uint32_t kCloseWarningSeconds = 30;

  // rooms: the open rooms the session reported before the controller was made.
  explicit RoomsController(std::vector<int> rooms);
  ~RoomsController() override;
  RoomsController(const RoomsController&) = delete;
  RoomsController& operator=(const RoomsController&) = delete;

  // --- the model ---
  // The open breakout rooms, in the session's order.
  const std::vector<int32_t>& openedRooms() const { return openedRooms_; }
  const std::vector<int32_t>& openRooms() const { return openedRooms_; }
  const RoomsOpening& opening() const { return opening_; }
  // The opening with random assignment runs.
  bool batchInProgress() const { return opening_.progress; }
  // Another room can be opened: the local user hosts and a room is closed.
  bool canAddNew() const;
  bool canAddRoom() const { return canAddNew(); }
  // numbers outside 0 to 9 address room 0.
  Room& room(int32_t number);
  const Room& room(int32_t number) const;
  // The local user's breakout room, -1 in the main room.
  int32_t myRoom() const { return myRoom_; }
  bool myRoomHasTimer() const { return myRoomHasTimer_; }
  // The room with a timer and the least time left below 21,600 s.
  std::optional<int32_t> lowestTimeRemainRoom() const;
  RoomsConfiguration& configuration() { return configuration_; }
  std::shared_ptr<SubconferencePolicy> policy() const { return policy_; }

  // --- the host's commands ---
  ValidationResult openRooms(const RoomsConfiguration& config);
  void cancelOpenRooms();
  // The number of the room asked for, or -1 when none can be opened.
  int32_t openNewRoom();
  void closeAllRooms();
  void updateOpenRooms(const std::vector<int32_t>& rooms);
  // room 10 opens a new room first.
  bool moveAttendee(const std::shared_ptr<ConferenceAttendee>& attendee, int32_t room);
  OpenRoomsStat calcOpenRoomsStat(int32_t roomCount) const;
  // room 0: every open room.
  ValidationResult setRoomTimeout(int32_t room, int32_t minutes);
  void setRoomTimeoutMinutes(int32_t room, int32_t minutes);
  void setRoomTimeoutSeconds(int32_t room, int32_t seconds);
  ValidationResult addRoomTimeoutMinutes(int32_t room, int32_t minutes);
  void removeTimer(int32_t room);
  void showTimerDialog(int32_t room);
  void setRoomName(int32_t room, const std::string& name);

  // --- session notifications ---
  void onSubconferenceEntered(int room) override;
  void onSubconferenceLeft() override;
  void onSubconferenceRoomsChanged(const std::vector<int>& rooms) override;
  void onTimerSet(uint64_t timerId, unsigned seconds, const std::string& action,
                  const std::vector<std::string>& parameters) override;
  void onTimerExecuted(uint64_t timerId) override;
  void onTimerDeleted(uint64_t timerId) override;
  void onSubconferenceEnter(int room) { onSubconferenceEntered(room); }
  void onSubconferenceLeave() { onSubconferenceLeft(); }

  // --- the assignment task's reports ---
  void reportProgress(uint32_t count) override;
  void reportFailed() override {}
  void onProgress(uint32_t count) { reportProgress(count); }

  // The rooms changed.
  boost::signals2::signal<void()> stateChanged;
  boost::signals2::signal<void()>& changed = stateChanged;
  // One room changed (its number).
  boost::signals2::signal<void(int32_t)> roomChanged;
  // The local user's room, or its timer, changed.
  boost::signals2::signal<void()> myRoomChanged;

  // Counts the timers down once (the 950 ms tick's body).
  void tick();

 private:
  void applyRoomList(const std::vector<int32_t>& rooms);
  void makePolicy();
  void setCurrentRoom(int32_t number);
  void recomputeMyRoomHasTimer(bool notify);
  void updateTick();
  void closeGoneDialogs();
  void roomSignals(int32_t number);
  std::optional<int32_t> roomOfTimer(uint64_t timerId) const;
  void dropTimer(int32_t number);
  static void toast(const std::string& text);

  std::array<Room, kRoomCount> rooms_;
  std::vector<int32_t> openedRooms_;
  RoomsOpening opening_;
  RoomsConfiguration configuration_;
  std::shared_ptr<SubconferencePolicy> policy_;
  std::shared_ptr<TaskAssignParticipnatsToRooms> assignTask_;
  std::shared_ptr<async::periodicTask> tickTask_;
  std::shared_ptr<bool> tickAlive_;
  boost::signals2::scoped_connection conferenceConnection_;
  int32_t myRoom_ = -1;
  bool myRoomHasTimer_ = false;
  bool closeWarningShown_ = false;
  bool selfMovePending_ = false;
  bool enterToastShown_ = false;
};

// Who may use breakout rooms in the running conference: nobody, the host, or
// every attendee. It starts from the subscription's
// "conference_subconf_policy" and follows the conference attribute 10.
class SubconferencePolicy : public tb::SessionNotificationsNullDelegate {
 public:
  static constexpr int32_t kAttribute = 10;

  // anyRoomOpen: whether a breakout room is open now. Loads the
  // subscription's text (lower case: "all", "host", anything else off).
  SubconferencePolicy(const std::string& subscriptionText, std::function<bool()> anyRoomOpen);
  ~SubconferencePolicy() override;
  SubconferencePolicy(const SubconferencePolicy&) = delete;
  SubconferencePolicy& operator=(const SubconferencePolicy&) = delete;

  void onConferenceAttributeChanged(const tb::meeting::Attribute& attribute) override;

  // May the local user take a room action on an attendee (self: the local
  // user's own)?
  bool canMove(bool self) const;
  bool attendeesAllowed() const { return attendeesAllowed_; }
  bool enabled() const { return enabled_; }
  // Asks the conference to let attendees switch rooms ("hpl") or the host
  // only ("h"); the flags follow when the session echoes the attribute.
  static void allowSwitchRooms(bool allow);

 private:
  bool attendeesAllowed_ = false;
  bool enabled_ = false;
  std::function<bool()> anyRoomOpen_;
};

}  // namespace Meeting::Attendee

namespace Meeting {
// The current conference's rooms controller, made on first use; empty when
// no conference runs.
std::shared_ptr<Attendee::RoomsController> currentRoomsController();
}  // namespace Meeting
