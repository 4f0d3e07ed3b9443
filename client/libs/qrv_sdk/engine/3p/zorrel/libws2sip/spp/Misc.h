// The phone service's command set: its records, the listener that receives
// them, the writer of the client's commands and the session that carries
// them in numbered frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libws2sip/xfl/BaseFrameWriter.h"
#include "libws2sip/xfl/WSSession.h"

namespace SPP {

// Callers fill this record by position, as in {3, name, id, token, app, ua}. Swapping two of the
// strings would still compile but send values under the wrong attribute names.
struct HelloCmd {
  uint32_t version = 0;
  std::string myName, subscriptionId, subscriptionToken, app, ua;
};

// Receiving this command also marks the peer as a server, which changes how later number-lookup
// elements are read.
struct WelcomeCmd {
  uint32_t version = 0;
  std::string sid, key, myURL, sbc, confDID;
  uint32_t ioTimeout = 0;
  uint32_t sessionWaitTime = 0;
};

// The writer sends the four values even when they are empty, so a missing token is visible to the
// peer as an empty attribute.
struct DeviceInfo {
  std::string appId, appUID, stdToken, voipToken;
};

// Directions: 1 in, 2 out. Statuses: 1 new, 2 started, 3 ringing,
// 4 established, 6 finished, 0 anything else. Intents: 1 call, 2 meet.
struct CallInfo {
  // Uses the full unsigned 64-bit range, so it must not pass through a signed or floating-point
  // type on the way.
  uint64_t id = 0;
  int32_t direction = 0;
  int32_t status = 0;
  // The default stands when the element names no intent, so a plain call counts as 1 and not as
  // unknown.
  int32_t intent = 1;
  bool master = false;
  std::string local;
  uint64_t localUID = 0;
  std::string remote, remoteName, remoteProfile, authKey, destination, hostPin, sbc, reason;
};

struct HistoryItem {
  uint64_t id = 0;
  uint64_t mtime = 0;
  bool isNew = false;
  int32_t direction = 0;
  // A plain signed number taken from the element, such as -3, and not one of the status words that
  // CallInfo maps to its own numbers.
  int32_t status = 0;
  uint32_t startTime = 0;
  int32_t answerMS = 0;
  int32_t stopMS = 0;
  std::string local, remote, remoteName, destination;
};

struct VoiceMail {
  // The string id is what vmMarkOld() and vmDelete() take; callId below is a separate number.
  std::string id, url, caller, callerName, transcriptStatus, transcriptURL;
  uint64_t callId = 0;
  uint32_t callTime = 0;
  uint32_t duration = 0;
  bool isNew = false;
};

struct Recording {
  // The string id is the key for recDelete(), not callId.
  std::string id, url;
  uint64_t callId = 0;
  std::string remote, remoteName;
  uint32_t startTime = 0;
  uint32_t duration = 0;
};

// Directions: 1 in, 2 any other word, 0 absent.
struct SMSMessage {
  std::string id, local, remote, text, reason;
  // Holds the URLs of the media children. A child with an empty URL is not added, so the list can
  // be shorter than the number of children, or empty.
  std::vector<std::string> media;
  int32_t direction = 0;
  int32_t status = 0;
  uint32_t startTime = 0;
  uint32_t stopTime = 0;
  bool live = false;
  bool isNew = false;
};

struct LookupResponse {
  // Both prices come out of one JSON text in the price attribute and are kept as text: the number
  // 0.05 becomes "0.05". They stay empty if a key is missing or the JSON cannot be read.
  std::string id, request, response, inCountry, name, profile, callPrice, smsPrice, status;
};

struct StartCallCmd {
  std::string phone, to, destination;
  // The default is sent as intent="call". Setting 0 sends no intent.
  int32_t intent = 1;
};

struct LookupRequest {
  std::string id, request, status;
  bool profile = false;
  bool price = false;
};

struct TransferCallCmd {
  uint64_t callId = 0;
  // Zero means that no other call is named, so it cannot be used as a target id.
  uint64_t toCall = 0;
  std::string toNumber;
};

struct UpdateCallCmd {
  uint64_t callId = 0;
  int32_t master = -1;  // -1: left out
};

// Every operation but onAck logs "SPP:: unexpected <NAME> command" unless
// overridden.
class FrameParserListener {
 public:
  virtual ~FrameParserListener() = default;
  // Silent by default because Session::onAck() calls it on each ack in the client role; a log line
  // here would fire during ordinary traffic for listeners that do not care about acks.
  virtual void onAck() {}
  // Records and strings come by reference, so an override should copy what it needs after it
  // returns.
  virtual void onHello(const HelloCmd& cmd);
  virtual void onWelcome(const WelcomeCmd& cmd);
  virtual void onRefer(const std::string& url);
  virtual void onRegister(const std::string& phone);
  virtual void onRegistered(const std::string& phone);
  virtual void onReady(const std::string& phone);
  virtual void onSubscriptionChanged();
  virtual void onDevice(const DeviceInfo& info);
  // Missing attributes still give a usable request: from arrives as 0 and limit as 50.
  virtual void onHistoryLoad(uint64_t from, uint32_t limit);
  virtual void onHistoryItem(const HistoryItem& item);
  virtual void onHistoryLoadStatus(uint32_t count, uint64_t lastMTime);
  virtual void onChiMarkOld(uint64_t callId);
  virtual void onChiDelete(uint64_t callId);
  virtual void onChiClear(uint64_t mtime);
  virtual void onVmailLoad();
  virtual void onVoiceMail(const VoiceMail& vm);
  virtual void onVmlEnd(uint32_t count, uint32_t mtime);
  virtual void onVmMarkOld(const std::string& id);
  virtual void onVmDelete(const std::string& id);
  virtual void onVmDeleteAll();
  virtual void onRecLoad();
  virtual void onRecording(const Recording& rec);
  virtual void onRecListEnd(uint32_t count, uint32_t mtime);
  virtual void onRecDelete(const std::string& id);
  virtual void onRecDeleteAll();
  virtual void onLoadRecentChats();
  virtual void onLoadChatHistory(const std::string& remote, uint32_t limit);
  virtual void onChat(const std::string& remote, uint32_t lastTime);
  virtual void onChatListEnd(uint32_t count, uint32_t lastTime);
  virtual void onSMS(const SMSMessage& sms);
  virtual void onChatHistoryEnd(const std::string& remote, uint32_t count, uint32_t lastTime);
  virtual void onSendSMS(const std::string& remote, const std::string& text,
                         const std::string& url);
  virtual void onMarkSMS(const std::string& id, const std::string& remote);
  virtual void onDeleteSMS(const std::string& id, const std::string& phone);
  virtual void onCall(const CallInfo& call);
  virtual void onStartCall(const StartCallCmd& cmd);
  virtual void onUpdateCall(const UpdateCallCmd& cmd);
  // The phone that acceptCall() writes is not passed on here; the same holds for dropCall() and
  // detachCall().
  virtual void onAcceptCall(uint64_t id, const std::string& destination, bool toneMode);
  virtual void onTransferCall(const TransferCallCmd& cmd);
  virtual void onConnectCall(uint64_t id, bool connected);
  virtual void onDropCall(uint64_t id);
  virtual void onDetachCall(uint64_t id, bool session);
  // One element name serves this operation and the next. The parser picks the request form until a
  // welcome has come from the peer and the response form after it; a later hello switches back.
  virtual void onNumberLookupRequest(const LookupRequest& request);
  virtual void onNumberLookupResponse(const LookupResponse& response);
  virtual void onBye(const std::string& reason);
};

// One operation per command the client sends; the caller flushes the frame
// when it has written what belongs together.
class FrameWriter : public XFL::BaseFrameWriter {
 public:
  using BaseFrameWriter::BaseFrameWriter;

