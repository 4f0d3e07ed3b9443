/*
 * Keeps two maps in step under one lock, client to sessions and session to dispatcher, and a
 * separate set of workers under its own lock. A session enters both maps at registration and
 * leaves both at unregistration. Lookups return copies or shared pointers, so callers use the
 * results without holding a lock.
 */
#include "voip/src/OLCManager.h"

#include <sstream>
#include <vector>

#include "voip/src/MediaDispatcher.h"
#include "voip/src/MediaEngine.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/VoIPException.h"

namespace gn {

namespace {
std::mutex g_instanceLock;
OLCManager* g_instance = nullptr;

std::string pointerText(const void* p) {
  std::ostringstream out;
  out << p;
  return out.str();
}
}  // namespace

// Created on first use. The reference is valid only until destroyInstance(); a call after that
// makes a new, empty registry.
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

OLCManager::~OLCManager() = default;

std::shared_ptr<VoIPSession> OLCManager::registerSession(VoIPClient* client) {
  auto session = std::make_shared<VoIPSession>();
  auto dispatcher = std::make_shared<MediaDispatcher>(session);
  // Both objects are built before the lock is taken, and both maps change under it, so no other
  // thread sees the new session without its dispatcher.
  std::lock_guard<std::mutex> guard(m_registryLock);
  m_clients[client].insert(session);
  m_dispatchers[session] = std::move(dispatcher);
  return session;
}

// Collects the sessions under the lock and terminates them after it. A null session selects all of
// the client's; a session that isn't the client's selects none, without an error.
void OLCManager::unregisterSessions(VoIPClient* client, const std::shared_ptr<VoIPSession>& session) {
  std::vector<std::shared_ptr<VoIPSession>> dropped;
  {
    std::lock_guard<std::mutex> guard(m_registryLock);
    auto it = m_clients.find(client);
    if (it == m_clients.end())
      throw VoIPException("VoIPClient(" + pointerText(client) + ") can't unregister session(" +
                          pointerText(session.get()) + "): not found");
    Sessions& sessions = it->second;
    for (auto s = sessions.begin(); s != sessions.end();) {
      // Two pointers share an owner when neither is ordered before the other, the same test that
      // the set uses.
      if (session && (s->owner_before(session) || session.owner_before(*s))) {
        ++s;
        continue;
      }
      auto d = m_dispatchers.find(*s);
      if (d != m_dispatchers.end()) {
        // Shut down with the registry lock held, as the lock order allows, so the dispatcher must
        // not call back into the registry here.
        if (d->second) d->second->shutdown();
        m_dispatchers.erase(d);
      }
      // Keeps the session alive for terminate() after both maps have dropped it.
      dropped.push_back(*s);
      s = sessions.erase(s);
    }
    if (sessions.empty()) m_clients.erase(it);
  }
  for (auto& s : dropped) s->terminate();
}

// Returns a copy taken under the lock. The caller can walk it freely, but a session in it may have
// been unregistered since.
OLCManager::Sessions OLCManager::findSessions(VoIPClient* client) const {
  std::lock_guard<std::mutex> guard(m_registryLock);
  auto it = m_clients.find(client);
  if (it == m_clients.end())
    throw VoIPException("VoIPSessions haven't been found: VoIPClient(" + pointerText(client) + ") doesn't exist");
  return it->second;
}

// Searches every client's set, as there is no map from session to client; null if nobody owns the
// session.
VoIPClient* OLCManager::findClient(const std::shared_ptr<VoIPSession>& session) const {
  std::lock_guard<std::mutex> guard(m_registryLock);
  for (const auto& [client, sessions] : m_clients)
    if (sessions.count(session)) return client;
  return nullptr;
}

std::shared_ptr<MediaDispatcher> OLCManager::findDispatcher(const std::shared_ptr<VoIPSession>& session) const {
  std::lock_guard<std::mutex> guard(m_registryLock);
  auto it = m_dispatchers.find(session);
  return it == m_dispatchers.end() ? nullptr : it->second;
}

void OLCManager::attachDispatcher(const std::shared_ptr<VoIPSession>& session,
                                  std::shared_ptr<MediaDispatcher> dispatcher) {
  std::shared_ptr<MediaDispatcher> old;
  {
    std::lock_guard<std::mutex> guard(m_registryLock);
    auto it = m_dispatchers.find(session);
    if (it != m_dispatchers.end()) {
      // Moved out so that the shutdown below runs without the registry lock.
      old = std::move(it->second);
      m_dispatchers.erase(it);
    }
    if (dispatcher) m_dispatchers[session] = std::move(dispatcher);
  }
  if (old) old->shutdown();
}

void OLCManager::addWorker(const std::shared_ptr<MediaEngineDetachedWorker>& worker) {
  std::lock_guard<std::mutex> guard(m_workerLock);
  m_workers.insert(worker);
}

// Does nothing if joinWorkers() has already taken the worker. The join runs under m_workerLock, so
// the worker's thread must not need that lock before it ends, nor call this itself: a thread can't
// join itself.
void OLCManager::workerDone(const std::shared_ptr<MediaEngineDetachedWorker>& worker) {
  std::lock_guard<std::mutex> guard(m_workerLock);
  auto it = m_workers.find(worker);
  if (it == m_workers.end()) return;
  (*it)->join();
  m_workers.erase(it);
}

// Holds m_workerLock until the last join returns, so addWorker() and workerCount() wait that long
// too.
void OLCManager::joinWorkers() {
  std::lock_guard<std::mutex> guard(m_workerLock);
  for (const auto& worker : m_workers) worker->join();
  m_workers.clear();
}

size_t OLCManager::workerCount() const {
  std::lock_guard<std::mutex> guard(m_workerLock);
  return m_workers.size();
}

}  // namespace gn
