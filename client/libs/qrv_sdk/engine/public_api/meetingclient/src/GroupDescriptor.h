// The state of the four role groups (1 Moderator, 2 Speaker, 4 Listener,
// 5 Team) as the conference server announced it, under the descriptor's own
// reader-writer lock.
#pragma once

#include <cstdint>
#include <shared_mutex>

namespace tb {

struct GroupState {
  int32_t group = 0;
  int32_t mutePolicy = 0;
  bool flagA = false;
  bool flagB = false;  // the Speaker group's video proposal
  bool flagC = false;
  bool flagD = false;
  bool operator==(const GroupState&) const = default;
};

class GroupDescriptor {
 public:
  GroupDescriptor() = default;
  virtual ~GroupDescriptor();

  // All zeros for a value other than 1, 2, 4 and 5.
  GroupState getState(int32_t group) const;
  GroupState getGroupState(int32_t group) const { return getState(group); }
  // A state of another group is ignored.
  void setState(const GroupState& state);

 private:
  GroupState* find(int32_t group);

  mutable std::shared_mutex m_lock;
  GroupState m_moderator{1};
  GroupState m_speaker{2};
  GroupState m_listener{4};
  GroupState m_team{5};
};

}  // namespace tb
