/*
 * Keeps a model of ten rooms in step with the conference session and turns the host's commands
 * into SDK requests. Commands such as opening a room or setting a timeout do not touch the room
 * flags or timers. Those change when the session answers through the notification methods, which
 * then raise the signals that the views listen to. Random assignment runs as a coroutine that
 * moves people in batches and reports back to the controller, which ends it through
 * cancelOpenRooms. A periodic tick runs while rooms are open and counts down the timers, and a
 * separate policy object decides who may move whom.
 */
#include "meeting/attendee/RoomsController.h"

#include <algorithm>
#include <boost/format.hpp>
#include <random>
#include <set>
#include <utility>

#include "registry/AppRegistry.h"
#include "async/Async.h"
#include "i18n/Translate.h"
#include "common/Logger.h"
#include "meeting/IMeeting.h"
#include "meeting/IMeetingController.h"
#include "meeting/Session.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/attendee/SdkSession.h"
#include "meetingclient/MeetingAttendee.h"
#include "notifications/NotificationController.h"
#include "screen/ModalBox.h"
#include "screen/ScreenControl.h"
#include "utils/TextUtils.h"
#include "webapi/webdata/Subscription.h"

namespace Meeting::Attendee {

namespace {

// Equals kMaxRoomMinutes in seconds (360 * 60). The search compares with a strict less-than, so a
// timer still showing the full 21600 s is not picked.
constexpr uint32_t kLowestTimeLimit = 21600;

// A catalogue text given one value; a malformed text is shown as it is.
template <class T>
std::string fill(const std::string& text, const T& value) {
  // Malformed text throws while the format is being constructed, before the error bits are
  // cleared, and lands in the catch. Clearing them afterwards keeps a text with no placeholder, or
  // with too many, from throwing when the value is fed in.
  try {
    boost::format format(text);
    format.exceptions(boost::io::no_error_bits);
    return (format % value).str();
  } catch (const boost::io::format_error&) {
    return text;
  }
}

// Accepts 0 to 9. kNewRoomNumber is 10, so the "open a new room" request is never taken for an
// existing row and has to be resolved before indexing.
bool valid(int32_t number) { return number >= 0 && number < RoomsController::kRoomCount; }

std::string defaultName(int32_t number) {
  return number == 0 ? I18n::translate("Main Room") : fill(I18n::translate("Room %d"), number);
}

// One process-wide slot, created on first use. An empty function means the random shuffle is used.
TaskAssignParticipnatsToRooms::Shuffle& shuffleSeam() {
  static TaskAssignParticipnatsToRooms::Shuffle shuffle;
  return shuffle;
}

// Forward Fisher-Yates on a Mersenne Twister seeded once from the device.
void randomShuffle(std::vector<tb::types::SessionId>& ids) {
  std::random_device device;
  std::mt19937 engine(device());
  for (size_t k = 1; k < ids.size(); ++k) {
    // The upper bound k is inclusive, so an element may stay where it is; without that the
    // permutations would not be equally likely. Lists of zero or one id never enter the loop.
    std::uniform_int_distribution<size_t> pick(0, k);
    std::swap(ids[k], ids[pick(engine)]);
  }
}

// Whole minutes and seconds left, as the room rows show them.
std::string formatRemaining(uint32_t seconds) { return Utils::formatDuration(seconds); }

}  // namespace

// ---- the assignment task ----

TaskAssignParticipnatsToRooms::TaskAssignParticipnatsToRooms(IBatchProcess* sink,
                                                             std::vector<tb::types::SessionId> ids,
                                                             int32_t roomCount, std::shared_ptr<SdkSession> session)
    : sink_(sink), ids_(std::move(ids)), session_(std::move(session)) {
  // Counted from ids_, because the parameter has already been moved from.
  const int32_t count = static_cast<int32_t>(ids_.size());
  // Keeps the division and remainder below from dividing by zero.
  roomCount = std::max(roomCount, 1);
  const int32_t base = count / roomCount;
  const int32_t extra = count % roomCount;
  // Two groups of rooms as half-open ranges. With 11 people and 4 rooms, base is 2 and extra is 3:
  // rooms 1 to 3 take 3 each and room 4 takes 2. With 3 people and 4 rooms the sizes are 1 and 0,
  // so room 4 stays empty.
  perRoom_ = {base + 1, base};
  ranges_ = {std::make_pair(1, extra + 1), std::make_pair(extra + 1, roomCount + 1)};
  if (shuffleSeam())
    shuffleSeam()(ids_);
  else
    randomShuffle(ids_);
  LOG_EVT("[rooms] Assign %d participants to %d rooms. ", count, roomCount);
}

void TaskAssignParticipnatsToRooms::setShuffle(Shuffle shuffle) { shuffleSeam() = std::move(shuffle); }

// A stackless coroutine: each yield returns from run(), and the next call resumes after it. Locals
// do not survive that, which is why the loop counters, the deadline and the position in ids_ are
// members. A plain return finishes the task for good.
void TaskAssignParticipnatsToRooms::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    if (!session_ || cancelled_) return;
    startTick_ = async::now();
    sink_->reportProgress(0);
    // Cancellation is not tested inside this first wait; the check ahead of the first move catches
    // it, so nobody is moved after a cancel here.
    deadline_ = async::now() + kPauseMs;
    while (async::now() < deadline_) BOOST_ASIO_CORO_YIELD;
    for (range_ = 0; range_ < ranges_.size(); ++range_) {
      for (room_ = ranges_[range_].first; room_ < ranges_[range_].second; ++room_) {
        for (placed_ = 0; placed_ < perRoom_[range_]; ++placed_) {
          if (cancelled_ || next_ >= ids_.size()) return;
          // An attendee the session no longer finds is skipped but still counted. The room may end
          // up one person short, while the progress can still reach the total.
          if (auto attendee = session_->attendee(ids_[next_])) attendee->enterSubconference(room_);
          ++next_;
          if (++batchCount_ == kBatch) {
            batchCount_ = 0;
            // For 25 people the reports are 0, 10, 20 and 25. For 20 people the second batch
            // already reports the total, so the controller cancels the task and it leaves during
            // the pause that follows.
            sink_->reportProgress(static_cast<uint32_t>(next_));
            deadline_ = async::now() + kPauseMs;
            while (async::now() < deadline_) {
              BOOST_ASIO_CORO_YIELD;
              // The sink is a raw pointer whose owner may have gone during the pause, so the flag
              // must be read after each resume and before the next report.
              if (cancelled_) return;
            }
          }
        }
      }
    }
    if (cancelled_) return;
    sink_->reportProgress(static_cast<uint32_t>(ids_.size()));
    LOG_EVT("[rooms] Assign complete  in %llu ms.", static_cast<unsigned long long>(async::now() - startTick_));
  }
}

