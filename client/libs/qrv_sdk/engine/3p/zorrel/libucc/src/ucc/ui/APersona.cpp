#include "ucc/ui/APersona.h"

#include "common/Logger.h"
#include "ucc/ui/NetClient.h"

namespace UCC::UI {

AUser::AUser(uint64_t owner, AUserInfo* info) : m_owner(owner), m_info(info) {}

AUser::AUser(uint64_t uid, std::string displayName) : m_owner(uid) {
  auto* info = new AUserInfo(uid);
  info->displayName = std::move(displayName);
  m_info = RefObj::Ptr::adopt(info);
}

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

void APersona::syncUserInfo(AUserInfo* info) {
  if (info->userId != m_uid || m_uid == 0)
    return;
  if (AUser* user = me())
    user->setInfo(info);
  else
    m_me = RefObj::Ptr::adopt(new AUser(m_uid, info));
}

}  // namespace UCC::UI
