// The messages of a chat in ascending time-stamp order: a deque of counted
// references searched by binary search, so that older history pages go in
// near its front and live messages near its back, each insertion moving
// only the shorter side. A stamp goes after every message not later than
// it, so equal stamps keep their arrival order, and a lookup finds the
// newest of equal stamps.
//
// Threads: the chat client's loop only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "common/RefObj.h"
#include "ucc/MessageTS.h"

namespace UCC::UI {

class AMessage;

class MessagesHistory {
 public:
  // Takes one reference; true when the message became the head.
  bool insert(AMessage* message);
  // Drops the history's reference; false when the message is not held.
  bool unlink(AMessage* message);
  void clear() { m_messages.clear(); }

  AMessage* find(MessageTS ts) const;
  AMessage* oldest() const;
  AMessage* newest() const;
  AMessage* older(const AMessage* message) const;
  AMessage* newer(const AMessage* message) const;
  AMessage* at(size_t index) const;
  size_t size() const { return m_messages.size(); }
  uint32_t count() const { return static_cast<uint32_t>(m_messages.size()); }
  bool empty() const { return m_messages.empty(); }
  MessageTS firstTs() const { return m_firstTs; }
  // The index of the message, size() when not held.
  size_t indexOf(const AMessage* message) const;

 private:
  std::deque<RefObj::Ptr> m_messages;  // AMessage
  MessageTS m_firstTs;
};

}  // namespace UCC::UI
