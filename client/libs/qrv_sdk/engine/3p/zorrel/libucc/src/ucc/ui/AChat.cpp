#include "ucc/ui/AChat.h"

#include "common/Logger.h"
#include "ucc/ui/AChatInfo.h"

namespace UCC::UI {

AChat::AChat(AChatInfo* info) : m_info(info) {}

AChat::~AChat() = default;

const UserChatID& AChat::id() const { return info().id; }

AChatInfo& AChat::info() const { return *m_info.as<AChatInfo>(); }

void AChat::onCloseReceived() { LOG_DBG("AChat[%p]::onCloseReceived()", static_cast<void*>(this)); }

}  // namespace UCC::UI