// ---- the rooms controller ----

RoomsController::RoomsController(std::vector<int> reported) {
  LOG_EVT("Rooms controller ctor: %p", static_cast<void*>(this));
  Application::App::instance().adaptors.session.subscribe(this);
  for (int32_t i = 0; i < kRoomCount; ++i) {
    rooms_[i].number = i;
    rooms_[i].isOpen = i == 0;
    rooms_[i].name = defaultName(i);
  }
  // The list keeps the reported numbers as they are; only numbers inside the array get an open
  // flag.
  openedRooms_.assign(reported.begin(), reported.end());
  for (int32_t n = 1; n < kRoomCount; ++n) rooms_[n].isOpen = false;
  for (int32_t n : openedRooms_)
    if (valid(n)) rooms_[n].isOpen = true;
  if (Meeting::sessionConference()) {
    makePolicy();
  } else if (auto meeting = Application::App::getIMeetingController()) {
    // The policy needs the conference's subscription: made once it runs. The
    // slot holds only this controller's address and is cut by its destructor.
    conferenceConnection_ = meeting->meetingRunningChanged.connect([this](bool running) {
      if (running) makePolicy();
    });
  }
}

RoomsController::~RoomsController() {
  Application::App::instance().adaptors.session.unsubscribe(this);
  // Must happen while the controller is still whole: it cuts the task's raw pointer to this object
  // and may raise stateChanged.
  cancelOpenRooms();
  tickTask_.reset();
  // The task list can still hold the tick job after the pointer above is dropped. The cleared flag
  // makes its callable stop before it touches this object.
  if (tickAlive_) *tickAlive_ = false;
  LOG_EVT("Rooms controller dtor: %p", static_cast<void*>(this));
  conferenceConnection_.disconnect();
}

