/*
 * Keeps a chat's messages in a vector ordered by time stamp, oldest first, with those of equal
 * stamp in order of insertion. Lookups are binary searches on the stamp, so a message's ts must
 * not change while it is listed. The list holds references; the pointers it hands out are
 * borrowed.
 */
#include "ucc/ui/MessagesHistory.h"

#include <algorithm>

#include "ucc/ui/AMessage.h"

namespace UCC::UI {

namespace {
AMessage* msg(const RefObj::Ptr& p) { return p.as<AMessage>(); }
}  // namespace

bool MessagesHistory::insert(AMessage* message) {
  // Finds the place after any equal stamps: 20 put into 10, 20, 20, 30 lands at index 3.
  auto it = std::upper_bound(m_messages.begin(), m_messages.end(), message->ts.value,
                             [](uint64_t ts, const RefObj::Ptr& m) { return ts < msg(m)->ts.value; });
  // Tested before the insertion, which invalidates the iterator. An empty list also counts as
  // head.
  const bool head = it == m_messages.begin();
  m_messages.insert(it, RefObj::Ptr(message));
  if (head)
    m_firstTs = message->ts;
  return head;
}

// Goes to the first message with this stamp, then compares pointers, since stamps may repeat.
// Returns the list's size when the message is not listed.
size_t MessagesHistory::indexOf(const AMessage* message) const {
  auto it = std::lower_bound(m_messages.begin(), m_messages.end(), message->ts.value,
                             [](const RefObj::Ptr& m, uint64_t ts) { return msg(m)->ts.value < ts; });
  for (; it != m_messages.end() && msg(*it)->ts == message->ts; ++it)
    if (msg(*it) == message)
      return static_cast<size_t>(it - m_messages.begin());
  return m_messages.size();
}

bool MessagesHistory::unlink(AMessage* message) {
  const size_t at = indexOf(message);
  if (at >= m_messages.size())
    return false;
  // Drops the list's reference, so the message may be destroyed here unless the caller holds one.
  m_messages.erase(m_messages.begin() + static_cast<std::ptrdiff_t>(at));
  // A list that becomes empty keeps its last m_firstTs.
  if (at == 0 && !m_messages.empty())
    m_firstTs = msg(m_messages.front())->ts;
  return true;
}

AMessage* MessagesHistory::find(MessageTS ts) const {
  // One step back from the first later message is the last one with a stamp up to ts; with
  // duplicates the latest inserted is found.
  auto it = std::upper_bound(m_messages.begin(), m_messages.end(), ts.value,
                             [](uint64_t v, const RefObj::Ptr& m) { return v < msg(m)->ts.value; });
  if (it == m_messages.begin())
    return nullptr;
  --it;
  return msg(*it)->ts == ts ? msg(*it) : nullptr;
}

AMessage* MessagesHistory::oldest() const { return m_messages.empty() ? nullptr : msg(m_messages.front()); }

AMessage* MessagesHistory::newest() const { return m_messages.empty() ? nullptr : msg(m_messages.back()); }

AMessage* MessagesHistory::at(size_t index) const { return index < m_messages.size() ? msg(m_messages[index]) : nullptr; }

AMessage* MessagesHistory::older(const AMessage* message) const {
  const size_t at = indexOf(message);
  return at == 0 || at >= m_messages.size() ? nullptr : msg(m_messages[at - 1]);
}

AMessage* MessagesHistory::newer(const AMessage* message) const {
  const size_t at = indexOf(message);
  // Covers both the newest message and an unlisted one: with three messages, index 2 gives 3 and
  // "not found" gives 4.
  return at + 1 >= m_messages.size() ? nullptr : msg(m_messages[at + 1]);
}

}  // namespace UCC::UI
