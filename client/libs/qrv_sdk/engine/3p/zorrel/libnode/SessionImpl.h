// The one implementation of DP::Session: holds the client with its server
// connection, the conferences, the path finder, the peer-to-peer connections
// and the upload limits of one data-protocol server address.
//
// Threads: the Session operations run on any thread and post their work to
// the processor; the parts it owns run there. The started flag is guarded by
// m_lock, the listener is exchanged atomically, the reference count is
// atomic, and the session is always deleted on its processor.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "libnode/EventMgr.h"
#include "libnode/Session.h"

namespace Protocols {
class IProtocol;
}

namespace DP {

class Client;
class CnfManager;
class DCDataHook;
class Limits;
class P2PConManager;
class PathFinder;

class SessionImpl : public Session {
 public:
  // Upload slots of a session's limits.
  static constexpr int32_t kLimitSlots = 20;

  // processor: runs all of the session's work; must outlive it.
  SessionImpl(std::string name, ASIO::EventLoop& processor);

  int start(IEventListener* listener) override;
  int stop() override;
  int connectToServer(const std::string& host, uint32_t port, const char* nodeName,
                      uint32_t timeout) override;
  int replaceServerConnection(const std::shared_ptr<ASIO::IOStream>& oldStream,
                              const std::shared_ptr<ASIO::IOStream>& newStream) override;
  bool isConnected() override;
  int disconnect() override;
  uint32_t getMyNodeId() override;
  RefObj::Ptr getNodeInfo(uint32_t nodeId) override;
  int sendData2Node(uint32_t conferenceId, uint32_t nodeId, const void* data, uint32_t size) override;
  int sendDCNodeData(uint32_t conferenceId, const char* nodeName, const void* data,
                     uint32_t size) override;
  int join2Conference(const char* conferenceName) override;
  int cnfLeave(uint32_t conferenceId) override;
  int startStream(uint32_t conferenceId, uint32_t streamType, const char* streamName) override;
  int stopStream(uint32_t conferenceId, uint32_t streamId) override;
  GNStream* getStream(uint32_t conferenceId, uint32_t streamId) override;

  // The count starts at 1 for the creator. Whoever drops the last reference
  // posts the deletion to the processor.
  void addRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
  void release();
  int32_t refCount() const { return m_refs.load(std::memory_order_relaxed); }

  // A stream that carries the protocol (which it owns from now on) and
  // connects: through the network manager when there is one, else a plain
  // TCP connection. mode: NetworkManager::Mode.
  std::shared_ptr<ASIO::IOStream> openConnection(const std::string& host, uint32_t port,
                                                 const std::string& text1, const std::string& text2,
                                                 uint32_t timeout, uint32_t mode,
                                                 Protocols::IProtocol* protocol);
  std::shared_ptr<ASIO::IOStream> openConnection(uint32_t ipv4, uint32_t port, const std::string& text1,
                                                 const std::string& text2, uint32_t timeout,
                                                 uint32_t mode, Protocols::IProtocol* protocol);
  // The IPv4 address announced for a connection; 0 for none (an IPv6 socket).
  uint32_t getLocalIp(ASIO::IOStream* stream);

  bool isStarted() const;
  const std::string& name() const { return m_name; }
  ASIO::EventLoop& processor() { return m_processor; }
  EventMgr& events() { return m_events; }
  NetworkManager* networkManager() const { return m_networkManager.load(); }
  void setNetworkManager(NetworkManager* manager) { m_networkManager.store(manager); }
  // Sent in the Hello; set before connecting.
  uint32_t nodeFlags() const { return m_nodeFlags; }
  void setNodeFlags(uint32_t flags) { m_nodeFlags = flags; }
  const std::string& nodeText() const { return m_nodeText; }
  void setNodeText(std::string text) { m_nodeText = std::move(text); }
  // Offered every DC node data packet first; null for none.
  DCDataHook* dataHook() const { return m_dataHook.load(std::memory_order_acquire); }
  void setDataHook(DCDataHook* hook) { m_dataHook.store(hook, std::memory_order_release); }
  // The idle time-out of the server link (tests shorten it); read when a
  // connection is opened.
  void setIOTimeOut(uint32_t seconds, uint32_t ticks) {
    m_ioTimeOutSec = seconds;
    m_ioTicks = ticks;
  }
  uint32_t ioTimeOutSec() const { return m_ioTimeOutSec; }
  uint32_t ioTicks() const { return m_ioTicks; }

  Client& client() { return *m_client; }
  Limits& limits() { return *m_limits; }
  CnfManager& cnfManager() { return *m_cnfManager; }
  P2PConManager& p2pConManager() { return *m_p2pConManager; }
  PathFinder& pathFinder() { return *m_pathFinder; }

  // Runs fn on the processor, holding a reference on the session until it
  // has run: post always queues it, dispatch runs it at once when the caller
  // is already on the processor.
  void post(std::function<void()> fn);
  void dispatch(std::function<void()> fn);
  // Runs fn on the processor and answers its result: at once when the caller
  // is on the processor, else waiting for it.
  bool runOnProcessor(const std::function<bool()>& fn);

 private:
  ~SessionImpl() override;
  void destroy();

  const std::string m_name;
  ASIO::EventLoop& m_processor;
  EventMgr m_events;
  std::atomic<NetworkManager*> m_networkManager{nullptr};
  uint32_t m_nodeFlags = 0;
  std::string m_nodeText;
  std::unique_ptr<Client> m_client;
  std::unique_ptr<Limits> m_limits;
  std::unique_ptr<CnfManager> m_cnfManager;
  std::unique_ptr<P2PConManager> m_p2pConManager;
  std::unique_ptr<PathFinder> m_pathFinder;
  std::atomic<DCDataHook*> m_dataHook{nullptr};
  std::atomic<int32_t> m_refs{1};
  mutable std::mutex m_lock;
  bool m_started = false;  // guarded by m_lock
  uint32_t m_ioTimeOutSec;
  uint32_t m_ioTicks;
};

// One reference on a session for as long as it lives; every posted step of
// the session carries one.
class SessionRef {
 public:
  explicit SessionRef(SessionImpl& session) : m_session(&session) { session.addRef(); }
  SessionRef(const SessionRef& other) : SessionRef(*other.m_session) {}
  SessionRef(SessionRef&& other) noexcept : m_session(std::exchange(other.m_session, nullptr)) {}
  SessionRef& operator=(const SessionRef&) = delete;
  SessionRef& operator=(SessionRef&&) = delete;
  ~SessionRef() {
    if (m_session) m_session->release();
  }
  SessionImpl* operator->() const { return m_session; }
  SessionImpl& operator*() const { return *m_session; }

 private:
  SessionImpl* m_session;
};

}  // namespace DP
