#include "ucc/UCCDbgPlugin.h"

namespace UCC {

UCCDbgPlugin::UCCDbgPlugin() { Protocols::AppDebug::addPlugin(this); }

UCCDbgPlugin::~UCCDbgPlugin() { Protocols::AppDebug::removePlugin(this); }

bool UCCDbgPlugin::onCommand(ASIO::IOStream&, const Utils::StrRef&, const Protocols::AppDebug::Args&) {
  return false;
}

uint32_t UCCDbgPlugin::addClient(UI::NetClient* client) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_clients[++m_lastId] = client;
  return m_lastId;
}

void UCCDbgPlugin::removeClient(UI::NetClient* client) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
    if (it->second == client) {
      m_clients.erase(it);
      return;
    }
  }
}

size_t UCCDbgPlugin::clientCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_clients.size();
}

UI::NetClient* UCCDbgPlugin::findClient(uint32_t id) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_clients.find(id);
  return it == m_clients.end() ? nullptr : it->second;
}

}  // namespace UCC
