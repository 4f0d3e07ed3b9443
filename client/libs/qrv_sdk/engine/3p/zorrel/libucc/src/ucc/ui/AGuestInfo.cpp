#include "ucc/ui/AGuestInfo.h"

#include "common/Logger.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/Resolver.h"

namespace UCC::UI {

namespace {

using infolog::ull;

}  // namespace

AGuestInfo::AGuestInfo(const UserChatID& chatId, uint64_t guestId)
    : AObjectInfo(kGuest), chatId(chatId), guestId(guestId) {
  QRV_LOG(Log::MA1, "UCC::UI::AGuestInfo[%p]::AGuestInfo(%u)", static_cast<void*>(this), serial);
}

AGuestInfo::AGuestInfo(const AGuestInfo& other)
    : AObjectInfo(other),
      chatId(other.chatId),
      guestId(other.guestId),
      guestNumber(other.guestNumber),
      guestName(other.guestName) {
  QRV_LOG(Log::MA1, "UCC::UI::AGuestInfo[%p]::AGuestInfo(%p) [cpy]", static_cast<void*>(this),
          static_cast<const void*>(&other));
}

AGuestInfo::~AGuestInfo() {
  QRV_LOG(Log::MA1, "UCC::UI::AGuestInfo[%p]::~AGuestInfo()", static_cast<void*>(this));
  if (resolver)
    resolver->forgetGuest(this);
}

bool AGuestInfo::update(const GuestInfo& block) {
  if (block.firstText != guestNumber) {
    guestNumber = block.firstText;
    markChanged();
  }
  if (block.secondText != guestName) {
    guestName = block.secondText;
    markChanged();
  }
  flags |= kResolved;
  return !uiSynced();
}

AObjectInfo* AGuestInfo::clone() {
  flags |= kUISynced;
  return new AGuestInfo(*this);
}

void AGuestInfo::applyToUI(NetClient& client, uint64_t personaId) {
  (void)personaId;
  AClient* ui = client.uiClient();
  if (!ui || !ui->applyGuestInfo(this))
    LOG_PNC("Chat %c:%llX:%llX@%llu not found", INFO_CHAT_ARGS(chatId));
}

}  // namespace UCC::UI
