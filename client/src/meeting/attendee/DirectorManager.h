// Marks the attendee at the other end of the local user's remote-control
// link (the director peer), so that the lists and the permissions can show
// and act on remote control.
//
// Thread: UI thread only. A member of the attendee manager, which outlives
// it; registered with the screen-sharing notification adaptor from
// construction to destruction.
#pragma once

#include <functional>
#include <memory>

#include "meetingclient/Notifications.h"

namespace Meeting::Attendee {

class ConferenceAttendee;
class ConferenceAttendeeCacheManager;

class DirectorManager : public tb::ScreenSharingNotificationsNullDelegate {
 public:
  // Finds the attendee of a connection, making it when needed.
  using Lookup = std::function<std::shared_ptr<ConferenceAttendee>(tb::types::SessionId)>;

  DirectorManager(ConferenceAttendeeCacheManager* cache, Lookup lookup);
  ~DirectorManager() override;
  DirectorManager(const DirectorManager&) = delete;
  DirectorManager& operator=(const DirectorManager&) = delete;

  void onScreenSharingStarted() override { clear(); }
  // The director status of a remote-control link (who, director, status):
  // 2 while remote control runs with the director, 4 when it ends.
  void onDirectorPromoteStatus(const tb::types::SessionId& who, const tb::types::SessionId& director,
                               unsigned status) override;

  tb::types::SessionId directorId() const { return directorId_; }
  std::shared_ptr<ConferenceAttendee> directorAttendee() const { return directorAttendee_; }

 private:
  void clear();
  void mark(tb::types::SessionId peer);

  ConferenceAttendeeCacheManager* cache_;  // not owned
  Lookup lookup_;
  tb::types::SessionId directorId_;  // 0 until a peer is marked; kept after clear
  std::shared_ptr<ConferenceAttendee> directorAttendee_;
};

}  // namespace Meeting::Attendee
