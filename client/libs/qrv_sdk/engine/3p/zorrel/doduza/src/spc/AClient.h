// The softphone client as the network side sees it: the connection
// settings, the connection state and the handlers the network side posts to.
// Every handler runs on the UI thread; the network side reaches them only
// through postToUIThread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/RefObj.h"
#include "libws2sip/spp/Misc.h"

namespace ASIO {
class Processor;
}

namespace SPC {

class NetClient;
class AHistory;
class AChatList;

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

  // Makes the network client on the processor.
  explicit AClient(ASIO::Processor& processor);
  AClient(const AClient&) = delete;
  AClient& operator=(const AClient&) = delete;
  // Lets the network client go (no callback arrives afterwards).
  virtual ~AClient();

  // Makes the history and the chat list through the factories.
  void createComponents();
  // Posts a fresh connection with the settings.
  void connect(const ConnectSettings& settings);
  // Posts the end of the connection (state 0 follows).
  void disconnect();
  // Asks the service about a number; the answer arrives in onLookupResponse.
  void lookupNumber(const SPP::LookupRequest& request);
  // Lets the network client go; no handler runs afterwards.
  void shutdown();

  // Queues the callable to run once on the UI thread; called from any thread.
  virtual void postToUIThread(std::function<void()> task) = 0;

  // Handlers of the network side.
  virtual void setState(State state);
  virtual void onServerAck() {}
  // Keeps the session values of WELCOME.
  virtual void configureSession(const SPP::WelcomeCmd& welcome);
  virtual void onReady(const std::string& text) { (void)text; }
  virtual void onRefer(const std::string& url) { (void)url; }
  virtual void handleBye(const std::string& reason);
  virtual void onServerLost();
  virtual void onLookupResponse(const SPP::LookupResponse& response) { (void)response; }
  virtual void onCall(const SPP::CallInfo& call) { (void)call; }
  virtual void onConnectCall(uint64_t callId) { (void)callId; }
  virtual void onDeviceUpdated(const SPP::DeviceInfo& device);
  virtual void onSubscriptionChanged() {}
  virtual void onError(int32_t kind, int32_t code, const std::string& text);
  virtual void onStateChanged(State state, State old) {
    (void)state;
    (void)old;
  }

  State state() const { return m_state; }
  const std::string& sid() const { return m_sid; }
  const std::string& sbc() const { return m_sbc; }
  const std::string& confDID() const { return m_confDID; }
  const std::string& localNumber() const { return m_localNumber; }
  AHistory* history() const { return m_history; }
  AChatList* chatList() const { return m_chatList; }
  NetClient* netClient() const { return m_netClient; }

 protected:
  virtual AHistory* createHistory(NetClient* netClient);
  virtual AChatList* createChatList(NetClient* netClient);

 private:
  NetClient* m_netClient = nullptr;  // one counted reference
  AHistory* m_history = nullptr;
  AChatList* m_chatList = nullptr;
  State m_state = Disconnected;
  std::string m_localNumber;
  std::string m_sid, m_sbc, m_confDID;
  uint32_t m_ioTimeout = 0;
  ConnectSettings m_settings;
};

}  // namespace SPC
