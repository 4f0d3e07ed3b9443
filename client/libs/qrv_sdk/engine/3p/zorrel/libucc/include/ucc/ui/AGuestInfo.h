// What the object model knows about one guest of a chat: the chat, the
// guest id and the guest's two texts.
//
// Threads: the resolver's master on the network worker only (its chat
// information holds it); clones reach the chat client's loop through
// syncUI.
#pragma once

#include <cstdint>
#include <string>

#include "ucc/GuestInfo.h"
#include "ucc/UserChatID.h"
#include "ucc/ui/AObjectInfo.h"

namespace UCC::UI {

class AGuestInfo : public AObjectInfo {
 public:
  AGuestInfo(const UserChatID& chatId, uint64_t guestId);

  // Takes the block's two texts where they differ and marks the guest
  // resolved; true when the UI must be updated.
  bool update(const GuestInfo& block);

  void updateResolved(Resolver& r) override { (void)r; }
  // Marks this master in sync with the copy it returns.
  AObjectInfo* clone() override;
  // Hands the copy to its chat; an unknown chat gets a PNC line.
  void applyToUI(NetClient& client, uint64_t personaId) override;

  const UserChatID chatId;
  const uint64_t guestId;
  std::string guestNumber;  // decimal digits
  std::string guestName;
  // The resolver that keeps the guest among its pending ones; told when the
  // guest goes. Not counted.
  // The resolver's list of guests waiting for resolution, and the
  // resolver while linked there.
  AGuestInfo* prev = nullptr;
  AGuestInfo* next = nullptr;
  Resolver* resolver = nullptr;

 protected:
  AGuestInfo(const AGuestInfo& other);
  ~AGuestInfo() override;
};

}  // namespace UCC::UI
