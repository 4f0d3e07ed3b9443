// The number-lookup cache of a UI-side client: one entry per number the
// owner asked about, and the lookups still waiting for their answer. The
// waiting lookups are sent again whenever the client becomes ready; the
// owner hears of every entry whose information changed. This system's
// client root makes none (its factory gives null).
//
// Threads: the chat client's loop only (no lock); the lookups are sent on
// the network worker.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/RefObj.h"

namespace UCC::UI {

class NetClient;

// Who is behind a number: numberKey is the number's decimal digits read as
// one integer; value 0 and flags -1 when the server knows nothing.
struct NLResult {
  uint64_t numberKey = 0;
  uint64_t value = 0;
  int32_t flagsA = -1;
  int32_t flagsB = -1;
};

// What the server said about one number.
class NLEntry : public RefObj {
 public:
  uint64_t value = 0;
  uint32_t flagsA = 0;
  uint32_t flagsB = 0;
  // The monotonic clock in milliseconds at the last answer; 0 before one.
  uint64_t updated = 0;
};

class NLCache {
 public:
  // persona: the client token every lookup is sent for.
  explicit NLCache(NetClient* client = nullptr, uint32_t persona = 0);
  virtual ~NLCache();
  NLCache(const NLCache&) = delete;
  NLCache& operator=(const NLCache&) = delete;

  // The entry of the number (its digits; other characters are passed
  // over), made and looked up when new: sent at once when ready, else when
  // the client is ready again. A number without digits gives null.
  NLEntry* lookup(const std::string& number);
  // The connection is lost: lookups wait.
  void reset() { m_ready = false; }
  // The client is ready: every waiting lookup is sent once, in number order.
  void resendPending();
  // The answer of a lookup (after the request has checked that the client
  // still exists).
  virtual void onLookupResult(const NLResult& result);

  NLEntry* find(uint64_t numberKey) const;
  bool ready() const { return m_ready; }
  size_t pendingCount() const { return m_pending.size(); }

 protected:
  // An entry's information changed (or arrived for the first time).
  virtual void onEntryUpdated(NLEntry* entry) { (void)entry; }

 private:
  void send(const std::string& digits);

  RefObj::Ptr m_client;  // NetClient
  const uint32_t m_persona;
  std::map<uint64_t, RefObj::Ptr> m_entries;  // NLEntry
  std::map<uint64_t, std::string> m_pending;  // the digits of each waiting number
  bool m_ready = false;
};

}  // namespace UCC::UI
