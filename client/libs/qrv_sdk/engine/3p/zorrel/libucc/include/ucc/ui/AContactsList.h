// A persona's address book: the contact cards of its contacts, kept in step
// with the server by versioned synchronisation and joined with the roster
// users so that each user has at most one primary card (the one with the
// smallest contact id; the others are its duplicates). After a failed
// synchronisation the list tries again on its resync timer. The
// application's persona that keeps one derives from this and supplies the
// card factory and the notifications.
//
// Threads: the chat client's loop; the resync timer's clock runs on the
// network worker.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "common/RefObj.h"
#include "ucc/ui/ContactsArray.h"

namespace UCC::UI {

class AContact;
class APersona;
class AUser;
class AUsersList;
class ContactInfo;
class Group;
class NetClient;

class AContactsList : public RefObj {
 public:
  static constexpr uint32_t kResyncMs = 30000;
  // Values of mode.
  static constexpr uint32_t kSyncOff = 1;   // nothing sent, no profile subscriptions
  static constexpr uint32_t kSyncFull = 2;  // every synchronisation is a full one

  // An observer of the application's.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void added(AContact* contact) { (void)contact; }
    virtual void updated(AContact* contact, bool resorted) { (void)contact; (void)resorted; }
    virtual void removed(AContact* contact) { (void)contact; }
    virtual void onReady() {}
    virtual void onStopped() {}
    virtual void updatedRoster(AContact* contact, uint32_t value) { (void)contact; (void)value; }
    Listener* nextListener = nullptr;
  };

  // Asks the list again once, after the delay, when the client is alive
  // and ready (a UITimer).
  class ResyncTimer;

  explicit AContactsList(NetClient* client = nullptr, uint32_t clientToken = 0);

  // Set and cleared by the persona.
  void setPersona(APersona* persona) { m_persona = persona; }
  APersona* persona() const { return m_persona; }
  void addListener(Listener* listener);
  void removeListener(Listener* listener);

  // The persona became ready, or lost its channel.
  void onReady();
  void stop();
  void sync();
  // A sync failed: try again later on the list's own timer.
  virtual void scheduleResync();
  // A sync answer, in this order: a full list follows (what it does not
  // confirm goes at finishSync), removed ids, contacts, the final version.
  virtual void startFullSync();
  virtual void removeContact(uint64_t contactId);
  virtual void onContactInfo(ContactInfo* contact);
  virtual void finishSync(uint64_t version);
  // The users list's changes: a user joined the roster, changed, or left
  // it; a roster group's card changed.
  virtual void onUserAdded(AUser* user);
  virtual void onUserChanged(AUser* user);
  virtual void onUserRemoved(AUser* user);
  virtual void onGroupChanged(Group* group) { (void)group; }
  // The users list's watched contact changed.
  void updateContact(AContact* contact, uint32_t value);

  const ContactsArray& contacts() const { return m_contacts; }
  AContact* byContact(uint64_t contactId) const;
  // The primary card of a user.
  AContact* byUser(uint64_t userId) const;
  uint64_t version() const { return m_version; }
  bool ready() const { return m_ready; }
  uint32_t mode() const { return m_mode; }
  const std::set<uint64_t>& pending() const { return m_pending; }
  ResyncTimer* resyncTimer() const;
  // Contacts are allowed for a non-zero token, or with option bit 8.
  bool contactsAllowed() const;

 protected:
  ~AContactsList() override;

  virtual AContact* createContact();
  virtual void onContactAdded(AContact* contact) { (void)contact; }
  virtual void onContactUpdated(AContact* contact) { (void)contact; }
  virtual void onContactRemoved(AContact* contact) { (void)contact; }
  virtual void onSynced() {}

  void add(AContact* contact);
  void update(AContact* contact, bool resort);
  void remove(AContact* contact);
  // Gives the card the user (or, without one, the address-book record).
  void apply(AContact* contact, AUser* user, const ContactInfo* info, bool force);
  void mapUser(AContact* contact);
  bool detach(AContact* contact);
  void updateIndexKey(AContact* contact);

  uint32_t m_mode = 0;
  std::map<uint64_t, AContact*> m_tmpByUser;

 private:
  AUsersList* users() const;
  uint64_t personaUid() const;
  void notifyUpdated(AContact* contact, bool resorted);
  // A user's own card, made again when none is filed for it.
  void giveUserACard(AUser* user);
  // Drops the roster-only card of a user (or refreshes one with a contact).
  void dropUserCard(AUser* user);
  void subscribe(AUser* user) const;

  const uint32_t m_clientToken;
  RefObj::Ptr m_client;
  APersona* m_persona = nullptr;
  RefObj::Ptr m_resyncTimer;
  ContactsArray m_contacts;
  std::map<uint64_t, AContact*> m_byContact;
  std::map<uint64_t, AContact*> m_byUser;
  Listener* m_listeners = nullptr;
  uint64_t m_version = 0;
  std::set<uint64_t> m_pending;
  bool m_ready = false;
};

}  // namespace UCC::UI
