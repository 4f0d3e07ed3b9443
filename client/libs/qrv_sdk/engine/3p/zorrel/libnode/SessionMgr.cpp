/*
 * Lends sessions out by name and takes them back. A session in use is in no map here: its holder
 * owns the reference until releaseSession parks it or drops it. The free functions at the end wrap
 * the manager, and the releasing one posts to the session's own processor, stops the session there
 * and only then hands it over. References are dropped outside m_lock, so whatever a last release
 * runs does not run under it.
 */
#include "libnode/SessionMgr.h"

#include <utility>
#include <vector>

#include "common/EventLoop.h"
#include "common/Logger.h"
#include "common/SOM.h"
#include "libnode/SessionImpl.h"

namespace DP {

namespace {

std::mutex g_instanceLock;
SessionMgr* g_manager = nullptr;  // guarded by g_instanceLock

// Made with the static objects (after the static packets) unless a session
// was asked for before; destroyed with them.
class ManagerHandler : public Utils::SOM::Handler {
 public:
  ManagerHandler() : Handler(25, 25) {}
  void create() override { SessionMgr::instance(); }
  // The pointer is cleared under the lock but the delete comes after it. The destructor releases
  // the parked sessions, and a call to instance() or existing() from there would block for good if
  // this thread still held the lock.
  void destroy() override {
    SessionMgr* manager = nullptr;
    {
      std::lock_guard<std::mutex> guard(g_instanceLock);
      manager = std::exchange(g_manager, nullptr);
    }
    delete manager;
  }
};

struct Registration {
  Registration() { Utils::SOM::instance().addHandler(new ManagerHandler); }
} g_registration;

}  // namespace

SessionMgr& SessionMgr::instance() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  if (!g_manager) g_manager = new SessionMgr;
  return *g_manager;
}

SessionMgr* SessionMgr::existing() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  return g_manager;
}

SessionMgr::SessionMgr() { QRV_LOG(Log::MA1, "DP::SessionMgr::SessionMgr()"); }

SessionMgr::~SessionMgr() {
  releaseAll();
  QRV_LOG(Log::MA1, "DP::SessionMgr::~SessionMgr()");
}

SessionImpl* SessionMgr::getSession(const std::string& name, ASIO::EventLoop* processor,
                                    NetworkManager* networkManager) {
  SessionImpl* session = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_free.find(name);
    if (it != m_free.end()) {
      session = it->second;
      m_free.erase(it);
      LOG_DBG("Get DP Session '%s' from free list", name.c_str());
    } else if (processor) {
      // A new session is not entered in m_free, so two requests for one name with no release
      // between them give two separate sessions.
      session = new SessionImpl(name, *processor);
    }
  }
  if (session) session->setNetworkManager(networkManager);
  return session;
}

void SessionMgr::releaseSession(SessionImpl* session, bool destroy) {
  session->setNetworkManager(nullptr);
  if (destroy) {
    LOG_DBG("Destroy DP Session '%s'", session->name().c_str());
    session->release();
    return;
  }
  LOG_DBG("Move DP Session '%s' into free list", session->name().c_str());
  SessionImpl* older = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_free.find(session->name());
    if (it != m_free.end()) {
      LOG_DBG("Remove old free DP Session '%s'", session->name().c_str());
      older = it->second;
      m_free.erase(it);
    }
    // emplace leaves an existing key alone, so without the erase above the session released last
    // would not be stored and its reference would be lost.
    m_free.emplace(session->name(), session);
  }
  if (older) older->release();
}

void SessionMgr::releaseAll() {
  std::vector<SessionImpl*> parked;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& entry : m_free) parked.push_back(entry.second);
    m_free.clear();
  }
  for (SessionImpl* session : parked) {
    LOG_DBG("Destroy DP Session '%s'", session->name().c_str());
    session->release();
  }
}

size_t SessionMgr::parkedCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_free.size();
}

Session* getSession(const std::string& name, ASIO::EventLoop* processor, NetworkManager* networkManager) {
  return SessionMgr::instance().getSession(name, processor, networkManager);
}

void releaseSession(Session* session, bool destroy) {
  if (!session) return;
  auto* impl = static_cast<SessionImpl*>(session);
  // The caller's reference travels with the step.
  impl->processor().post([impl, destroy] {
    impl->stop();
    SessionMgr::instance().releaseSession(impl, destroy);
  });
}

}  // namespace DP
