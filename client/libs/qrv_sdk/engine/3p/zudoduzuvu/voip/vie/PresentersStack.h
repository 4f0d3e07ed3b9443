// The ordered session ids of the presenters relay, front first, without
// duplicates. Every operation holds the stack's own mutex for its whole
// duration, so the size and snapshots may be read from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace gn {
namespace ViE {

class PresentersStack {
 public:
  bool contains(uint32_t id) const;
  // The position from the front, -1 when absent.
  int32_t indexOf(uint32_t id) const;
  size_t size() const;
  std::vector<uint32_t> items() const;

  void remove(uint32_t id);
  // Removes the id if present, then appends it.
  void moveToBack(uint32_t id);
  // Removes the id if present, then puts it first; 0 is refused (FLT).
  void pushFront(uint32_t id);
  // pushFront of each id: with keepOrder the ids end up at the front in the
  // list's order, without it in reverse order. Zeros are refused (FLT).
  void pushFrontAll(const std::vector<uint32_t>& ids, bool keepOrder);
  // When both are present and differ: newId takes oldId's position and
  // leaves its own. True when it did.
  bool replace(uint32_t oldId, uint32_t newId);
  // When both are present and differ: they trade positions.
  bool swap(uint32_t a, uint32_t b);
  // abs(n) modulo the size steps: n < 0 moves the last id to the front,
  // otherwise the first id to the back.
  void rotate(int32_t n);
  // From position `offset` (modulo the size; negative counts from the back)
  // cyclically until every id was taken once or `limit` were (0: no limit).
  // Empty for an empty stack.
  std::vector<uint32_t> snapshot(int32_t offset, uint32_t limit) const;
  // "[1][2][3]", or "[]" when empty.
  std::string toString() const;

 private:
  // Under m_lock.
  void eraseLocked(uint32_t id);
  void pushFrontLocked(uint32_t id, const char* refusal);

  mutable std::mutex m_lock;
  std::deque<uint32_t> m_ids;  // under m_lock
};

}  // namespace ViE
}  // namespace gn
