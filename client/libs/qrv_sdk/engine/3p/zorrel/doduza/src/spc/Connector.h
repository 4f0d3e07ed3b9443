// The softphone library's link to the phone service: one WebSocket
// connection at a time (ws or wss, directly or through the default HTTP
// proxy), one numbered-frame session across connections, resumption of a
// lost connection with the session's sid and key, and the receiver of every
// command the service sends.
//
// Threads: the library's processor only; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/RefObj.h"
#include "common/Timer.h"
#include "common/Version.h"
#include "libws2sip/spp/Misc.h"
#include "spc/AClient.h"

namespace ASIO {
class ClientConnection;
}

namespace SPC {

class NetClient;

// The library's version and the platform word of its user-agent tag.
Utils::Version libraryVersion();
extern const char kPlatformName[];
// "DodUZA <major>.<minor>.<build> on <platform>".
std::string defaultUserAgent();
// True for a host that names this machine's loopback.
bool isLoopbackHost(const std::string& host);
// The URL as it may be logged: the value of a "key" query parameter hidden.
std::string loggableURL(const std::string& url);

class Connector : public SPP::FrameParserListener {
 public:
  static constexpr uint32_t kResumeDelayMs = 1500;
  static constexpr uint32_t kDefaultIOTimeout = 16;
  static constexpr uint32_t kDefaultSessionWait = 40;
  static constexpr uint32_t kHelloVersion = 0x10003;

  explicit Connector(NetClient& owner);
  ~Connector() override;

  void connect(const AClient::ConnectSettings& settings);
  void startConnection(const std::string& url);
  // Says BYE and closes the connection. ended, when given, is called once
  // the connection has ended after the BYE and the close (the service has
  // answered the close, or the stream ended or failed), or at once when
  // there is no session connection to wait for; a service that has not
  // answered within waitMs has the connection closed on it.
  void disconnect(std::function<void()> ended = {}, uint32_t waitMs = 0);
  // The handshake completed: answers whether the connection is wanted.
  bool onConnected();
  void onConnectionLost();
  void setIOTimeout(uint32_t seconds);
  // How long a lost connection waits before it resumes the session;
  // kResumeDelayMs unless a test shortens it.
  void setResumeDelayMs(uint32_t ms) { m_resumeDelayMs = ms; }
  uint32_t resumeDelayMs() const { return m_resumeDelayMs; }
  // Stops resumption: the session is given up.
  void cancelTimers();

  // Listener operations.
  void onAck() override;
  void onWelcome(const SPP::WelcomeCmd& cmd) override;
  void onRefer(const std::string& url) override;
  void onRegistered(const std::string& phone) override;
  void onReady(const std::string& phone) override;
  void onSubscriptionChanged() override;
  void onDevice(const SPP::DeviceInfo& info) override;
  void onHistoryItem(const SPP::HistoryItem& item) override;
  void onHistoryLoadStatus(uint32_t count, uint64_t lastMTime) override;
  void onChiMarkOld(uint64_t callId) override;
  void onChiDelete(uint64_t callId) override;
  void onChiClear(uint64_t mtime) override;
  void onVoiceMail(const SPP::VoiceMail& vm) override;
  void onVmlEnd(uint32_t count, uint32_t mtime) override;
  void onVmMarkOld(const std::string& id) override;
  void onVmDelete(const std::string& id) override;
  void onRecording(const SPP::Recording& rec) override;
  void onRecListEnd(uint32_t count, uint32_t mtime) override;
  void onRecDelete(const std::string& id) override;
  void onChat(const std::string& remote, uint32_t lastTime) override;
  void onChatListEnd(uint32_t count, uint32_t lastTime) override;
  void onSMS(const SPP::SMSMessage& sms) override;
  void onChatHistoryEnd(const std::string& remote, uint32_t count, uint32_t lastTime) override;
  void onCall(const SPP::CallInfo& call) override;
  void onConnectCall(uint64_t id, bool connected) override;
  void onNumberLookupResponse(const SPP::LookupResponse& response) override;
  void onBye(const std::string& reason) override;

  SPP::Session& session() { return *m_session; }
  const std::string& serverURL() const { return m_serverURL; }
  const std::string& sid() const { return m_sid; }
  uint32_t ioTimeout() const { return m_ioTimeout; }
  uint32_t sessionWaitTime() const { return m_sessionWaitTime; }
  bool hasConnection() const { return m_connection != nullptr; }
  // The I/O time-out of the current connection in seconds; 0 without one.
  uint32_t connectionIOTimeout() const;
  bool resumeTimerRunning() const { return m_resumeTimer->active(); }
  bool lostTimerRunning() const { return m_lostTimer->active(); }
  // The URL of the next resumption: sid and key percent-encoded.
  std::string resumeURL() const;

 private:
  void onResumeTimer();
  void onLostTimer();
  void flushPending();

  NetClient& m_owner;
  std::string m_serverURL;
  std::shared_ptr<ASIO::ClientConnection> m_connection;
  std::unique_ptr<SPP::Session> m_session;
  std::string m_sid;
  std::string m_key;
  uint32_t m_ioTimeout = 0;
  uint32_t m_sessionWaitTime = 0;
  uint32_t m_resumeDelayMs = kResumeDelayMs;
  bool m_allowPlainText = false;
  RefObj::Ptr m_resumeTimerRef;
  RefObj::Ptr m_lostTimerRef;
  ASIO::Timer* m_resumeTimer;
  ASIO::Timer* m_lostTimer;
};

}  // namespace SPC
