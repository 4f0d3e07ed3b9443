#include "meeting/attendee/RoomsList.h"

#include "application/AppRegistry.h"
#include "meeting/attendee/SdkSession.h"
#include "meetingclient/MeetingAttendee.h"

namespace Meeting::Attendee {

bool RoomsList::update() {
  if (!dirty_) return false;
  dirty_ = false;
  return true;
}

RoomAttendeeList::RoomAttendeeList(int32_t room) : roomNumber_(room) {
  Application::App::instance().adaptors.bundledAttendee.subscribe(this);
}

RoomAttendeeList::~RoomAttendeeList() { Application::App::instance().adaptors.bundledAttendee.unsubscribe(this); }

AttendeeKey RoomAttendeeList::itemAt(uint32_t index) const { return index < rows_.size() ? rows_[index] : AttendeeKey{}; }

void RoomAttendeeList::setFilter(const AttendeeListFilter& filter) {
  if (filter.name) filterName_ = *filter.name;
  if (filter.inRoom) inRoomFilter_ = *filter.inRoom;
  dirty_ = true;
}

bool RoomAttendeeList::update() {
  if (!dirty_) return false;
  std::vector<AttendeeKey> rows;
  rows.reserve(100);
  auto& session = sdkSession();
  if (session.isActive()) {
    session.queryAttendees([&](const tb::MeetingAttendeeReadonly& a) {
      const bool inside = a.getSubconferenceRoom() == roomNumber_;
      if (inside != inRoomFilter_) return true;
      if (!filterName_.empty() && !containsIgnoringCase(a.getPrimaryIdentifier(), filterName_) &&
          !containsIgnoringCase(a.getSecondaryIdentifier(), filterName_))
        return true;
      rows.push_back({kAttendeeRow, a.getSessionId().value});
      return true;
    });
  }
  rows_ = std::move(rows);
  dirty_ = false;
  return true;
}

}  // namespace Meeting::Attendee