Room& RoomsController::room(int32_t number) { return rooms_[valid(number) ? number : 0]; }
const Room& RoomsController::room(int32_t number) const { return rooms_[valid(number) ? number : 0]; }

bool RoomsController::canAddNew() const {
  auto conference = Meeting::sessionConference();
  if (!conference || !conference->isModerator()) return false;
  return std::any_of(rooms_.begin() + 1, rooms_.end(), [](const Room& r) { return !r.isOpen; });
}

// Runs at construction or each time the meeting reports that it is running, so it may replace an
// earlier policy. It also picks up the room the local user is already in and starts the tick for
// rooms reported earlier.
void RoomsController::makePolicy() {
  auto conference = Meeting::sessionConference();
  if (!conference) return;
  auto subscription = conference->subscription();
  // policy() hands out shared pointers, so the old policy may outlive its replacement.
  // Unsubscribing it here stops it from following the session further.
  if (policy_) Application::App::instance().adaptors.session.unsubscribe(policy_.get());
  policy_ = std::make_shared<SubconferencePolicy>(subscription ? subscription->audio_attrs.conference_subconf_policy : "",
                                                  [this] { return !openedRooms_.empty(); });
  Application::App::instance().adaptors.session.subscribe(policy_.get());
  auto attendees = conference->attendeeManager();
  if (attendees && attendees->selfAttendee) setCurrentRoom(attendees->selfAttendee->getSubconferenceRoom());
  updateTick();
}

void RoomsController::roomSignals(int32_t number) {
  roomChanged(number);
  if (number == myRoom_) myRoomChanged();
}

// Moves the isMyRoom mark and signals only the rows whose mark changes: going from room 2 to room
// 5 signals 2 and then 5. A negative number means the main room.
void RoomsController::setCurrentRoom(int32_t number) {
  const int32_t r = number < 0 ? 0 : number;
  for (auto& room : rooms_) {
    const bool mine = room.number == r;
    if (mine == room.isMyRoom) continue;
    room.isMyRoom = mine;
    roomSignals(room.number);
  }
}

// Brings myRoomHasTimer_ in line with the current room. The closing warning is rearmed only when
// the flag flips, so one unbroken timed stay warns at most once. Callers that raise stateChanged
// themselves pass false for notify.
void RoomsController::recomputeMyRoomHasTimer(bool notify) {
  bool changed = false;
  if (myRoom_ < 1) {
    if (myRoomHasTimer_) {
      myRoomHasTimer_ = false;
      closeWarningShown_ = false;
      changed = true;
    }
  } else {
    const bool has = room(myRoom_).timer.has_value();
    if (has != myRoomHasTimer_) {
      myRoomHasTimer_ = has;
      closeWarningShown_ = false;
      changed = true;
    }
  }
  if (changed && notify) stateChanged();
}

void RoomsController::closeGoneDialogs() {
  auto screen = Screen::screenControl();
  if (!screen) return;
  const Screen::ModalBox* box = screen->shownModalBox();
  if (!box || (box->type != Screen::ModalBoxType::room_timer && box->type != Screen::ModalBoxType::manage_room))
    return;
  const int32_t number = box->objectId;
  // Object 0 stands for all rooms, so its dialog goes only when no room is open. With rooms 1 and
  // 3 open, a dialog for room 2 is closed and one for 0 stays. The open flags must be up to date
  // before this runs.
  const bool gone = number == 0 ? openedRooms_.empty() : !(valid(number) && rooms_[number].isOpen);
  if (!gone) return;
  LOG_EVT("[rooms] Need to close modal since room(s)  has gone ");
  screen->cancelModal(true);
}

