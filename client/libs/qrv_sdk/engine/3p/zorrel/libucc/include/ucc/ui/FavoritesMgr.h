// The favourite chats kept on the server as user data 1: a versioned list
// of 16-byte chat ids. Local changes not yet saved are merged with every
// list the server sends; the merged list is saved with the version last
// seen, and each chat's information is marked favourite or not through the
// main persona's resolver.
//
// A save refused because its version expired waits for the server's newer
// list (the server sends it after the refusal) and is then made once with
// that list's version; any other failure is retried after a delay that
// starts at one second and doubles up to a minute, back to one second after
// a success.
//
// Threads: the network worker, but post(), which the chat client's loop
// calls. Embedded in the network client, which outlives it.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "ucc/ProgressStatus.h"
#include "ucc/UserChatID.h"

namespace UCC::UI {

class NetClient;

class FavoritesMgr {
 public:
  // The id of a favourite: a chat id without its owner, ordered by the high
  // part, then the low part.
  struct ChatKey {
    uint64_t high = 0;
    uint64_t low = 0;
    bool operator<(const ChatKey& o) const { return high != o.high ? high < o.high : low < o.low; }
    bool operator==(const ChatKey& o) const { return high == o.high && low == o.low; }
  };
  using Keys = std::set<ChatKey>;

  // The server's error code of a save whose version is no longer current.
  static constexpr uint32_t kVersionExpired = 11;

  explicit FavoritesMgr(NetClient* client);
  ~FavoritesMgr();
  FavoritesMgr(const FavoritesMgr&) = delete;
  FavoritesMgr& operator=(const FavoritesMgr&) = delete;

  // On the chat client's loop: the chat's favourite bit changed.
  void post(const UserChatID& chat, bool add);
  void change(const ChatKey& chat, bool add);
  // Saves the list when connected, idle and something is pending.
  void flush();
  // The connection was established: saves what is pending and marks every
  // favourite.
  void resyncAll();
  // The connection was lost: the save on its way is forgotten.
  void resetPending();
  // The network client closes: no retry waits any more.
  void stop();
  // The server's list (a push, or the saved one after a success). A byte
  // count that is not a multiple of 16 gives the whole ids; the tail is
  // logged.
  void onFavorites(uint64_t version, const uint8_t* ids, uint32_t byteCount);
  void onSaveProgress(uint32_t requestId, const ProgressStatus& status);

  // The whole 16-byte ids of a list; a tail that is not one is logged.
  static std::vector<ChatKey> readList(const uint8_t* ids, uint32_t byteCount);

  // How long a failed save waits before it is made again, and the longest
  // wait the doubling reaches.
  void setRetryDelays(uint32_t firstMs, uint32_t maxMs);

  const Keys& favorites() const { return m_favorites; }
  const Keys& pendingAdds() const { return m_pendingAdds; }
  const Keys& pendingDeletes() const { return m_pendingDeletes; }
  uint64_t version() const { return m_version; }
  uint32_t pendingRequest() const { return m_pendingRequest; }
  bool waitingForNewerList() const { return m_waitNewer; }
  bool retryScheduled() const { return m_retryArmed; }
  uint32_t nextRetryDelayMs() const { return m_retryDelayMs; }
  uint32_t resyncCount() const { return m_resyncs; }
  uint32_t resetCount() const { return m_resets; }

 private:
  class RetryWait;

  void doAddChat(const ChatKey& chat);
  void doDelChat(const ChatKey& chat);
  void markChat(const ChatKey& chat, bool favourite);
  void scheduleRetry();
  void onRetry();

  NetClient* m_client;  // the owner
  Keys m_favorites;
  uint64_t m_version = 0;
  Keys m_pendingAdds;
  Keys m_pendingDeletes;
  std::vector<ChatKey> m_sendList;
  uint32_t m_pendingRequest = 0;
  bool m_waitNewer = false;
  bool m_retryArmed = false;
  uint32_t m_firstRetryMs = 1000;
  uint32_t m_maxRetryMs = 60000;
  uint32_t m_retryDelayMs = 1000;
  std::unique_ptr<RetryWait> m_retry;  // made on first use, on the worker
  uint32_t m_resyncs = 0;
  uint32_t m_resets = 0;
};

}  // namespace UCC::UI
