// The session's outgoing peer-to-peer links: at most kMaxPending attempts
// run at once (system proxies excepted), the rest wait in arrival order. It
// counts each node's link successes and failures and decides whether to
// link again once a link ends.
//
// Threads: the session's processor.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "common/LinkedMap.h"

namespace ASIO {
class IOStream;
}

namespace DP {

class SessionImpl;

class P2PConManager {
 public:
  static constexpr size_t kMaxPending = 15;
  static constexpr uint32_t kConnectTimeoutSec = 10;
  static constexpr uint32_t kRetrySec = 5;
  // A node whose link balance fell below this is not linked again.
  static constexpr int32_t kGiveUpBalance = -4;

  struct CR {
    uint32_t node = 0;
    uint32_t key = 0;
    uint32_t address = 0;  // IPv4, first octet most significant
    uint16_t port = 0;
    bool isSystemProxy = false;
    // The attempt's link once it is opened; not owned.
    std::weak_ptr<ASIO::IOStream> connection;
  };

  explicit P2PConManager(SessionImpl& session);
  ~P2PConManager();
  P2PConManager(const P2PConManager&) = delete;
  P2PConManager& operator=(const P2PConManager&) = delete;

  void tryConnectTo(uint32_t node, uint32_t key, uint32_t address, uint16_t port, bool isSystemProxy);
  // A handshake finished: the path finder decides whether the node takes the
  // link.
  bool onHandShakeFinished(uint32_t node, const std::shared_ptr<ASIO::IOStream>& connection);
  // An initiated link is connected and handshaking on this stream. The
  // network manager may have answered with a stand-in that hands the
  // protocol over to another stream once it connects (a connector racing
  // its channels): from here on the attempt is that stream.
  void onLinkConnected(uint32_t node, ASIO::IOStream* stream);
  // A link ended: the path finder forgets it, and the node is linked again
  // (a system proxy at once, another node after kRetrySec).
  void onConnectionClosed(uint32_t node, ASIO::IOStream* connection);
  // The first packet of an initiated link, and an initiated link that ended
  // before any: the node's link balance goes up or down by one.
  void onFirstPacket(uint32_t node);
  void onFailed(uint32_t node);
  // Forgets every request and closes the links still connecting or
  // handshaking: a stopped session takes no link, and an open one would keep
  // the session alive until the peer closed it.
  void stop();

  size_t pendingCount() const { return m_pending.size(); }
  size_t waitingCount() const { return m_waiting.size(); }
  bool isPending(uint32_t node) const { return m_pending.count(node) != 0; }
  SessionImpl& session() { return m_session; }

 private:
  void start(std::unique_ptr<CR> request);
  void requestDone(uint32_t node, ASIO::IOStream* connection);

  SessionImpl& m_session;
  std::map<uint32_t, std::unique_ptr<CR>> m_pending;
  Utils::LinkedMap<uint32_t, std::shared_ptr<CR>> m_waiting;  // newest first
};

}  // namespace DP