// Replaces the whole list, so a room absent from it counts as closed. The flags are set first
// because the dialog check and the timer clean-up both read them; the general signal comes last,
// when the model is consistent.
void RoomsController::applyRoomList(const std::vector<int32_t>& rooms) {
  openedRooms_ = rooms;
  for (int32_t n = 1; n < kRoomCount; ++n) rooms_[n].isOpen = false;
  for (int32_t n : openedRooms_)
    if (valid(n)) rooms_[n].isOpen = true;
  closeGoneDialogs();
  if (openedRooms_.empty()) cancelOpenRooms();
  for (auto& room : rooms_) {
    if (room.timer && !room.isOpen) {
      // A closed room loses its timer at once. If the session reports that timer's deletion later,
      // no room matches its id and the report is only logged.
      room.timer.reset();
      roomSignals(room.number);
    }
  }
  updateTick();
  recomputeMyRoomHasTimer(false);
  stateChanged();
}

void RoomsController::updateTick() {
  if (openedRooms_.empty()) {
    if (tickAlive_) *tickAlive_ = false;
    tickAlive_.reset();
    tickTask_.reset();
    return;
  }
  // A tick that is already running is kept, so repeated room lists do not stack several jobs.
  if (tickTask_ && tickAlive_ && *tickAlive_) return;
  // Each job gets its own flag. Reusing the old one could revive a stopped job that the task list
  // has not dropped yet.
  tickAlive_ = std::make_shared<bool>(true);
  std::weak_ptr<bool> alive = tickAlive_;
  // The task list keeps the job; the flag ends it with the rooms or the
  // controller, whose address the callable holds.
  tickTask_ = std::make_shared<async::periodicTask>(
      [this, alive] {
        auto flag = alive.lock();
        if (!flag || !*flag) return false;
        tick();
        return true;
      },
      static_cast<uint32_t>(kTickMs));
  async::task_list::add(tickTask_);
}

void RoomsController::tick() {
  const async::TickMs now = async::now();
  for (auto& room : rooms_) {
    if (!room.isOpen || !room.timer) continue;
    auto& timer = *room.timer;
    // Worked out from the start time instead of subtracting per tick, so late ticks add no drift.
    // With a total of 90 s and 30,500 ms gone, elapsed is 30 and 60 s remain.
    const uint64_t elapsed = (now - timer.start) / 1000;
    // The comparison comes before the subtraction because the values are unsigned and would wrap.
    // A timer at 0 stays in the model until the session reports it executed or deleted.
    timer.remaining = elapsed > timer.total ? 0 : timer.total - static_cast<uint32_t>(elapsed);
    timer.remainingText = formatRemaining(timer.remaining);
    roomSignals(room.number);
    // Fires on the first tick that finds 29 s or less, so a timer set shorter than that warns at
    // its first tick.
    if (room.isMyRoom && myRoomHasTimer_ && !closeWarningShown_ && timer.remaining < kCloseWarningSeconds) {
      closeWarningShown_ = true;
      toast(fill(I18n::translate("This room will close in %d seconds"), timer.remaining));
    }
  }
}

std::optional<int32_t> RoomsController::lowestTimeRemainRoom() const {
  std::optional<int32_t> best;
  uint32_t lowest = kLowestTimeLimit;
  for (const auto& room : rooms_) {
    // The strict comparison makes the lower room number win a tie: rooms 2 and 4 with 300 s each
    // give 2. The times are as of the last tick.
    if (room.timer && room.timer->remaining < lowest) {
      lowest = room.timer->remaining;
      best = room.number;
    }
  }
  return best;
}

