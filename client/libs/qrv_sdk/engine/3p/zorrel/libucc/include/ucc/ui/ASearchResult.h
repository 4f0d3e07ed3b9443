// One message a chat search found, shown in its context: a message list
// seeded with a copy of the found message that loads older and newer
// messages of the same chat around it, page by page. The two directions
// page independently; a page asked for while the network client is not
// ready waits for resend.
//
// Threads: the chat client's loop. Reference counted; the live count is
// process-wide and atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "ucc/MessageTS.h"
#include "ucc/UserChatID.h"
#include "ucc/ui/AChat.h"

namespace UCC {
struct ProgressStatus;
}

namespace UCC::UI {

class AMessage;
class NetClient;
struct MessageInfo;

class ASearchResult : public RefObj {
 public:
  static std::atomic<int64_t> liveCount;

  struct Cursor {
    bool backward = false;
    uint32_t pending = 0;  // messages asked for by the request in flight
    bool hasMore = true;   // the last page was full
    MessageTS edge;        // where the next page starts
    uint32_t delivered = 0;  // messages of the page in flight so far
  };

  ASearchResult(NetClient* client, const UserChatID& chat, AMessage* found);

  virtual AMessage* createMessage(const MessageInfo& info);
  virtual void onMessageAdded(AMessage* message) { (void)message; }
  virtual void onLoaded(bool backward, uint32_t count) { (void)backward; (void)count; }
  virtual void onSearchFailed(bool backward, uint32_t code, const std::string& text);

  void loadOlder(uint32_t count) { loadMore(m_older, count); }
  void loadNewer(uint32_t count) { loadMore(m_newer, count); }
  // Sends the page of every cursor that waits for one.
  void resend();

  void onLoadStatus(bool backward, const ProgressStatus& status);
  void onMessage(const MessageInfo& info);

  const Cursor& older() const { return m_older; }
  const Cursor& newer() const { return m_newer; }
  ChatMessagesManager& messages() { return m_messages; }

 protected:
  ~ASearchResult() override;

 private:
  void loadMore(Cursor& cursor, uint32_t count);
  void sendPage(Cursor& cursor);
  Cursor& cursorOf(bool backward) { return backward ? m_older : m_newer; }

  RefObj::Ptr m_client;
  const UserChatID m_chat;
  ChatMessagesManager m_messages;
  Cursor m_older;
  Cursor m_newer;
};

}  // namespace UCC::UI
