// The web service's contacts replies: the text read as a list reply into a
// contacts list and as a block reply into a blocked list, then searched and
// matched against numbers.
//
// Input: the reply text. Checks that every contact the index leads to is
// one the list holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "contacts/BlockedContacts.h"
#include "contacts/PhoneContacts.h"
#include "support/Fail.h"
#include "support/QuietLog.h"
#include "webservices/DataEntity.h"

namespace fuzz_phone_contacts {

using Fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  auto reply = std::make_shared<tb::web::string_entity>();
  reply->text.assign(reinterpret_cast<const char*>(data), size);

  phone_contacts::PhoneContacts list;
  list.onLoadResponse(reply);
  phone_contacts::BlockedContacts blocked;
  blocked.onLoadResponse(reply);
  blocked.onBlockContactResponse(reply, 7, true);
  blocked.onBlockContactResponse(reply, 7, false);
  blocked.onBlockContactResponse(reply, phone_contacts::BlockedContacts::kNumberBlock, true);

  for (phone_contacts::PhoneContacts* l : {&list, static_cast<phone_contacts::PhoneContacts*>(&blocked)}) {
    for (const char* number : {"+14155550111", "4155550111", "123456", ""}) l->findByNumber(number);
    std::vector<std::shared_ptr<phone_contacts::PhoneContact>> found;
    l->find("a", found, {true, true, false, false, false});
    l->find("+1", found, {false, true, true, false, true});
    for (const auto& [number, contact] : l->numberIndex())
      if (l->findById(contact->id) == nullptr) fail("the number index leads to a contact the list does not hold");
    if (!l->contacts().empty()) l->removeContact(l->contacts().begin()->first);
  }
  return 0;
}

}  // namespace fuzz_phone_contacts
