#include "ucc/ui/Resolver.h"

#include "common/Logger.h"
#include "ucc/ui/AChatInfo.h"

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

void Resolver::getUser(uint64_t) {}

AChatInfo* Resolver::findChat(const UserChatID&) { return nullptr; }

}  // namespace UCC::UI
