/*
 * Keeps the user's favorite chats and saves them to the server as one whole list with a version. A
 * change goes at once into m_favorites and into the pending adds or deletes, then flush sends the
 * list if nothing holds it back. One save is under way at a time; its result comes to
 * onSaveProgress, which confirms the list, waits for a newer one, or arms a retry. Lists from the
 * server go through onFavorites, which lays the pending changes over them. post brings a change
 * onto the IO side, where the rest of the state is handled.
 */
#include "ucc/ui/FavoritesMgr.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/Logger.h"
#include "common/Processor.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/ClockTimer.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/Resolver.h"

namespace UCC::UI {

namespace {

using infolog::ull;

constexpr uint32_t kFavoritesKey = 1;
constexpr uint32_t kIdSize = 16;

// A chat whose top four bits are not all zero prints as G, others as P.
#define FAV_ARGS(k) (((k).high >> 60) ? 'G' : 'P'), ull((k).high), ull((k).low)

// Lowest byte first, whatever the machine's own order: 0x0102 becomes 02 01 and six zero bytes.
// getLE64 is the reverse.
void putLE64(uint8_t* at, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The wire form of a list: the ids one after the other, 16 bytes each.
std::vector<uint8_t> packIds(const std::vector<FavoritesMgr::ChatKey>& ids) {
  std::vector<uint8_t> bytes(ids.size() * kIdSize);
  for (size_t i = 0; i < ids.size(); ++i) {
    putLE64(bytes.data() + i * kIdSize, ids[i].high);
    putLE64(bytes.data() + i * kIdSize + 8, ids[i].low);
  }
  return bytes;
}

uint64_t getLE64(const uint8_t* at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = v << 8 | at[i];
  return v;
}

}  // namespace

class FavoritesMgr::RetryWait {
 public:
  explicit RetryWait(boost::asio::io_context& io) : timer(io) {}
  ClockTimer timer;
};

FavoritesMgr::FavoritesMgr(NetClient* client) : m_client(client) {}

FavoritesMgr::~FavoritesMgr() = default;

void FavoritesMgr::setRetryDelays(uint32_t firstMs, uint32_t maxMs) {
  m_firstRetryMs = firstMs;
  // The upper limit is never below the first delay: 3000 and 1000 give 3000 for both.
  m_maxRetryMs = std::max(firstMs, maxMs);
  m_retryDelayMs = firstMs;
}

void FavoritesMgr::post(const UserChatID& chat, bool add) {
  // The reference keeps the client, and with it this manager, until the posted change has run.
  RefObj::Ptr hold(m_client);
  const ChatKey key{chat.high, chat.low};
  m_client->postIO([hold, key, add] { hold.as<NetClient>()->favorites().change(key, add); });
}

void FavoritesMgr::change(const ChatKey& chat, bool add) {
  if (!m_client->isClientAlive(0))
    return;
  if (add)
    doAddChat(chat);
  else
    doDelChat(chat);
  flush();
  markChat(chat, add);
}

void FavoritesMgr::doAddChat(const ChatKey& chat) {
  if (m_favorites.count(chat)) {
    LOG_WRN("UCC::UI::FavoritesMgr::doAddChat chat %c:%llX:%llX already in favorites list", FAV_ARGS(chat));
    return;
  }
  // A chat is in at most one of the two pending sets, so adding one back takes away its pending
  // delete. doDelChat does the reverse.
  m_pendingDeletes.erase(chat);
  m_favorites.insert(chat);
  m_pendingAdds.insert(chat);
}

void FavoritesMgr::doDelChat(const ChatKey& chat) {
  if (!m_favorites.count(chat)) {
    LOG_WRN("UCC::UI::FavoritesMgr::doDelChat chat %c:%llX:%llX not in favorites list", FAV_ARGS(chat));
    return;
  }
  m_pendingAdds.erase(chat);
  m_favorites.erase(chat);
  m_pendingDeletes.insert(chat);
}

void FavoritesMgr::markChat(const ChatKey& chat, bool favourite) {
  Resolver* r = m_client->resolverForChannel(0);
  if (!r)
    return;
  if (AChatInfo* info = r->getChat(UserChatID(chat.high, chat.low, m_client->myUID()), 0, false))
    info->setFavorite(favourite, *r);
}

// Each test is a reason to wait, and the changes stay in the pending sets until a later flush.
// That comes from a new change, a save result, a newer list, the retry timer or resyncAll.
void FavoritesMgr::flush() {
  if (!m_client->connected()) {
    LOG_EVT("UCC::UI::FavoritesMgr::flush client not connected");
    return;
  }
  if (m_pendingRequest != 0) {
    LOG_EVT("UCC::UI::FavoritesMgr::flush have pending request, wait for response ...");
    return;
  }
  if (m_waitNewer) {
    LOG_EVT("UCC::UI::FavoritesMgr::flush version expired, wait for newer list ...");
    return;
  }
  if (m_retryArmed) {
    LOG_EVT("UCC::UI::FavoritesMgr::flush wait for retry ...");
    return;
  }
  if (m_pendingAdds.empty() && m_pendingDeletes.empty()) {
    LOG_EVT("UCC::UI::FavoritesMgr::flush nothing too flush");
    return;
  }
  ProtocolClient* protocol = m_client->protocolClient();
  if (!protocol)
    return;
  LOG_EVT("UCC::UI::FavoritesMgr::flush new favorites list (add: %i, del: %i) ...",
          static_cast<int>(m_pendingAdds.size()), static_cast<int>(m_pendingDeletes.size()));
  // The whole list is sent, not the differences. The copy stays in m_sendList because m_favorites
  // may change before the answer, and only what was sent may be confirmed.
  m_sendList.assign(m_favorites.begin(), m_favorites.end());
  const std::vector<uint8_t> bytes = packIds(m_sendList);
  m_pendingRequest = protocol->saveUserData(kFavoritesKey, m_version, bytes.empty() ? nullptr : bytes.data(),
                                            static_cast<uint32_t>(bytes.size()));
}

void FavoritesMgr::resyncAll() {
  ++m_resyncs;
  flush();
  for (const ChatKey& chat : m_favorites)
    markChat(chat, true);
}

void FavoritesMgr::resetPending() {
  ++m_resets;
  m_pendingRequest = 0;
  // The next login brings the server's list again when it differs, and a
  // new connection saves at once.
  m_waitNewer = false;
  m_retryArmed = false;
  // The delay starts again from the first step, as failures on the old connection say nothing
  // about the next one.
  m_retryDelayMs = m_firstRetryMs;
  if (m_retry)
    m_retry->timer.cancel();
}

void FavoritesMgr::stop() {
  m_retryArmed = false;
  if (m_retry)
    m_retry->timer.cancel();
}

std::vector<FavoritesMgr::ChatKey> FavoritesMgr::readList(const uint8_t* ids, uint32_t byteCount) {
  if (byteCount % kIdSize)
    LOG_PNC("UCC::FavoritesMgr favorites list of %u bytes, skip %u tail bytes", byteCount, byteCount % kIdSize);
  // Whole ids only: 40 bytes give 2 ids, and the last 8 bytes are left out.
  std::vector<ChatKey> out(byteCount / kIdSize);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = {getLE64(ids + i * kIdSize), getLE64(ids + i * kIdSize + 8)};
  return out;
}

// Makes the given list the base and puts unsaved changes on top. Only chats whose state differs
// from what is already shown are marked.
void FavoritesMgr::onFavorites(uint64_t version, const uint8_t* ids, uint32_t byteCount) {
  const std::vector<ChatKey> listed = readList(ids, byteCount);
  Keys old = std::move(m_favorites);
  m_favorites.clear();
  // Chats waiting for deletion count as known, so finding them in the list does not mark them as
  // favorites again.
  old.insert(m_pendingDeletes.begin(), m_pendingDeletes.end());
  for (const ChatKey& chat : listed) {
    if (!old.count(chat))
      markChat(chat, true);
    old.erase(chat);
    m_pendingAdds.erase(chat);
    m_favorites.insert(chat);
  }
  // What is left in old is not in the list. A pending add stays a favorite, a pending delete is
  // now confirmed and was unmarked earlier, and any other chat was removed elsewhere and is
  // unmarked here.
  for (const ChatKey& chat : old) {
    if (m_pendingAdds.count(chat))
      continue;
    if (m_pendingDeletes.erase(chat) == 0)
      markChat(chat, false);
  }
  LOG_EVT("UCC::FavoritesMgr version updated from %llu to %llu", ull(m_version), ull(version));
  m_version = version;
  // Pending changes survive the new list: with A and B listed, C to add and B to delete, the
  // result is A and C.
  m_favorites.insert(m_pendingAdds.begin(), m_pendingAdds.end());
  for (const ChatKey& chat : m_pendingDeletes)
    m_favorites.erase(chat);
  if (m_waitNewer) {
    // The list a refused save waited for: what is still pending is saved
    // once, with this version.
    m_waitNewer = false;
    flush();
  }
}

void FavoritesMgr::onSaveProgress(uint32_t requestId, const ProgressStatus& status) {
  if (requestId != m_pendingRequest) {
    LOG_PNC("UCC::FavoritesMgr receive progress cid %u, expected %u", requestId, m_pendingRequest);
    return;
  }
  // Cleared before the result is handled, since flush refuses to send while it is set.
  m_pendingRequest = 0;
  if (status.state == ProgressStatus::Done) {
    m_retryDelayMs = m_firstRetryMs;
    const std::vector<uint8_t> bytes = packIds(m_sendList);
    // A finished save is treated like a list from the server that holds just what was sent.
    // Changes made meanwhile stay pending: if A was sent and B added since, only A is confirmed.
    onFavorites(status.version, bytes.data(), static_cast<uint32_t>(bytes.size()));
  } else if (status.state == ProgressStatus::Failed &&
             status.code == (kVersionExpired | ProgressStatus::kServerError)) {
    LOG_WRN("UCC::FavoritesMgr version %llu expired, wait for newer list", ull(m_version));
    m_waitNewer = true;
  } else {
    LOG_FLT("UCC::FavoritesMgr fail save user data: 0x%08X, %s", status.code, status.text.c_str());
    scheduleRetry();
  }
  // After a finished save this sends what was changed meanwhile. After a failure it returns early,
  // on m_waitNewer or m_retryArmed.
  flush();
}

void FavoritesMgr::scheduleRetry() {
  if (!m_retry)
    m_retry = std::make_unique<RetryWait>(m_client->worker().m_ioService);
  const uint32_t delay = m_retryDelayMs;
  // Doubles up to the limit: with 1000 and 5000 the waits are 1000, 2000, 4000, 5000 and then 5000
  // again.
  m_retryDelayMs = std::min(m_maxRetryMs, m_retryDelayMs * 2);
  LOG_DBG("UCC::FavoritesMgr retry save in %u msec", delay);
  m_retryArmed = true;
  auto& timer = m_retry->timer;
  timer.expires_at(UIClock::now() + std::chrono::milliseconds(delay));
  RefObj::Ptr hold(m_client);
  timer.async_wait([hold](const boost::system::error_code& error) {
    if (!error)
      hold.as<NetClient>()->favorites().onRetry();
  });
}

void FavoritesMgr::onRetry() {
  // A cancel cannot call back a handler that is already queued, so the flag cleared by stop and
  // resetPending is tested here too.
  if (!m_retryArmed || !m_client->isClientAlive(0))
    return;
  m_retryArmed = false;
  flush();
}

}  // namespace UCC::UI
