// A user information of the network side: what the protocol client reports
// about a user beyond the resolve reply: the presence of each location and
// the roster groups, collected group by group while the server re-sends the
// roster, so the UI sees the new group list once, sorted, at the end.
//
// Threads: the network worker only; the UI gets clones (plain AUserInfo).
#pragma once

#include <cstdint>
#include <vector>

#include "ucc/ContactStatus.h"
#include "ucc/RosterContactInfo.h"
#include "ucc/ui/AUserInfo.h"

namespace UCC::UI {

class ANetUserInfo : public AUserInfo {
 public:
  // With a roster record: its names, e-mail, profile and value117, value129
  // 1, resolved.
  explicit ANetUserInfo(uint64_t userId, const RosterContactInfo* roster = nullptr);

  // Each answers whether the UI must be updated: the UI-synced bit is clear
  // and no roster sync runs.
  bool onRosterEntry(const RosterContactInfo& record, bool own, bool inRoster);
  bool onRosterGroupDropped(uint64_t groupId);
  bool setStatus(uint32_t location, ContactStatus* status);
  bool removeStatus(uint32_t location);
  // The server finished re-sending the roster: the collected groups, in
  // ascending order, become the user's; a change is shown at once.
  void endRosterSync(Resolver& r);
  // Every location offline.
  void clearStatuses();
  // Before a roster request: no sync running, nothing collected.
  void resetRosterSync() {
    m_inRosterSync = false;
    m_rosterGroups.clear();
  }

  bool inRosterSync() const { return m_inRosterSync; }
  const std::vector<uint64_t>& rosterGroups() const { return m_rosterGroups; }

  // Links of the resolver's list of users waiting for resolution.
  ANetUserInfo* prev = nullptr;
  ANetUserInfo* next = nullptr;

 protected:
  ~ANetUserInfo() override = default;

 private:
  bool mustUpdate() const { return !uiSynced() && !m_inRosterSync; }
  bool recomputeStatus();

  ContactStatusManager m_statuses;
  std::vector<uint64_t> m_rosterGroups;
  bool m_inRosterSync = false;
};

}  // namespace UCC::UI
