/*
 * Converts between a user's profile JSON and the UI's fields. The constructor takes the names from
 * the user record and the rest from the profile text through parse(), while profileToJSON() writes
 * a contact's profile back under the same keys. The two are not mirror images: wall, virtualPhone
 * and the social ids are read but not written.
 */
#include "ucc/ui/UserProfile.h"

#include <exception>

#include "common/JSONTree.h"
#include "common/Logger.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/ContactInfo.h"
#include "ucc/ui/JsonOut.h"
#include "ucc/ui/Keys.h"

namespace UCC::UI {

UserProfile::UserProfile(const AUserInfo& user) : firstName(user.firstName), lastName(user.lastName) {
  parse(user.profile);
}

void UserProfile::parse(const std::string& json) {
  // A parse that fails keeps what it read up to the fault; the members are
  // taken from that part.
  JSON::Object object;
  try {
    object.parse(json);
  } catch (const std::exception& e) {
    LOG_FLT("UCC::UI:: fail parse profile JSON [%s]: %s", json.c_str(), e.what());
  }
  wall = object.getString(Keys::wall);
  virtualPhone = object.getString(Keys::virtualPhone);
  bio = object.getString(Keys::bio);
  avatar = object.getString(Keys::avatar);
  verified = object.getBool(Keys::verified);
  // Without such an array the pointer is null and the list stays as it was.
  if (const JSON::Array* numbers = object.findArray(Keys::phoneNumbers)) {
    for (uint32_t i = 0; i < numbers->size(); ++i) {
      const JSON::Entry* entry = numbers->at(i);
      // The kind is checked first because the static_cast below is valid only for objects; an
      // entry of another kind, such as a bare string, is skipped without ending the loop.
      if (entry->kind() != JSON::kObject)
        continue;
      const auto& item = static_cast<const JSON::Object&>(*entry);
      PhoneNumberInfo number;
      number.country = item.getString(Keys::country);
      number.e164 = item.getString(Keys::e164);
      number.global = item.getString(Keys::global);
      number.local = item.getString(Keys::local);
      number.name = item.getString(Keys::name);
      number.flags |= PhoneNumberInfo::kFromProfile;
      phoneNumbers.push_back(std::move(number));
    }
  }
  if (const JSON::Array* ids = object.findArray(Keys::socialIds)) {
    for (uint32_t i = 0; i < ids->size(); ++i) {
      const JSON::Entry* entry = ids->at(i);
      if (entry->kind() != JSON::kObject)
        continue;
      const auto& item = static_cast<const JSON::Object&>(*entry);
      SocialIdInfo id;
      id.protocol = item.getString(Keys::protocol);
      id.type = SocialIdInfo::typeFromText(item.getString(Keys::type));
      id.label = item.getString(Keys::label);
      id.value = item.getString(Keys::value);
      socialIds.push_back(std::move(id));
    }
  }
}

std::string profileToJSON(const ContactInfo& contact) {
  std::string out;
  out.reserve(512);
  JSON::ObjectWriter w(out);
  w.add(Keys::bio.text, contact.bio);
  w.add(Keys::avatar.text, contact.avatar);
  addBool(w, Keys::verified.text, (contact.flags & ContactInfo::kVerified) != 0);
  // The array is written straight into the string, so the separator that add() would otherwise
  // take care of has to be asked for before the key.
  w.separate();
  out.push_back('"');
  out += Keys::phoneNumbers.text;
  out += "\":[";
  for (size_t i = 0; i < contact.phoneNumbers.size(); ++i) {
    if (i)
      out.push_back(',');
    const PhoneNumberInfo& number = contact.phoneNumbers[i];
    // This writer shares the output string with the outer one and lives for one pass, so it is
    // gone before the next comma or the closing bracket is appended.
    JSON::ObjectWriter item(out);
    item.add(Keys::country.text, number.country);
    item.add(Keys::e164.text, number.e164);
    item.add(Keys::global.text, number.global);
    item.add(Keys::local.text, number.local);
    item.add(Keys::name.text, number.name);
  }
  out.push_back(']');
  // Closed explicitly, because w is destroyed only after the return value has been formed, and a
  // brace added that late could miss the returned string.
  w.close();
  return out;
}

}  // namespace UCC::UI
