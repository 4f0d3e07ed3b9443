// A session's side of the client-server link: the one connection to the
// data-protocol server, the identity the server gave this node, the
// conference and stream requests, the peer-to-peer listening port and the
// session's debug plug-in.
//
// Threads: the request operations run on the caller's thread and post their
// work to the session's processor, where everything else runs. m_lock guards
// the node id, the key and the server connection pointer, which other threads
// read; the other fields belong to the processor.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ASIO {
class IOStream;
}

namespace DP {

class BaseProtocol;
class LibNodeDbg;
class P2PListener;
class SessionImpl;

namespace Packets {
class BasePacket;
}

class Client {
 public:
  static constexpr const char* kDefaultNodeName = "STDNODE";

  explicit Client(SessionImpl& session);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // 1 when a server connection exists; else raises state 1 here and posts
  // the connect; 0.
  int connectToServer(const std::string& host, uint32_t port, const char* nodeName, uint32_t timeout);
  // Closes the server connection (after a Bye when it is connected).
  int disconnect();
  uint32_t getMyNodeId() const;
  // A server connection object exists (it may still be connecting).
  bool hasServerConnection() const;
  void replaceServerConnection(const std::shared_ptr<ASIO::IOStream>& oldStream,
                               const std::shared_ptr<ASIO::IOStream>& newStream);
  void join2Conference(const std::string& conferenceName);
  void cnfLeave(uint32_t conferenceId);
  void startStream(uint32_t conferenceId, uint32_t streamType, const std::string& streamName);
  void stopStream(uint32_t conferenceId, uint32_t streamId);

  // On the processor.
  void doConnectToServer(const std::string& host, uint32_t port, uint32_t timeout);
  void doJoin2Conference(const std::string& conferenceName);
  void doCnfLeave(uint32_t conferenceId);
  void doStartStream(uint32_t conferenceId, uint32_t streamType, const std::string& streamName);
  // Takes the packet over: sends it when started and connected, else drops it.
  bool send2Server(Packets::BasePacket* packet);
  void iosReplaceServerConnection(const std::shared_ptr<ASIO::IOStream>& oldStream,
                                  const std::shared_ptr<ASIO::IOStream>& newStream);
  // The server's Welcome: the identity it gave this node.
  void setIdentity(uint32_t nodeId, uint32_t key, uint32_t netId);
  void onConnectionReady(ASIO::IOStream* stream);
  // Only the current server connection counts: forgets the identity and the
  // conferences and raises state 4.
  void onServerConnectionClosed(ASIO::IOStream* stream);
  void onStart();
  void stop();

  // Never logged: peers present it in their handshake.
  uint32_t getMyKey() const;
  uint32_t getMyNetId() const { return m_myNetId; }
  const std::string& nodeName() const { return m_nodeName; }
  uint16_t p2pPort() const { return static_cast<uint16_t>(m_p2pPort); }
  int32_t reserved1() const { return m_reserved1; }
  int32_t reserved2() const { return m_reserved2; }
  uint16_t reserved3() const { return m_reserved3; }

 private:
  std::shared_ptr<ASIO::IOStream> server() const;
  // Sends a Bye on a connected stream (the stream closes once it is
  // written), else closes it; then forgets it.
  void closeServerConnection(const std::shared_ptr<ASIO::IOStream>& stream);
  static BaseProtocol* protocolOf(ASIO::IOStream& stream);

  SessionImpl& m_session;
  mutable std::mutex m_lock;
  std::string m_nodeName = kDefaultNodeName;
  int32_t m_reserved1 = 0;
  int32_t m_reserved2 = 0;
  uint16_t m_reserved3 = 0;
  uint32_t m_myNodeId = 0;  // guarded by m_lock
  uint32_t m_myNetId = 0;
  uint32_t m_myKey = 0;  // guarded by m_lock
  uint32_t m_p2pPort = 0;
  std::shared_ptr<P2PListener> m_p2pListener;
  std::shared_ptr<ASIO::IOStream> m_server;  // guarded by m_lock
  std::unique_ptr<LibNodeDbg> m_debug;
};

}  // namespace DP
