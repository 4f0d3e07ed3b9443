// One chat of a persona: a private chat, a group chat or a conference's
// chat. It wraps its copy of the chat information, keeps the members and
// guests, the message history, the call that runs in the chat and the queue
// of actions that wait for the chat to be open, and turns the protocol's
// events into calls of its notification slots, which the application's
// subclass overrides.
//
// Threads: the chat client's loop only. Reference counted; the live count
// is process-wide and atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ucc/MessageTS.h"
#include "ucc/Records.h"
#include "ucc/UserChatID.h"
#include "ucc/ui/ChatMessagesManager.h"
#include "ucc/ui/MessageInfo.h"

namespace UCC {
class BaseChat;
class ChatNotification;
class ConfInvite;
struct ProgressStatus;
}  // namespace UCC

namespace UCC::UI {

class AChat;
class AChatInfo;
class AGuest;
class AGuestInfo;
class AMember;
class AMessage;
class APersona;
class AUser;
class ChatAction;
class ChatProfile;
class NetClient;
class StartCallAction;
struct OutgoingMessage;
class SyncCallAction;
struct UploadInfo;

// A delivery mark of a message, as the delivery-status task hands it over.
struct DeliveryStatus {
  UserChatID chat;
  MessageTS message;
  MessageTS status;
  std::string text69;
  std::string text70;
};

// The call of a chat: the server's invite, the chat's call state (2: the
// user is in the call) and the user's call state as stored on the call's
// message (its user data).
class ACallInfo : public RefObj {
 public:
  static std::atomic<int64_t> liveCount;

  explicit ACallInfo(ConfInvite* invite = nullptr);

  // The invite's start value is set.
  virtual bool isStarted() const;
  // Takes a newer invite of the same call; false for another call.
  virtual bool update(ConfInvite* invite) = 0;
  bool takeInvite(ConfInvite* invite) { return update(invite); }
  // True when the invite names the call's message.
  bool hasCallMessage() const { return messageTs.value != 0; }
  // The user data of the call's message: a "call_state" text.
  virtual void setMUD(AChat& chat, const std::string& text);
  // A user call state from another device of the user (or the message's
  // user data); chat may be null.
  void setMUDValue(AChat* chat, uint32_t state);
  void setMUDValue(AChat& chat, uint32_t state) { setMUDValue(&chat, state); }
  // Carries the chat's call state into the call message's user data.
  void setUserCallState(AChat& chat);

  ConfInvite& invite() const;
  uint64_t callId() const;

  // The stamp of the call's message (the invite's key 44; 0 for none).
  MessageTS messageTs;
  // The chat's call state.
  uint32_t ownState = 0;
  // The user call state last read from or written to the message.
  uint32_t mudState = 0;
  // Matched with an invite of the server.
  bool matchedById = false;

 protected:
  ~ACallInfo() override;
  void setInvite(ConfInvite* invite);

 private:
  RefObj::Ptr m_invite;  // ConfInvite
};

// A conference call inside a chat, with the access details of the
// invite's meta text.
class TCCCallInfo : public ACallInfo {
 public:
  explicit TCCCallInfo(ConfInvite* invite = nullptr);
  bool update(ConfInvite* invite) override;

  std::string ciid;
  std::string tccId;
  std::string onlineId;
  std::string accessCode;
  std::string pin;
  std::string token;
  std::string confDID;
  std::string confSBC;

 private:
  void readMeta();
};

class AChat : public RefObj {
 public:
  // Flags.
  static constexpr uint32_t kActivating = 0x01;
  static constexpr uint32_t kOpening = 0x02;
  static constexpr uint32_t kVisible = 0x04;
  static constexpr uint32_t kActive = 0x08;
  static constexpr uint32_t kCreatedLocally = 0x10;
  static constexpr uint32_t kGroupCall = 0x20;
  static constexpr uint32_t kMissingLRM = 0x40;
  static constexpr uint32_t kBlocked = 0x80;
  // Set by drop; dropChat requires it; a touch that moves the activity
  // clears it with kActivating.
  static constexpr uint32_t kRemoved = 0x100;
  // The open answer's error of a blocked private chat.
  static constexpr uint32_t kErrorBlocked = 0x800008;

  static std::atomic<int64_t> liveCount;

  // Holds a counted reference to the information copy; the persona may be
  // null where the chat only takes the tasks' events.
  explicit AChat(AChatInfo* info, APersona* persona = nullptr);

