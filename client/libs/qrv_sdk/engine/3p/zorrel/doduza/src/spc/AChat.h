// One SMS conversation of the softphone's own number with one remote
// number, and its messages ordered by start time, oldest first. The chat
// merges the service's SMS commands into its messages and asks the service
// through the network client.
//
// Threads: the UI thread only; the service is reached by posting io_
// operations to the network client.
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "libws2sip/spp/Misc.h"

namespace SPC {

class AChatList;
class NetClient;

class AChat {
 public:
  class Message {
   public:
    explicit Message(const SPP::SMSMessage& sms);
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    virtual ~Message();

    // Merges a later report of the same message: status, stopTime, the new
    // flag (only ever cleared) and the media; true when anything changed.
    virtual bool update(const SPP::SMSMessage& sms);

    // An outgoing message the service has not confirmed yet.
    bool isPending() const;

    Message* prev = nullptr;
    Message* next = nullptr;
    SPP::SMSMessage sms;
    uint32_t sequence = 0;
    uint32_t postedTime = 0;
    bool syncMark = false;
  };

  static constexpr uint32_t kPendingTime = 0xFFFFFFFF;
  static constexpr uint32_t kHistoryLimit = 50;

  AChat(NetClient* netClient, const std::string& number, uint32_t lastTime);
  AChat(const AChat&) = delete;
  AChat& operator=(const AChat&) = delete;
  virtual ~AChat();

  void onSMS(const SPP::SMSMessage& sms);
  void startHistorySync();
  void finishHistorySync(uint32_t count);
  void resync();
  // False when the text is the display number already.
  bool setDisplayNumber(const std::string& text);
  // Raises the last time; true when it did.
  virtual bool updateLastTime(uint32_t time);

  // A message to the chat's number, pending until the service confirms it.
  Message* sendSMS(const std::string& text, const std::string& url = std::string());
  // Reloads the chat's history from the service.
  void requestHistory();

  const std::string& number() const { return m_number; }
  const std::string& displayNumber() const { return m_displayNumber; }
  uint32_t lastTime() const { return m_lastTime; }
  bool historyRequested() const { return m_historyRequested; }
  Message* firstMessage() const { return m_first; }
  Message* lastMessage() const { return m_last; }
  size_t messageCount() const;
  NetClient* netClient() const;

  AChat* prev = nullptr;
  AChat* next = nullptr;
  AChatList* list = nullptr;  // set by the list that holds the chat

 protected:
  virtual Message* createMessage(const SPP::SMSMessage& sms) { return new Message(sms); }
  virtual void onChanged() {}
  virtual void onHistoryEnd(uint32_t count) { (void)count; }
  virtual void onMessageAdded(Message* message);
  virtual void onMessagePosted(Message* message, uint32_t sequence, uint32_t formerStart);
  virtual void onMessageChanged(Message* message);
  virtual void onMessageRemoved(Message* message);

 private:
  friend class AChatList;
  void insertAfter(Message* after, Message* message);
  void unlink(Message* message);
  void removeMessage(Message* message);

  RefObj::Ptr m_netClient;
  std::string m_number;
  std::string m_displayNumber;
  uint32_t m_lastTime = 0;
  Message* m_first = nullptr;
  Message* m_last = nullptr;
  bool m_historyRequested = false;
};

}  // namespace SPC
