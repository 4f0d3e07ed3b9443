// A message search in one chat: the found messages in server order, the
// result window of each found message that was asked for, the search's kind
// and texts and the pending request count. The client root keeps every
// started search in its list, in start order, resumes them when it becomes
// ready and closes them with itself; a search is closed once, after which
// whatever still arrives for it is dropped.
//
// Threads: the chat client's loop. Reference counted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ucc/UserChatID.h"

namespace UCC::UI {

class AMessage;
class ASearchResult;
class NetClient;
struct MessageInfo;

class ASearchRequest : public RefObj {
 public:
  ASearchRequest(NetClient* client, const UserChatID& chat);

  // Asks for count messages of the chat that match the query (and the
  // filter) and joins the client root's searches; pending until the batch
  // completes.
  void start(const std::string& query, int32_t kind, uint32_t count, const std::string& filter);
  // Closes the search once: it leaves the client root and lets go of the
  // network client.
  void close();
  // The result window of the found message with that stamp, made through
  // createResult on first use; null when no found message has that stamp.
  ASearchResult* resultFor(uint64_t timestamp);

  // Asks again for what it shows.
  virtual void resume() {}
  void markClosed() { m_closed = true; }
  bool closed() const { return m_closed; }

  // The reply's parts: a found message, the end of a batch, a failure.
  // Dropped once the search is closed.
  void onFoundMessage(const MessageInfo& info);
  void onBatchDone(uint32_t count);
  void onFailed(uint32_t code, const std::string& text);

  NetClient* client() const;
  const UserChatID& chat() const { return m_chat; }
  int32_t kind() const { return m_kind; }
  const std::string& query() const { return m_query; }
  const std::string& filter() const { return m_filter; }
  uint32_t pending() const { return m_pending; }
  size_t foundCount() const { return m_found.size(); }
  AMessage* found(size_t index) const;
  // The position of the found message with that stamp; -1 when none.
  int32_t indexOf(uint64_t timestamp) const;

  ASearchRequest* prev = nullptr;
  ASearchRequest* next = nullptr;

 protected:
  ~ASearchRequest() override;

  // The message factory for found messages.
  virtual AMessage* createMessage(const MessageInfo& info);
  // The result factory: a window around the found message.
  virtual ASearchResult* createResult(AMessage* message);
  // A found message joined the found list.
  virtual void onResultAdded(AMessage* message) { (void)message; }
  // A batch of count found messages finished.
  virtual void onCompleted(uint32_t count) { (void)count; }
  // The search failed; the base logs.
  virtual void onSearchFailed(uint32_t code, const std::string& text);

 private:
  RefObj::Ptr m_client;
  const UserChatID m_chat;
  std::vector<RefObj::Ptr> m_found;
  std::map<uint64_t, RefObj::Ptr> m_results;
  int32_t m_kind = 0;
  std::string m_query;
  std::string m_filter;
  uint32_t m_count = 0;
  uint32_t m_pending = 0;
  bool m_closed = false;
  bool m_listed = false;
};

}  // namespace UCC::UI
