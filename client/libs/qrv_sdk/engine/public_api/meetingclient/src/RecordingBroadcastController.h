// The recording broadcast of the meeting. For now a skeleton: the commands
// that need no broadcast state (play, pause, seek, stop) are sent; opening a
// recording and the state the server reports come later, so the queries
// answer the idle values.
//
// Threads: the operations on the session's worker; the queries on any
// thread (nothing is kept yet).
#pragma once

#include <cstdint>
#include <string>

#include "meetingclient/Types.h"
#include "meetingclient/src/MeetingControllerBase.h"

namespace tb {

class RecordingBroadcastController : public MeetingControllerBase {
 public:
  explicit RecordingBroadcastController(std::shared_ptr<MeetingClient> meetingClient);
  ~RecordingBroadcastController() override;

  // Logs the URL; opening is not built yet.
  void startRecording(const std::string& url, bool flag, const std::string& second, const std::string& third);
  void play();
  void pause();
  void seek(int32_t position);
  void stop();
  // The 13.1xx names of the same operations.
  void playRecording() { play(); }
  void pauseRecording() { pause(); }
  void seekRecording(int32_t position) { seek(position); }

  // Idle: state 0, owner 0, no duration, progress or resources.
  int32_t state() const { return 0; }
  types::SessionId owner() const { return types::SessionId{0}; }
  int32_t duration() const { return 0; }
  int32_t progress() const { return 0; }
  std::string audioUrl() const { return {}; }
  std::string glintorUrl() const { return {}; }

 private:
  void send(const std::string& name, const std::string& parameters);
};

}  // namespace tb
