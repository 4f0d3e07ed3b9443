/*
 * Gives scripts the attendee panel: its state as nested maps, its rows, wrapper objects for single
 * entries, and its commands. Panel state, rows and filters go through the bound controller, which
 * is checked for null before use. Locking, holding, muting and questions go to the running
 * conference, found anew at each call, and attendees, rooms and dial-outs come from their own
 * current managers. A script usually reads a row's type and id with itemAt and then asks the
 * matching getter for the object. A missing source gives undefined, zero or no action.
 */
#include "om/meeting/attendee/AttendeeList.h"

#include "registry/AppRegistry.h"
#include "common/Logger.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeListController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceLobbyController.h"
#include "meeting/attendee/IAttendeeList.h"
#include "om/meeting/attendee/ConferenceAttendee.h"
#include "om/meeting/attendee/LobbyHeader.h"
#include "om/meeting/attendee/Rooms.h"
#include "meeting/attendee/RoomsController.h"
#include "meeting/attendee/RoomsList.h"
#include "meeting/attendee/DialOutAttendeeManager.h"
#include "meeting/attendee/LobbyHeader.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

// Null when there is no meeting controller or when it has no conference.
std::shared_ptr<::Meeting::IConference> runningConference() {
  auto meeting = Application::App::getMeetingController();
  return meeting ? meeting->conference() : nullptr;
}

// Runs the action at once, or not at all without a conference. The shared pointer held here keeps
// the conference alive until the action returns.
template <class F>
void onConference(F action) {
  if (auto conference = runningConference()) action(*conference);
}

// Turns a null attendee into undefined, so the getters can pass a failed lookup straight in
// without a check of their own.
uie::Value wrap(std::shared_ptr<::Meeting::Attendee::ConferenceAttendee> attendee) {
  if (!attendee) return uie::Value();
  return uie::Value::asset(new ConferenceAttendee(std::move(attendee)));
}

}  // namespace

AttendeeList::~AttendeeList() { LOG_EVT("OM::Attendee list dtor"); }

namespace {

using Controller = ::Meeting::Attendee::AttendeeListController;

// A panel number without a name reads as undefined, so scripts never see an empty panel name.
uie::Value panelValue(int32_t panel) {
  const std::string name = Controller::panelName(panel);
  return name.empty() ? uie::Value() : uie::Value(name);
}

}  // namespace

