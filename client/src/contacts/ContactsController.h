// Phone contacts and blocked numbers: the contacts list and the blocked list
// kept in step with the signed-in account, their changes as UI events, a
// desktop notification when a number was blocked or unblocked, and the block
// actions of the script objects.
//
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "contacts/BlockedContacts.h"
#include "contacts/PhoneContacts.h"

namespace uie {
class Value;
}

namespace Contacts {

class ContactsController : public phone_contacts::PhoneContactsListener,
                           public std::enable_shared_from_this<ContactsController> {
 public:
  ContactsController();
  ~ContactsController() override;

  // true: the list loaded; false: loading it failed.
  boost::signals2::signal<void(bool)> contactsLoaded;
  boost::signals2::signal<void(bool)> blockedLoaded;
  // The contacts or one of them changed (names included).
  boost::signals2::signal<void()> contactsChanged;

  // Follows the account's sign-out.
  void init();
  // At the application's start: both lists get the thread dispatcher and
  // this controller as observer.
  void start();
  // At its stop: shutdown.
  void stop() { shutdown(); }
  // Leaves both lists' observers and clears their dispatchers: later replies
  // are dropped.
  void shutdown();
  void disconnectAccount();

  // Reloads the blocked list for the signed-in account; false when nothing
  // was sent.
  bool loadBlocked();
  // The account controller's name for it, after a sign-in and at start.
  void refreshAccount() { loadBlocked(); }
  void onSignedInChanged(bool signedIn);

  void blockContact(uint64_t contactId);
  void unblockContact(uint64_t contactId);
  void blockNumber(const std::string& number);
  bool blocking() const { return blocking_; }

  phone_contacts::PhoneContacts& contacts() { return *contacts_; }
  phone_contacts::BlockedContacts& blocked() { return *blocked_; }
  const std::string& accountSubscriptionId() const { return blocked_->subscriptionId(); }

  // The status sent with the list events.
  uie::Value statusValue(bool load) const;

  void onContactsChanged(phone_contacts::PhoneContacts* list) override;
  void onContactsError(phone_contacts::PhoneContacts* list) override;
  void onBlockedChanged(phone_contacts::PhoneContacts* list, uint64_t contactId, bool blocked) override;
  void onBlockError(uint64_t contactId, bool block) override;
  void onContactChanged(phone_contacts::PhoneContact* contact) override;

 private:
  // Sets the blocking flag and tells the screens; a request that could not
  // be sent ends at once with the error event.
  void sendBlockRequest(bool sent);

  std::unique_ptr<phone_contacts::PhoneContacts> contacts_;
  std::unique_ptr<phone_contacts::BlockedContacts> blocked_;
  bool blocking_ = false;
  boost::signals2::scoped_connection accountConnection_;
};

// The script value of a contact: "id", "display_name", "blocked",
// "contact_phone_numbers" and "primary".
uie::Value contactToValue(const phone_contacts::PhoneContact& contact);

}  // namespace Contacts
