// The application's object for one attendee connection of the running
// conference: a snapshot of the SDK attendee kept current by the attendee
// manager, with the local user's permissions and actions on it and its
// avatar. The actions reach the SDK only through sdkAttendee(), looked up
// afresh on every call, so acting on an attendee that has just left only
// logs.
//
// Thread: UI thread only. Made by the attendee manager with make_shared; its
// caches and the lists share it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "meeting/attendee/AbstractAttendee.h"
#include "meeting/attendee/ConferenceServices.h"
#include "meetingclient/MeetingAttendeeData.h"

namespace tb {
class MeetingAttendeePublic;
}

namespace Meeting::Attendee {

// What the local user can do to an attendee.
class ConferenceAttendeeActions {
 public:
  virtual ~ConferenceAttendeeActions() = default;
  virtual void toggleMute() = 0;
  virtual void toggleHold() = 0;
  virtual void toggleLock() = 0;
  virtual void makePresenter() = 0;
  virtual void allowControl() = 0;
  virtual void requestControl() = 0;
  virtual void stopControl() = 0;
  // 1 host, 2 participant, 129 co-host, 130 panelist; passed on unchanged.
  virtual void setExtraRole(int32_t role) = 0;
  // 0 or less, or the current room: leave the room.
  virtual void moveToRoom(int32_t room) = 0;
  virtual void lobbyAdmit() = 0;
  virtual void lobbyReject() = 0;
  virtual void allowQATalk(bool allow) = 0;
  virtual void setQARequest(bool request) = 0;
  virtual void setCustomName(const std::string& name) = 0;
  virtual void setCallingNumber(const std::string& number) = 0;
};

class ConferenceAttendee : public AbstractAttendee,
                           public tb::meeting::MeetingAttendeeData,
                           public ConferenceAttendeeActions {
 public:
  // Copies every field of the SDK attendee.
  explicit ConferenceAttendee(const tb::MeetingAttendeeReadonly& source);
  ~ConferenceAttendee() override;

  // The live SDK attendee of this connection; empty without an active
  // session or when the SDK no longer knows it.
  std::shared_ptr<tb::MeetingAttendeePublic> sdkAttendee() const;

  // --- AbstractAttendee ---
  AttendeeKey key() const override { return {0, sessionId.value}; }
  bool isAttendee() const override { return true; }
  bool isIdentified() const override { return true; }
  std::string title() const override;
  std::string primaryIdentifier() const override;
  std::string secondaryIdentifier() const override { return getSecondaryIdentifier(); }
  AttendeePermissions permissions(const std::shared_ptr<ConferenceAttendee>& viewer) const override;
  void drop() override;
  void accept(AttendeeVisitor& visitor) override { visitor.visit(*this); }

  // Whether the mute control is locked for the local user; replaces the
  // plain flag the SDK reported, which stays in strictMute.
  bool hasStrictMute() const override;

  // The avatar to show now: the default one of the category until the real
  // one has loaded.
  std::shared_ptr<Avatar> avatar() const;
  // 0 without audio; 1 a telephone connection or a bundle; else 2.
  int32_t avatarCategory() const;

  // Any of the three hold flags (the record's own answer reads only the
  // group's).
  bool isOnHold() const { return heldBySelf || heldByModerator || heldByGroup; }
  bool isBroadcaster() const { return isPlayer(); }
  int32_t extraRole() const { return static_cast<int32_t>(getEffectiveRole()); }
  bool isHostRole() const { return role == tb::types::CallRole::Moderator; }

  // --- actions ---
  void toggleMute() override;
  void toggleHold() override;
  void toggleLock() override;
  void makePresenter() override;
  void allowControl() override;
  void requestControl() override;
  void stopControl() override;
  void setExtraRole(int32_t role) override;
  void moveToRoom(int32_t room) override;
  void lobbyAdmit() override;
  void lobbyReject() override;
  void allowQATalk(bool allow) override;
  void setQARequest(bool request) override;
  void setCustomName(const std::string& name) override;
  void setCallingNumber(const std::string& number) override;

  // Set by the proposed-presenter component.
  bool proposed = false;
  // Set by the director manager while remote control runs with it.
  bool director = false;

 private:
  // The SDK attendee, or empty after logging that it is missing.
  std::shared_ptr<tb::MeetingAttendeePublic> sdkAttendeeOrLog() const;
  // The local attendee as the current attendee manager knows it; without
  // one the local user is nobody and has no rights.
  bool localIsHost() const;
  bool isLocal() const;
};

// Whether the local user may present or pass the presenter role.
bool canLocalUserPresent();

}  // namespace Meeting::Attendee
