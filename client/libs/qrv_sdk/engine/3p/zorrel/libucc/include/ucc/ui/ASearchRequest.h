// A message search on the server, in one chat or (with the null chat id) in
// all of the account's chats, for a text, optionally limited to messages,
// files or links, fetched page by page. The found messages are kept in
// stamp order without duplicates; result windows are made on demand. The
// client root lists every search from its construction until it is closed,
// and resumes them when it becomes ready: a page still pending (never sent,
// or lost with the connection) is sent then. A new start while a page is in
// flight locks the search: that page's messages and answer are ignored and
// the answer sends the new search's first page.
//
// Threads: the chat client's loop. Reference counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "common/RefObj.h"
#include "ucc/MessageTS.h"
#include "ucc/UserChatID.h"
#include "ucc/ui/MessagesHistory.h"

namespace UCC {
struct ProgressStatus;
}

namespace UCC::UI {

class AMessage;
class ASearchResult;
class NetClient;
struct MessageInfo;

class ASearchRequest : public RefObj {
 public:
  static constexpr int32_t kMessages = 1;
  static constexpr int32_t kFiles = 2;
  static constexpr int32_t kLinks = 3;

  // Joins the client root's searches, which hold one reference.
  ASearchRequest(NetClient* client, const UserChatID& chat);

  // Drops what was found and asks for the first count messages matching the
  // text; kind 1 messages, 2 files, 3 links, anything else everything.
  void start(const std::string& text, int32_t kind, uint32_t count, const std::string& extension);
  // The next page; refused while a page is in flight.
  void loadMore(uint32_t count);
  // Closes the search once: it leaves the client root's searches.
  void close();
  // The result window of the found message with that stamp, made through
  // createResult on first use; null, logged, when none was found.
  ASearchResult* resultFor(uint64_t timestamp);
  // The client became ready: sends a pending page, refreshes every window.
  virtual void resume();
  void markClosed() { m_closed = true; }
  bool closed() const { return m_closed; }

  // The answer's parts: a found message, the final status. The two short
  // forms play a finished page of count messages and a failure.
  void onFoundMessage(const MessageInfo& info);
  void onStatus(const ProgressStatus& status);
  void onBatchDone(uint32_t count);
  void onFailed(uint32_t code, const std::string& text);

  // The scope text sent for a kind.
  static const std::string& scopeOf(int32_t kind);

  NetClient* client() const;
  const UserChatID& chat() const { return m_chat; }
  int32_t kind() const { return m_kind; }
  const std::string& query() const { return m_text; }
  const std::string& filter() const { return m_extension; }
  // 1 while a page is pending (asked for and not answered), else 0.
  uint32_t pending() const { return m_pendingCount != 0 ? 1u : 0u; }
  // The messages the pending page asks for.
  uint32_t pendingCount() const { return m_pendingCount; }
  MessageTS from() const { return m_from; }
  bool completed() const { return m_completed; }
  bool locked() const { return m_locked; }
  size_t foundCount() const { return m_found.size(); }
  // The found messages, newest first.
  AMessage* found(size_t index) const;
  // The position (newest first) of the found message with that stamp; -1
  // when none.
  int32_t indexOf(uint64_t timestamp) const;

  // Searches alive in the process.
  static int32_t liveCount() { return s_live.load(); }

  ASearchRequest* prev = nullptr;
  ASearchRequest* next = nullptr;

 protected:
  ~ASearchRequest() override;

  // The message factory for found messages.
  virtual AMessage* createMessage(const MessageInfo& info);
  // The result factory: a window around the found message.
  virtual ASearchResult* createResult(AMessage* message);
  // A found message joined the found list.
  virtual void onMessageFound(AMessage* message) { (void)message; }
  // A page of count found messages finished.
  virtual void onCompleted(uint32_t count) { (void)count; }
  // The search failed; the base logs.
  virtual void onSearchFailed(uint32_t code, const std::string& text);

 private:
  bool clientReady() const;
  void send();

  RefObj::Ptr m_client;
  const UserChatID m_chat;
  MessagesHistory m_found;
  std::map<uint64_t, RefObj::Ptr> m_results;  // ASearchResult
  int32_t m_kind = 0;
  std::string m_text;
  std::string m_extension;
  MessageTS m_from;
  uint32_t m_pendingCount = 0;
  bool m_locked = false;
  bool m_completed = false;
  bool m_closed = false;
  static std::atomic<int32_t> s_live;
};

}  // namespace UCC::UI
