// An active-speaker manager whose snapshots are set by the test, for the
// models that read the attendees through it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "meetingclient/ActiveSpeakerManager.h"
#include "meetingclient/MeetingAttendeeData.h"

namespace attendee_test {

// Fills in the manager interface with fixed answers and empty bodies, so its data changes only
// when a test writes to it. A test builds the list with add() or assigns the vectors, raises
// changedOnce when the next poll should report a change, and reaches the registered listener
// through sink.
class FakeSpeakers : public tb::meeting::ActiveSpeakerManager {
 public:
  int32_t getSpeakerTimeout() const override { return 30; }
  int32_t getSpeakerDelay() const override { return 1; }
  unsigned getSpeakerPlaces() const override { return 5; }
  void setSpeakerPlaces(unsigned, unsigned) override {}
  void setNotifications(tb::ActiveSpeakerNotifications* s) override { sink = s; }
  void onAttendeeJoined(tb::types::SessionId) override {}
  void onAttendeeLeft(tb::types::SessionId) override {}
  void refreshAttendee(tb::types::SessionId) override {}
  void refreshAttendeeAndReorder(tb::types::SessionId) override {}
  void updateAttendees(const std::vector<tb::types::SessionId>&, const AttendeeVisitor&) override {}
  // Reports a change once for each time a test raises changedOnce: reading clears the flag, so the
  // next poll answers false.
  bool updateActiveSpeakers(bool) override {
    const bool result = changedOnce;
    changedOnce = false;
    return result;
  }
  void clear() override {}
  bool isTracked(tb::types::SessionId) override { return true; }
  std::vector<tb::meeting::MeetingAttendeeData> getAttendees() override { return attendees; }
  std::vector<tb::meeting::MeetingAttendeeData> getGallerySpeakers() override { return gallery; }

  // An attendee of the snapshot, in the manager's order.
  tb::meeting::MeetingAttendeeData& add(uint32_t id, const std::string& primary, const std::string& secondary = {}) {
    tb::meeting::MeetingAttendeeData a;
    a.alive = true;
    a.sessionId = tb::types::SessionId{id};
    a.primaryIdentifier = primary;
    a.secondaryIdentifier = secondary;
    attendees.push_back(a);
    // The reference points into the vector, and a later add() may reallocate it; finish with one
    // entry before adding the next.
    return attendees.back();
  }

  std::vector<tb::meeting::MeetingAttendeeData> attendees;
  // add() does not write here; a test assigns this list itself.
  std::vector<tb::meeting::MeetingAttendeeData> gallery;
  tb::ActiveSpeakerNotifications* sink = nullptr;
  bool changedOnce = false;
};

}  // namespace attendee_test
