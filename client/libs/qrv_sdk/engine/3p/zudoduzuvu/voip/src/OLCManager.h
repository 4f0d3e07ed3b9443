// Which VoIP client owns which sessions: the process-wide registry through
// which a session finds its client at delivery time.
//
// Threads: any; the maps are under one lock, never held while a session is
// terminated.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace gn {

class MediaDispatcher;
class VoIPClient;
class VoIPSession;

class OLCManager {
 public:
  static OLCManager& instance();
  static void destroyInstance();

  // A new session owned by the client.
  std::shared_ptr<VoIPSession> registerSession(VoIPClient* client);
  // Drops every session of the client, terminating each.
  void unregisterSessions(VoIPClient* client);
  // The client's sessions in registration order.
  std::vector<std::shared_ptr<VoIPSession>> findSessions(VoIPClient* client) const;
  VoIPClient* findClient(const std::shared_ptr<VoIPSession>& session) const;
  // The session's media dispatcher; none until one is attached.
  std::shared_ptr<MediaDispatcher> findDispatcher(const std::shared_ptr<VoIPSession>& session) const;
  // Binds (or with null unbinds) the session's media dispatcher.
  void attachDispatcher(const std::shared_ptr<VoIPSession>& session, std::shared_ptr<MediaDispatcher> dispatcher);
  // Stops and joins the media workers (none yet).
  void stopWorkers() {}

 private:
  mutable std::mutex m_lock;
  std::map<VoIPClient*, std::vector<std::shared_ptr<VoIPSession>>> m_sessions;
  std::map<VoIPSession*, std::shared_ptr<MediaDispatcher>> m_dispatchers;
};

}  // namespace gn
