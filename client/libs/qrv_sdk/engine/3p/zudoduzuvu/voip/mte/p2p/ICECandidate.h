// One address a client offers its peer for the direct media path: a LAN
// address (type 1, priority 80000) or the address a STUN server saw (type
// 2, priority 60000), and its text form
// "type:%u,id:%u,priority:%u,ip4:%08X,port:%u", which the two clients
// exchange through the call's RT lines.
//
// Threads: made and read on the transport's event loop; the id counter is
// process-wide and atomic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "common/StrRef.h"

namespace gn::MTE::P2P {

class ICECandidate : public RefObj {
 public:
  enum Type : uint32_t { LAN = 1, STUN = 2 };
  enum Priority : uint32_t { LAN_PRIORITY = 80000, STUN_PRIORITY = 60000 };

  // A candidate of this side, with a fresh id.
  ICECandidate(uint32_t type, uint32_t priority, uint32_t address, uint32_t port);
  // The peer's candidate from its text. Unknown items are logged and
  // skipped, fields not given stay 0; digits are read as far as they go.
  static ICECandidate* parse(Utils::StrRef text);

  std::string toString() const;

  // The transport's lists link their candidates through these.
  ICECandidate* prev = nullptr;
  ICECandidate* next = nullptr;
  uint32_t id = 0;
  uint32_t type = 0;
  uint32_t priority = 0;
  uint32_t address = 0;  // IPv4, first octet in the high byte
  uint32_t port = 0;

 private:
  ICECandidate() = default;
};

// An intrusive list of candidates through their links, holding one
// reference to each. A candidate is in at most one list.
class ICECandidateList {
 public:
  ICECandidateList() = default;
  ICECandidateList(const ICECandidateList&) = delete;
  ICECandidateList& operator=(const ICECandidateList&) = delete;
  ~ICECandidateList() { clear(); }

  // Takes one more reference.
  void append(ICECandidate* candidate);
  // Unlinks and releases it; false when it is not in this list.
  bool remove(ICECandidate* candidate);
  // The first of the id, or null.
  ICECandidate* find(uint32_t id) const;
  // Unlinks and releases every candidate.
  void clear();
  ICECandidate* first() const { return m_head; }
  size_t size() const;

 private:
  bool holds(const ICECandidate* candidate) const;
  ICECandidate* m_head = nullptr;
  ICECandidate* m_tail = nullptr;
};

}  // namespace gn::MTE::P2P
