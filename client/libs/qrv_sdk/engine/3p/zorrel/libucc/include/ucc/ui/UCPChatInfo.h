// The chat information the default resolver makes: the type follows from
// the chat id (private chats 1, conference chats 4). Threads as AChatInfo.
#pragma once

#include <cstdint>

#include "ucc/ui/AChatInfo.h"

namespace UCC::UI {

class UCPChatInfo : public AChatInfo {
 public:
  // The type is the id's top four bits plus 1; for a zero high part, 1 when
  // the low part is non-zero, else 0.
  explicit UCPChatInfo(const UserChatID& id);
  UCPChatInfo(const UserChatID& id, uint32_t type) : AChatInfo(id, type) {}

  static uint32_t typeOf(const UserChatID& id);

 protected:
  ~UCPChatInfo() override = default;
};

}  // namespace UCC::UI
