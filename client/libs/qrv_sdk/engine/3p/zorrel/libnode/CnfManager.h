// The conferences a session's node is in, by the ids the server gave them.
//
// Threads: created and closed on the session's processor; the lookups may
// come from any thread. m_lock guards the map; no lock is held while a
// conference is cleared or an event is raised.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "common/RefObj.h"

namespace ASIO {
class IOStream;
}

namespace DP {

class Conference;
class SessionImpl;

class CnfManager {
 public:
  explicit CnfManager(SessionImpl& session);
  ~CnfManager();
  CnfManager(const CnfManager&) = delete;
  CnfManager& operator=(const CnfManager&) = delete;

  // For the server's CnfJoined: raises onCnfJoined; a known id is ignored.
  void createConference(uint32_t conferenceId, const std::string& name, uint32_t mySeederPriority);
  // For the server's CnfKicked.
  void closeConference(uint32_t conferenceId);
  void closeAll();
  // A Conference, null when unknown.
  RefObj::Ptr getConference(uint32_t conferenceId);
  // A stream, null when the conference or the stream is unknown.
  RefObj::Ptr getStream(uint32_t conferenceId, uint32_t streamId);
  size_t size();
  // Appends a reference to every stream of every conference.
  void collectStreams(std::vector<RefObj::Ptr>& list);
  // A system proxy's link came, changed or went: the reliable-data sender
  // of every stream this node does not publish hears of it.
  void onProxyConnectionChanged(uint32_t nodeId, const std::shared_ptr<ASIO::IOStream>& oldConnection,
                                const std::shared_ptr<ASIO::IOStream>& newConnection);
  // The conferences with their sizes, for the debug console.
  void dump(std::string& text);

 private:
  SessionImpl& m_session;
  std::mutex m_lock;
  std::map<uint32_t, RefObj::Ptr> m_conferences;  // guarded by m_lock
};

}  // namespace DP
