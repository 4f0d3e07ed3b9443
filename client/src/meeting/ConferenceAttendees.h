// What the conference needs of the attendee model of the running meeting,
// until the attendee model is merged: the ids seen before the conference is
// entered, and a manager that answers the local attendee's facts.
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "meetingclient/Types.h"

namespace Meeting::Attendee {

// The attendee ids seen since the conference was made.
class AttendeeIdList {
 public:
  std::vector<tb::types::SessionId> ids;
};

class AttendeeManager : public std::enable_shared_from_this<AttendeeManager> {
 public:
  AttendeeManager(int32_t localSessionId, std::vector<tb::types::SessionId> ids)
      : localSessionId(localSessionId), ids(std::move(ids)) {}
  void start(bool lobby) {
    started = true;
    hasLobby = lobby;
  }
  void stop() { stopped = true; }

  // The local attendee's facts; neutral until the model is merged.
  virtual uint32_t localMediaFlags() const { return 0; }
  virtual int32_t localExtraRole() const { return 0; }
  virtual bool localIsPresenter() const { return false; }
  virtual int32_t attendeeCount() { return static_cast<int32_t>(ids.size()); }
  bool attendeeCountVisible() const { return true; }
  virtual ~AttendeeManager() = default;

  const int32_t localSessionId;
  std::vector<tb::types::SessionId> ids;
  bool started = false;
  bool hasLobby = false;
  bool stopped = false;
};

}  // namespace Meeting::Attendee
