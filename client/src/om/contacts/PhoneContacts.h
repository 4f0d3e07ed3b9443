// The script object "PhoneContacts": the account's phone contacts and its
// blocked numbers as the contacts windows search, look up, block and
// unblock them. Every answer is built afresh from the contacts controller's
// lists; without a controller the searches and lists are empty and the
// look-ups undefined.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Contacts {
class ContactsController;
}
namespace phone_contacts {
class PhoneContacts;
struct PhoneContact;
}  // namespace phone_contacts

namespace OM {

class PhoneContacts : public sciter::om::asset<PhoneContacts> {
 public:
  explicit PhoneContacts(std::shared_ptr<::Contacts::ContactsController> controller)
      : controller_(std::move(controller)) {}

  uie::Value find(std::string text, bool byName, bool byNumber, bool offerTypedNumber);
  uie::Value findBlocked(std::string text, bool byName, bool byNumber, bool offerTypedNumber);
  uie::Value findNotBlocked(std::string text, bool byName, bool byNumber, bool offerTypedNumber);
  uie::Value byID(std::string id);
  uie::Value byNumber(std::string number);
  bool setPrimaryPhoneNumberForContact(std::string id, std::string number);
  void blockContact(std::string id);
  // Signed out: "login-error" and nothing blocked. With confirm, only after
  // the user answers "yes" to the question box. preferContact blocks the
  // phone contact that owns the number instead of the bare number.
  void blockNumber(std::string number, bool confirm, bool preferContact);
  void unblockContact(std::string id);
  bool unblockNumber(std::string number);
  uie::Value blockedById(std::string id);
  uie::Value blockedByNumber(std::string number);
  uie::Value all();
  uie::Value blocked();
  uie::Value notBlocked();
  bool blocking();

  // A contact as the pages see it.
  static uie::Value contactToValue(const phone_contacts::PhoneContact& contact);
  // A contact id given as text: an optional sign, then decimal digits;
  // anything else throws the conversion error the pages show.
  static uint64_t contactId(const std::string& text);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~PhoneContacts() override = default;

 private:
  uie::Value search(phone_contacts::PhoneContacts* list, const std::string& text, bool byName, bool byNumber,
                    bool skipBlocked, bool offerTypedNumber);
  uie::Value list(phone_contacts::PhoneContacts* list, bool skipBlocked);
  // The contact of the list with the id (checked first, with or without a
  // list) or, without an id, the one that owns the number.
  static uie::Value lookUp(phone_contacts::PhoneContacts* from, const std::string* id, const std::string* number);
  void blockNow(const std::string& number, bool preferContact);
  phone_contacts::PhoneContacts* contacts() const;
  phone_contacts::PhoneContacts* blockedList() const;

  const std::shared_ptr<::Contacts::ContactsController> controller_;
};

}  // namespace OM
