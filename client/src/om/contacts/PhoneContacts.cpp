/*
 * Turns phone contacts into script maps and carries the pages' searches, look-ups and block
 * requests to the contacts controller. contacts and blockedList pick one of the controller's two
 * books, or null without a controller, and search, list and lookUp do the shared work on the book
 * they are given. Contact ids go to the pages as decimal text and come back through contactId,
 * which throws on malformed text before anything is changed. blockNumber puts a sign-in check and
 * an optional question before blockNow.
 */
#include "om/contacts/PhoneContacts.h"

#include <limits>
#include <stdexcept>
#include <vector>

#include "contacts/ContactsController.h"
#include "account/IAccount.h"
#include "common/UTF8.h"
#include "contacts/PhoneContacts.h"
#include "i18n/Translate.h"
#include "om/scriptom/ScriptOM.h"
#include "screen/ModalBox.h"
#include "screen/ScreenControl.h"
#include "ui/UIEvents.h"
#include "ui/engine/Binding.h"
#include "utils/TextUtils.h"

namespace OM {

namespace {

uie::Value numberToValue(const phone_contacts::PhoneNumber& n) {
  uie::Value m = uie::Value::map();
  m.set("id", uie::Value(std::to_string(n.id)));
  m.set("phone_number", uie::Value(n.number));
  m.set("e164_phone_number", uie::Value(n.e164));
  m.set("international_format_phone_number", uie::Value(n.international));
  m.set("primary", uie::Value(n.primary));
  return m;
}

}  // namespace

// Builds the number digit by digit in 64 bits. Empty text or a lone sign throws, as do spaces
// around the digits.
uint64_t PhoneContacts::contactId(const std::string& text) {
  static const char* const kError = "bad lexical cast: source type value could not be interpreted as target";
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) i = 1;
  if (i == text.size()) throw std::runtime_error(kError);
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') throw std::runtime_error(kError);
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. With value
    // 1844674407370955161 a digit 5 gives the largest uint64_t and passes; a digit 6 lowers the
    // limit to 1844674407370955160 and throws.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) throw std::runtime_error(kError);
    value = value * 10 + digit;
  }
  // A minus sign gives the two's complement: "-1" becomes 18446744073709551615, and "-0" stays 0.
  return negative ? ~value + 1 : value;
}

uie::Value PhoneContacts::contactToValue(const phone_contacts::PhoneContact& contact) {
  uie::Value m = uie::Value::map();
  m.set("id", uie::Value(std::to_string(contact.id)));
  m.set("display_name", uie::Value(Utils::neutralizeText(contact.displayName)));
  m.set("blocked", uie::Value(contact.blocked));
  uie::Value numbers = uie::Value::array();
  for (const auto& [id, number] : contact.numbers)
    if (number) numbers.append(numberToValue(*number));
  m.set("contact_phone_numbers", std::move(numbers));
  std::shared_ptr<phone_contacts::PhoneNumber> primary = contact.primaryNumber;
  if (!primary && !contact.numbers.empty()) primary = contact.numbers.begin()->second;
  if (primary) m.set("primary", numberToValue(*primary));
  m.set("type", uie::Value("phone"));
  return m;
}

phone_contacts::PhoneContacts* PhoneContacts::contacts() const {
  return controller_ ? &controller_->contacts() : nullptr;
}

phone_contacts::PhoneContacts* PhoneContacts::blockedList() const {
  return controller_ ? &controller_->blocked() : nullptr;
}

// Works without a book too: no contacts are found then, but a typed number can still be offered.
uie::Value PhoneContacts::search(phone_contacts::PhoneContacts* from, const std::string& text, bool byName,
                                 bool byNumber, bool skipBlocked, bool offerTypedNumber) {
  uie::Value out = uie::Value::array();
  if (from) {
    phone_contacts::PhoneContacts::SearchOptions options;
    options.byName = byName;
    options.byNumber = byNumber;
    options.skipBlocked = skipBlocked;
    std::vector<std::shared_ptr<phone_contacts::PhoneContact>> found;
    from->find(text, found, options);
    for (const auto& contact : found)
      if (contact) out.append(contactToValue(*contact));
  }
  // The typed text is tested for its form only, not against the contacts found, so it can follow a
  // contact that owns the same number.
  if (offerTypedNumber && Utils::isValidPhoneNumber(Utils::cleanPhoneNumber(text, false))) {
    uie::Value typed = uie::Value::map();
    // This id stands for no stored contact: contactId throws on it, so pages must not pass it to
    // the methods that take an id.
    typed.set("id", uie::Value("number"));
    typed.set("display_name", uie::Value(Utils::cleanPhoneNumber(text, true)));
    typed.set("type", uie::Value("phone"));
    out.append(std::move(typed));
  }
  return out;
}

uie::Value PhoneContacts::list(phone_contacts::PhoneContacts* from, bool skipBlocked) {
  uie::Value out = uie::Value::array();
  if (!from) return out;
  for (const auto& [id, contact] : from->contacts())
    if (contact && !(skipBlocked && contact->blocked)) out.append(contactToValue(*contact));
  return out;
}

uie::Value PhoneContacts::find(std::string text, bool byName, bool byNumber, bool offerTypedNumber) {
  return search(contacts(), text, byName, byNumber, false, offerTypedNumber);
}

uie::Value PhoneContacts::findBlocked(std::string text, bool byName, bool byNumber, bool offerTypedNumber) {
  return search(blockedList(), text, byName, byNumber, false, offerTypedNumber);
}

