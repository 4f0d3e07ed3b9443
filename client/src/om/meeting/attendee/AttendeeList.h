// The script object "AttendeeList": the attendee panel of the running
// conference. Bound to the conference's attendee-list controller for its
// whole life; it keeps nothing else and reads the controller, the conference
// and the attendee model at each call. The per-item objects it hands out
// (attendees) are new on every call.
//
// Threading: UI thread, like every script object. Made by the meeting
// script object while a conference runs and dropped before "meeting-end".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "om/ControllerAdaptor.h"
#include "ui/engine/Value.h"

namespace Meeting::Attendee {
class AttendeeListController;
struct AttendeeListFilter;
}  // namespace Meeting::Attendee

namespace OM {

// A script's filter object as the attendee lists take it: a key that is
// absent, undefined or null leaves its part unset.
::Meeting::Attendee::AttendeeListFilter attendeeListFilter(const uie::Value& filter);

class AttendeeList : public ControllerAdaptor<AttendeeList, ::Meeting::Attendee::AttendeeListController> {
 public:
  using ControllerAdaptor::ControllerAdaptor;

  uie::Value getState();
  uie::Value itemAt(int32_t index);
  int32_t totalItems();
  int32_t indexOf(uie::Value item);
  uie::Value getConferenceAttendee(int32_t id);
  uie::Value getSelfConferenceAttendee();
  uie::Value getRoom(int32_t room);
  uie::Value getLobbyHeader(int32_t id);
  uie::Value getPSTNDialoutStub(int32_t id);
  uie::Value getTeamChatDialoutStub(int32_t id);
  uie::Value getAdmitRejectBatch();
  void cancelAdmitRejectBatch();
  void toggleLock();
  void toggleHold();
  void setMuteMode(std::string mode);
  void selectPanel(std::string panel);
  void togglePanel(std::string panel);
  void show(bool shown);
  void setFilter(uie::Value filter);
  void selectRoomsPanel(std::string panel);
  void toggleRoom(int32_t room);
  void qaTalkNext();
  void toggleQA();
  void qaClearQueue();
  uie::Value getReactionsStat();
  uie::Value getRoomAttendeeList();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~AttendeeList() override;
};

}  // namespace OM
