// The channel through which the running meeting reports to the meeting
// controller; every meeting receives it at construction.
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "meetingclient/Types.h"

namespace Meeting {

class IMeeting;

class IMeetingControl {
 public:
  virtual ~IMeetingControl() = default;
  virtual void onMeetingStarted(const std::shared_ptr<IMeeting>& meeting) = 0;
  virtual void onMeetingStartFailed(const std::shared_ptr<IMeeting>& meeting, int32_t code) = 0;
  virtual void onMeetingJoined(const std::shared_ptr<IMeeting>& meeting) = 0;
  virtual void onMeetingEnded(const std::shared_ptr<IMeeting>& meeting) = 0;
  virtual void onModeratorChanged(const std::shared_ptr<IMeeting>& meeting) = 0;
  virtual void onConferenceAttributeChanged(const std::shared_ptr<IMeeting>& meeting,
                                            const tb::meeting::Attribute& attribute) = 0;
  // The user answered a leave question with cancel.
  virtual void onLeaveCancelled(const std::shared_ptr<IMeeting>& meeting) = 0;
  virtual bool isBeingReplaced(const std::shared_ptr<IMeeting>& meeting) = 0;
  virtual void onTimeLimit(const std::shared_ptr<IMeeting>& meeting, int32_t elapsed, int32_t remaining) = 0;
  virtual void onTimeLimitReached() = 0;
  // The meeting's connection to its servers was lost and is being restored
  // (lost), or is back.
  virtual void onConnectionChanged(const std::shared_ptr<IMeeting>& /*meeting*/, bool /*lost*/) {}
};

}  // namespace Meeting
