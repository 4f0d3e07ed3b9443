// The model of the attendees panel: the conference's attendees filtered by a
// search text, a reaction, the breakout room and the lobby; either every
// attendee or only the active speakers; the attendees waiting in the lobby
// grouped under two collapsible headers while the local user manages the
// lobby; then the dial-out placeholders.
//
// Passive: notifications only mark the list dirty; update rebuilds the rows
// when polled. Made only while the attendee manager runs.
//
// Thread: UI thread only. Registered with the attendee, session and
// screen-sharing notification adaptors, and the active-speaker manager's
// only sink, from construction to destruction.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "meeting/attendee/IAttendeeList.h"
#include "meetingclient/Notifications.h"

namespace tb::meeting {
class ActiveSpeakerManager;
class MeetingAttendeeData;
}  // namespace tb::meeting

namespace Meeting::Attendee {

class AttendeeManager;
class DialOutAttendeeManager;
class LobbyHeader;

class AttendeeList : public IAttendeeList,
                     public tb::BundledAttendeeNotificationsNullDelegate,
                     public tb::SessionNotificationsNullDelegate,
                     public tb::ScreenSharingNotificationsNullDelegate,
                     public tb::IActiveSpeakerNotificationsDelegate {
 public:
  explicit AttendeeList(const std::shared_ptr<AttendeeManager>& attendees);
  ~AttendeeList() override;
  AttendeeList(const AttendeeList&) = delete;
  AttendeeList& operator=(const AttendeeList&) = delete;

  // --- IAttendeeList ---
  bool update() override;
  // Attendees of the last rebuild plus every dial-out entry.
  int32_t totalCount() const override { return total_; }
  int32_t rowCount() const override { return static_cast<int32_t>(rows_.size()); }
  AttendeeKey itemAt(uint32_t index) const override;
  // 0 toggles the waiting header, any other index the in-meeting header.
  bool toggleHeader(int32_t index) override;
  // 0 the waiting header, 1 the in-meeting header, otherwise empty.
  std::shared_ptr<LobbyHeader> lobbyHeader(int32_t index) const override;
  // "all", "name" and "reaction"; "in_room" is ignored.
  void setFilter(const AttendeeListFilter& filter) override;

  // --- attendee notifications ---
  void onAttendeeJoined(const tb::types::SessionId&) override { dirty_ = true; }
  void onAttendeeLeft(const tb::types::SessionId&) override { dirty_ = true; }
  void onAttendeeMediaChanged(const tb::types::SessionId&, unsigned) override { dirty_ = true; }
  void onAttendeeNameChanged(const tb::types::SessionId&, const std::string&, bool) override { dirty_ = true; }
  void onAttendeeRoleChanged(const tb::types::SessionId&, tb::types::CallRole) override { dirty_ = true; }
  // Announced as speaking (with the new level).
  void onAttendeeAudioChanged(const tb::types::SessionId&, unsigned) override { dirty_ = true; }
  void onAttendeeReaction(const tb::types::SessionId&, tb::types::ReactionType) override {
    if (reactionFilter_ != 0) dirty_ = true;
  }
  void onAttendeeLobbyAdmitted(const tb::types::SessionId&) override { dirty_ = true; }
  void onAttendeeLobbyRejected(const tb::types::SessionId&) override { dirty_ = true; }

  // --- session notifications ---
  void onConferenceAttributeChanged(const tb::meeting::Attribute& attribute) override;
  void onOwnRoleChanged(tb::types::CallRole role) override;
  void onSubconferenceEntered(int room) override;
  void onSubconferenceLeft() override;

  // --- screen-sharing notifications ---
  void onScreenSharingStarted() override { dirty_ = true; }
  void onSharingStopped() override { dirty_ = true; }

  // --- active-speaker notifications, raised inside update ---
  void onActiveSpeakersChanged(const std::vector<tb::types::SessionId>&) override {
    if (!showAll_) dirty_ = true;
  }
  void onSpeakingStateChanged(const std::map<unsigned, tb::types::SessionId>&) override { dirty_ = true; }

  bool isDirty() const { return dirty_; }
  bool lobbyLayout() const { return lobbyLayout_; }

 private:
  struct Predicate;
  // Copies the lobby controller's two flags; a change marks the list dirty.
  void syncLobby();
  void buildPlain(const std::vector<tb::meeting::MeetingAttendeeData>& snapshot, const Predicate& keep);
  void buildLobby(const std::vector<tb::meeting::MeetingAttendeeData>& snapshot, const Predicate& keep);
  void buildSpeakers(const std::vector<tb::meeting::MeetingAttendeeData>& speakers, const Predicate& keep);
  void appendDialOuts();

  bool dirty_ = true;
  int32_t total_ = 0;
  std::string filterName_;
  int32_t reactionFilter_ = 0;
  bool showAll_ = true;
  bool lobbyLayout_ = false;
  bool hideLobbyAttendees_ = false;
  int32_t room_ = -1;
  std::shared_ptr<tb::meeting::ActiveSpeakerManager> activeSpeakerManager_;
  std::shared_ptr<DialOutAttendeeManager> dialOutManager_;
  std::vector<AttendeeKey> rows_;
  tb::types::CallRole localRole_ = static_cast<tb::types::CallRole>(0);
  tb::types::SessionId selfId_;  // 0 while unknown
  // Bit 0: the waiting header is expanded; bit 1: the in-meeting header.
  uint32_t headerExpanded_ = 3;
  std::shared_ptr<LobbyHeader> waitingHeader_;
  std::shared_ptr<LobbyHeader> inMeetingHeader_;
  boost::signals2::scoped_connection lobbyConnection_;
  boost::signals2::scoped_connection dialOutConnection_;
};

}  // namespace Meeting::Attendee
