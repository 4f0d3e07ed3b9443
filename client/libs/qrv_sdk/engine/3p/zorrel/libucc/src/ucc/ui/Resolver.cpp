#include "ucc/ui/Resolver.h"

#include "common/Logger.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AGuestInfo.h"

namespace UCC::UI {

Resolver::Resolver(NetClient* client) : m_client(client) {
  QRV_LOG(Log::MA1, "UCC::UI::Resolver[%p]::Resolver()", static_cast<void*>(this));
}

Resolver::~Resolver() { QRV_LOG(Log::MA1, "UCC::UI::Resolver[%p]::~Resolver()", static_cast<void*>(this)); }

void Resolver::initPersona(uint64_t persona, uint32_t channel) {
  m_persona = persona;
  m_channel = channel;
}

void Resolver::onClientConnected(uint32_t channel) { m_channel = channel; }

void Resolver::onClientDisconnected() { m_locked = true; }

void Resolver::unlock() { m_locked = false; }

void Resolver::detach() { m_client = nullptr; }

void Resolver::getChat(const UserChatID&, bool) {}

AUserInfo* Resolver::getUser(uint64_t) { return nullptr; }

AUserInfo* Resolver::findUser(uint64_t) { return nullptr; }

AChatInfo* Resolver::findChat(const UserChatID&) { return nullptr; }

AGuestInfo* Resolver::getGuest(const UserChatID& chat, uint64_t guestId) {
  AChatInfo* info = findChat(chat);
  if (!info)
    return nullptr;
  if (AGuestInfo* guest = info->findGuest(guestId))
    return guest;
  auto* guest = new AGuestInfo(chat, guestId);
  info->addGuest(guest);
  guest->release();  // the chat's information holds it
  return guest;
}

}  // namespace UCC::UI
