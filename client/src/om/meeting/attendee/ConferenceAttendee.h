// The script object "ConferenceAttendee": one attendee of the running
// conference as the attendee panel shows it. Read-only properties for the
// row (names, mute, hold, Q&A, roles, reaction, room, the local user's
// permissions on it) and the host's actions on the attendee. A new object
// is made for every request and caches nothing: the pages fetch a fresh one
// on each "conference-attendee-change" for the attendee.
//
// Threading: UI thread, like every script object. The attendee model object
// is held for as long as a script holds this object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Meeting::Attendee {
class ConferenceAttendee;
}

namespace OM {

// Whether a name may be set as an attendee's custom name: it travels inside
// one quoted token of a real-time command line, so line breaks and double
// quotes are refused.
bool isValidCustomName(const std::string& name);

class ConferenceAttendee : public sciter::om::asset<ConferenceAttendee> {
 public:
  explicit ConferenceAttendee(std::shared_ptr<::Meeting::Attendee::ConferenceAttendee> attendee);

  // Properties.
  uie::Value id();
  std::string objectId();
  std::string primaryIdentifier();
  std::string secondaryIdentifier();
  bool muted();
  bool locked();
  uie::Value avatar();
  bool hasHold();
  int32_t conferenceRoom();
  bool hasQARequest();
  bool hasQATalk();
  bool hasStrictMute();
  bool isSelf();
  bool isHost();
  bool isParticipantExtraRole();
  bool isHostExtraRole();
  bool isCoHostExtraRole();
  bool isPanelistExtraRole();
  bool isScreenSharingPresenter();
  uie::Value permissions();
  bool hasCustomizedName();
  bool hasSpeakerControl();
  bool proposed();
  bool director();
  uie::Value reaction();
  bool showHeartBadge();

  // Methods.
  void drop();
  void toggleMute();
  void toggleHold();
  void toggleLock();
  void allowControl();
  void setExtraRole(int32_t role);
  void moveToRoom(int32_t room);
  void lobbyAdmit();
  void lobbyReject();
  void pickQuestion();
  void removeQuestion();
  void requestControl();
  void stopControl();
  void makePresenter();
  // Throws (a script error) for a name isValidCustomName refuses.
  void setCustomName(std::string name);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~ConferenceAttendee() override = default;

 private:
  const std::shared_ptr<::Meeting::Attendee::ConferenceAttendee> attendee_;
};

}  // namespace OM