// Builds the nested maps from one state reference. Each inner map is filled completely before it
// is moved into its parent, as it must not be used after the move.
uie::Value AttendeeList::getState() {
  if (!controller) return uie::Value();
  const Controller::State& s = controller->state();
  uie::Value m = uie::Value::map();
  uie::Value controls = uie::Value::map();
  controls.set("visible", uie::Value(s.conferenceControls.visible));
  controls.set("muted", uie::Value(s.conferenceControls.muted));
  controls.set("mute", uie::Value(s.conferenceControls.mute));
  controls.set("qa", uie::Value(s.conferenceControls.qa));
  controls.set("hold", uie::Value(s.conferenceControls.hold));
  controls.set("lock", uie::Value(s.conferenceControls.lock));
  controls.set("rooms", uie::Value(s.conferenceControls.rooms));
  m.set("conference_controls", std::move(controls));
  uie::Value filter = uie::Value::map();
  filter.set("name", uie::Value(s.filter.name));
  filter.set("reaction", uie::Value(s.filter.reaction));
  m.set("filter", std::move(filter));
  m.set("qa_controls_visible", uie::Value(s.qaControlsVisible));
  m.set("invite_button_visible", uie::Value(s.inviteButtonVisible));
  m.set("reactions_filter_visible", uie::Value(s.reactionsFilterVisible));
  m.set("panel", panelValue(s.panel));
  m.set("before_hide_panel", panelValue(s.beforeHidePanel));
  m.set("search_visible", uie::Value(s.searchVisible));
  m.set("active_speakers_switch_visible", uie::Value(s.activeSpeakersSwitchVisible));
  m.set("lobby_progress_visible", uie::Value(s.lobbyProgressVisible));
  m.set("qa_switch_visible", uie::Value(s.qaSwitchVisible));
  m.set("rooms_label_visible", uie::Value(s.roomsLabelVisible));
  uie::Value attendees = uie::Value::map();
  attendees.set("total", uie::Value(s.attendees.total));
  attendees.set("showAll", uie::Value(s.attendees.showAll));
  m.set("attendees", std::move(attendees));
  uie::Value qa = uie::Value::map();
  qa.set("mode", uie::Value(s.qa.mode));
  qa.set("queue_length", uie::Value(s.qa.queueLength));
  m.set("qa", std::move(qa));
  uie::Value title = uie::Value::map();
  title.set("text", uie::Value(s.title.text));
  title.set("count", uie::Value(s.title.count));
  title.set("filtered", uie::Value(s.title.filtered));
  title.set("number_visible", uie::Value(s.title.numberVisible));
  title.set("qa_queue_number_visible", uie::Value(s.title.qaQueueNumberVisible));
  title.set("attendees_counter", uie::Value(s.title.attendeesCounter));
  m.set("title", std::move(title));
  uie::Value rooms = uie::Value::map();
  // Same rule as for the panels: a page without a name becomes undefined.
  const std::string page = Controller::roomsPageName(s.rooms.panelIndex);
  rooms.set("panel_index", page.empty() ? uie::Value() : uie::Value(page));
  rooms.set("on", uie::Value(s.rooms.on));
  rooms.set("selected", uie::Value(s.rooms.selected));
  rooms.set("controls_visible", uie::Value(s.rooms.controlsVisible));
  rooms.set("add_new_enabled", uie::Value(s.rooms.addNewEnabled));
  uie::Value timer = uie::Value::map();
  timer.set("shown", uie::Value(s.rooms.timerDialog.shown));
  timer.set("room_number", uie::Value(s.rooms.timerDialog.roomNumber));
  // The timer map goes into rooms before rooms itself goes into the result. Moving rooms first
  // would leave the timer out.
  rooms.set("timer_dialog", std::move(timer));
  rooms.set("add_attendee_popup_started", uie::Value(s.rooms.addAttendeePopupStarted));
  rooms.set("add_attendee_popup_room", uie::Value(s.rooms.addAttendeePopupRoom));
  m.set("rooms", std::move(rooms));
  return m;
}

uie::Value AttendeeList::itemAt(int32_t index) {
  // The list is fetched anew on each call, because the controller decides which one is current. An
  // index taken from one list may mean another row after a switch.
  auto list = controller ? controller->currentList() : nullptr;
  // Negative indexes must stop here, since the cast below would turn -1 into 4294967295.
  if (!list || index < 0) return uie::Value();
  const ::Meeting::Attendee::AttendeeKey key = list->itemAt(static_cast<uint32_t>(index));
  // A key of all zeros stands for no row. A zero in just one of the two parts is still a valid
  // item.
  if (key.kind == 0 && key.value == 0) return uie::Value();
  uie::Value item = uie::Value::map();
  item.set("type", uie::Value(key.kind));
  // Only the low 32 bits reach the script, as a signed number: 4294967295 arrives as -1, and
  // 4294967301 as 5. The getters that take an id cast it back to unsigned, so -1 finds 4294967295
  // again.
  item.set("id", uie::Value(static_cast<int32_t>(static_cast<uint32_t>(key.value))));
  return item;
}

int32_t AttendeeList::totalItems() {
  auto list = controller ? controller->currentList() : nullptr;
  return list ? list->rowCount() : 0;
}

int32_t AttendeeList::indexOf(uie::Value /*item*/) { return 0; }

uie::Value AttendeeList::getConferenceAttendee(int32_t id) {
  auto attendees = ::Meeting::currentAttendeeManager();
  // The cast undoes the signed form that itemAt gives, so ids above 2147483647 are still found.
  return attendees ? wrap(attendees->getAttendee({static_cast<uint32_t>(id)})) : uie::Value();
}

uie::Value AttendeeList::getSelfConferenceAttendee() {
  auto attendees = ::Meeting::currentAttendeeManager();
  return attendees ? wrap(attendees->selfAttendee) : uie::Value();
}

// Numbers outside 0 to 9 give the main room; undefined without rooms.
uie::Value AttendeeList::getRoom(int32_t room) {
  auto rooms = ::Meeting::currentRoomsController();
  if (!rooms) return uie::Value();
  // Room 9 is kept, while -1 and 12 both become 0.
  return uie::Value::asset(new Room(rooms, room < 0 || room > 9 ? 0 : room));
}

