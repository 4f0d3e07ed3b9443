// The process-wide keeper of released sessions: a session released without
// being destroyed is parked under its name and handed out again to the next
// request for that name.
//
// Threads: any thread; m_lock guards the parked sessions. A session is
// released into it on its own processor.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace ASIO {
class EventLoop;
}

namespace DP {

class NetworkManager;
class SessionImpl;

class SessionMgr {
 public:
  SessionMgr();
  ~SessionMgr();
  SessionMgr(const SessionMgr&) = delete;
  SessionMgr& operator=(const SessionMgr&) = delete;

  // The process-wide manager, made on first use when the static objects have
  // not made it yet.
  static SessionMgr& instance();
  // The manager when there is one.
  static SessionMgr* existing();

  // A parked session of that name (which keeps its own processor), else a
  // new one on processor; null when there is neither.
  SessionImpl* getSession(const std::string& name, ASIO::EventLoop* processor, NetworkManager* networkManager);
  // Parks the session under its name, dropping one parked before under it,
  // or drops its reference when destroy is true.
  void releaseSession(SessionImpl* session, bool destroy);
  // Drops every parked session.
  void releaseAll();
  size_t parkedCount();

 private:
  std::mutex m_lock;
  std::map<std::string, SessionImpl*> m_free;  // guarded by m_lock; holds one reference each
};

}  // namespace DP