// Asks for the lowest closed room by sending the full list with that number added. With 1, 2 and 4
// open it requests 1 to 4 and returns 3. The room is not marked open here; that follows when the
// session reports its new list.
int32_t RoomsController::openNewRoom() {
  for (const auto& room : rooms_) {
    if (room.isOpen) continue;
    if (room.number > 0) {
      auto rooms = openedRooms_;
      rooms.push_back(room.number);
      updateOpenRooms(rooms);
      return room.number;
    }
    break;
  }
  LOG_WRN("[rooms] Unable to open new room.");
  return -1;
}

bool RoomsController::moveAttendee(const std::shared_ptr<ConferenceAttendee>& attendee, int32_t number) {
  if (!attendee) return false;
  // Set before the command goes out, so the notification that answers it can word the toast as the
  // user's own move.
  if (attendee->isSelf()) selfMovePending_ = true;
  if (number == kNewRoomNumber) {
    // Read before the request, since it asks whether this is the first breakout room. Only then
    // are attendees also allowed to switch rooms.
    const bool none = openedRooms_.empty();
    number = openNewRoom();
    if (number < 0) return false;
    if (none) SubconferencePolicy::allowSwitchRooms(true);
  }
  attendee->moveToRoom(number);
  return true;
}

void RoomsController::closeAllRooms() { sdkSession().closeAllRooms(); }

void RoomsController::updateOpenRooms(const std::vector<int32_t>& rooms) {
  // The set removes duplicates. Negative numbers are dropped because the cast to unsigned would
  // turn them into huge room numbers.
  std::set<uint32_t> numbers;
  for (int32_t n : rooms)
    if (n >= 0) numbers.insert(static_cast<uint32_t>(n));
  sdkSession().updateRooms(numbers);
}

// Estimates the group size shown for n rooms. Fewer people than rooms gives 1, or 0 when there is
// nobody, and an even split gives the exact quotient.
OpenRoomsStat RoomsController::calcOpenRoomsStat(int32_t n) const {
  OpenRoomsStat stat;
  stat.participants = static_cast<int32_t>(nonHostAttendeesCount());
  const int32_t p = stat.participants;
  // The script passes 0 for anything that is not a number: no rooms, no
  // one per room (a division by zero otherwise).
  if (n <= 0) return stat;
  if (p < n) {
    stat.perRoom = p > 0 ? 1 : 0;
  } else if (p % n == 0) {
    stat.perRoom = p / n;
  } else {
    // Rounds up to full rooms first, then falls back when the free places exceed one room's size.
    // For 11 people in 4 rooms, up is 12 with 1 place free, so the answer is 3. For 5 people in 4
    // rooms, up is 8 with 3 places free, more than the size of 2, so it becomes 1.
    const int32_t up = (p / n + 1) * n;
    stat.perRoom = up / n;
    if (stat.perRoom < up - p) {
      const int32_t below = p - n;
      stat.perRoom = ((below + n - 1) / n * n) / n;
    }
  }
  return stat;
}

// Both checks run before returning, so the form can show both errors together. A valid result
// means only that the input was accepted: it is also returned when rooms are already open, an
// opening is running or no session is active.
ValidationResult RoomsController::openRooms(const RoomsConfiguration& config) {
  ValidationResult result;
  if (config.roomCount <= 0 || config.roomCount > 9)
    result.addError("nrooms", I18n::translate("Invalid number of rooms"));
  if (config.hasTimeout && (config.timeout <= 0 || config.timeout > kMaxRoomMinutes))
    result.addError("timeout", I18n::translate("Invalid time"));
  if (!result.valid) return result;
  if (opening_.progress || !openedRooms_.empty()) {
    LOG_WRN("[rooms] Rooms already opened or in progress.");
    return result;
  }
  configuration_ = config;
  auto session = activeSdkSession();
  if (!session) return result;
  session->createRooms(config.roomCount);
  SubconferencePolicy::allowSwitchRooms(config.allowSwitch);
  // Rooms are addressed one by one because room 0 means "all in openedRooms_", and that list was
  // found empty above.
  if (config.hasTimeout)
    for (int32_t r = 1; r <= config.roomCount; ++r) setRoomTimeoutMinutes(r, config.timeout);
  if (config.assignParticipants) {
    auto ids = nonHostAttendeeIds();
    // Without anyone to move there is no task and no progress state; the rooms are still
    // requested.
    if (ids.empty()) return result;
    // Filled in before the ids are moved into the task, since the size is read here, and before
    // the task can run, since reports are ignored while progress is false.
    opening_ = {true, 0, static_cast<uint32_t>(ids.size())};
    assignTask_ = std::make_shared<TaskAssignParticipnatsToRooms>(this, std::move(ids), config.roomCount, session);
    async::task_list::add(assignTask_);
    stateChanged();
  }
  return result;
}

