// The requests a chat queues until it is open on the protocol layer: each
// sends one packet through the chat's handle and ends when its answer (or
// the send itself) is done. The chat runs them in order of arrival.
//
// Threads: the chat client's loop only. Reference counted.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ucc/MessageTS.h"
#include "ucc/ui/UploadTransaction.h"

namespace UCC {
class BaseChat;
class GroupChat;
struct ProgressStatus;
class ChatMessage;
}  // namespace UCC

namespace UCC::UI {

class AChat;
class ACallInfo;
class AMessage;
struct MessageInfo;

class ChatAction : public RefObj {
 public:
  static std::atomic<int64_t> liveCount;

  ChatAction(AChat* chat, const char* name, bool callRelated = false);

  const char* name() const { return m_name; }
  bool callRelated() const { return m_callRelated; }
  AChat* chat() const { return m_chat; }

  // Sends the action's packet through the handle.
  virtual void run(BaseChat& handle) = 0;
  // The connection was lost: false drops the action; true keeps it to be
  // started again at the next open.
  virtual bool reset() {
    started = false;
    return true;
  }
  virtual void cancel() {}
  // True when a message that arrived in the history is the one this
  // action sends (it then confirms its message).
  virtual bool approveByHistory(const MessageInfo& info) {
    (void)info;
    return false;
  }
  void detach() { m_chat = nullptr; }
  void setChat(AChat* chat) { m_chat = chat; }

  bool started = false;

 protected:
  ~ChatAction() override;
  // Ends the action: the chat unlinks and releases it.
  void done();
  // Ends the action on a later turn of the chat client's loop (for actions
  // whose packet has no answer).
  void finishLater();
  // Tracks the cookie's answer; the tracker holds a reference.
  void track(uint32_t cookie);
  // The answer of a tracked request; the base ends the action.
  virtual void onStatus(const ProgressStatus& status);

 private:
  AChat* m_chat;  // not counted: the chat holds the action
  const char* m_name;
  const bool m_callRelated;
};

// An action of a group chat: one tracked request through the group
// handle; a refusal is logged with the action's own line.
class GroupChatAction : public ChatAction {
 public:
  GroupChatAction(AChat* chat, const char* name, const char* failLine) : ChatAction(chat, name), m_failLine(failLine) {}
  void run(BaseChat& handle) override;
  void onStatus(const ProgressStatus& status) override;

 protected:
  virtual uint32_t send(GroupChat& group) = 0;

 private:
  const char* m_failLine;
};

class JoinChatAction : public GroupChatAction {
 public:
  JoinChatAction(AChat* chat, uint64_t uid)
      : GroupChatAction(chat, "JoinChatAction", "UCC::UI::JoinChatAction join new member fail, error %u: %s"),
        uid(uid) {}
  const uint64_t uid;

 protected:
  uint32_t send(GroupChat& group) override;
};

class KickChatMemberAction : public GroupChatAction {
 public:
  KickChatMemberAction(AChat* chat, uint64_t uid)
      : GroupChatAction(chat, "KickChatMemberAction", "UCC::UI::KickChatMemberAction fail, error %u: %s"), uid(uid) {}
  const uint64_t uid;

 protected:
  uint32_t send(GroupChat& group) override;
};

class LeaveChatAction : public GroupChatAction {
 public:
  explicit LeaveChatAction(AChat* chat)
      : GroupChatAction(chat, "LeaveChatAction", "UCC::UI::LeaveChatAction fail, error %u: %s") {}

 protected:
  uint32_t send(GroupChat& group) override;
};

class RenameChatAction : public GroupChatAction {
 public:
  RenameChatAction(AChat* chat, std::string title)
      : GroupChatAction(chat, "RenameChatAction", "UCC::UI::RenameChatAction set subject fail, error %u: %s"),
        title(std::move(title)) {}
  const std::string title;

 protected:
  uint32_t send(GroupChat& group) override;
};

class ConfigChatAction : public ChatAction {
 public:
  static const char* const kName;
  explicit ConfigChatAction(AChat* chat) : ChatAction(chat, kName) {}
  void run(BaseChat& handle) override;
  bool muted = false;
};

// Stays listed until the connection is lost.
class SendNotificationAction : public ChatAction {
 public:
  SendNotificationAction(AChat* chat, std::string text, bool flag)
      : ChatAction(chat, "SendNotificationAction"), text(std::move(text)), flag(flag) {}
  void run(BaseChat& handle) override;
  bool reset() override { return false; }
  const std::string text;
  const bool flag;
};

// Hands the chat's call to this device: the own user's other devices hear
// it.
class TransferCallAction : public ChatAction {
 public:
  TransferCallAction(AChat* chat, uint64_t callId) : ChatAction(chat, "TransferCallAction"), callId(callId) {}
  void run(BaseChat& handle) override;
  bool reset() override { return false; }
  const uint64_t callId;
};

// Sends the call's invite; the accepted call is attached to the chat.
class StartCallAction : public ChatAction {
 public:
  StartCallAction(AChat* chat, ACallInfo* call);
  void run(BaseChat& handle) override;
  void onStatus(const ProgressStatus& status) override;
  ACallInfo* call() const;

