/*
 * Turns candidates into the text the two clients exchange and back, and links them into a list
 * that owns one reference to each entry. A candidate built from values draws its id from a
 * process-wide counter, while a parsed one keeps the id in its text. append() and remove() first
 * test membership by pointer, so adding an entry twice or removing a stranger changes nothing.
 */
#include "voip/mte/p2p/ICECandidate.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "common/Logger.h"

namespace gn::MTE::P2P {

namespace {

std::atomic<uint32_t> g_lastId{0};

// On a match, value becomes a view into the item's own characters, so it is valid only as long as
// the parsed text.
bool takes(Utils::StrRef item, const char* prefix, Utils::StrRef& value) {
  const Utils::StrRef p(prefix);
  if (item.size() < p.size() || Utils::StrRef(item.data(), p.size()) != p) return false;
  value = Utils::StrRef(item.data() + p.size(), item.size() - p.size());
  return true;
}

}  // namespace

ICECandidate::ICECandidate(uint32_t type, uint32_t priority, uint32_t address, uint32_t port)
    : id(++g_lastId), type(type), priority(priority), address(address), port(port) {}

ICECandidate* ICECandidate::parse(Utils::StrRef text) {
  // The default constructor leaves g_lastId alone, so the peer's candidates use up none of this
  // side's ids.
  auto* c = new ICECandidate;
  std::vector<Utils::StrRef> items;
  text.split(',', items, true);
  for (const Utils::StrRef& item : items) {
    Utils::StrRef value;
    if (takes(item, "type:", value))
      c->type = value.parseUInt();
    else if (takes(item, "id:", value))
      c->id = value.parseUInt();
    else if (takes(item, "priority:", value))
      c->priority = value.parseUInt();
    else if (takes(item, "ip4:", value))
      c->address = value.parseHex();
    else if (takes(item, "port:", value))
      c->port = value.parseUInt();
    else
      LOG_WRN("MTE::P2P ignore ICE candidate parameter [%.*s]", static_cast<int>(item.size()), item.data());
  }
  return c;
}

std::string ICECandidate::toString() const {
  // The longest text is 78 characters (ten digits for each decimal field, eight for the address),
  // so 96 bytes hold it with its terminator.
  char text[96];
  std::snprintf(text, sizeof text, "type:%u,id:%u,priority:%u,ip4:%08X,port:%u", type, id, priority, address, port);
  return text;
}

bool ICECandidateList::holds(const ICECandidate* candidate) const {
  for (const ICECandidate* c = m_head; c; c = c->next)
    if (c == candidate) return true;
  return false;
}

void ICECandidateList::append(ICECandidate* candidate) {
  if (!candidate || holds(candidate)) return;
  candidate->addRef();
  candidate->prev = m_tail;
  candidate->next = nullptr;
  (m_tail ? m_tail->next : m_head) = candidate;
  m_tail = candidate;
}

bool ICECandidateList::remove(ICECandidate* candidate) {
  // An unlinked candidate has two null links; without this test, removing it would set both m_head
  // and m_tail to null and lose the whole list.
  if (!candidate || !holds(candidate)) return false;
  (candidate->prev ? candidate->prev->next : m_head) = candidate->next;
  (candidate->next ? candidate->next->prev : m_tail) = candidate->prev;
  candidate->prev = candidate->next = nullptr;
  // Comes last because it may drop the final reference, after which the links can no longer be
  // touched.
  candidate->release();
  return true;
}

ICECandidate* ICECandidateList::find(uint32_t id) const {
  for (ICECandidate* c = m_head; c; c = c->next)
    if (c->id == id) return c;
  return nullptr;
}

void ICECandidateList::clear() {
  while (m_head) remove(m_head);
}

size_t ICECandidateList::size() const {
  size_t n = 0;
  for (const ICECandidate* c = m_head; c; c = c->next) ++n;
  return n;
}

}  // namespace gn::MTE::P2P