// Reports that arrive after a cancel are dropped. Reaching the total ends the opening through the
// same path as a cancel.
void RoomsController::reportProgress(uint32_t count) {
  if (!opening_.progress) return;
  opening_.complete = count;
  if (count == opening_.total)
    cancelOpenRooms();
  else
    stateChanged();
}

// Serves both the normal end and an abort. It only stops further moves: open rooms stay open and
// people already moved stay there. The state is cleared before the signal, so a listener that
// calls in again returns at once.
void RoomsController::cancelOpenRooms() {
  if (!opening_.progress) return;
  LOG_EVT("[rooms] cancel open rooms");
  opening_ = {};
  if (assignTask_) {
    LOG_EVT("[rooms] Cancel Assign task");
    assignTask_->cancel();
    assignTask_.reset();
  }
  stateChanged();
}

ValidationResult RoomsController::setRoomTimeout(int32_t number, int32_t minutes) {
  LOG_EVT("[rooms] setRoomTimeout room = %d timeoutMinutes = %d", number, minutes);
  ValidationResult result;
  if (minutes >= 1 && minutes <= kMaxRoomMinutes)
    setRoomTimeoutMinutes(number, minutes);
  else
    result.addError("timeout", I18n::translate("Please enter valid timeout value"));
  return result;
}

void RoomsController::setRoomTimeoutMinutes(int32_t number, int32_t minutes) {
  LOG_EVT("[rooms] setRoomTimeoutMinutes room = %d timeoutMinutes = %d", number, minutes);
  // Remembered so the configuration carries the last timeout asked for.
  configuration_.timeout = minutes;
  setRoomTimeoutSeconds(number, minutes * 60);
}

// Sends the request only; the countdown in the model starts when the session answers with
// onTimerSet.
void RoomsController::setRoomTimeoutSeconds(int32_t number, int32_t seconds) {
  LOG_EVT("[rooms] setRoomTimeoutSeconds room = %d timeout = %d", number, seconds);
  auto session = activeSdkSession();
  if (!session) return;
  if (number == 0) {
    for (int32_t n : openedRooms_) session->setRoomTimeout(n, static_cast<uint32_t>(seconds), true);
  } else {
    session->setRoomTimeout(number, static_cast<uint32_t>(seconds), true);
  }
}

ValidationResult RoomsController::addRoomTimeoutMinutes(int32_t number, int32_t minutes) {
  LOG_EVT("[rooms] setRoomTimeoutMinutes room = %d timeoutMinutes = %d", number, minutes);
  // An out-of-range number is treated as 0, which means every open room.
  if (!valid(number)) number = 0;
  std::vector<int32_t> targets = number == 0 ? openedRooms_ : std::vector<int32_t>{number};
  ValidationResult result;
  for (int32_t n : targets) {
    ValidationResult answer;
    const Room& r = room(n);
    if (r.timer) {
      // The limit is checked on whole minutes: 150 s left counts as 2, so adding 358 is accepted
      // and 359 is refused.
      const int32_t left = static_cast<int32_t>(r.timer->remaining / 60);
      if (minutes == 0 || left + minutes > kMaxRoomMinutes) {
        answer.addError("timeout", I18n::translate("Please enter valid timeout value"));
      } else {
        configuration_.defaultAddTimeout = minutes;
        // The session takes a new total counted from now, not an increment: 150 s left plus 2
        // minutes is sent as 270 s.
        setRoomTimeoutSeconds(r.number, static_cast<int32_t>(r.timer->remaining) + minutes * 60);
      }
    }
    result = answer;
    // The first refusal ends the loop, but rooms handled before it keep their extension. Rooms
    // without a timer are passed over without an error.
    if (!answer.valid) break;
  }
  return result;
}