  const UserChatID& id() const;
  AChatInfo& info() const;
  APersona* persona() const { return m_persona; }
  NetClient* client() const;
  virtual ChatMessagesManager& messages() { return m_messages; }
  // The current call, or null.
  virtual ACallInfo* currentCall() const;

  // --- Slots -----------------------------------------------------------
  virtual void initMembers();
  virtual AMember* createMember(AUser* user);
  virtual AGuest* createGuest(AGuestInfo* info);
  virtual AMessage* createMessage(const MessageInfo& info);
  virtual ACallInfo* createCallInfo(ConfInvite* invite);
  virtual void sync(AChatInfo* info);
  virtual void onMemberAdded(AMember* member) { (void)member; }
  virtual void onMemberRemoved(AMember* member) { (void)member; }
  virtual void onMemberTyping(AMember* member) { (void)member; }
  virtual void onMemberUpload(AMember* member, const UploadInfo& info) { (void)member; (void)info; }
  virtual void onMemberMRS(AMember* member) { (void)member; }
  virtual void onMRSChanged() {}
  virtual void onSettingsChanged() {}
  virtual void onGuestAdded(AGuest* guest) { (void)guest; }
  virtual void onGuestChanged(AGuest* guest) { (void)guest; }
  virtual void onGuestRemoved(AGuest* guest) { (void)guest; }
  virtual void onStarted() {}
  virtual void onResolved();
  virtual void onBlocked() {}
  virtual void onHistoryLoadFailed(uint32_t code, const std::string& text) { (void)code; (void)text; }
  virtual void onHistoryLoaded(uint32_t count) { (void)count; }
  virtual void onTitleChanged() {}
  virtual void onProfileChanged() { onTitleChanged(); }
  virtual void onFavoriteChanged() {}
  virtual void onActiveChanged() {}
  virtual void onMessageAdded(AMessage* message, bool fromHistory) { (void)message; (void)fromHistory; }
  virtual void onMessageSent(AMessage* message, MessageTS former);
  // A message of the chat changed (its user data, for instance).
  virtual void onMessageChanged(AMessage* message, bool flag) { (void)message; (void)flag; }
  virtual void onMessageRemoved(AMessage* message) { (void)message; }
  virtual void onStartCallFailed(uint32_t code, const std::string& text);
  virtual void onCallStarted(ACallInfo* call, AChat* baseChat) { (void)call; (void)baseChat; }
  virtual void onCallUpdated(ACallInfo* call) { (void)call; }
  virtual void onCallFinished(ACallInfo* call) { (void)call; }
  virtual void onMemberCallState(uint64_t uid, uint32_t state) { (void)uid; (void)state; }
  virtual void onRemoved() {}
  virtual void dump(std::string& out) const;
  virtual const ChatProfile& profile() const;

  // --- Events the tasks bring --------------------------------------------
  // Flag 0x08 on or off.
  virtual void setActive(uint32_t active);
  virtual void onNotification(ChatNotification* notification);
  virtual void onConfInvite(ConfInvite* invite);
  // The history applies the status to its message.
  virtual void onMessageDeliveryStatus(const DeliveryStatus& status);
  virtual void removeGuest(uint64_t guestId);
  // The server closed the chat.
  virtual void onCloseReceived();

  // --- Membership and settings ------------------------------------------
  void addMember(uint64_t uid);
  void kickMember(uint64_t uid);
  void leave();
  void setTitle(const std::string& title);
  void setMuted(bool on, bool notify);
  void setVisible(bool on);
  bool isMember() const;
  bool isMuted() const;
  bool isPrivate() const;
  bool isConferenceChatOf(uint64_t id) const;
  uint64_t peerUID() const;
  uint64_t peerType() const { return m_peerType; }
  AMember* findMember(uint64_t uid) const;
  AGuest* findGuest(const std::string& key) const;
  void onGuestInfo(AGuestInfo* info);
  void setMemberMRS(uint64_t uid, const MRSInfo& mrs);
  // A new chat made out of this private chat; its call and call actions
  // move there.
  AChat* upgradeToGroup(const std::vector<uint64_t>& users, const std::string& title);
  bool touch(uint64_t la);
  void activate();
  // Sets the removed bit.
  void drop() { flags |= kRemoved; }

  AMember* firstMember() const { return m_firstMember; }
  AGuest* firstGuest() const { return m_firstGuest; }
  size_t memberCount() const { return m_memberCount; }

