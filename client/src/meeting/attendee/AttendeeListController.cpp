/*
 * Drives the attendees, Q&A and rooms panels from one state_ record and announces its changes with
 * notifyStateChanged. show refreshes the state, subscribes to the session and selects a panel;
 * selectPanel settles the derived flags and has openList build the matching list and start a
 * periodic task. That task calls poll, which updates the list, copies its counts into state_ and
 * reruns the rules that depend on them. Session notifications and signals from the managers rerun
 * the same rules, so a rule method must run after the fields it reads are set.
 */
#include "meeting/attendee/AttendeeListController.h"

#include <boost/format.hpp>
#include <utility>

#include "registry/AppRegistry.h"
#include "async/CancellablePeriodicTask.h"
#include "async/TaskList.h"
#include "common/Logger.h"
#include "i18n/I18nController.h"
#include "i18n/Translate.h"
#include "meeting/IMeeting.h"
#include "meeting/Session.h"
#include "meeting/attendee/AttendeeList.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceLobbyController.h"
#include "meeting/attendee/QAList.h"
#include "meeting/attendee/RoomsController.h"
#include "meeting/attendee/RoomsList.h"
#include "meeting/attendee/SdkSession.h"
#include "screen/ModalBox.h"
#include "screen/ScreenControl.h"
#include "ui/UIEvents.h"

