/*
 * Puts the phone book and the chat users behind one script object and merges their answers. all
 * and find ask the phone object first and the users object second, then joined concatenates the
 * two, accepting an answer that is undefined. The two child objects are made by whichever call
 * needs them first, and the holders keep them for later calls.
 */
#include "om/contacts/Contacts.h"

#include "ui/engine/Binding.h"

namespace OM {

namespace {

// The first answer when it is an array (else a new one), with every element
// of the second answer, when that is an array, appended.
uie::Value joined(uie::Value first, const uie::Value& second) {
  // ChatUsers::all answers undefined when nobody is kept, so neither answer is assumed to be an
  // array: two phone contacts and undefined give an array of two.
  uie::Value out = first.isArray() ? std::move(first) : uie::Value::array();
  if (second.isArray())
    for (size_t i = 0; i < second.length(); ++i) out.append(second.at(i));
  return out;
}

}  // namespace

PhoneContacts& Contacts::phoneObject() {
  if (!phone_) phone_.reset(new PhoneContacts(controller));
  return *phone_.get();
}

ChatUsers& Contacts::usersObject() {
  if (!users_) users_.reset(new ChatUsers(teamChat_));
  return *users_.get();
}

uie::Value Contacts::all(bool includeFavorites, bool excludeMeetingAttendees) {
  uie::Value phoneContacts = phoneObject().all();
  return joined(std::move(phoneContacts), usersObject().all(includeFavorites, excludeMeetingAttendees));
}

uie::Value Contacts::find(std::string text, bool byName, bool bySecondText, bool byNumber,
                          bool excludeMeetingAttendees) {
  // The last false keeps the typed number from being offered as an entry in the joined result.
  uie::Value phoneContacts = phoneObject().find(text, byName, byNumber, false);
  return joined(std::move(phoneContacts),
                usersObject().find(text, byName, bySecondText, false, excludeMeetingAttendees));
}

uie::Value Contacts::users() { return uie::Value::asset(&usersObject()); }

uie::Value Contacts::phone() { return uie::Value::asset(&phoneObject()); }

const uie::Passport* Contacts::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<Contacts>("Contacts")
                                     .method<&Contacts::all>("all")
                                     .method<&Contacts::find>("find")
                                     .property<&Contacts::users>("users")
                                     .property<&Contacts::phone>("phone")
                                     .build();
  return &p;
}

}  // namespace OM
