#include "meeting/attendee/ProposedManager.h"

#include <utility>

#include "application/App.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/attendee/ConferenceAttendeeCacheManager.h"

namespace Meeting::Attendee {

ProposedManager::ProposedManager(ConferenceAttendeeCacheManager* cache) : cache_(cache) {
  Application::App::instance().adaptors.screenSharing.subscribe(this);
}

ProposedManager::~ProposedManager() { Application::App::instance().adaptors.screenSharing.unsubscribe(this); }

void ProposedManager::propose(tb::types::SessionId id) {
  clear();
  auto attendee = cache_->findBySessionId(id);
  if (!attendee) return;
  proposedId_ = id;
  proposed_ = std::move(attendee);
  proposed_->proposed = true;
  cache_->notifyChanged(id, ChangedReason::Proposed);
}

void ProposedManager::clear() {
  if (!proposed_) return;
  proposed_->proposed = false;
  const auto id = proposedId_;
  proposed_.reset();
  proposedId_ = {};
  cache_->notifyChanged(id, ChangedReason::Proposed);
}

}  // namespace Meeting::Attendee
