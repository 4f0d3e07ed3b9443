// The user's phone contacts, as the softphone looks numbers up in them.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>

namespace phone_contacts {

struct PhoneContact {
  std::string displayName;
};

class PhoneContacts {
 public:
  // The contact with that number, or none. Until the contacts load, no
  // number has a contact.
  static std::shared_ptr<PhoneContact> findByNumber(const std::string& number) {
    (void)number;
    return nullptr;
  }
};

}  // namespace phone_contacts
