// The in-meeting notification summaries (who joined, who waits in the
// lobby). Their content comes with the summaries themselves; this holds the
// shape the attendee manager drives: made with the local user's host flag,
// started, told when the local user's host flag changes, stopped.
//
// Thread: UI thread only.
#pragma once

#include <utility>
#include <vector>

#include "meetingclient/Types.h"

namespace Meeting {

class AttendeeNotifications {
 public:
  AttendeeNotifications(bool localIsHost, tb::types::SessionId localId, std::vector<tb::types::SessionId> ids)
      : host_(localIsHost), localId_(localId), ids_(std::move(ids)) {}

  void start() { running_ = true; }
  void stop() { running_ = false; }
  // A summary only hosts see is cleared when the local user stops being host.
  void setHost(bool host) { host_ = host; }

  bool isHost() const { return host_; }
  bool isRunning() const { return running_; }
  tb::types::SessionId localId() const { return localId_; }
  const std::vector<tb::types::SessionId>& initialIds() const { return ids_; }

 private:
  bool host_;
  tb::types::SessionId localId_;
  std::vector<tb::types::SessionId> ids_;
  bool running_ = false;
};

}  // namespace Meeting
