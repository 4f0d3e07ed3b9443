// The softphone client: the one object through which the application uses
// the phone service. It keeps the connection settings, follows the state the
// network side reports, reconnects with a back-off, applies WELCOME, REFER
// and BYE, and keeps the calls (pending ones this device started, active
// ones the service reported). Every operation and handler runs on the UI
// thread; the network side reaches the client only through postToUIThread.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "libws2sip/spp/Misc.h"

namespace ASIO {
class Processor;
}

namespace SPC {

class NetClient;
class AHistory;
class AChatList;
class ACall;
class ACallImpl;
class UICallTimer;

class AClient;

struct CallRequest {
  std::string phone;      // empty: the client's local number
  uint64_t callerId = 0;  // 0: the settings' subscriptionId
  std::string to;
  int32_t destinationKind = 0;
  std::string destinationValue;
  std::string remoteName, remoteProfile;
  uint64_t transferOf = 0;
  uint64_t masterId = 0;
  int32_t intent = 1;  // 2: into a meeting
};

// Something attached to a client that may make call implementations of its
// own and hold back onSessionReady until it is ready.
class ClientExtension {
 public:
  virtual ~ClientExtension() = default;
  virtual void release() { delete this; }
  virtual bool isReady() = 0;
  // Answers an implementation for the request, or none.
  virtual ACallImpl* createCallImpl(const CallRequest& request) = 0;
};


class AClient {
 public:
  enum State : int32_t {
    Disconnected = 0,
    Reconnecting = 1,
    Connecting = 2,
    Connected = 3,
    Registered = 4,
  };

  struct ConnectSettings {
    std::string url, app, phone, myName, subscriptionId, subscriptionToken, ua;
    SPP::DeviceInfo device;
    // A plain ws or http URL to a host other than the loopback is refused
    // unless this is set: HELLO carries the subscription token.
    bool allowPlainText = false;
  };

  using CallRequest = SPC::CallRequest;

  struct LookupResult {
    std::string userId, request, response, inCountry, callPrice, smsPrice, name, profile, status;
  };

  // Makes the network client on the processor.
  explicit AClient(ASIO::Processor& processor);
  AClient(const AClient&) = delete;
  AClient& operator=(const AClient&) = delete;
  // Lets the network client go (no callback arrives afterwards).
  virtual ~AClient();

  // Makes the history and the chat list through the factories.
  void createComponents();
  // Opens a connection with the settings; autoReconnect: reconnect after a
  // server loss.
  void connect(const ConnectSettings& settings, bool autoReconnect = false);
  // Ends the connection (state 0 follows).
  void disconnect();
  // Connectivity may have changed: reconnect soon, or only check the
  // connection with an acknowledgement.
  void forceReconnect();
  // Asks the service about a number; the answer arrives in onNumberLookupResult.
  void lookupNumber(const SPP::LookupRequest& request);
  // Lets the network client go; no handler runs afterwards.
  void shutdown();
  // Takes ownership of an extension (tests; the application attaches none).
  void addExtension(ClientExtension* extension) { m_extensions.push_back(extension); }

  // Starts an outgoing call; the pending list holds the call's reference.
  ACall* startCall(const CallRequest& request);
  ACall* findCall(uint64_t callId) const;
  uint64_t findMasterByDestination(const std::string& text) const;
  const std::list<ACall*>& activeCalls() const { return m_active; }
  const std::list<ACall*>& pendingCalls() const { return m_pending; }

  // Queues the callable to run once on the UI thread; called from any thread.
  virtual void postToUIThread(std::function<void()> task) = 0;
  // Defers the callable to a later turn of the UI loop.
  virtual void postTask(std::function<void()> task) { postToUIThread(std::move(task)); }

  // Handlers of the network side.
  virtual void setState(State state);
  virtual void onServerAck();
  // Keeps the session values of WELCOME.
  virtual void configureSession(const SPP::WelcomeCmd& welcome);
  virtual void onReady(const std::string& text);
  virtual void onRefer(const std::string& url);
  virtual void handleBye(const std::string& reason);
  virtual void onServerLost();
  virtual void onLookupResponse(const SPP::LookupResponse& response);
  virtual void onCall(const SPP::CallInfo& info);
  virtual void onConnectCall(uint64_t callId);
  virtual void onDeviceUpdated(const SPP::DeviceInfo& device);
  virtual void onSubscriptionChanged() {}
  virtual void onError(int32_t kind, int32_t code, const std::string& text);