uie::Value PhoneContacts::findNotBlocked(std::string text, bool byName, bool byNumber, bool offerTypedNumber) {
  return search(contacts(), text, byName, byNumber, true, offerTypedNumber);
}

uie::Value PhoneContacts::lookUp(phone_contacts::PhoneContacts* from, const std::string* id,
                                 const std::string* number) {
  std::shared_ptr<phone_contacts::PhoneContact> contact;
  if (id) {
    const uint64_t key = contactId(*id);
    if (from) contact = from->findById(key);
  } else if (from && number) {
    contact = from->findByNumber(*number);
  }
  return contact ? contactToValue(*contact) : uie::Value();
}

uie::Value PhoneContacts::byID(std::string id) { return lookUp(contacts(), &id, nullptr); }
uie::Value PhoneContacts::byNumber(std::string number) { return lookUp(contacts(), nullptr, &number); }

bool PhoneContacts::setPrimaryPhoneNumberForContact(std::string id, std::string number) {
  const uint64_t key = contactId(id);
  auto* from = contacts();
  auto contact = from ? from->findById(key) : nullptr;
  // False covers no controller, an unknown id and a number that setPrimaryNumber turns down alike;
  // a malformed id throws instead.
  return contact && contact->setPrimaryNumber(number);
}

void PhoneContacts::blockContact(std::string id) {
  const uint64_t key = contactId(id);
  if (controller_) controller_->blockContact(key);
}

void PhoneContacts::blockNumber(std::string number, bool confirm, bool preferContact) {
  // The sign-in check comes first, so a signed-out user is not asked the question. The page learns
  // of the refusal through the event, as the method returns nothing.
  auto account = scriptAccount();
  if (!account || !account->tokens().hasTokens()) {
    uie::Value reason = uie::Value::map();
    reason.set("reason", uie::Value("login-required"));
    postUIEventValue("login-error", reason);
    return;
  }
  if (!confirm) {
    blockNow(number, preferContact);
    return;
  }
  auto screen = ::Screen::screenControl();
  // Without a screen the question cannot be asked, so nothing is blocked.
  if (!screen) return;
  // The box may be answered after the page let this object go.
  uie::AssetHolder<PhoneContacts> self(this);
  ::Screen::ModalBox box(
      ::I18n::translate("You will no longer receive calls or texts from this number. Are you sure you want to block "
                      "this number?"),
      ::I18n::translate("Block number"), ::Screen::CommonBoxType::yes_cancel, 0,
      [self, number, preferContact](const std::string& answer) {
        // number is captured by copy because the parameter is gone once blockNumber returns. An
        // answer other than "yes" blocks nothing.
        if (answer == "yes") self->blockNow(number, preferContact);
      });
  screen->showModalBox(box);
}

// Both ways through blockNumber end here, at once or after the answer. With preferContact the
// owner's id is blocked, and the early return keeps the bare number from being blocked as well;
// when no contact owns the number, the bare number is blocked after all.
void PhoneContacts::blockNow(const std::string& number, bool preferContact) {
  if (!controller_) return;
  if (preferContact)
    if (auto contact = controller_->contacts().findByNumber(number)) {
      controller_->blockContact(contact->id);
      return;
    }
  controller_->blockNumber(number);
}

void PhoneContacts::unblockContact(std::string id) {
  const uint64_t key = contactId(id);
  if (controller_) controller_->unblockContact(key);
}

bool PhoneContacts::unblockNumber(std::string number) {
  auto* from = blockedList();
  auto contact = from ? from->findByNumber(number) : nullptr;
  if (!contact) return false;
  // controller_ needs no test here: a contact was found, so blockedList gave a book, which it does
  // only with a controller.
  controller_->unblockContact(contact->id);
  return true;
}

uie::Value PhoneContacts::blockedById(std::string id) { return lookUp(blockedList(), &id, nullptr); }
uie::Value PhoneContacts::blockedByNumber(std::string number) { return lookUp(blockedList(), nullptr, &number); }

uie::Value PhoneContacts::all() { return list(contacts(), false); }
uie::Value PhoneContacts::blocked() { return list(blockedList(), false); }
uie::Value PhoneContacts::notBlocked() { return list(contacts(), true); }
bool PhoneContacts::blocking() { return controller_ && controller_->blocking(); }

const uie::Passport* PhoneContacts::asset_get_passport() const {
  using P = PhoneContacts;
  // Built once, on the first call, and shared by the objects of this class. all, blocked,
  // notBlocked and blocking take no arguments and are bound as properties, so pages read them
  // instead of calling them.
  static const uie::Passport p = uie::PassportBuilder<P>("PhoneContacts")
                                     .method<&P::find>("find")
                                     .method<&P::findBlocked>("findBlocked")
                                     .method<&P::findNotBlocked>("findNotBlocked")
                                     .method<&P::byID>("byID")
                                     .method<&P::byNumber>("byNumber")
                                     .method<&P::setPrimaryPhoneNumberForContact>("setPrimaryPhoneNumberForContact")
                                     .method<&P::blockContact>("blockContact")
                                     .method<&P::blockNumber>("blockNumber")
                                     .method<&P::unblockContact>("unblockContact")
                                     .method<&P::unblockNumber>("unblockNumber")
                                     .method<&P::blockedById>("blockedById")
                                     .method<&P::blockedByNumber>("blockedByNumber")
                                     .property<&P::all>("all")
                                     .property<&P::blocked>("blocked")
                                     .property<&P::notBlocked>("notBlocked")
                                     .property<&P::blocking>("blocking")
                                     .build();
  return &p;
}

}  // namespace OM