namespace Meeting::Attendee {

namespace {

std::shared_ptr<IConference> currentConference() {
  return Meeting::sessionConference();
}

// The panel's title for a guest inside a breakout room; a catalogue text is
// only ever given the room number, and a malformed one is shown as it is.
std::string roomTitle(int32_t room) {
  const std::string text = I18n::translate("Breakout room #%d");
  try {
    // The constructor parses with exceptions still enabled, so a bad directive reaches the catch
    // below. With them masked afterwards, a translation that has no placeholder ignores the number
    // instead of throwing.
    boost::format format(text);
    format.exceptions(boost::io::no_error_bits);
    return (format % room).str();
  } catch (const boost::io::format_error&) {
    return text;
  }
}

}  // namespace

std::string AttendeeListController::panelName(int32_t panel) {
  switch (panel) {
    case kAttendeesPanel:
      return "attendees";
    case kQAPanel:
      return "qa";
    case kRoomsPanel:
      return "rooms";
    default:
      return {};
  }
}

int32_t AttendeeListController::panelCode(const std::string& name) {
  if (name == "attendees") return kAttendeesPanel;
  if (name == "qa") return kQAPanel;
  if (name == "rooms") return kRoomsPanel;
  return kNoPanel;
}

std::string AttendeeListController::roomsPageName(int32_t page) {
  switch (page) {
    case kStartPage:
      return "start";
    case kSetupPage:
      return "setup";
    case kRoomsPage:
      return "rooms";
    default:
      return {};
  }
}

int32_t AttendeeListController::roomsPageCode(const std::string& name) {
  if (name == "setup") return kSetupPage;
  if (name == "rooms") return kRoomsPage;
  return kStartPage;
}

AttendeeListController::AttendeeListController(std::shared_ptr<AttendeeManager> attendees)
    : WithStateChangedSignal("attendee-list-state-change"), attendeeManager_(std::move(attendees)) {
  LOG_EVT("AttendeeListController ctor: %p", static_cast<void*>(this));
}

AttendeeListController::~AttendeeListController() {
  LOG_EVT("AttendeeListController dtor: %p", static_cast<void*>(this));
  // Closing the panel takes the path without a list, which never calls shared_from_this; that call
  // would throw inside a destructor.
  if (state_.panel != kNoPanel) hide();
  Application::App::instance().adaptors.session.unsubscribe(this);
}

// ---- show and hide ----

void AttendeeListController::show() {
  if (stopped_ || state_.panel != kNoPanel) return;
  refreshAll();
  Application::App::instance().adaptors.session.subscribe(this);
  // Reopens the panel that hide remembered. The first time there is none, and Q&A is chosen while
  // that mode is on; selectPanel turns this into the attendees panel for a guest.
  int32_t panel = state_.beforeHidePanel;
  if (panel == kNoPanel) panel = state_.conferenceControls.qa ? kQAPanel : kAttendeesPanel;
  selectPanel(panel);
}

void AttendeeListController::hide() {
  Application::App::instance().adaptors.session.unsubscribe(this);
  // Saved first, because selectPanel overwrites state_.panel.
  state_.beforeHidePanel = state_.panel;
  selectPanel(kNoPanel);
}

void AttendeeListController::refreshAll() {
  auto conference = currentConference();
  // The host flag comes first: the conference controls, the Q&A controls and roomsRule all read
  // it.
  state_.isHost = conference && conference->creationFlag();
  state_.conferenceControls.visible = state_.isHost;
  updateConferenceControls();
  state_.searchVisible = true;
  updateQAControls();
  state_.attendees.total = 0;
  state_.rooms.on = roomsRule();
  state_.room = conference ? conference->roomId() : -1;
  state_.inRoom = state_.room > 0;
  updateRoomsFlags();
  state_.roomsLabelVisible = state_.isHost || !state_.inRoom;
  updateQAMode();
  updateTitle();
}

// ---- the rules ----

void AttendeeListController::updateConferenceControls() {
  auto conference = currentConference();
  state_.conferenceControls.mute = conference ? conference->muteMode() : "off";
  state_.conferenceControls.muted = state_.conferenceControls.mute != "off";
  // Without a session the three keep their last values.
  if (auto session = activeSdkSession()) {
    state_.conferenceControls.qa = session->isQAMode();
    state_.conferenceControls.lock = session->isLocked();
    state_.conferenceControls.hold = session->groupStateFlag(static_cast<int32_t>(tb::types::CallRole::Speaker));
  }
  const bool shown = state_.isHost || (attendeeManager_ && attendeeManager_->attendeesShown());
  state_.inviteButtonVisible = shown;
  state_.reactionsFilterVisible = shown;
  updateQAControls();
}

void AttendeeListController::updateQAControls() {
  const bool visible = state_.conferenceControls.qa && state_.isHost && !state_.rooms.selected;
  state_.qaControlsVisible = visible;
  state_.qaSwitchVisible = visible;
}

bool AttendeeListController::roomsRule() const {
  if (!state_.isHost) return false;
  auto rooms = currentRoomsController();
  // A running batch counts as rooms being off, so onRoomsChanged leaves the rooms page for the
  // start page when it is called during one.
  return rooms && !rooms->openRooms().empty() && !rooms->batchInProgress();
}

void AttendeeListController::applySpeakersSwitchRule() {
  // A total of 10 is the smallest that offers the switch; at 9 it is hidden and the state's
  // showAll returns to true.
  state_.activeSpeakersSwitchVisible =
      state_.panel == kAttendeesPanel && state_.attendees.total >= 10 && !state_.conferenceControls.qa;
  if (!state_.activeSpeakersSwitchVisible) state_.attendees.showAll = true;
}

void AttendeeListController::updateTitle() {
  state_.title.filtered = !(attendeeManager_ && attendeeManager_->attendeesShown());
  bool numberShown = true;
  // The first matching case wins. A guest in room 3 reads the room title even during Q&A, and the
  // count keeps its old value because the number is hidden; a host in a room falls through to the
  // later cases.
  if (state_.inRoom && !state_.isHost) {
    state_.title.text = roomTitle(state_.room);
    numberShown = false;
  } else if (state_.conferenceControls.qa) {
    state_.title.text = I18n::translate("Q&A Session");
    state_.title.count = state_.qa.queueLength;
    numberShown = state_.isHost;
  } else if (state_.title.filtered && !state_.isHost) {
    state_.title.text = I18n::translate("Attendees (filtered)");
    state_.title.count = state_.attendees.total;
    numberShown = false;
  } else {
    state_.title.text = I18n::translate("Attendees");
    state_.title.count = state_.attendees.total;
  }
  state_.title.numberVisible = numberShown;
  state_.title.attendeesCounter = state_.rooms.selected && !state_.rooms.on;
}

void AttendeeListController::updateRoomsFlags() {
  state_.rooms.controlsVisible = state_.rooms.selected && state_.rooms.on;
  state_.title.attendeesCounter = state_.rooms.selected && !state_.rooms.on;
  auto rooms = state_.rooms.on ? currentRoomsController() : nullptr;
  state_.rooms.addNewEnabled = rooms && rooms->canAddRoom();
}

bool AttendeeListController::updateQAMode() {
  // The queue counts only while Q&A is on: a length of 2 gives "qa" then, and "qa_empty" once the
  // mode is off.
  const std::string mode = !state_.conferenceControls.qa || state_.qa.queueLength == 0 ? "qa_empty" : "qa";
  if (state_.panel == kQAPanel) state_.searchVisible = false;
  const bool changed = mode != state_.qa.mode;
  state_.qa.mode = mode;
  return changed;
}

// ---- panels ----

void AttendeeListController::selectPanel(int32_t panel) {
  // After a stop only closing is still allowed, so hide can release the list and its task.
  if (panel == state_.panel || (stopped_ && panel != kNoPanel)) return;
  if (!state_.isHost && (panel == kQAPanel || panel == kRoomsPanel)) panel = kAttendeesPanel;
  state_.panel = panel;
  updateRoomsSubscription();
  uint32_t period = kPollMs;
  switch (panel) {
    case kAttendeesPanel:
      state_.searchVisible = true;
      state_.attendees.showAll = true;
      break;
    case kQAPanel:
      state_.searchVisible = false;
      updateQAMode();
      period = kQAPollMs;
      break;
    case kRoomsPanel:
      // With rooms on, the rooms page is forced, even from setup. With them off it gives way to
      // the start page, and the setup page is kept.
      if (state_.rooms.on)
        state_.rooms.panelIndex = kRoomsPage;
      else if (state_.rooms.panelIndex == kRoomsPage)
        state_.rooms.panelIndex = kStartPage;
      state_.searchVisible = state_.rooms.panelIndex == kRoomsPage;
      // Called again because the page may just have changed, and the subscription depends on it.
      updateRoomsSubscription();
      break;
    default:
      break;
  }
  // Set before the three rules below, of which the Q&A and rooms ones read it.
  state_.rooms.selected = panel == kRoomsPanel;
  state_.conferenceControls.rooms = state_.rooms.selected;
  updateQAControls();
  applySpeakersSwitchRule();
  updateRoomsFlags();
  openList(panel, period);
  // With a list, the poll inside openList notifies once the list reports a change; without one the
  // new panel has to be announced here.
  if (!currentList_) notifyStateChanged();
}

void AttendeeListController::togglePanel(int32_t panel) {
  selectPanel(panel == state_.panel ? kAttendeesPanel : panel);
}

void AttendeeListController::selectRoomsPanel(int32_t page, bool notify) {
  if (stopped_ || page == state_.rooms.panelIndex) return;
  state_.rooms.panelIndex = page;
  state_.searchVisible = page == kRoomsPage;
  updateRoomsFlags();
  openList(kRoomsPanel, kPollMs);
  // Only pages without a list heed notify; onRoomsChanged passes false because it announces the
  // change itself.
  if (!currentList_ && notify) notifyStateChanged();
  updateRoomsSubscription();
}

void AttendeeListController::setFilter(const AttendeeListFilter& filter) {
  // Name and reaction are kept so that openList can hand them to the next list; showAll is not
  // handed on, as selecting the attendees panel resets it.
  if (filter.name) state_.filter.name = *filter.name;
  if (filter.reaction) state_.filter.reaction = *filter.reaction;
  if (filter.all) state_.attendees.showAll = *filter.all;
  if (currentList_) currentList_->setFilter(filter);
}

void AttendeeListController::toggleRoom(int32_t room) {
  if (!currentList_) return;
  currentList_->toggleRoom(room);
  poll();
}

bool AttendeeListController::openRoomAttendeeList(int32_t room) {
  roomAttendeeList_ = std::make_shared<RoomAttendeeList>(room);
  roomAttendeeList_->update();
  auto screen = Screen::screenControl();
  if (!screen) return false;
  auto self = shared_from_this();
  // The callback holds the controller alive and drops the room list, after which poll serves the
  // panel's list again.
  screen->showModalBox(
      Screen::ModalBox(Screen::ModalBoxType::manage_room, [self](const std::string&) { self->roomAttendeeList_.reset(); },
                       room));
  return true;
}

void AttendeeListController::stopPoll() {
  if (!pollTask_) return;
  // Its next step ends it without a further call.
  pollTask_->cancel();
  pollTask_.reset();
}

void AttendeeListController::openList(int32_t panel, uint32_t periodMs) {
  stopPoll();
  // The old list goes before the new one is built. An AttendeeList clears the speaker manager's
  // sink in its destructor, so one destroyed by the assignment below would cut off its successor.
  currentList_.reset();
  if (panel == kAttendeesPanel)
    currentList_ = std::make_shared<AttendeeList>(attendeeManager_);
  else if (panel == kQAPanel)
    currentList_ = std::make_shared<QAList>(attendeeManager_);
  else if (panel == kRoomsPanel && state_.rooms.panelIndex == kRoomsPage)
    currentList_ = std::make_shared<RoomsList>(attendeeManager_);
  if (currentList_) {
    AttendeeListFilter filter;
    // Empty text and a negative reaction mean unset and are left to the new list's defaults.
    if (!state_.filter.name.empty()) filter.name = state_.filter.name;
    if (state_.filter.reaction >= 0) filter.reaction = state_.filter.reaction;
    currentList_->setFilter(filter);
    poll();
    // The task keeps the controller alive until it is stopped.
    auto self = shared_from_this();
    pollTask_ = std::make_shared<async::cancellablePeriodicTask>(periodMs, [self] { self->poll(); });
    pollTask_->step();
    async::task_list::add(pollTask_);
  }
  // Bound to an open panel, not to a list: the start and setup pages need the signals too, to
  // learn when rooms open.
  if (panel != kNoPanel)
    connectSignals();
  else
    disconnectSignals();
}

void AttendeeListController::poll() {
  // An open room list takes the whole poll; the panel's own list stays as it was until the room
  // list is gone.
  if (roomAttendeeList_) {
    if (roomAttendeeList_->update()) ::postUIEvent("room-attendees-change");
    return;
  }
  if (!currentList_ || !currentList_->update()) return;
  switch (state_.panel) {
    case kAttendeesPanel:
      state_.attendees.total = currentList_->totalCount();
      state_.title.count = state_.attendees.total;
      applySpeakersSwitchRule();
      break;
    case kQAPanel:
      // The queue length has to be stored before the three calls, since the mode and the title
      // read it.
      state_.qa.queueLength = currentList_->rowCount();
      updateQAMode();
      updateQAControls();
      updateTitle();
      break;
    case kRoomsPanel:
      state_.attendees.total = currentList_->totalCount();
      state_.title.count = state_.attendees.total;
      break;
    default:
      break;
  }
  notifyStateChanged();
}

// ---- signals ----

void AttendeeListController::connectSignals() {
  disconnectSignals();
  // Handlers hold the controller weakly, so a signal cannot keep it alive as the polling task
  // does.
  std::weak_ptr<AttendeeListController> weak = weak_from_this();
  if (attendeeManager_)
    attendeeChangeConnection_ = attendeeManager_->attendeeChanged.connect(
        [weak](tb::types::SessionId id, ChangedReason) {
          if (weak.lock()) ::postUIEventInt("conference-attendee-change", static_cast<int32_t>(id.value));
        });
  if (auto rooms = currentRoomsController()) {
    roomsStateConnection_ = rooms->stateChanged.connect([weak] {
      if (auto self = weak.lock()) self->onRoomsChanged();
    });
    roomChangeConnection_ = rooms->roomChanged.connect([weak](int32_t room) {
      if (weak.lock()) ::postUIEventInt("room-change", room);
    });
  }
  if (auto lobby = currentConferenceLobbyController()) {
    // A shared pointer here would sit in the lobby controller's own signal and keep that
    // controller alive.
    std::weak_ptr<ConferenceLobbyController> weakLobby = lobby;
    lobbyConnection_ = lobby->stateChanged.connect([weak, weakLobby] {
      auto self = weak.lock();
      auto lobby = weakLobby.lock();
      if (self && lobby && self->state_.panel == kAttendeesPanel && lobby->batch().inProgress)
        self->notifyStateChanged();
    });
  }
  if (auto i18n = Application::App::getI18nController())
    localeConnection_ = i18n->localeChanged.connect([weak] {
      if (auto self = weak.lock()) self->updateTitle();
    });
  if (attendeeManager_)
    showAttendeesConnection_ = attendeeManager_->showAttendeesChanged.connect([weak](bool) {
      if (auto self = weak.lock()) self->updateTitle();
    });
}

void AttendeeListController::disconnectSignals() {
  attendeeChangeConnection_.disconnect();
  roomsStateConnection_.disconnect();
  roomChangeConnection_.disconnect();
  lobbyConnection_.disconnect();
  localeConnection_.disconnect();
  showAttendeesConnection_.disconnect();
}

void AttendeeListController::updateRoomsSubscription() {
  // Dropped first, so leaving the setup page is enough to end it; a second call on that page
  // simply connects anew.
  roomsSetupConnection_.disconnect();
  if (state_.panel != kRoomsPanel || state_.rooms.panelIndex != kSetupPage || !attendeeManager_) return;
  std::weak_ptr<AttendeeListController> weak = weak_from_this();
  roomsSetupConnection_ = attendeeManager_->attendeesChanged.connect([weak] {
    if (weak.lock()) ::postUIEvent("rooms-change");
  });
}

void AttendeeListController::onRoomsChanged() {
  bool onChanged = false;
  const bool on = roomsRule();
  if (on != state_.rooms.on) {
    // Example: when the last room closes with the rooms page open, the state goes off, the start
    // page is selected without a notification and the end of the method sends one. When neither
    // flag changes, only the rooms-change event goes out.
    state_.rooms.on = on;
    onChanged = true;
    if (state_.panel == kRoomsPanel) selectRoomsPanel(on ? kRoomsPage : kStartPage, false);
    updateRoomsFlags();
  }
  auto rooms = currentRoomsController();
  const bool canAdd = rooms && rooms->canAddRoom();
  if (canAdd != state_.rooms.addNewEnabled) {
    state_.rooms.addNewEnabled = canAdd;
    notifyStateChanged();
  } else if (!onChanged) {
    ::postUIEvent("rooms-change");
  } else {
    notifyStateChanged();
  }
}

// ---- session notifications ----

void AttendeeListController::onConferenceLocked() {
  updateConferenceControls();
  notifyStateChanged();
}

void AttendeeListController::onConferenceUnlocked() {
  updateConferenceControls();
  notifyStateChanged();
}

void AttendeeListController::onGroupStateChanged(tb::types::CallRole, tb::types::MutePolicy) {
  updateConferenceControls();
  notifyStateChanged();
}

void AttendeeListController::onQAModeChanged(bool) {
  // The session is asked again: the notification's value may be stale.
  auto session = activeSdkSession();
  // Without a session Q&A counts as off here, whereas updateConferenceControls would keep the last
  // value.
  state_.conferenceControls.qa = session && session->isQAMode();
  updateQAControls();
  updateConferenceControls();
  updateQAMode();
  updateTitle();
  applySpeakersSwitchRule();
  // The switch announces itself through the attendees list, which starts dirty, so only the other
  // branch notifies.
  if (!state_.conferenceControls.qa && state_.panel == kQAPanel)
    selectPanel(kAttendeesPanel);
  else
    notifyStateChanged();
}

void AttendeeListController::onOwnRoleChanged(tb::types::CallRole role) {
  state_.isHost = role == tb::types::CallRole::Moderator;
  state_.conferenceControls.visible = state_.isHost;
  state_.rooms.on = roomsRule();
  auto rooms = state_.rooms.on ? currentRoomsController() : nullptr;
  state_.rooms.addNewEnabled = rooms && rooms->canAddRoom();
  updateTitle();
  // A demoted host cannot stay on Q&A or rooms. If the panel is hidden, the remembered one is
  // replaced instead, so that show does not return there.
  if (!state_.isHost) {
    if (state_.panel != kNoPanel)
      selectPanel(kAttendeesPanel);
    else
      state_.beforeHidePanel = kAttendeesPanel;
  }
  state_.roomsLabelVisible = state_.isHost || !state_.inRoom;
  updateQAControls();
  notifyStateChanged();
}

void AttendeeListController::onSubconferenceEntered(int room) {
  // Stored before the title is built: a guest entering room 3 gets "Breakout room #3" without a
  // count and loses the rooms label.
  state_.room = room;
  state_.inRoom = room >= 0;
  updateTitle();
  state_.roomsLabelVisible = state_.isHost || !state_.inRoom;
  notifyStateChanged();
}

void AttendeeListController::onSubconferenceLeft() {
  state_.room = -1;
  state_.inRoom = false;
  updateTitle();
  state_.roomsLabelVisible = state_.isHost || !state_.inRoom;
  notifyStateChanged();
}

}  // namespace Meeting::Attendee
