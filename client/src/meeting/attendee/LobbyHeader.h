// The two header rows of an attendee list while the lobby is in use: one
// above the attendees waiting in the lobby ("Meeting lobby"), one above the
// attendees in the meeting ("In-meeting list"). The list that owns them keeps
// their expansion and count up to date.
//
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "meeting/attendee/AbstractAttendee.h"

namespace Meeting::Attendee {

class LobbyHeader : public AbstractAttendee {
 public:
  LobbyHeader(bool waitingList, bool expanded) : isWaitingList(waitingList), isExpanded(expanded) {}

  // Kind 3; value 0 for the waiting-list header, 1 for the in-meeting one.
  AttendeeKey key() const override;
  bool isAttendee() const override { return false; }
  bool isIdentified() const override { return false; }
  // The translated "Meeting lobby" or "In-meeting list".
  std::string title() const override;
  std::string primaryIdentifier() const override { return title(); }
  std::string secondaryIdentifier() const override { return {}; }
  // A header cannot be dropped: logged and ignored.
  void drop() override;
  void accept(AttendeeVisitor& visitor) override { visitor.visit(*this); }

  const bool isWaitingList;
  bool isExpanded;
  int32_t count = 0;  // attendees under the header
};

}  // namespace Meeting::Attendee
