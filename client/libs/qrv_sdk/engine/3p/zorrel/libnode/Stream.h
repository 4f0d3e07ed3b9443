// The client's stream: a BaseStream whose test data manager queues for a
// local consumer and whose events reach the session's listener. It reports
// this node's place in the stream's tree to the server and raises the
// stream's stop once it is closed.
//
// Threads: the session's processor; isOwnStream from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "libnode/BaseStream.h"

namespace DP {

class SessionImpl;

namespace Packets {
class StrmInfo;
class StrmJoined;
}  // namespace Packets

class Stream : public BaseStream {
 public:
  Stream(SessionImpl& session, uint32_t conferenceId, uint32_t streamId, uint32_t streamType, std::string name,
         uint32_t node0);
  ~Stream() override;

  AbstractSDM* createSDM(uint32_t streamType) override;
  bool isOwnStream() const;
  // Tells the server this node receives the stream from sn.
  void sendStrmJoined(uint32_t sn);
  // A member's place in the tree, relayed by the server.
  void applyStrmJoined(const Packets::StrmJoined& packet);
  // The tree as the server describes it to a member that joined later: every
  // SNM entry goes to the node map, then the listener hears onStrmJoined.
  void applyStrmInfo(const Packets::StrmInfo& packet);
  // Once: the subscribers are declined with reason 3 and let go, then the
  // listener hears onStrmStoped.
  void close();
  bool closed() const { return m_closed.load(std::memory_order_acquire); }

 private:
  SessionImpl& m_session;
  std::atomic<bool> m_closed{false};
};

}  // namespace DP
