/*
 * Follows remote-control status reports and keeps the director flag on at most one attendee at a
 * time. Status 2 leads to mark, which clears the old peer before flagging the new one; status 4
 * leads to clear. Each flag change is reported through the cache under directorId_.
 */
#include "meeting/attendee/DirectorManager.h"

#include <utility>

#include "registry/AppRegistry.h"
#include "common/Logger.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/attendee/ConferenceAttendeeCacheManager.h"
#include "meeting/attendee/SdkSession.h"

namespace Meeting::Attendee {

DirectorManager::DirectorManager(ConferenceAttendeeCacheManager* cache, Lookup lookup)
    : cache_(cache), lookup_(std::move(lookup)) {
  Application::App::instance().adaptors.screenSharing.subscribe(this);
}

DirectorManager::~DirectorManager() {
  Application::App::instance().adaptors.screenSharing.unsubscribe(this);
  directorAttendee_.reset();
}

void DirectorManager::clear() {
  if (!directorAttendee_) return;
  directorAttendee_->director = false;
  cache_->notifyChanged(directorId_, ChangedReason::Director);
  directorAttendee_.reset();
}

void DirectorManager::mark(tb::types::SessionId peer) {
  // Has to come before directorId_ is overwritten, because clear reports the old attendee under
  // that id.
  clear();
  directorId_ = peer;
  auto attendee = lookup_ ? lookup_(peer) : nullptr;
  if (!attendee) {
    LOG_WRN("[attendee] Missing director attendee: %u", peer.value);
    return;
  }
  directorAttendee_ = std::move(attendee);
  directorAttendee_->director = true;
  cache_->notifyChanged(directorId_, ChangedReason::Director);
}

void DirectorManager::onDirectorPromoteStatus(const tb::types::SessionId&, const tb::types::SessionId& director,
                                              unsigned status) {
  if (status == 4) {
    clear();
    return;
  }
  if (status != 2 || director == tb::types::SessionId{}) return;
  auto& session = sdkSession();
  // A running status counts only in an active session with screen sharing and a director who is
  // not the presenter; otherwise the existing mark is removed.
  if (!session.isActive() || !session.hasScreenSharingFeature() || session.presenterId() == director) {
    clear();
    return;
  }
  mark(director);
}

}  // namespace Meeting::Attendee
