// A chat's message history: the messages ordered by time stamp, the own
// read mark with unread counting, the messages this client is sending (a
// pending message carries the stamp high part 0xFFFFFFFF until the server
// confirms it, so it sorts after every confirmed one), their send actions
// and link-preview pre-processing, edits, deletions, the loading of older
// history and the synthetic end-of-call entries.
//
// Threads: the chat client's loop only, like its chat. Messages and
// pre-processors are reference counted because posted work holds them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ucc/MessageTS.h"
#include "ucc/Records.h"
#include "ucc/ui/MessageInfo.h"
#include "ucc/ui/MessagesHistory.h"

namespace UCC {
struct ProgressStatus;
}

namespace UCC::UI {

class AChat;
class AMessage;
class MRSAction;
class MsgPreProcessor;
struct DeliveryStatus;

// What an edit changes of a message.
struct EditMessageInfo {
  AMessage* message = nullptr;
  std::string text;
  std::vector<std::array<uint8_t, 16>> items;
  std::string appMeta;
};

class ChatMessagesManager {
 public:
  // Every pending stamp has this high part.
  static constexpr uint32_t kPendingHigh = 0xFFFFFFFF;

  ChatMessagesManager() = default;
  ChatMessagesManager(const ChatMessagesManager&) = delete;
  ChatMessagesManager& operator=(const ChatMessagesManager&) = delete;
  virtual ~ChatMessagesManager();
  void setChat(AChat* chat) { m_chat = chat; }
  AChat* chat() const { return m_chat; }

  // A message from the server (or a local record): inserts or updates it.
  // history: it came with a history load; approve: an own message may
  // confirm a pending one with the same text and meta.
  virtual void addMessage(const MessageInfo& info, bool history, bool approve);
  // The same, returning the message added, updated or confirmed (or null).
  AMessage* placeMessage(const MessageInfo& info, bool history, bool approve);
  // A message of exactly that stamp (the newest of equal ones), or null.
  virtual AMessage* findMessage(const MessageTS& ts);
  // Moves the own read mark forward; 0.0 means the edit stamp of the
  // newest confirmed message.
  virtual void updateMRS(const MessageTS& ts);

  // A message this client sends; noFiles: nothing to upload first.
  AMessage* addPending(const MessageInfo& info, bool noFiles);
  // The server confirmed the pending message with the stamp.
  void approveMessage(AMessage* message, MessageTS ts);
  void editMessage(const EditMessageInfo& edit);
  void deleteMessage(AMessage* message);
  void removeMessage(AMessage* message);
  // The message's link previews are ready.
  void onPreProcessed(MsgPreProcessor* processor);
  void startMessageAction(MsgPreProcessor* processor) { onPreProcessed(processor); }
  void onMessageDeliveryStatus(const DeliveryStatus& status);
  // The server's read mark; true when the own mark moved.
  bool setMRS(const MRSInfo& mrs);
  const MRSInfo& mrs() const { return m_mrs; }
  uint32_t unreadCount() const;
  bool hasUnread() const;
  void requestHistory(uint32_t quantity);
  // The chat got its id (or its persona became ready).
  void onChatStarted();
  // After a reconnection.
  void resync();
  // A send action made by this manager ended (the MRS action too).
  void forgetMRSAction(MRSAction* action);

  // Inserts a made message at its place (counted), taking one reference;
  // members' markers follow.
  bool addMessage(AMessage* message);

  // The history.
  const MessagesHistory& history() const { return m_history; }
  AMessage* oldest() const { return m_history.oldest(); }
  AMessage* newest() const { return m_history.newest(); }
  AMessage* older(const AMessage* message) const { return m_history.older(message); }
  AMessage* newer(const AMessage* message) const { return m_history.newer(message); }
  size_t size() const { return m_history.size(); }
  bool isQueued(const AMessage* message) const;
  size_t queueSize() const { return m_queue.size(); }
  size_t preProcessorCount() const { return m_preProcessors.size(); }
  MRSAction* mrsAction() const { return m_mrsAction; }
  uint32_t requested() const { return m_requested; }
  uint32_t lastQuantity() const { return m_lastQuantity; }
  MessageTS loadFrom() const { return m_loadFrom; }
  bool historyExhausted() const { return m_exhausted; }

  static bool isPending(MessageTS ts) { return ts.high() == kPendingHigh; }
  // The next pending stamp; bit 31 of the low part marks a record with
  // files and a transaction option.
  static MessageTS nextPendingTs(bool filesWithOption);

 protected:
  // The pre-processor of a message with links; tests give their own.
  virtual MsgPreProcessor* createPreProcessor(AMessage* message);

 private:
  void insertCounted(AMessage* message);
  void checkEndCall(AMessage* message, bool live);
  MsgPreProcessor* preProcessorOf(const AMessage* message) const;
  void dropPreProcessor(MsgPreProcessor* processor, bool cancel);
  bool isLocked(const AMessage* message) const;
  void processQueue();
  void queueSend(AMessage* message);
  void sendHistoryRequest();
  void onHistoryAnswer(const ProgressStatus& status);
  void afterChange(AMessage* message);
  bool visible() const;

  AChat* m_chat = nullptr;
  MessagesHistory m_history;
  std::vector<RefObj::Ptr> m_preProcessors;  // MsgPreProcessor, in start order
  std::deque<AMessage*> m_queue;             // held by the history
  MRSAction* m_mrsAction = nullptr;          // held by the chat's action list
  MRSInfo m_mrs;
  uint32_t m_requested = 0;
  MessageTS m_loadFrom;
  bool m_exhausted = false;
  uint32_t m_lastQuantity = 0;
};

}  // namespace UCC::UI