  // Events for the application.
  virtual void onStateChanged(State state, State old) {
    (void)state;
    (void)old;
  }
  virtual void onSessionReady(const std::string& text) { (void)text; }
  virtual void onConnectionAlive() {}
  virtual void onBye(const std::string& reason);
  virtual void onBlocked(const std::string& reason) { (void)reason; }
  virtual void onNewCall(ACall* call) { (void)call; }
  virtual void onCallChanged(ACall* call) { (void)call; }
  virtual void onCallFinished(ACall* call, const std::string& reason) {
    (void)call;
    (void)reason;
  }
  virtual void onNumberLookup(const std::string& request, const std::string& response, const std::string& status) {
    (void)request;
    (void)response;
    (void)status;
  }
  virtual void onNumberLookupResult(const LookupResult& result);

  // Call bookkeeping used by the calls.
  void markCallsNotConfirmed();
  void dropUnconfirmedCall(ACall* call);
  // Takes a pending call out of its list, keeping the list's reference for
  // the caller; false when it is not pending (any more).
  bool abortPendingCall(ACall* call);

  // How long a registration holds before a loss of it reconnects after the
  // first wait again.
  static constexpr uint32_t kSteadySec = 30;

  // Seconds of uptime on the client's clock.
  uint32_t uptimeSec() const { return static_cast<uint32_t>(uptimeMs() / 1000); }

  State state() const { return m_state; }
  const std::string& sid() const { return m_sid; }
  const std::string& sbc() const { return m_sbc; }
  const std::string& confDID() const { return m_confDID; }
  const std::string& localNumber() const { return m_localNumber; }
  const ConnectSettings& settings() const { return m_settings; }
  uint32_t ioTimeout() const { return m_ioTimeout; }
  bool enabled() const { return m_enabled; }
  bool autoReconnect() const { return m_autoReconnect; }
  bool sessionReady() const { return m_sessionReady; }
  bool historyLoaded() const { return m_historyLoaded; }
  uint32_t reconnectAttempts() const { return m_reconnectAttempts; }
  uint32_t fastReconnectsLeft() const { return m_fastReconnectsLeft; }
  AHistory* history() const { return m_history; }
  AChatList* chatList() const { return m_chatList; }
  NetClient* netClient() const { return m_netClient; }

 protected:
  virtual AHistory* createHistory(NetClient* netClient);
  virtual ACall* createCallImpl(const SPP::CallInfo& info);
  virtual ACall* createCall(ACallImpl* impl);
  virtual AChatList* createChatList(NetClient* netClient);
  // The uptime clock in milliseconds (the process clock).
  virtual uint64_t uptimeMs() const;
  // The one-shot reconnect timer, made on first use.
  virtual UICallTimer* createReconnectTimer(std::function<bool()> callable);
  UICallTimer* reconnectTimer();
  // The reconnect timer's callable.
  bool onReconnectTimer();

  void setLoadChatsWhenReady(bool load) { m_loadChatsWhenReady = load; }

 private:
  void postIO(std::function<void(NetClient&)> operation);
  void postConnect();
  void stopReconnectTimer();
  void startCallNow(ACall* call);
  void confirmPendingCall(const SPP::CallInfo& info);
  void finishCall(ACallImpl* impl, const std::string& reason);
  void markGroup(ACall* call, bool master);
  void verifyCalls();
  void releaseCalls();
  void eraseActive(ACall* call);

  NetClient* m_netClient = nullptr;  // one counted reference
  AHistory* m_history = nullptr;
  AChatList* m_chatList = nullptr;
  State m_state = Disconnected;
  std::string m_localNumber;
  std::string m_sid, m_sbc, m_confDID;
  bool m_enabled = false;
  bool m_historyLoaded = false;
  bool m_sessionReady = false;
  bool m_waitingForAck = false;
  bool m_autoReconnect = false;
  UICallTimer* m_reconnectTimer = nullptr;  // one counted reference
  // Reconnections since a registration last held for kSteadySec: a
  // service that registers every connection and then loses it is asked
  // again later and later, as one that refuses it is.
  uint32_t m_reconnectAttempts = 0;
  uint32_t m_registeredAt = 0;
  uint32_t m_fastReconnectsLeft = 0;
  uint32_t m_forcedAt = 0;
  uint32_t m_lastAck = 0;
  uint32_t m_ioTimeout = 0;
  // Each list holds one reference per call; a call is in one of them at most.
  std::list<ACall*> m_active;
  std::map<uint64_t, ACall*> m_byId;
  std::list<ACall*> m_pending;
  std::multiset<uint64_t> m_ignored;
  std::vector<ClientExtension*> m_extensions;
  ConnectSettings m_settings;
  bool m_referPending = false;
  bool m_loadHistoryWhenReady = true;
  bool m_loadChatsWhenReady = false;
};

}  // namespace SPC
