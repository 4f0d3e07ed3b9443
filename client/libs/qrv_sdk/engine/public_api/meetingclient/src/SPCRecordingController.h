// The recording of softphone calls. For now a skeleton: stopping is sent;
// starting, toggling and the per-party recording flags the server reports
// come later, so nobody is recording.
//
// Threads: the operations on the session's worker; the query on any thread
// (nothing is kept yet).
#pragma once

#include <string>

#include "meetingclient/Types.h"
#include "meetingclient/src/MeetingControllerBase.h"

namespace tb {

class SPCRecordingController : public MeetingControllerBase {
 public:
  explicit SPCRecordingController(std::shared_ptr<MeetingClient> meetingClient);
  ~SPCRecordingController() override;

  // Not built yet: nothing is sent.
  void startRecording(const std::string& first, const std::string& second, const std::string& third);
  void toggleRecording();
  void stopRecording();
  bool isRecordingActive(types::SessionId party) const;
};

}  // namespace tb
