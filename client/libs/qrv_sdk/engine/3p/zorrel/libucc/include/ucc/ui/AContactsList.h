// A persona's contacts list as the contact tasks and the contacts sync
// request use it. Personas of this system keep none; an application that
// keeps one subclasses this.
//
// Threads: the chat client's loop.
#pragma once

#include <cstdint>

#include "common/RefObj.h"

namespace UCC::UI {

class AUser;
class ContactInfo;
class Group;

class AContactsList : public RefObj {
 public:
  // A full list follows: what it does not confirm goes at finishSync.
  virtual void startFullSync() {}
  virtual void removeContact(uint64_t contactId) { (void)contactId; }
  virtual void onContactInfo(ContactInfo* contact) { (void)contact; }
  // The sync's last packet, with the contacts version it reached.
  virtual void finishSync(uint64_t version) { (void)version; }
  // A sync failed: try again later on the list's own timer.
  virtual void scheduleResync() {}
  // The users list's changes: a user joined the roster, changed, or left
  // it; a roster group's card changed.
  virtual void onUserAdded(AUser* user) { (void)user; }
  virtual void onUserChanged(AUser* user) { (void)user; }
  virtual void onUserRemoved(AUser* user) { (void)user; }
  virtual void onGroupChanged(Group* group) { (void)group; }
};

}  // namespace UCC::UI
