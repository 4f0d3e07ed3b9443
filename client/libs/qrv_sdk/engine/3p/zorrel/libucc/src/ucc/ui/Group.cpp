/*
 * Ties a group id to a contact card, which the constructor makes under the persona's uid, marks
 * with the group id and keeps in m_contact.
 */
#include "ucc/ui/Group.h"

#include "common/Logger.h"
#include "ucc/ui/APersona.h"

namespace UCC::UI {

Group::Group(uint64_t groupId, NetClient* client, APersona& persona) : groupId(groupId) {
  (void)client;
  QRV_LOG(Log::MA1, "UCC::UI::Group[%p]::Group(%llu)", static_cast<void*>(this),
          static_cast<unsigned long long>(groupId));
  auto* card = new AContact(persona.uid());
  card->rosterInfo.value76 = groupId;
  // Adopted, not wrapped: the card's first reference passes to m_contact.
  m_contact = RefObj::Ptr::adopt(card);
}

Group::~Group() {
  QRV_LOG(Log::MA1, "UCC::UI::Group[%p]::~Group(%llu)", static_cast<void*>(this),
          static_cast<unsigned long long>(groupId));
}

}  // namespace UCC::UI
