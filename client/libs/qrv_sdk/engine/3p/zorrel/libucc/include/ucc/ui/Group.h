// One roster group of a persona's users list, with its owner and its
// contact card; resolved through the group information request.
//
// Threads: the chat client's loop only. Reference counted.
#pragma once

#include <cstdint>

#include "common/RefObj.h"
#include "ucc/ui/AContact.h"

namespace UCC::UI {

class APersona;
class NetClient;

class Group : public RefObj {
 public:
  // The card comes from the persona's contacts list when it has one (none
  // in this system), otherwise it is a plain card of the persona's user; it
  // carries the group's id in rosterInfo.value76.
  Group(uint64_t groupId, NetClient* client, APersona& persona);

  AContact& contact() const { return *m_contact.as<AContact>(); }

  Group* next = nullptr;  // towards the groups added earlier
  Group* prev = nullptr;  // towards the groups added later
  const uint64_t groupId;
  uint64_t owner = 0;
  bool resolved = false;
  bool failed = false;
  bool wanted = false;

 protected:
  ~Group() override;

 private:
  RefObj::Ptr m_contact;  // never empty
};

}  // namespace UCC::UI
