#include "om/meeting/attendee/AttendeeList.h"

#include "application/App.h"
#include "common/Logger.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeListController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "om/meeting/attendee/ConferenceAttendee.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

std::shared_ptr<::Meeting::IConference> runningConference() {
  auto meeting = Application::App::getMeetingController();
  return meeting ? meeting->conference() : nullptr;
}

template <class F>
void onConference(F action) {
  if (auto conference = runningConference()) action(*conference);
}

uie::Value wrap(std::shared_ptr<::Meeting::Attendee::ConferenceAttendee> attendee) {
  if (!attendee) return uie::Value();
  return uie::Value::asset(new ConferenceAttendee(std::move(attendee)));
}

}  // namespace

AttendeeList::~AttendeeList() { LOG_EVT("OM::Attendee list dtor"); }

// The panel's state record and list models come with the attendee panel.
uie::Value AttendeeList::getState() { return uie::Value(); }
uie::Value AttendeeList::itemAt(int32_t /*index*/) { return uie::Value(); }
int32_t AttendeeList::totalItems() { return 0; }
int32_t AttendeeList::indexOf(uie::Value /*item*/) { return 0; }

uie::Value AttendeeList::getConferenceAttendee(int32_t id) {
  auto attendees = ::Meeting::currentAttendeeManager();
  return attendees ? wrap(attendees->getAttendee({static_cast<uint32_t>(id)})) : uie::Value();
}

uie::Value AttendeeList::getSelfConferenceAttendee() {
  auto attendees = ::Meeting::currentAttendeeManager();
  return attendees ? wrap(attendees->selfAttendee) : uie::Value();
}

// Breakout rooms, lobby headers, dial-out entries and the lobby's batch
// admission have no script objects yet.
uie::Value AttendeeList::getRoom(int32_t /*room*/) { return uie::Value(); }
uie::Value AttendeeList::getLobbyHeader(int32_t /*id*/) { return uie::Value(); }
uie::Value AttendeeList::getPSTNDialoutStub(int32_t /*id*/) { return uie::Value(); }
uie::Value AttendeeList::getTeamChatDialoutStub(int32_t /*id*/) { return uie::Value(); }
uie::Value AttendeeList::getAdmitRejectBatch() { return uie::Value(); }
void AttendeeList::cancelAdmitRejectBatch() {}

void AttendeeList::toggleLock() {
  onConference([](::Meeting::IConference& c) { c.toggleLock(); });
}

void AttendeeList::toggleHold() {
  onConference([](::Meeting::IConference& c) { c.toggleHold(); });
}

void AttendeeList::setMuteMode(std::string mode) {
  onConference([&mode](::Meeting::IConference& c) { c.setMuteMode(mode); });
}

void AttendeeList::selectPanel(std::string /*panel*/) {}
void AttendeeList::togglePanel(std::string /*panel*/) {}
void AttendeeList::show(bool /*shown*/) {}
void AttendeeList::setFilter(uie::Value /*filter*/) {}
void AttendeeList::selectRoomsPanel(std::string /*panel*/) {}
void AttendeeList::toggleRoom(int32_t /*room*/) {}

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
  counts.resize(7, 0);
  uie::Value out = uie::Value::array();
  for (uint32_t n : counts) out.append(uie::Value(static_cast<int32_t>(n)));
  return out;
}

uie::Value AttendeeList::getRoomAttendeeList() { return uie::Value(); }

const uie::Passport* AttendeeList::asset_get_passport() const {
  using L = AttendeeList;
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
