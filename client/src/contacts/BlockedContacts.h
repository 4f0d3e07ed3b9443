// The blocked list: the contacts and numbers the user has blocked, with the
// requests that block and unblock them.
//
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "contacts/PhoneContacts.h"

namespace phone_contacts {

class BlockedContacts : public PhoneContacts {
 public:
  // The id a number block reports a failure with.
  static constexpr uint64_t kNumberBlock = ~uint64_t{0};

  BlockedContacts() { blockedList_ = true; }

  // Blocks (true) or unblocks (false) the contact or blocked-number entry;
  // false when nothing was sent (the SDK is not started).
  bool blockContact(uint64_t contactId, bool block);
  // Blocks a number that belongs to no contact, as given.
  bool blockNumber(const std::string& number);
  void onBlockContactResponse(const std::shared_ptr<tb::web::string_entity>& reply, uint64_t contactId, bool block);
};

}  // namespace phone_contacts
