// The network half of the softphone client. The UI side posts its io_
// operations onto the library's processor; the connector calls the on*
// operations there when commands arrive; everything meant for the client
// goes back through AClient::postToUIThread and is dropped once the client
// has let the network client go (ui_destroy).
//
// Threads: construction and ui_destroy on the UI thread, everything else on
// the processor's thread. No locks: the client pointer is cleared by
// io_destroy and the barrier orders that before ui_destroy returns.
#pragma once

#include <barrier>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "libws2sip/spp/Misc.h"
#include "spc/AClient.h"
#include "spc/Connector.h"

namespace ASIO {
class Processor;
}

namespace SPC {

class NetClient;

// A request that waits for the session (welcome, registered) or for an SMS.
class ClientTask : public RefObj {
 public:
  explicit ClientTask(const char* name) : m_name(name) {}
  virtual void onWelcome(NetClient& netClient) { (void)netClient; }
  // True when it wrote a command.
  virtual bool onRegistered(NetClient& netClient) {
    (void)netClient;
    return false;
  }
  virtual void onOther() {}
  // True when the message completes the task.
  virtual bool onSMS(const SPP::SMSMessage& message) {
    (void)message;
    return false;
  }
  const char* name() const { return m_name; }

 private:
  friend class NetClient;
  const char* m_name;
  ClientTask* m_prev = nullptr;
  ClientTask* m_next = nullptr;
};

class NetClient : public RefObj {
 public:
  using LookupRequest = SPP::LookupRequest;

  NetClient(ASIO::Processor& processor, AClient* client);
  ~NetClient() override;

  // UI thread: no callback reaches the client once this returns. Unless on
  // the processor's own thread or with its loop stopped (the network side is
  // then let go at once), it also waits until the service has read the BYE
  // and the close, at most byeWaitMs(), so that a worker stopped right after
  // (at exit) cannot lose them.
  void ui_destroy();
  static constexpr uint32_t kByeWaitMs = 2000;
  // Set before ui_destroy; tests shorten it.
  void setByeWaitMs(uint32_t ms) { m_byeWaitMs = ms; }
  uint32_t byeWaitMs() const { return m_byeWaitMs; }

  // Posted by the UI side.
  void post(std::function<void(NetClient&)> operation);
  void io_connect(const AClient::ConnectSettings& settings);
  void io_disconnect();
  void io_destroy();
  void io_sendAck();
  void io_lookupNumber(const std::string& id, const LookupRequest& request);
  // The SMS commands, each leaving as a frame of its own.
  void io_loadRecentChats(uint32_t limit);
  void io_loadChatHistory(const std::string& remote, uint32_t limit);
  void io_sendSMS(const std::string& remote, const std::string& text, const std::string& url);
  // The call commands, each leaving as a frame of its own.
  void io_startCall(const SPP::StartCallCmd& cmd);
  void io_acceptCall(uint64_t callId, const std::string& phone, const std::string& destination, bool ttd);
  void io_connectCall(uint64_t callId);
  void io_updateCall(uint64_t callId, bool master);
  void io_detachCall(uint64_t callId, const std::string& phone, bool session);
  void io_dropCall(uint64_t callId, const std::string& phone);
  void io_transferCall(uint64_t callId, const std::string& number);
  void io_transferToCall(uint64_t callId, uint64_t otherId);
  // The history commands, each leaving as a frame of its own.
  void io_loadHistory(uint64_t from, uint32_t limit);
  void io_clearHistory(uint64_t mtime);
  void io_deleteHistoryItem(uint64_t callId);
  void io_markHistoryOld(const std::vector<uint64_t>& callIds);
  void io_loadVoiceMails(uint32_t limit);
  void io_deleteVoiceMail(const std::string& id);
  void io_deleteAllVoiceMails();
  void io_markVoiceMailsOld(const std::vector<std::string>& ids);
  void io_loadRecordings(uint32_t limit);
  void io_deleteRecording(const std::string& id);
  void io_deleteAllRecordings();

  // Called by the connector.
  void onWelcome(const SPP::WelcomeCmd& welcome);
  void onRegistered(const std::string& phone);
  void onCall(const SPP::CallInfo& call);
  void onConnectCall(uint64_t callId);
  void onLookupResponse(const SPP::LookupResponse& response);
  void onBye(const std::string& reason);
  void onServerLost();
  void completeTask(const std::function<bool(ClientTask&)>& predicate);
  // Appends a task (the list takes the caller's reference).
  void addTask(ClientTask* task);

  // State changes and errors for the client, posted to the UI thread.
  void setState(AClient::State state);
  void postError(int32_t kind, int32_t code, const std::string& text);
  // Runs fn(client) on the UI thread while the client is still attached.
  void postToClient(std::function<void(AClient&)> fn);
  // Between these two (nested calls count), what postToClient is given is
  // kept and goes to the UI thread as one posted task at the end, in order:
  // the commands of one received frame cost one hand-over, not one each.
  void holdHandOvers() { ++m_holdingHandOvers; }
  void releaseHandOvers();

  AClient* client() const { return m_client; }
  ASIO::Processor& processor() const { return m_processor; }
  Connector& connector() { return m_connector; }
  SPP::FrameWriter& writer();
  bool isActive() const { return m_active; }
  bool isWelcomed() const { return m_welcomed; }
  bool isRegistered() const { return m_registered; }
  const std::string& phone() const { return m_phone; }
  size_t pendingLookups() const { return m_lookups.size(); }

 private:
  void destroyNetworkSide();
  // Sends the writer's commands as one frame when there are any.
  void flushPending();

  // Set by the processor once the connection has ended after the BYE.
  struct ByeWait {
    void done();
    bool waitFor(uint32_t ms);
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;  // under lock
  };

  AClient* m_client;
  ASIO::Processor& m_processor;
  std::barrier<> m_destroyBarrier{2};
  uint32_t m_byeWaitMs = kByeWaitMs;
  // Handed from ui_destroy to io_destroy (the post orders it).
  std::shared_ptr<ByeWait> m_byeWait;
  Connector m_connector;
  bool m_active = false;
  bool m_welcomed = false;
  bool m_registered = false;
  SPP::DeviceInfo m_device;
  std::string m_phone;
  std::map<std::string, LookupRequest> m_lookups;
  ClientTask* m_firstTask = nullptr;
  ClientTask* m_lastTask = nullptr;
  // Network thread only.
  int m_holdingHandOvers = 0;
  std::vector<std::function<void(AClient&)>> m_heldHandOvers;
};

}  // namespace SPC