  void hello(const HelloCmd& cmd);
  void device(const DeviceInfo& info);
  void registerPhone(const std::string& phone);
  void historyLoad(uint64_t from, uint32_t limit);
  void chiMarkOld(uint64_t callId);
  void chiDelete(uint64_t callId);
  void chiClear(uint64_t mtime);
  void vmailLoad(uint32_t limit);
  void vmMarkOld(const std::string& id);
  void vmDelete(const std::string& id);
  void vmDeleteAll();
  void recLoad(uint32_t limit);
  void recDelete(const std::string& id);
  void recDeleteAll();
  void loadRecentChats(uint32_t limit);
  void loadChatHistory(const std::string& remote, uint32_t limit);
  void sendSMS(const std::string& remote, const std::string& text, const std::string& url);
  void startCall(const StartCallCmd& cmd);
  void updateCall(const UpdateCallCmd& cmd);
  void acceptCall(uint64_t callId, const std::string& phone, const std::string& destination,
                  bool toneMode);
  void transferCall(const TransferCallCmd& cmd);
  void connectCall(uint64_t id);
  void dropCall(uint64_t callId, const std::string& phone);
  void detachCall(uint64_t callId, const std::string& phone, bool session);
  void numberLookup(const LookupRequest& request);
  // Without a reason the attribute is left out.
  void bye(const std::string* reason = nullptr);

 private:
  // Leaves a half-open tag in the shared buffer, so an operation that calls it must reach
  // endEmptyElement() before another command is written.
  void begin(const char* name);
};

class Session : public XFL::WSSession {
 public:
  // The role decides whether the listener hears of acks. The listener is kept by reference and is
  // not owned.
  Session(bool clientRole, FrameParserListener& listener);
  ~Session() override;

  // In the client role the listener hears of every ack element.
  void onAck(uint32_t id) override;

  // Const, yet it hands out a writer that can be changed, so code holding a const session can
  // still add commands.
  FrameWriter& frameWriter() const;
  FrameParserListener& listener() const { return m_listener; }

 private:
  // The same object the parser delivers to; kept here as well for onAck().
  FrameParserListener& m_listener;
};

}  // namespace SPP
