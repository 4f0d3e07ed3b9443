/*
 * Sends block and unblock requests to the web service and applies the replies to the blocked list.
 * Both request methods fill the parameters, register a reply handler and return at once; the
 * outcome arrives later in onBlockContactResponse. That method changes the list first and then
 * tells the observers, through onBlockedChanged or onBlockError.
 */
#include "contacts/BlockedContacts.h"

#include <exception>

#include "application/TBService.h"
#include "common/Logger.h"
#include "webservices/DataEntity.h"
#include "webservices/RequestParameters.h"
#include "webservices/ServicesProxy.h"

namespace phone_contacts {

bool BlockedContacts::blockContact(uint64_t contactId, bool block) {
  tb::web::BlockContactParameters p;
  p.access_token = accessToken();
  p.subscriptionId = subscriptionId();
  p.blocked = block;
  p.contactId = std::to_string(contactId);
  tb::web::Handlers handlers;
  // The id and the direction are captured by value, because the reply comes after this method has
  // returned and is applied with the values of the request.
  handlers.onResult = replyHandler([contactId, block](PhoneContacts& list, const auto& reply) {
    static_cast<BlockedContacts&>(list).onBlockContactResponse(reply, contactId, block);
  });
  // On false no handler was handed over, so no observer is called for this request; the caller has
  // to report the failure itself.
  if (!sdkStarted()) return false;
  TBService::instance().servicesProxy()->blockContact(p, std::move(handlers));
  return true;
}

bool BlockedContacts::blockNumber(const std::string& number) {
  tb::web::BlockNumberParameters p;
  p.access_token = accessToken();
  p.subscriptionId = subscriptionId();
  p.phoneNumber = number;
  tb::web::Handlers handlers;
  // There is no contact id yet, so kNumberBlock stands in for it; it reaches observers only when
  // the block fails.
  handlers.onResult = replyHandler([](PhoneContacts& list, const auto& reply) {
    static_cast<BlockedContacts&>(list).onBlockContactResponse(reply, kNumberBlock, true);
  });
  if (!sdkStarted()) return false;
  TBService::instance().servicesProxy()->blockNumber(p, std::move(handlers));
  return true;
}

void BlockedContacts::onBlockContactResponse(const std::shared_ptr<tb::web::string_entity>& reply, uint64_t contactId,
                                             bool block) {
  // Captures by reference, which holds because it runs only inside this call.
  auto fail = [&] { notify([&](PhoneContactsListener* l) { l->onBlockError(contactId, block); }); };
  try {
    tb::web::data_entity entity;
    if (reply) entity = *reply;
    if (!reply || !entity.isValid()) {
      LOG_FLT("BlockedContacts::onBlockContactResponse invalid entity");
      fail();
      return;
    }
    const rapidjson::Document& root = entity.parse();
    int64_t code = 0;
    if (root.IsObject()) {
      auto rc = root.FindMember("retcode");
      // A missing or null retcode counts as success. A value of another type, such as the string
      // "0", becomes -1 and so an error.
      if (rc != root.MemberEnd()) code = rc->value.IsInt64() ? rc->value.GetInt64() : (rc->value.IsNull() ? 0 : -1);
    }
    if (code != 0) {
      LOG_FLT("BlockedContacts::onBlockContactResponse error retcode %lld", static_cast<long long>(code));
      fail();
      return;
    }
    if (!block) {
      // An unblock needs nothing from the reply beyond the code: the entry goes by the requested
      // id, and before the observers are told, so they find the list already updated.
      removeContact(contactId);
      notify([&](PhoneContactsListener* l) { l->onBlockedChanged(this, contactId, false); });
      return;
    }
    // The contact is either under "contact" or the root itself. A root that is no object, or an
    // empty one, ends as an error below, as there is nothing to add.
    const rapidjson::Value* entry = &root;
    if (root.IsObject()) {
      auto it = root.FindMember("contact");
      if (it != root.MemberEnd()) entry = &it->value;
    }
    if (!entry->IsObject() || entry->MemberCount() == 0) {
      LOG_FLT("BlockedContacts::onBlockContactResponse empty contact ");
      notify([&](PhoneContactsListener* l) { l->onBlockError(contactId, true); });
      return;
    }
    const std::shared_ptr<PhoneContact> added = addContact(*entry);
    // Observers get the id of the entry just added, not the requested one: after a number block
    // contactId is only kNumberBlock.
    const uint64_t id = added->id;
    notify([&](PhoneContactsListener* l) { l->onBlockedChanged(this, id, true); });
  } catch (const std::exception& e) {
    LOG_PNC("BlockedContacts::onBlockContactResponse exception %s", e.what());
    fail();
  }
}

}  // namespace phone_contacts
