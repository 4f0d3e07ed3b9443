// The process-wide registry of the VoIP layer: which VoIP client owns which
// sessions, which media dispatcher belongs to each session, and the detached
// workers that close media engines until they have been joined. Components
// that hold only a session find its client and dispatcher here.
//
// Threads: any. m_registryLock guards clients and dispatchers for each whole
// operation; m_workerLock guards the workers, joins included. Lock order:
// session controller, then registry, then dispatcher. Sessions are terminated
// after the registry lock is released (termination reaches the SIP engine).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace gn {

class MediaDispatcher;
class MediaEngineDetachedWorker;
class VoIPClient;
class VoIPSession;

class OLCManager {
 public:
  // Sessions are ordered by owner, so every shared pointer to one session
  // finds the same entry.
  using Sessions = std::set<std::shared_ptr<VoIPSession>, std::owner_less<std::shared_ptr<VoIPSession>>>;

  static OLCManager& instance();
  static void destroyInstance();

  virtual ~OLCManager();

  // A new session owned by the client, with its media dispatcher.
  std::shared_ptr<VoIPSession> registerSession(VoIPClient* client);
  // Shuts down the dispatcher of each of the client's sessions (or only the
  // given one), drops it and terminates the session; a client left without
  // sessions is dropped. Throws VoIPException for an unknown client.
  void unregisterSessions(VoIPClient* client, const std::shared_ptr<VoIPSession>& session = nullptr);
  // Throws VoIPException for an unknown client.
  Sessions findSessions(VoIPClient* client) const;
  VoIPClient* findClient(const std::shared_ptr<VoIPSession>& session) const;
  std::shared_ptr<MediaDispatcher> findDispatcher(const std::shared_ptr<VoIPSession>& session) const;
  // Replaces the session's dispatcher (null removes it); for tests that drive
  // a client with a dispatcher of their own.
  void attachDispatcher(const std::shared_ptr<VoIPSession>& session, std::shared_ptr<MediaDispatcher> dispatcher);

  void addWorker(const std::shared_ptr<MediaEngineDetachedWorker>& worker);
  // Joins the finished worker's thread and drops it (on the service loop).
  void workerDone(const std::shared_ptr<MediaEngineDetachedWorker>& worker);
  // Joins every kept worker and forgets them (the VoIP service's stop).
  void joinWorkers();
  void stopWorkers() { joinWorkers(); }
  size_t workerCount() const;

 private:
  OLCManager() = default;

  std::map<VoIPClient*, Sessions> m_clients;  // under m_registryLock
  std::map<std::shared_ptr<VoIPSession>, std::shared_ptr<MediaDispatcher>,
           std::owner_less<std::shared_ptr<VoIPSession>>>
      m_dispatchers;                                                // under m_registryLock
  std::set<std::shared_ptr<MediaEngineDetachedWorker>> m_workers;  // under m_workerLock
  mutable std::mutex m_registryLock;
  mutable std::mutex m_workerLock;
};

}  // namespace gn
