#include "ucc/ui/AClient.h"

#include "common/Logger.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/Resolver.h"
#include "ucc/ui/UCCListener.h"

namespace UCC::UI {

AClient::AClient(std::string clientTag) : m_clientTag(std::move(clientTag)) {}

AClient::~AClient() {
  if (net() && net()->isClientAlive(0))
    LOG_PNC("UCC::UI::AClient[%p] destroyed without close", static_cast<void*>(this));
}

NetClient* AClient::net() const { return m_net.as<NetClient>(); }

APersona* AClient::mainPersona() const { return m_mainPersona.as<APersona>(); }

void AClient::init(ASIO::Processor& worker, uint32_t flags) {
  m_net = RefObj::Ptr::adopt(new NetClient(worker, this, flags));
  m_mainPersona = RefObj::Ptr::adopt(new APersona(m_myUID, net()));
  if (m_myUID)
    net()->setMyUID(m_myUID);
}

APersona* AClient::findPersona(uint64_t personaId) {
  APersona* main = mainPersona();
  if (main && (personaId == 0 || personaId == main->uid()))
    return main;
  LOG_WRN("UCC::UI persona %llu not found", static_cast<unsigned long long>(personaId));
  return nullptr;
}

Resolver* AClient::createResolver(NetClient* client) { return new DefaultResolver(client); }

ProtocolClient* AClient::createProtocolClient(ASIO::Processor& worker, Client::Listener* listener) {
  return new UCCProtocolClient(worker, listener, m_clientTag);
}

void AClient::connect() {
  changeActivity(true);
  net()->connect(connection);
}

void AClient::close() {
  if (net())
    net()->uiClose();
  m_trackers.clear();
}

void AClient::changeActivity(bool up) {
  if (up) {
    if (++m_activity == 1)
      onIOChanged(true);
    return;
  }
  if (m_activity == 0)
    return;
  if (--m_activity == 0)
    onIOChanged(false);
}

void AClient::adoptMyUID(uint64_t uid) {
  m_myUID = uid;
  if (mainPersona())
    mainPersona()->setUID(uid);
  onMyUIDAdopted(uid);
}

void AClient::onServerTime(uint32_t low, uint32_t high, uint32_t uptimeMs) {
  m_serverTime = (static_cast<uint64_t>(high) << 32) | low;
  m_serverTimeUptimeMs = uptimeMs;
}

}  // namespace UCC::UI
