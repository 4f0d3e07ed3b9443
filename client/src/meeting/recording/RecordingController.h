// The conference's server-side recording as this client sees it: whether the
// conference is being recorded, whether a start or stop asked for here still
// waits for the server's answer, and the number of the recording the local
// host and owner started (the end-of-meeting data takes it). The session's
// recording notices become that state, desktop notices, a message box and a
// usage event. One controller per conference.
//
// The pages see {"on": recording, "progress": pending} with the event
// "recording-change".
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "meetingclient/Notifications.h"
#include "ui/WithStateChangedSignal.h"

namespace Meeting {

class RecordingController : public Controllers::WithStateChangedSignal,
                            public std::enable_shared_from_this<RecordingController>,
                            public tb::SessionNotificationsNullDelegate {
 public:
  // Listens to the session's notices from here on; recording starts as the
  // active session says.
  RecordingController();
  ~RecordingController() override;
  RecordingController(const RecordingController&) = delete;
  RecordingController& operator=(const RecordingController&) = delete;

  // Asks the session to start or stop the recording; nothing while a request
  // waits for its answer or without an active session.
  void toggleRecording();
  // The recording number the conference held when it was entered (0: none);
  // remembered on a later pass of the UI loop.
  void setInitialRecording(int32_t number);

  bool recording() const { return recording_; }
  bool pending() const { return pending_; }
  int32_t recordingId() const { return recordingId_; }

  // The session's recording notices.
  void onRecordingStarted(unsigned number) override;
  void onRecordingStartFailed(unsigned reason, const std::string& message) override {
    onRecordingFailed(static_cast<int32_t>(reason), message);
  }
  void onRecordingStopped(unsigned number) override;
  void onRecordingWarning(const std::string& message) override;
  void onRecordingFailure(const std::string& message) override { onRecordingStorageMessage(message); }
  void onRecordingStopFailed(unsigned code, const std::string& message) override;

  void onRecordingFailed(int32_t reason, const std::string& message);
  void onRecordingStorageMessage(const std::string& message);

 private:
  void rememberNumber(int32_t number);
  void handleIssue(int32_t reason, const std::string& message);

  bool recording_ = false;
  bool pending_ = false;
  int32_t recordingId_ = 0;
  bool listening_ = false;
};

}  // namespace Meeting