 private:
  RefObj::Ptr m_call;
};

// Keeps the user's presence in the chat's call in line with the call's
// state: joins or leaves the conference, and restarts a call that is not
// placed (after a reconnection). Rechecks on the next loop turn.
class SyncCallAction : public ChatAction {
 public:
  SyncCallAction(AChat* chat, ACallInfo* call);
  void run(BaseChat& handle) override;
  void onStatus(const ProgressStatus& status) override;
  // Kept only while the call's state is JOINED.
  bool reset() override;
  uint32_t lastSynced() const { return m_lastSynced; }
  ACallInfo* call() const;
  void setCall(ACallInfo* call);

 private:
  void recheck();
  void runAgain();
  RefObj::Ptr m_call;
  uint32_t m_lastSynced = 0;
};

// Stores a value as the own user data of a message; the message takes it
// at once.
class MUDAction : public ChatAction {
 public:
  MUDAction(AChat* chat, MessageTS message, std::string value);
  void run(BaseChat& handle) override;
  void onStatus(const ProgressStatus& status) override;
  const MessageTS message;
  const std::string value;
};

// Keeps the own read mark on the server: sent without an answer to wait
// for; the chat's history keeps one and moves its mark forward.
class MRSAction : public ChatAction {
 public:
  MRSAction(AChat* chat, MessageTS mark) : ChatAction(chat, "MRSAction"), m_mark(mark) {}
  void run(BaseChat& handle) override;
  void setReadMark(MessageTS mark) { m_mark = mark; }
  MessageTS readMark() const { return m_mark; }
  // Sends the mark again when the chat is open (the server knows an older
  // one).
  void rerunIfOpen();
  // The server has the mark: the chat lets the action go.
  void finish() { done(); }

 protected:
  ~MRSAction() override;

 private:
  MessageTS m_mark;
};

// An action that sends a message of the history; every change of the
// message while the action works on it goes through these setters and
// reaches the server with the action's next send.
class ChatMessageAction : public ChatAction {
 public:
  using ChatAction::ChatAction;
  virtual void setText(const std::string& text) = 0;
  virtual void setMeta(const std::string& meta) = 0;
  virtual void setAppMeta(const std::string& appMeta) = 0;
  virtual void setAltText(const std::string& text) = 0;
  virtual void setEntries(const std::vector<std::array<uint8_t, 16>>& entries) = 0;
  AMessage* message() const;

  // The message's texts, entries and stamp (when confirmed) as a protocol
  // message.
  static void fillProtocolMessage(const AMessage& message, ChatMessage& out);

 protected:
  ChatMessageAction(AChat* chat, const char* name, AMessage* message);
  ~ChatMessageAction() override;
  // Applies a confirmed send: the new stamp and the chat's place.
  void onSent(MessageTS serverTs, bool touchFirst);

 private:
  RefObj::Ptr m_message;  // AMessage; its action pointer names this action
};

// Sends a new message, an edit or a deletion; sends again when the answer
// finds the message changed meanwhile.
class SendMessageAction : public ChatMessageAction {
 public:
  static const char* const kName;
  SendMessageAction(AChat* chat, AMessage* message) : ChatMessageAction(chat, kName, message) {}
  void run(BaseChat& handle) override;
  void onStatus(const ProgressStatus& status) override;
  bool approveByHistory(const MessageInfo& info) override;
  void setText(const std::string& text) override;
  void setMeta(const std::string& meta) override;
  void setAppMeta(const std::string& appMeta) override;
  void setAltText(const std::string& text) override;
  void setEntries(const std::vector<std::array<uint8_t, 16>>& entries) override;

 private:
  std::string m_sentText;
  std::string m_sentMeta;
  std::string m_sentAppMeta;
};

// Sends a message whose attachments are being uploaded: with upload
// notices it reports the progress as notifications and sends the message
// once the upload ended; without, it opens a message transaction at once
// and closes it when the upload ended.
class TransactionAction : public ChatMessageAction, public UploadTransaction {
 public:
  static const char* const kName;
  TransactionAction(AChat* chat, AMessage* message, bool uploadNotices);
  using ChatMessageAction::message;
  AMessage* message() override { return ChatMessageAction::message(); }
  RefObj* object() override { return this; }
  void run(BaseChat& handle) override;
  void onStatus(const ProgressStatus& status) override;
  bool approveByHistory(const MessageInfo& info) override;
  void setText(const std::string& text) override;
  void setMeta(const std::string& meta) override;
  void setAppMeta(const std::string& appMeta) override;
  void setAltText(const std::string& text) override;
  void setEntries(const std::vector<std::array<uint8_t, 16>>& entries) override;

  // The meta the message carries while its files upload and the one the
  // server keeps should the upload never end.
  void setUploadInfo(const std::string& altText, const std::string& meta, const std::string& pendingMeta) override;
  void onUploadProgress(uint64_t done, uint64_t total) override;
  void commit(const std::string& finalMeta, bool success) override;

  const std::string& uploadUUID() const { return m_uploadUUID; }
  const std::string& pendingMeta() const { return m_pendingMeta; }
  bool committed() const { return m_committed; }

 private:
  void rerun();
  std::string m_sentMeta;
  std::string m_sentPendingMeta;
  std::string m_pendingMeta;
  const bool m_uploadNotices;
  bool m_committed = false;
  std::string m_uploadUUID;
  uint32_t m_lastProgress = 0;
};

}  // namespace UCC::UI
