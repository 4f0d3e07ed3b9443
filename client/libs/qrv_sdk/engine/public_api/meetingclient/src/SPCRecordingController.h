// The recording of softphone calls. A party asks the server to record the
// call with "SPC-RECORDING True" (with the call's id, number and name) or to
// stop with "SPC-RECORDING False" over the real-time channel. The server's
// notices say which party records; the controller keeps that per party and
// tells the application's session delegate about starts, stops, failures
// and storage warnings.
//
// Threads: the entry points and the server's notices on the session's
// worker; isRecordingActive on any thread (the table sits under a shared
// lock, never held while the delegate or the channel is called).
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "meetingclient/Types.h"
#include "meetingclient/src/MeetingControllerBase.h"
#include "meetingclient/src/RTNotificationsController.h"

namespace tb {

class SPCRecordingController : public MeetingControllerBase,
                               public std::enable_shared_from_this<SPCRecordingController> {
 public:
  explicit SPCRecordingController(std::shared_ptr<MeetingClient> meetingClient);
  ~SPCRecordingController() override;

  // first: the call's id; second and third: the remote number and name,
  // each sent in double quotes. A text is sent only when the ones before it
  // are.
  void startRecording(const std::string& first, const std::string& second, const std::string& third);
  void stopRecording();
  // Stops when the own party records, else starts (without texts).
  void toggleRecording();
  bool isRecordingActive(types::SessionId party) const;

  // The server's notices.
  void onRecordingStateChanged(types::SessionId party, bool active);
  void onQuotaWarning();
  void onQuotaRejected();
  // The result of every "SPC-RECORDING" command.
  void onRecordingStateChangeResult(uint32_t requestId, types::RTResponseCodes result, const std::string& description);

  // The parameters of a start: "True", then the texts as described above.
  static std::string startParameters(const std::string& first, const std::string& second, const std::string& third);

 private:
  void send(const std::string& parameters);

  std::map<uint32_t, bool> m_recording;
  mutable std::shared_mutex m_recordingLock;
};

}  // namespace tb
