#include "ucc/ui/APersona.h"

#include "common/Logger.h"
#include "ucc/ui/NetClient.h"

namespace UCC::UI {

APersona::APersona(uint64_t uid, NetClient* client) : m_uid(uid), m_client(client) {}

void APersona::setReady() {
  m_ready = true;
  LOG_INF("UCC::UI persona %llu ready", static_cast<unsigned long long>(m_uid));
  if (!m_client)
    return;
  RefObj::Ptr net = m_client;
  const uint64_t uid = m_uid;
  net.as<NetClient>()->postIO([net, uid] { net.as<NetClient>()->io_onPersonaReady(uid); });
}

}  // namespace UCC::UI