// Looks only in the current list, so a header id taken from a list that has since been replaced
// may give undefined. The id is passed on as it is, without an unsigned cast.
uie::Value AttendeeList::getLobbyHeader(int32_t id) {
  auto list = controller ? controller->currentList() : nullptr;
  auto header = list ? list->lobbyHeader(id) : nullptr;
  if (!header) return uie::Value();
  return uie::Value::asset(new LobbyHeader(std::move(header)));
}

namespace {

// Finds the first dial-out entry of the wanted kind whose id matches, by walking all entries in
// order. The two public getters differ only in the kind they ask for.
uie::Value dialoutStub(bool pstn, int32_t id) {
  auto attendees = ::Meeting::currentAttendeeManager();
  auto dialouts = attendees ? attendees->dialOutManager() : nullptr;
  if (!dialouts) return uie::Value();
  // The rows carry the low 32 bits of the id.
  for (const auto& entry : dialouts->entries) {
    // Both sides are cut to 32 unsigned bits before comparing, so a script's 5 matches an entry
    // with the id 4294967301. An entry of the other kind is skipped even when its id agrees.
    if (entry->isPstn() != pstn || static_cast<uint32_t>(entry->id) != static_cast<uint32_t>(id)) continue;
    // The stub gets the entry's own id and not the shortened argument, so the upper bits are not
    // lost.
    return uie::Value::asset(new DialoutStub(pstn, entry->id, entry->state, entry->name));
  }
  return uie::Value();
}

}  // namespace

uie::Value AttendeeList::getPSTNDialoutStub(int32_t id) { return dialoutStub(true, id); }
uie::Value AttendeeList::getTeamChatDialoutStub(int32_t id) { return dialoutStub(false, id); }
// Undefined means there is no lobby controller. With one, the map is returned even when no batch
// is running, and "progress" tells the two apart.
uie::Value AttendeeList::getAdmitRejectBatch() {
  auto conference = runningConference();
  auto lobby = conference ? conference->conferenceLobbyController() : nullptr;
  if (!lobby) return uie::Value();
  const auto& b = lobby->batch();
  uie::Value m = uie::Value::map();
  m.set("progress", uie::Value(b.inProgress));
  // The counts are narrowed to signed 32 bits for the scripts and stay exact up to 2147483647.
  m.set("complete", uie::Value(static_cast<int32_t>(b.completed)));
  m.set("total", uie::Value(static_cast<int32_t>(b.total)));
  m.set("admit", uie::Value(b.admit));
  return m;
}

// The controller is called whether or not a batch is in progress, as nothing here checks that.
void AttendeeList::cancelAdmitRejectBatch() {
  auto conference = runningConference();
  if (auto lobby = conference ? conference->conferenceLobbyController() : nullptr) lobby->cancelAdmitRejectBatch();
}

void AttendeeList::toggleLock() {
  onConference([](::Meeting::IConference& c) { c.toggleLock(); });
}

void AttendeeList::toggleHold() {
  onConference([](::Meeting::IConference& c) { c.toggleHold(); });
}

void AttendeeList::setMuteMode(std::string mode) {
  // Capturing the text by reference is sound because onConference runs the lambda before this
  // method returns. An action kept for later would need its own copy.
  onConference([&mode](::Meeting::IConference& c) { c.setMuteMode(mode); });
}

void AttendeeList::selectPanel(std::string panel) {
  // The script's word is turned into a number by the controller's own table, the counterpart of
  // the panelName used in getState. The code is passed on without a check here.
  if (controller) controller->selectPanel(Controller::panelCode(panel));
}

void AttendeeList::togglePanel(std::string panel) {
  if (controller) controller->togglePanel(Controller::panelCode(panel));
}

void AttendeeList::show(bool shown) {
  if (!controller) return;
  if (shown)
    controller->show();
  else
    controller->hide();
}

::Meeting::Attendee::AttendeeListFilter attendeeListFilter(const uie::Value& filter) {
  // Returns a pointer to the entry or null, so each part below is set only when the script really
  // gave it. An empty text or false counts as given: with name "" and all false, both are set,
  // while reaction and inRoom stay unset.
  auto part = [&filter](const char* key) -> const uie::Value* {
    const uie::Value* v = filter.get(key);
    return v && !v->isUndefined() && !v->isNull() ? v : nullptr;
  };
  ::Meeting::Attendee::AttendeeListFilter f;
  if (const auto* v = part("name")) f.name = uie::valueToUtf8String(*v);
  if (const auto* v = part("reaction")) f.reaction = uie::fromValue<int32_t>(*v);
  if (const auto* v = part("all")) f.all = uie::fromValue<bool>(*v);
  if (const auto* v = part("in_room")) f.inRoom = uie::fromValue<bool>(*v);
  return f;
}

