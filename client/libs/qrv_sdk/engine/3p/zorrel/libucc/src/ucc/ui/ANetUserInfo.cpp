/*
 * Keeps one user's record up to date from roster entries and from the statuses of the user's
 * locations. Handlers that find a difference call markChanged(), and the roster handlers return
 * mustUpdate() to tell the caller whether an update is due. During a roster sync the group ids
 * gather in m_rosterGroups; endRosterSync() then compares them with the stored groups and passes
 * the result on through syncUI().
 */
#include "ucc/ui/ANetUserInfo.h"

#include <algorithm>

#include "TakeChange.h"
#include "common/Logger.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/Resolver.h"

namespace UCC::UI {

namespace {

using infolog::ull;

}  // namespace

ANetUserInfo::ANetUserInfo(uint64_t userId, const RosterContactInfo* roster) : AUserInfo(userId) {
  if (!roster)
    return;
  displayName = roster->displayName;
  firstName = roster->firstName;
  lastName = roster->lastName;
  email = roster->email;
  profile = roster->profile;
  value117 = roster->value117;
  value129 = 1;
  flags |= kResolved;
}

bool ANetUserInfo::onRosterEntry(const RosterContactInfo& record, bool own, bool inRoster) {
  if (inRoster)
    m_inRosterSync = true;
  // For the user's own contact, a record from a non-zero group leaves the profile fields alone,
  // but its group is still noted below.
  if (own && record.groupId != 0) {
    LOG_DBG("UCC::UI sync self contact %llu profile only from private roster group, profile from group %llu ignored",
            ull(userId), ull(record.groupId));
  } else {
    // The |= form evaluates each take() even after an earlier one returned true; a || chain would
    // stop at the first change and leave the later fields old.
    bool changed = take(displayName, record.displayName);
    changed |= take(firstName, record.firstName);
    changed |= take(lastName, record.lastName);
    changed |= take(email, record.email);
    changed |= take(profile, record.profile);
    changed |= take(value117, record.value117);
    changed |= take(value129, uint32_t{1});
    if (changed)
      markChanged();
  }
  flags |= kResolved;
  if (m_inRosterSync) {
    if (std::find(m_rosterGroups.begin(), m_rosterGroups.end(), record.groupId) == m_rosterGroups.end())
      m_rosterGroups.push_back(record.groupId);
  } else if (!isInGroup(record.groupId)) {
    addGroup(record.groupId);
    markChanged();
  }
  return mustUpdate();
}

bool ANetUserInfo::onRosterGroupDropped(uint64_t groupId) {
  if (m_inRosterSync) {
    auto at = std::find(m_rosterGroups.begin(), m_rosterGroups.end(), groupId);
    // The last id fills the gap; order is free here because endRosterSync() sorts before it
    // compares.
    if (at != m_rosterGroups.end()) {
      *at = m_rosterGroups.back();
      m_rosterGroups.pop_back();
    }
  } else if (removeGroup(groupId)) {
    markChanged();
  }
  return mustUpdate();
}

void ANetUserInfo::endRosterSync(Resolver& r) {
  m_inRosterSync = false;
  // Different counts rebuild the list, equal counts are compared by position. With stored {3, 7}
  // and collected {9, 3}, sorting gives {3, 9}, so index 0 stays and index 1 becomes 9.
  if (m_rosterGroups.size() != groupCount()) {
    clearGroups();
    markChanged();
  }
  std::sort(m_rosterGroups.begin(), m_rosterGroups.end());
  for (uint32_t i = 0; i < m_rosterGroups.size(); ++i) {
    if (i < groupCount()) {
      if (group(i) != m_rosterGroups[i]) {
        setGroup(i, m_rosterGroups[i]);
        markChanged();
      }
    } else {
      addGroup(m_rosterGroups[i]);
      markChanged();
    }
  }
  // The next re-sync collects afresh.
  m_rosterGroups.clear();
  if (uiSynced())
    return;
  LOG_DBG("UCC::UI user %llu updated after roster sync for persona %llu", ull(userId), ull(r.personaId()));
  syncUI(r);
}

bool ANetUserInfo::setStatus(uint32_t location, ContactStatus* status) {
  m_statuses.setLocation(location, status);
  return recomputeStatus();
}

bool ANetUserInfo::removeStatus(uint32_t location) {
  if (!m_statuses.delLocation(location))
    return false;
  return recomputeStatus();
}

bool ANetUserInfo::recomputeStatus() {
  ContactStatus* best = m_statuses.current();
  // A best status that matches the current one changes nothing, so a report from one more location
  // need not cause an update.
  if (sameStatus(*best, status()))
    return false;
  replaceStatus(best);
  markChanged();
  return true;
}

void ANetUserInfo::clearStatuses() {
  m_statuses = ContactStatusManager();
  if (status().kind == 0)
    return;
  replaceStatus(RefObj::Ptr::adopt(new ContactStatus()).as<ContactStatus>());
  markChanged();
}

}  // namespace UCC::UI