void RoomsController::removeTimer(int32_t number) {
  const Room& r = room(number);
  // Room 0 never receives a timer from the session handler, so unlike the timeout setters, 0 does
  // not mean every room here.
  if (!r.isOpen || !r.timer) return;
  if (auto session = activeSdkSession()) session->deleteTimer(r.timer->timerId);
}

void RoomsController::showTimerDialog(int32_t number) {
  if (auto screen = Screen::screenControl())
    screen->showModalBox(Screen::ModalBox(Screen::ModalBoxType::room_timer, number));
}

void RoomsController::setRoomName(int32_t number, const std::string& name) {
  // An empty name restores the default one. The change is made in this model only, with no call to
  // the session.
  room(number).name = name.empty() ? defaultName(room(number).number) : name;
  roomChanged(number);
  if (number == myRoom_) myRoomChanged();
}

void RoomsController::toast(const std::string& text) {
  auto notifications = Application::App::getNotificationController();
  if (!notifications) return;
  Notifications::Notification shown;
  shown.text = text;
  notifications->post(shown);
}

// ---- session notifications ----

void RoomsController::onSubconferenceEntered(int number) {
  if (!valid(number)) {
    // The ten rooms are all there is: a room beyond them is not followed.
    LOG_WRN("[rooms] Wrong room number");
    return;
  }
  // Must precede setCurrentRoom: roomSignals compares with myRoom_, and only then does the entered
  // room also raise myRoomChanged.
  myRoom_ = number;
  setCurrentRoom(number);
  recomputeMyRoomHasTimer(true);
  const char* text = selfMovePending_ ? "You have joined Breakout room %s" : "Host has moved you to Breakout room %s";
  toast(fill(I18n::translate(text), room(number).name));
  selfMovePending_ = false;
  enterToastShown_ = true;
}

void RoomsController::onSubconferenceLeft() {
  myRoom_ = -1;
  setCurrentRoom(0);
  recomputeMyRoomHasTimer(true);
  // Only an entry after this leave stands in for its toast; a move of the
  // user's own counts for this leave only.
  const bool self = selfMovePending_;
  selfMovePending_ = false;
  enterToastShown_ = false;
  // The check runs after a delay so that a leave followed quickly by an entry shows only the
  // entry's toast. The weak pointer lets the controller go away in the meantime, in which case
  // nothing is shown.
  std::weak_ptr<RoomsController> weak = weak_from_this();
  async::defer(
      [weak, self] {
        auto me = weak.lock();
        if (!me) return;
        if (me->enterToastShown_) {
          me->enterToastShown_ = false;
          return;
        }
        toast(I18n::translate(self ? "You have joined the Main room" : "Host has moved you to the Main room"));
      },
      kToastCheckMs);
}

void RoomsController::onSubconferenceRoomsChanged(const std::vector<int>& rooms) {
  applyRoomList(std::vector<int32_t>(rooms.begin(), rooms.end()));
}

