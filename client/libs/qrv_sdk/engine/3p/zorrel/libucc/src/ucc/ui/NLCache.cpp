/*
 * Caches looked-up information by phone number. lookup() returns an entry at once, still
 * unanswered for a new number, and sends a request through the network worker. onLookupResult()
 * fills the entry in and calls onEntryUpdated() if something changed. Numbers without an answer
 * wait in m_pending, from where resendPending() sends them again.
 */
#include "ucc/ui/NLCache.h"

#include "common/Clock.h"
#include "common/Logger.h"
#include "ucc/ClientImpl.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/UCCRequests.h"

namespace UCC::UI {

using infolog::ull;

NLCache::NLCache(NetClient* client, uint32_t persona) : m_client(client), m_persona(persona) {}

NLCache::~NLCache() = default;

NLEntry* NLCache::find(uint64_t numberKey) const {
  auto it = m_entries.find(numberKey);
  return it == m_entries.end() ? nullptr : it->second.as<NLEntry>();
}

NLEntry* NLCache::lookup(const std::string& number) {
  // Only the digits count, so "+12 (34)" and "1234" share one entry. A text without digits gives
  // null.
  std::string digits;
  for (char ch : number)
    if (ch >= '0' && ch <= '9')
      digits += ch;
  if (digits.empty())
    return nullptr;
  const uint64_t key = UCCNLRequest::numberKeyOf(digits);
  // Returned even while its answer is outstanding, so repeated lookups of a number do not send
  // more requests.
  if (NLEntry* known = find(key))
    return known;
  RefObj::Ptr& slot = m_entries[key];
  slot = RefObj::Ptr::adopt(new NLEntry);
  // Recorded whether or not it can be sent now; before the first resendPending() this is all that
  // happens.
  m_pending[key] = digits;
  if (m_ready)
    send(digits);
  return slot.as<NLEntry>();
}

void NLCache::resendPending() {
  m_ready = true;
  for (const auto& entry : m_pending)
    send(entry.second);
}

void NLCache::send(const std::string& digits) {
  auto* client = m_client.as<NetClient>();
  if (!client)
    return;
  // The callable holds the client and copies of the values, not the cache, which may therefore go
  // away before it runs.
  client->postIO([hold = m_client, token = m_persona, digits] {
    auto* n = hold.as<NetClient>();
    // Looked up on the worker, as a close may have removed the protocol client meanwhile. The
    // number then simply stays pending.
    ProtocolClient* protocol = n->uiClient() ? n->protocolClient() : nullptr;
    ClientImpl* impl = protocol ? protocol->clientImpl() : nullptr;
    if (!impl)
      return;
    (new UCCNLRequest(*n, *impl, token, digits))->send();
  });
}

void NLCache::onLookupResult(const NLResult& result) {
  const uint64_t number = result.numberKey;
  // An answer that was not pending is logged but still applied if the entry exists.
  if (m_pending.erase(number) == 0)
    LOG_PNC("UCC::UI pending NLCentry %llu not found", ull(number));
  NLEntry* entry = find(number);
  if (!entry) {
    LOG_PNC("UCC::UI NLCentry %llu not found for info", ull(number));
    return;
  }
  // Narrowed before the comparison: the entry stores 32 bits, and higher bits would make each
  // answer look like a change.
  const auto a = static_cast<uint32_t>(result.flagsA);
  const auto b = static_cast<uint32_t>(result.flagsB);
  // The first answer counts as a change even if its values equal the entry's defaults, so whoever
  // waits for it is told.
  bool changed = entry->updated == 0;
  if (entry->value != result.value) {
    entry->value = result.value;
    changed = true;
  }
  if (entry->flagsA != a) {
    entry->flagsA = a;
    changed = true;
  }
  if (entry->flagsB != b) {
    entry->flagsB = b;
    changed = true;
  }
  // Never 0 once answered: 0 marks an entry without answer.
  entry->updated = static_cast<uint64_t>(Utils::getUptimeMs());
  if (entry->updated == 0)
    entry->updated = 1;
  if (changed) {
    LOG_EVT("UCC::UI NLEntry %llu updated", ull(number));
    onEntryUpdated(entry);
  } else {
    LOG_EVT("UCC::UI NLEntry %llu unchanged", ull(number));
  }
}

}  // namespace UCC::UI
