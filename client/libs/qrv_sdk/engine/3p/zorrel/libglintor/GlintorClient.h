// The screen-sharing client library's connection to one data-protocol
// conference: it connects, joins the conference by name, starts its own host
// streams one after the other, maps nodes to session ids (node names are
// "<session id>:<host>"), and turns the session's events into calls on its
// streams and on its own hooks. Every refused or failed step is tried again
// by a periodic operation timer while a connection is wanted.
//
// Threads: everything runs on the client's event loop; the client takes no
// lock. Callers on other threads post there first.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/RefObj.h"
#include "libglintor/GlintorTaskThread.h"
#include "libnode/IEventListener.h"
#include "libnode/NetworkManager.h"

namespace ASIO {
class EventLoop;
}

namespace DP {
class GNStream;
class Session;
}  // namespace DP

namespace Glintor {

class ADPStream;

class AClient : public RefObj, public DP::IEventListener, public DP::NetworkManager {
 public:
  enum Operation : uint32_t { kOpNone = 0, kOpConnect = 1, kOpJoin = 2, kOpStartStream = 3 };
  static constexpr uint32_t kOperationPeriodMs = 2500;
  // An operation the server leaves unanswered this long is cleared, so that
  // the operation timer issues it again.
  static constexpr uint32_t kOperationLimitMs = 15000;

  explicit AClient(ASIO::EventLoop& loop);
  ~AClient() override;

  void connect(const std::string& host, uint32_t port, const std::string& conferenceName);
  void disconnect();
  // Appends the stream to the list (not counted) and runs the next
  // operation, so that a host stream added after the join starts at once.
  void addStream(ADPStream* stream);
  ADPStream* findStream(const std::string& name) const;
  bool sendNodeData(const void* data, uint32_t size, uint32_t target);
  // Posted by a stream whose count fell to zero.
  void onUnusedStream(ADPStream* stream);

  ASIO::EventLoop& loop() const { return m_loop; }
  // The desktop capture thread of the client's capture streams; set by the
  // screen-sharing engine before it adds one.
  void setCaptureThreadSource(CaptureThreadSource source) { m_captureThreadSource = std::move(source); }
  const CaptureThreadSource& captureThreadSource() const { return m_captureThreadSource; }
  bool connectWanted() const { return m_connect; }
  uint32_t localSessionId() const { return m_localSessionId; }
  const std::string& nodeName() const { return m_nodeName; }
  const std::string& conferenceName() const { return m_conferenceName; }
  uint32_t conferenceId() const { return m_conferenceId; }
  uint32_t pendingOperation() const { return m_pending; }
  DP::Session* session() const { return m_session; }
  ADPStream* firstStream() const { return m_first; }
  // Session id of a node, 0 when unknown.
  uint32_t sessionOf(uint32_t node) const;
  size_t activeStreams() const { return m_active.size(); }

  // For tests and the benchmark: shorter periods.
  void setOperationTiming(uint32_t periodMs, uint32_t limitMs) {
    m_operationPeriodMs = periodMs;
    m_operationLimitMs = limitMs;
  }

  // DP::IEventListener
  void detstroyEventListener() override;
  void onSrvConnectionChanged(uint32_t state) override;
  void onCnfJoined(uint32_t conferenceId) override;
  void onCnfKicked(uint32_t conferenceId) override;
  void onCnfDeclined(const char* conferenceName, const char* reason) override;
  void onAddNewNode(uint32_t nodeId, uint32_t conferenceId) override;
  void onGetNodeInfo(uint32_t nodeId, uint32_t conferenceId) override;
  void onNodeLeave(uint32_t nodeId, uint32_t conferenceId) override;
  void onNodeData(uint32_t senderNodeId, RefObj::Ptr& data) override;
  void onDCNodeData(const Utils::StrRef& sourceName, const void* data, uint32_t size) override;
  void onStrmStarted(uint32_t conferenceId, uint32_t streamId) override;
  void onStrmJoined(uint32_t conferenceId, uint32_t streamId) override;
  void onStrmData(uint32_t conferenceId, uint32_t streamId) override;
  void onStrmRData(uint32_t conferenceId, uint32_t streamId) override;
  void onStrmStoped(uint32_t conferenceId, uint32_t streamId) override;
  void onStrmDeclined(uint32_t conferenceId, const char* streamName, const char* reason) override;

  // DP::NetworkManager
  uint32_t getLocalIp(ASIO::IOStream* stream) override;
  std::shared_ptr<ASIO::IOStream> createConnection(const std::string& host, uint32_t port, const std::string& text1,
                                                   const std::string& text2, uint32_t timeout, uint32_t mode,
                                                   ASIO::EventLoop& processor, Protocols::IProtocol* protocol) override;

 protected:
  virtual void onSessionCreated(DP::Session* session) { (void)session; }
  // Takes over the stream object; none by default.
  virtual ADPStream* createStream(DP::GNStream* stream, uint32_t kind);
  virtual void onError(uint32_t category, int32_t code, const char* text);
  virtual void onJoined() {}
  virtual void onDisconnected() {}
  virtual void onNodeData(uint32_t sender, const void* data, uint32_t size);

  void processOperation(uint32_t finished);
  void postOperation(uint32_t finished);
  void closeSession();
  void detachAll();
  void unlinkStream(ADPStream* stream);
  // Appends to the stream list without running an operation.
  void linkStream(ADPStream* stream);

  ASIO::EventLoop& m_loop;
  RefObj::Ptr m_timer;
  bool m_connect = false;
  DP::Session* m_session = nullptr;
  std::string m_host;
  uint32_t m_port = 0;
  std::string m_nodeName;
  CaptureThreadSource m_captureThreadSource;
  std::string m_conferenceName;
  uint32_t m_localSessionId = 0;
  uint32_t m_pending = kOpNone;
  int64_t m_pendingSince = 0;
  uint32_t m_serverState = DP::IEventListener::kClosed;
  uint32_t m_conferenceId = 0;
  std::map<uint32_t, uint32_t> m_nodes;     // node id -> session id
  std::map<uint32_t, uint32_t> m_sessions;  // session id -> node id
  std::map<uint32_t, ADPStream*> m_active;  // running data-protocol stream id -> stream
  ADPStream* m_first = nullptr;
  ADPStream* m_last = nullptr;
  uint32_t m_operationPeriodMs = kOperationPeriodMs;
  uint32_t m_operationLimitMs = kOperationLimitMs;
};

}  // namespace Glintor