// Always hands over a freshly built filter, so parts set by an earlier call are not carried over
// by this code.
void AttendeeList::setFilter(uie::Value filter) {
  if (controller) controller->setFilter(attendeeListFilter(filter));
}

void AttendeeList::selectRoomsPanel(std::string panel) {
  if (controller) controller->selectRoomsPanel(Controller::roomsPageCode(panel), true);
}

void AttendeeList::toggleRoom(int32_t room) {
  // The room is toggled only while there is a current list, though the list itself is not used
  // here. The number is not limited to 0 to 9 as it is in getRoom.
  if (controller && controller->currentList()) controller->toggleRoom(room);
}

void AttendeeList::qaTalkNext() {
  onConference([](::Meeting::IConference& c) { c.qaTalkNext(); });
}

void AttendeeList::toggleQA() {
  onConference([](::Meeting::IConference& c) { c.toggleQAMode(); });
}

void AttendeeList::qaClearQueue() {
  onConference([](::Meeting::IConference& c) { c.qaClearQueue(); });
}

uie::Value AttendeeList::getReactionsStat() {
  std::vector<uint32_t> counts = ::Meeting::Attendee::reactionStatistics();
  // Scripts always get exactly seven numbers: five counts are filled up with two zeros, and from
  // nine the last two are dropped.
  counts.resize(7, 0);
  uie::Value out = uie::Value::array();
  for (uint32_t n : counts) out.append(uie::Value(static_cast<int32_t>(n)));
  return out;
}

// The manage-room dialog's list; an object over no list once it is gone.
uie::Value AttendeeList::getRoomAttendeeList() {
  // Unlike the other getters this never answers undefined, so a script can call the returned
  // object's methods without checking it first.
  return uie::Value::asset(new RoomsAttendeeList(controller ? controller->roomAttendeeList() : nullptr));
}

const uie::Passport* AttendeeList::asset_get_passport() const {
  using L = AttendeeList;
  // The table is built once and shared by all objects of this class, so it must hold nothing that
  // belongs to one conference. A method left out here cannot be called by its name from a script.
  static const uie::Passport p = uie::PassportBuilder<L>("AttendeeList")
                                     .method<&L::getState>("getState")
                                     .method<&L::itemAt>("itemAt")
                                     .method<&L::totalItems>("totalItems")
                                     .method<&L::indexOf>("indexOf")
                                     .method<&L::getConferenceAttendee>("getConferenceAttendee")
                                     .method<&L::getSelfConferenceAttendee>("getSelfConferenceAttendee")
                                     .method<&L::getRoom>("getRoom")
                                     .method<&L::getLobbyHeader>("getLobbyHeader")
                                     .method<&L::getPSTNDialoutStub>("getPSTNDialoutStub")
                                     .method<&L::getTeamChatDialoutStub>("getTeamChatDialoutStub")
                                     .method<&L::getAdmitRejectBatch>("getAdmitRejectBatch")
                                     .method<&L::cancelAdmitRejectBatch>("cancelAdmitRejectBatch")
                                     .method<&L::toggleLock>("toggleLock")
                                     .method<&L::toggleHold>("toggleHold")
                                     .method<&L::setMuteMode>("setMuteMode")
                                     .method<&L::selectPanel>("selectPanel")
                                     .method<&L::togglePanel>("togglePanel")
                                     .method<&L::show>("show")
                                     .method<&L::setFilter>("setFilter")
                                     .method<&L::selectRoomsPanel>("selectRoomsPanel")
                                     .method<&L::toggleRoom>("toggleRoom")
                                     .method<&L::qaTalkNext>("qaTalkNext")
                                     .method<&L::toggleQA>("toggleQA")
                                     .method<&L::qaClearQueue>("qaClearQueue")
                                     .method<&L::getReactionsStat>("getReactionsStat")
                                     .method<&L::getRoomAttendeeList>("getRoomAttendeeList")
                                     .build();
  return &p;
}

}  // namespace OM
