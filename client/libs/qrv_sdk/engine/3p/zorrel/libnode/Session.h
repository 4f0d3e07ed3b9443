// A data-protocol session: the one object through which its user reaches a
// data-protocol server, joins conferences and uses their streams. Sessions
// come from getSession by name and go back through releaseSession, which may
// park them for the next request of the same name.
//
// Threads: every operation may be called from any thread; the work runs on
// the processor the session was made with, and its outcome reaches the
// listener as events. No operation throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/RefObj.h"

namespace ASIO {
class EventLoop;
class IOStream;
}  // namespace ASIO

namespace DP {

class GNStream;
class IEventListener;
class NetworkManager;

// Results of the session's operations.
enum Result : int {
  kDone = 0,
  kAlready = 1,     // a second start, or a connect while a server connection exists
  kNotNow = 2,      // no client, not connected, or not started
  kNotFound = 3,    // conference, node or stream unknown
  kNotOwnStream = 4,
};

class Session {
 public:
  // 1 when already started; else installs the listener and starts.
  virtual int start(IEventListener* listener) = 0;
  // 2 when not started; else detaches the listener (waiting for running
  // events) and disconnects.
  virtual int stop() = 0;
  // nodeName null: "STDNODE"; timeout in seconds.
  virtual int connectToServer(const std::string& host, uint32_t port, const char* nodeName,
                              uint32_t timeout) = 0;
  // Always 2; the replacement happens on the processor when oldStream is the
  // current server connection.
  virtual int replaceServerConnection(const std::shared_ptr<ASIO::IOStream>& oldStream,
                                      const std::shared_ptr<ASIO::IOStream>& newStream) = 0;
  virtual bool isConnected() = 0;
  virtual int disconnect() = 0;
  // 0 before the server's Welcome and after the connection has gone.
  virtual uint32_t getMyNodeId() = 0;
  // Null when the node is unknown.
  virtual RefObj::Ptr getNodeInfo(uint32_t nodeId) = 0;
  virtual int sendData2Node(uint32_t conferenceId, uint32_t nodeId, const void* data, uint32_t size) = 0;
  virtual int sendDCNodeData(uint32_t conferenceId, const char* nodeName, const void* data,
                             uint32_t size) = 0;
  virtual int join2Conference(const char* conferenceName) = 0;
  virtual int cnfLeave(uint32_t conferenceId) = 0;
  virtual int startStream(uint32_t conferenceId, uint32_t streamType, const char* streamName) = 0;
  virtual int stopStream(uint32_t conferenceId, uint32_t streamId) = 0;
  // The caller owns the facade; null when not connected, when the stream is
  // unknown or not a screen-sharing stream.
  virtual GNStream* getStream(uint32_t conferenceId, uint32_t streamId) = 0;

  // Peer-to-peer connections to ordinary nodes of the same network.
  bool allowP2P() const { return m_allowP2P; }
  // With allowP2P: listen for peers while started.
  bool openP2PPort() const { return m_openP2PPort; }
  // Reach a system proxy at its Internet address instead of its local one.
  bool proxyByInetIp() const { return m_proxyByInetIp; }

 protected:
  Session(bool allowP2P, bool openP2PPort, bool proxyByInetIp)
      : m_allowP2P(allowP2P), m_openP2PPort(openP2PPort), m_proxyByInetIp(proxyByInetIp) {}
  // Sessions go through releaseSession, never delete.
  virtual ~Session() = default;

 private:
  const bool m_allowP2P;
  const bool m_openP2PPort;
  const bool m_proxyByInetIp;
};

// The session for the name: a parked one when there is one (it keeps its own
// processor), else a new one on processor. The caller owns one reference and
// hands it back with releaseSession. processor must outlive the session.
Session* getSession(const std::string& name, ASIO::EventLoop* processor, NetworkManager* networkManager);
// Stops the session on its processor and parks it by name, or drops it when
// destroy is true. Returns at once.
void releaseSession(Session* session, bool destroy);

}  // namespace DP