  // --- Open state and the action queue ------------------------------------
  void open(bool tryNow);
  bool bind();
  bool isOpen() const { return m_handle != nullptr; }
  UCC::BaseChat* handle() const { return m_handle.get(); }
  void startAction(ChatAction* action);
  void execAction(ChatAction* action);
  void onActionDone(ChatAction* action);
  const std::list<RefObj::Ptr>& actions() const { return m_actions; }
  void onDisconnected();
  // Creates a chat of the null id on the server; the answer gives its id.
  void startChat();

  // --- Messages ----------------------------------------------------------
  // Sends a new message; the created message is stored in the record.
  void sendMessage(OutgoingMessage& outgoing);
  void editMessage(AMessage* message, const std::string& text,
                   const std::vector<std::array<uint8_t, 16>>& items);
  void deleteMessage(AMessage* message);
  // A message that did not come with a history load: its author stops
  // typing.
  void onLiveMessage(AMessage* message);

  // --- Numbers, favourites and reconnection --------------------------------
  // A private chat with a phone-number user shows a local message while the
  // own number differs from the one the chat last showed.
  void updateNumberChangeMessage();
  AMessage* numberChangeMessage() const;
  // After a reconnection or a recent-chats load.
  void resync();
  // The favourite mark (bit 0 of the information's app flags).
  void setFavorite(bool on, bool notify);
  bool isFavorite() const;
  // A private chat's peer takes the chat's favourite mark.
  void syncFavoriteToUser();
  // A phone-number peer's number as text; empty for any other chat.
  std::string peerAddress() const;

  // --- Typing, notifications and calls ----------------------------------
  void setEmoji(AMessage* message, uint32_t code);
  void setTyping(uint32_t seconds);
  bool sendTyping();
  void sendNotification(const std::string& text);
  ACallInfo* startCall(ConfInvite* invite = nullptr);
  void assignCall(ACallInfo* call);
  // The call hooks, each followed by the network client's plug-in when one
  // is installed (it hands chat calls to the phone-call manager).
  void notifyCallStarted(ACallInfo* call, AChat* baseChat);
  void notifyCallUpdated(ACallInfo* call);
  void notifyCallFinished(ACallInfo* call);
  void notifyStartCallFailed(ACallInfo* call, uint32_t code, const std::string& text);
  void stopCall(uint32_t reason);
  void setCallState(uint32_t state);
  void transferCall();
  void setSessionAttribute(const std::string& text);
  const std::string& sessionAttribute() const { return m_sessionAttribute; }
  StartCallAction* startCallAction() const { return m_startCallAction; }
  SyncCallAction* syncCallAction() const { return m_syncCallAction; }

  // The chat's 1,000 ms timer (a UITimer): the own typing, members' typing
  // and upload expiry.
  class Timer;
  void startTimer();
  // One timer tick; true while anything is pending.
  bool onTick();

  uint32_t flags = 0;
  int32_t place = -1;
  AChat* prev = nullptr;  // the chats list's links
  AChat* next = nullptr;
  uint64_t sourcePeer = 0;
  uint32_t typingUntil = 0;
  uint32_t typingSentUntil = 0;

 protected:
  ~AChat() override;

 private:
  void appendMember(AMember* member);
  void unlinkMember(AMember* member);
  void appendGuest(AGuest* guest);
  void unlinkGuest(AGuest* guest);
  AMember* addMemberFor(uint64_t uid, const MRSInfo& mrs);
  void onOpenAnswer(const ProgressStatus& status);
  void onStartAnswer(const ProgressStatus& status);
  void dropCall();
  void onMessageInserted(AMessage* message, bool oldest, bool newest);
  friend class ChatMessagesManager;

  RefObj::Ptr m_info;
  APersona* m_persona;
  RefObj::Ptr m_client;
  uint64_t m_peerType = 0;
  AMember* m_firstMember = nullptr;
  AMember* m_lastMember = nullptr;
  size_t m_memberCount = 0;
  AGuest* m_firstGuest = nullptr;
  AGuest* m_lastGuest = nullptr;
  ChatMessagesManager m_messages;
  std::list<RefObj::Ptr> m_actions;  // ChatAction
  std::unique_ptr<UCC::BaseChat> m_handle;
  RefObj::Ptr m_call;  // ACallInfo
  StartCallAction* m_startCallAction = nullptr;
  SyncCallAction* m_syncCallAction = nullptr;
  std::string m_sessionAttribute;
  RefObj::Ptr m_timer;  // Timer
  RefObj::Ptr m_numberChange;  // AMessage, while shown
};

}  // namespace UCC::UI