void RoomsController::onTimerSet(uint64_t timerId, unsigned seconds, const std::string&,
                                 const std::vector<std::string>& parameters) {
  int32_t number = -1;
  if (!parameters.empty()) {
    const std::string& text = parameters.front();
    // Limiting the text to one or two digits keeps stoi from throwing. "7" gives 7, "12" parses
    // but is refused below, and text with other characters leaves -1.
    if (!text.empty() && text.size() <= 2 && std::all_of(text.begin(), text.end(), ::isdigit))
      number = std::stoi(text);
  }
  if (number < 1 || number > 9) {
    LOG_WRN("[rooms] Wrong room number");
    return;
  }
  RoomTimer timer;
  timer.timerId = timerId;
  timer.total = seconds;
  timer.remaining = seconds;
  timer.start = async::now();
  timer.remainingText = formatRemaining(seconds);
  // A new timer overwrites the old one along with its id. A later deletion report for the old id
  // then matches no room and leaves the new countdown alone.
  rooms_[number].timer = timer;
  recomputeMyRoomHasTimer(true);
  roomSignals(number);
}

std::optional<int32_t> RoomsController::roomOfTimer(uint64_t timerId) const {
  for (const auto& room : rooms_)
    if (room.timer && room.timer->timerId == timerId) return room.number;
  return std::nullopt;
}

// Indexes without a check, so the number must come from roomOfTimer. The timer flag is updated
// before the room signals, so their listeners read the new value.
void RoomsController::dropTimer(int32_t number) {
  rooms_[number].timer.reset();
  recomputeMyRoomHasTimer(true);
  roomSignals(number);
}

// An expired timer is handled like a deleted one. If both reports arrive for one id, the second
// finds nothing and is only logged.
void RoomsController::onTimerExecuted(uint64_t timerId) { onTimerDeleted(timerId); }

void RoomsController::onTimerDeleted(uint64_t timerId) {
  auto number = roomOfTimer(timerId);
  if (!number) {
    LOG_WRN("[rooms] Wrong timer id");
    return;
  }
  dropTimer(*number);
}

// ---- the subconference policy ----

SubconferencePolicy::SubconferencePolicy(const std::string& subscriptionText, std::function<bool()> anyRoomOpen)
    : anyRoomOpen_(std::move(anyRoomOpen)) {
  std::string text = subscriptionText;
  // The unsigned char parameter matters: tolower is undefined for negative char values other than
  // EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  LOG_EVT("[rooms] policy from subscription : %s", text.c_str());
  enabled_ = text == "all" || text == "host";
  attendeesAllowed_ = text == "all";
}

// Covers a policy released together with its controller, whose destructor unsubscribes only
// itself.
SubconferencePolicy::~SubconferencePolicy() { Application::App::instance().adaptors.session.unsubscribe(this); }

void SubconferencePolicy::onConferenceAttributeChanged(const tb::meeting::Attribute& attribute) {
  if (attribute.getId() != kAttribute) return;
  const int32_t value = attribute.getValue();
  LOG_EVT("[rooms] policy from notification %d", value);
  // A value of 0 turns rooms off, 1 leaves them to the moderator, and 2 or more admits attendees
  // as well.
  enabled_ = value != 0;
  attendeesAllowed_ = value > 1;
}

// Moving others needs a moderator and an enabled policy. A moderator may move themselves even with
// no room open, while an attendee needs both permission and an open room.
bool SubconferencePolicy::canMove(bool self) const {
  auto conference = Meeting::sessionConference();
  const bool moderator = conference && conference->isModerator();
  if (!self) return moderator && enabled_;
  if (moderator) return enabled_;
  // The function is tested before the call because calling an empty std::function throws.
  return attendeesAllowed_ && anyRoomOpen_ && anyRoomOpen_();
}

void SubconferencePolicy::allowSwitchRooms(bool allow) {
  if (auto conference = Meeting::sessionConference())
    conference->setConferenceAttribute("conference_subconf_policy", allow ? "hpl" : "h");
}

}  // namespace Meeting::Attendee

namespace Meeting {

std::shared_ptr<Attendee::RoomsController> currentRoomsController() {
  auto conference = Meeting::sessionConference();
  return conference ? conference->roomsController() : nullptr;
}

}  // namespace Meeting
