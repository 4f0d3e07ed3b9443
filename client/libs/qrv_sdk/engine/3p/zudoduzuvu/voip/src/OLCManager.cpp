#include "voip/src/OLCManager.h"

#include "voip/src/VoIPSession.h"

namespace gn {

namespace {
std::mutex g_instanceLock;
OLCManager* g_instance = nullptr;
}  // namespace

OLCManager& OLCManager::instance() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  if (!g_instance) g_instance = new OLCManager;
  return *g_instance;
}

void OLCManager::destroyInstance() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  delete g_instance;
  g_instance = nullptr;
}

std::shared_ptr<VoIPSession> OLCManager::registerSession(VoIPClient* client) {
  auto session = std::make_shared<VoIPSession>();
  std::lock_guard<std::mutex> guard(m_lock);
  m_sessions[client].push_back(session);
  return session;
}

void OLCManager::unregisterSessions(VoIPClient* client) {
  std::vector<std::shared_ptr<VoIPSession>> dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_sessions.find(client);
    if (it == m_sessions.end()) return;
    dropped.swap(it->second);
    m_sessions.erase(it);
    for (auto& session : dropped) m_dispatchers.erase(session.get());
  }
  for (auto& session : dropped) session->terminate();
}

std::vector<std::shared_ptr<VoIPSession>> OLCManager::findSessions(VoIPClient* client) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_sessions.find(client);
  return it == m_sessions.end() ? std::vector<std::shared_ptr<VoIPSession>>() : it->second;
}

VoIPClient* OLCManager::findClient(const std::shared_ptr<VoIPSession>& session) const {
  std::lock_guard<std::mutex> guard(m_lock);
  for (const auto& [client, sessions] : m_sessions)
    for (const auto& s : sessions)
      if (s == session) return client;
  return nullptr;
}

std::shared_ptr<MediaDispatcher> OLCManager::findDispatcher(const std::shared_ptr<VoIPSession>& session) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_dispatchers.find(session.get());
  return it == m_dispatchers.end() ? nullptr : it->second;
}

void OLCManager::attachDispatcher(const std::shared_ptr<VoIPSession>& session,
                                  std::shared_ptr<MediaDispatcher> dispatcher) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (dispatcher)
    m_dispatchers[session.get()] = std::move(dispatcher);
  else
    m_dispatchers.erase(session.get());
}

}  // namespace gn
