/*
 * Keeps an ordered list of session ids, front first, in which the methods hold each id at most
 * once by erasing it before they insert it. Public methods take m_lock for their whole run, and
 * the helpers ending in Locked expect it to be held already. Results are copies, so they can be
 * out of date as soon as the lock is released.
 */
#include "voip/vie/PresentersStack.h"

#include <algorithm>
#include <cstdlib>

#include "common/Logger.h"
#include "voip/vie/PresentersLog.h"

namespace gn {
namespace ViE {

bool PresentersStack::contains(uint32_t id) const {
  std::lock_guard<std::mutex> guard(m_lock);
  return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end();
}

int32_t PresentersStack::indexOf(uint32_t id) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = std::find(m_ids.begin(), m_ids.end(), id);
  return it == m_ids.end() ? -1 : static_cast<int32_t>(it - m_ids.begin());
}

size_t PresentersStack::size() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_ids.size();
}

std::vector<uint32_t> PresentersStack::items() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return {m_ids.begin(), m_ids.end()};
}

void PresentersStack::eraseLocked(uint32_t id) {
  auto it = std::find(m_ids.begin(), m_ids.end(), id);
  if (it != m_ids.end()) m_ids.erase(it);
}

// Moves a known id to the front or adds a new one. It must not take m_lock itself, as a std::mutex
// cannot be locked twice by one thread.
void PresentersStack::pushFrontLocked(uint32_t id, const char* refusal) {
  if (id == 0) {
    QRV_RELAY_LOG(Log::FLT, "%s", refusal);
    return;
  }
  eraseLocked(id);
  m_ids.push_front(id);
}

void PresentersStack::remove(uint32_t id) {
  std::lock_guard<std::mutex> guard(m_lock);
  eraseLocked(id);
}

void PresentersStack::moveToBack(uint32_t id) {
  std::lock_guard<std::mutex> guard(m_lock);
  eraseLocked(id);
  // An id that was not in the list is added here as well.
  m_ids.push_back(id);
}

void PresentersStack::pushFront(uint32_t id) {
  std::lock_guard<std::mutex> guard(m_lock);
  pushFrontLocked(id, "Attempt to add session with ID=0 to stack");
}

void PresentersStack::pushFrontAll(const std::vector<uint32_t>& ids, bool keepOrder) {
  std::lock_guard<std::mutex> guard(m_lock);
  static const char kRefusal[] = "Attempt to add sessions with ID=0 to stack";
  if (keepOrder) {
    // Each push goes to the front, so walking backwards keeps the given order: 4, 5 onto [1][5]
    // gives [4][5][1], while the forward walk below gives [5][4][1]. A 0 is logged and skipped,
    // and the rest still go in.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) pushFrontLocked(*it, kRefusal);
  } else {
    for (uint32_t id : ids) pushFrontLocked(id, kRefusal);
  }
}

bool PresentersStack::replace(uint32_t oldId, uint32_t newId) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (oldId == newId) return false;
  auto oldIt = std::find(m_ids.begin(), m_ids.end(), oldId);
  auto newIt = std::find(m_ids.begin(), m_ids.end(), newId);
  // Both ids must be present, and the list gets one shorter: replacing 1 by 3 in [1][2][3] gives
  // [3][2]. The new id is written before the erase, since erasing may invalidate the other
  // iterator.
  if (oldIt == m_ids.end() || newIt == m_ids.end()) return false;
  *oldIt = newId;
  m_ids.erase(newIt);
  return true;
}

bool PresentersStack::swap(uint32_t a, uint32_t b) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (a == b) return false;
  auto aIt = std::find(m_ids.begin(), m_ids.end(), a);
  auto bIt = std::find(m_ids.begin(), m_ids.end(), b);
  if (aIt == m_ids.end() || bIt == m_ids.end()) return false;
  std::iter_swap(aIt, bIt);
  return true;
}

void PresentersStack::rotate(int32_t n) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_ids.empty()) return;
  // Widened before taking the absolute value, because the lowest int32_t has no positive
  // counterpart. In [1][2][3], 4 is one step and gives [2][3][1]; -1 gives [3][1][2].
  const size_t steps = static_cast<size_t>(std::llabs(static_cast<long long>(n))) % m_ids.size();
  for (size_t i = 0; i < steps; ++i) {
    if (n < 0) {
      m_ids.push_front(m_ids.back());
      m_ids.pop_back();
    } else {
      m_ids.push_back(m_ids.front());
      m_ids.pop_front();
    }
  }
}

std::vector<uint32_t> PresentersStack::snapshot(int32_t offset, uint32_t limit) const {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<uint32_t> out;
  const int64_t size = static_cast<int64_t>(m_ids.size());
  if (size == 0) return out;
  // The remainder of a negative offset is negative, so the size is added: -1 with three ids starts
  // at index 2. The empty case has returned above, as it would divide by zero.
  int64_t position = ((offset % size) + size) % size;
  // Wraps past the end but takes no id twice: [1][2][3] from offset 2 with limit 2 gives 3, 1. A
  // limit of 0 means the whole list.
  for (int64_t taken = 0; taken < size && (limit == 0 || out.size() < limit); ++taken) {
    out.push_back(m_ids[static_cast<size_t>(position)]);
    position = (position + 1) % size;
  }
  return out;
}

std::string PresentersStack::toString() const {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_ids.empty()) return "[]";
  std::string text;
  for (uint32_t id : m_ids) text += "[" + std::to_string(id) + "]";
  return text;
}

}  // namespace ViE
}  // namespace gn
