/*
 * Holds at most one proposed attendee and keeps its flag, the stored id and the cache's change
 * reports in step. Notifications end in propose or clear, and propose always clears first.
 */
#include "meeting/attendee/ProposedManager.h"

#include <utility>

#include "registry/AppRegistry.h"
#include "common/Logger.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/attendee/ConferenceAttendeeCacheManager.h"

namespace Meeting::Attendee {

ProposedManager::ProposedManager(ConferenceAttendeeCacheManager* cache, Lookup lookup)
    : cache_(cache), lookup_(std::move(lookup)) {
  Application::App::instance().adaptors.screenSharing.subscribe(this);
}

// Goes without notices: the owner is going away as well.
ProposedManager::~ProposedManager() { Application::App::instance().adaptors.screenSharing.unsubscribe(this); }

void ProposedManager::propose(tb::types::SessionId id) {
  clear();
  proposedId_ = id;
  auto attendee = lookup_ ? lookup_(id) : cache_->findBySessionId(id);
  if (!attendee) {
    LOG_WRN("[attendee] Missing proposed attendee: %u", id.value);
    // Undoes the assignment above, so that proposedId returns 0 when no attendee was marked.
    proposedId_ = {};
    return;
  }
  proposed_ = std::move(attendee);
  proposed_->proposed = true;
  cache_->notifyChanged(id, ChangedReason::Proposed);
}

void ProposedManager::clear() {
  if (!proposed_) return;
  proposed_->proposed = false;
  // The id is copied because the members are emptied before the report; a listener that asks for
  // proposedId then already gets the empty id.
  const auto id = proposedId_;
  proposed_.reset();
  proposedId_ = {};
  cache_->notifyChanged(id, ChangedReason::Proposed);
}

}  // namespace Meeting::Attendee
