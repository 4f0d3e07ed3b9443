/*
 * Owns the contacts list and the blocked list, observes both, and turns their callbacks into
 * signals and UI events. A block action sets blocking_, posts an event and sends the request
 * through blocked_; onBlockedChanged or onBlockError later clears the flag and posts the outcome.
 * start must run before replies can reach this controller as observer, and shutdown undoes it. The
 * link to the account is separate: init makes it and disconnectAccount ends it.
 */
#include "contacts/ContactsController.h"

#include "account/AccountController.h"
#include "registry/AppRegistry.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "notifications/NotificationController.h"
#include "teamchat/ThreadDispatcher.h"
#include "ui/UIEvents.h"

namespace Contacts {

ContactsController::ContactsController()
    : contacts_(std::make_unique<phone_contacts::PhoneContacts>()),
      blocked_(std::make_unique<phone_contacts::BlockedContacts>()) {}

// Destroys contacts_ before blocked_; the members' declaration order alone would do it the other
// way round.
ContactsController::~ContactsController() {
  contacts_.reset();
  blocked_.reset();
}

// The controller must already be owned by a shared_ptr, otherwise weak_from_this is empty and the
// handler does nothing. Without an account controller nothing is connected, and sign-outs go
// unnoticed.
void ContactsController::init() {
  LOG_DBG("[contacts] ContactsController::init");
  auto account = Application::App::getAccountController();
  if (!account) return;
  std::weak_ptr<ContactsController> weak = weak_from_this();
  // Both captures are weak: the connection does not keep this controller alive, and the account
  // does not own itself through its own signal. Only a sign-out is acted on here; a sign-in is
  // handled through refreshAccount.
  accountConnection_ = account->accountChanged.connect([weak, account = std::weak_ptr(account)] {
    auto self = weak.lock();
    auto signedIn = account.lock();
    if (self && signedIn && !signedIn->isLoggedIn()) self->onSignedInChanged(false);
  });
}

void ContactsController::start() {
  LOG_DBG("[contacts] ContactsController::start");
  IThreadDispatcher* dispatcher = ThreadDispatcher::install();
  // The casts give both elements one type, which the braced list needs.
  for (phone_contacts::PhoneContacts* list : {static_cast<phone_contacts::PhoneContacts*>(contacts_.get()),
                                              static_cast<phone_contacts::PhoneContacts*>(blocked_.get())}) {
    list->setDispatcher(dispatcher);
    list->addObserver(this);
  }
}

// Leaves the account connection in place, so a sign-out still resets both lists until
// disconnectAccount is called.
void ContactsController::shutdown() {
  LOG_DBG("[contacts] ContactsController::shutdown");
  for (phone_contacts::PhoneContacts* list : {static_cast<phone_contacts::PhoneContacts*>(contacts_.get()),
                                              static_cast<phone_contacts::PhoneContacts*>(blocked_.get())}) {
    list->removeObserver(this);
    list->setDispatcher(nullptr);
  }
}

void ContactsController::disconnectAccount() {
  LOG_DBG("[contacts] ContactsController::disconnectAccount");
  accountConnection_.disconnect();
}

// The reset comes first, so it cannot undo the id and token set after it. They are copied from the
// account on each call, which is why this has to run again after a sign-in. The contacts list is
// not touched.
bool ContactsController::loadBlocked() {
  auto account = Application::App::getAccountController();
  blocked_->reset();
  if (account) {
    blocked_->setSubscriptionId(account->tokens().subscription_id);
    blocked_->setAccessToken(account->tokens().access_token);
  }
  LOG_EVT("[contacts] loadBlocked sub=%s", blocked_->subscriptionId().c_str());
  return blocked_->load();
}

// Acts on a sign-out only, and posts no event of its own.
void ContactsController::onSignedInChanged(bool signedIn) {
  if (signedIn) return;
  contacts_->reset();
  blocked_->reset();
}

// "load" tells apart events that share a name: true for the end of a list load, false for a block
// action. "blocking" is read at the time of the call, so blocking_ has to be updated before this
// runs.
uie::Value ContactsController::statusValue(bool load) const {
  uie::Value v = uie::Value::map();
  v.set("load", uie::Value(load));
  v.set("blocking", uie::Value(blocking_));
  return v;
}

// After a successful send the flag stays set until the reply. Otherwise no reply will come, so the
// flag is cleared here, before the event is built, or the screens would go on showing a running
// action.
void ContactsController::sendBlockRequest(bool sent) {
  if (sent) return;
  blocking_ = false;
  postUIEventValue("phone-contacts-blocked-error", statusValue(false));
}

// The flag is set before the event and the request, so the screens first see blocking true. If
// nothing can be sent, two events follow each other: a change with blocking true, then an error
// with blocking false.
void ContactsController::blockContact(uint64_t contactId) {
  blocking_ = true;
  postUIEventValue("phone-contacts-blocked-change", statusValue(false));
  sendBlockRequest(blocked_->blockContact(contactId, true));
}

// Runs the same sequence as blockContact; only the false passed to the list makes it an unblock.
void ContactsController::unblockContact(uint64_t contactId) {
  blocking_ = true;
  postUIEventValue("phone-contacts-blocked-change", statusValue(false));
  sendBlockRequest(blocked_->blockContact(contactId, false));
}

// A failure comes back with kNumberBlock as its id, which does no harm because onBlockError
// ignores the id.
void ContactsController::blockNumber(const std::string& number) {
  blocking_ = true;
  postUIEventValue("phone-contacts-blocked-change", statusValue(false));
  sendBlockRequest(blocked_->blockNumber(number));
}

// One callback serves both lists, and isBlockedList picks the signal and the event name. Signal
// handlers run before the event is posted. contactsChanged follows only for the contacts list.
void ContactsController::onContactsChanged(phone_contacts::PhoneContacts* list) {
  if (list->isBlockedList()) {
    blockedLoaded(true);
    postUIEventValue("phone-contacts-blocked-change", statusValue(true));
  } else {
    contactsLoaded(true);
    postUIEventValue("phone-contacts-change", statusValue(true));
    contactsChanged();
  }
}

// A failed load does not raise contactsChanged; it reports false through the loaded signal and
// posts the error event.
void ContactsController::onContactsError(phone_contacts::PhoneContacts* list) {
  if (list->isBlockedList()) {
    blockedLoaded(false);
    postUIEventValue("phone-contacts-blocked-error", statusValue(true));
  } else {
    contactsLoaded(false);
    postUIEventValue("phone-contacts-error", statusValue(true));
  }
}

void ContactsController::onBlockedChanged(phone_contacts::PhoneContacts*, uint64_t contactId, bool blocked) {
  blocking_ = false;
  // The blocked list was updated before this call, but the contacts list keeps its own flag, which
  // is brought in line here. An id found only in the blocked list, such as a number of no contact,
  // skips this step.
  if (auto contact = contacts_->findById(contactId)) {
    contact->blocked = blocked;
    postUIEventValue("phone-contact-change", contactToValue(*contact));
  }
  postUIEventValue("phone-contacts-blocked-change", statusValue(false));
  // Without a notification controller the change is still posted to the screens, just without a
  // desktop message.
  if (auto notifications = Application::App::getNotificationController()) {
    Notifications::Notification n;
    n.kind = Notifications::kindPlain;
    n.title = I18n::translate(blocked ? "Number blocked" : "Number unblocked");
    n.text = I18n::translate("Manage your blocked numbers in settings");
    notifications->post(n);
  }
}

void ContactsController::onBlockError(uint64_t, bool) {
  blocking_ = false;
  postUIEventValue("phone-contacts-blocked-error", statusValue(false));
}

// Raises contactsChanged for a single contact too, so its listeners need no separate signal for a
// changed name.
void ContactsController::onContactChanged(phone_contacts::PhoneContact* contact) {
  postUIEventValue("phone-contact-change", contactToValue(*contact));
  contactsChanged();
}

uie::Value contactToValue(const phone_contacts::PhoneContact& contact) {
  uie::Value v = uie::Value::map();
  // Sent as text, which keeps all 64 bits; a double is exact only up to 2^53.
  v.set("id", uie::Value(std::to_string(contact.id)));
  v.set("display_name", uie::Value(contact.displayName));
  v.set("blocked", uie::Value(contact.blocked));
  uie::Value numbers = uie::Value::array();
  // Each number must be a non-null pointer. A contact without numbers yields an empty array, not a
  // missing key.
  for (const auto& [id, n] : contact.numbers) {
    uie::Value number = uie::Value::map();
    number.set("id", uie::Value(id));
    number.set("phone_number", uie::Value(n->number));
    number.set("e164_phone_number", uie::Value(n->e164));
    number.set("international_format_phone_number", uie::Value(n->international));
    number.set("primary", uie::Value(n->primary));
    numbers.append(std::move(number));
  }
  v.set("contact_phone_numbers", std::move(numbers));
  // This "primary" holds the id of a number, while the one inside each number is a flag. The key
  // is left out when the contact has no primary number.
  if (contact.primaryNumber) v.set("primary", uie::Value(contact.primaryNumber->id));
  return v;
}

}  // namespace Contacts
