/*
 * Picks a chat's type from its id: a top nibble of 1 gives 2.
 */
#include "ucc/ui/UCPChatInfo.h"

namespace UCC::UI {

uint32_t UCPChatInfo::typeOf(const UserChatID& id) {
  if (id.high == 0)
    return id.low != 0 ? 1 : 0;
  return static_cast<uint32_t>(id.high >> 60) + 1;
}

UCPChatInfo::UCPChatInfo(const UserChatID& id) : AChatInfo(id, typeOf(id)) {}

}  // namespace UCC::UI
