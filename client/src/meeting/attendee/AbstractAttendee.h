// The rows of the attendee lists: conference attendees, breakout rooms and
// the lobby header, with the key that names a row and the actions the local
// user may take on it.
//
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Meeting::Attendee {

class ConferenceAttendee;
class LobbyHeader;

// kind 0: a conference attendee, whose value is its session id.
struct AttendeeKey {
  int32_t kind = 0;
  uint64_t value = 0;
  bool operator==(const AttendeeKey&) const = default;
};

// Which actions the local user may take on a row. Moving it moves the
// presenter texts and leaves the source without them.
struct AttendeePermissions {
  struct Presenter {
    std::string context;       // "cancel", "stop_presenter" or "switch_presenter"
    std::string contextRooms;  // "", "assign_presenter" or "switch_presenter"
    bool operator==(const Presenter&) const = default;
  };

  AttendeePermissions() = default;
  AttendeePermissions(const AttendeePermissions&) = default;
  AttendeePermissions& operator=(const AttendeePermissions&) = default;
  AttendeePermissions(AttendeePermissions&& other) noexcept { *this = std::move(other); }
  AttendeePermissions& operator=(AttendeePermissions&& other) noexcept;

  bool chat = false;
  bool drop = false;
  bool mute = false;
  bool hold = false;
  bool lock = false;
  bool requestControl = false;
  bool allowControl = false;
  bool stopControl = false;
  bool pickQuestion = false;
  bool removeQuestion = false;
  bool setExtraRole = false;
  bool setCustomName = false;
  bool setSubconference = false;
  bool lobbyAdmitDeny = false;
  std::optional<Presenter> makePresenter;
};

// What a list does with each kind of row.
class AttendeeVisitor {
 public:
  virtual ~AttendeeVisitor() = default;
  virtual void visit(ConferenceAttendee& attendee) = 0;
  virtual void visit(LobbyHeader& /*header*/) {}
};

class AbstractAttendee {
 public:
  virtual ~AbstractAttendee() = default;
  virtual AttendeeKey key() const = 0;
  virtual bool isAttendee() const = 0;
  virtual bool isIdentified() const = 0;
  virtual std::string title() const = 0;
  virtual std::string primaryIdentifier() const = 0;
  virtual std::string secondaryIdentifier() const = 0;
  // The viewer is the local user's attendee. Rows other than attendees
  // offer nothing.
  virtual AttendeePermissions permissions(const std::shared_ptr<ConferenceAttendee>& viewer) const;
  virtual void drop() = 0;
  virtual void accept(AttendeeVisitor& visitor) = 0;
};

}  // namespace Meeting::Attendee
