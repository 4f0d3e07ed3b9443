// The popups after a meeting, and the summary the conference hands them.
// Until the popups are built: it keeps the summary and counts its starts.
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "meeting/MeetingTypes.h"

namespace Meeting {

class IConference;

struct MeetingSummary {
  SessionRequest request;
  bool switching = false;
  bool hasStopRequest = false;
  bool stopFlagBit5 = false;
  int32_t reason = 0;
  std::string endMessage;
  std::string configValue;
  int32_t recording = 0;
  int32_t localRole = 0;
  int32_t attendeeCount = 0;
  std::shared_ptr<IConference> conference;
};

class PostMeetingPopupController : public std::enable_shared_from_this<PostMeetingPopupController> {
 public:
  explicit PostMeetingPopupController(MeetingSummary summary) : summary(std::move(summary)) {}
  void start() { ++starts; }
  // Whether a popup is shown now; none is until the popups are built, so
  // what waits for the popups after a meeting goes on at once.
  bool shown() const { return false; }

  const std::string uiEventName = "pmp-state-change";
  MeetingSummary summary;
  int starts = 0;
};

}  // namespace Meeting
