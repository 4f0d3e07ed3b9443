#include "common/Logger.h"
#include "meetingclient/src/ConferenceDescriptor.h"
#include "meetingclient/src/GroupDescriptor.h"

namespace tb {

ConferenceDescriptor::~ConferenceDescriptor() {
  LOG_EVT("ConferenceDescriptor::~ConferenceDescriptor - %p", static_cast<void*>(this));
}

GroupDescriptor::~GroupDescriptor() {
  LOG_EVT("GroupDescriptor::~GroupDescriptor - %p", static_cast<void*>(this));
}

GroupState* GroupDescriptor::find(int32_t group) {
  switch (group) {
    case 1: return &m_moderator;
    case 2: return &m_speaker;
    case 4: return &m_listener;
    case 5: return &m_team;
    default: return nullptr;
  }
}

GroupState GroupDescriptor::getState(int32_t group) const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  const GroupState* state = const_cast<GroupDescriptor*>(this)->find(group);
  return state ? *state : GroupState{};
}

void GroupDescriptor::setState(const GroupState& state) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  if (GroupState* slot = find(state.group)) *slot = state;
}

}  // namespace tb
