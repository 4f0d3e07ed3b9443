// The recording broadcast of the meeting: a stored recording (audio, with an
// optional screen-sharing stream, or a video file) that the conference
// server plays into the conference. The controller builds the open command
// from the resource URL, sends the playback commands ("RP_OPEN", "RP_PLAY",
// "RP_PAUSE", "RP_SEEK", "RP_STOP"), keeps what the server last reported
// (state, resources, duration, position, owner) and tells the application's
// recording delegate about changes.
//
// Threads: the entry points (through the session) and the server's notices
// both run on the session's worker. The queries may come from any thread;
// the fields sit under m_mutex, never held while the delegate or the RT
// channel is called.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "meetingclient/Types.h"
#include "meetingclient/src/MeetingControllerBase.h"

namespace tb {

class RecordingBroadcastController : public MeetingControllerBase,
                                     public std::enable_shared_from_this<RecordingBroadcastController> {
 public:
  struct RecordingParams {
    std::string url;
    std::string id;
    std::string password;
    bool withGlintorStream = false;  // the recording has a screen-sharing stream
    bool open2 = false;              // "RP_OPEN2" instead of "RP_OPEN"
  };
  // Monotonic milliseconds; only differences are used.
  using Clock = std::function<int64_t()>;

  // Progress notices this close to a seek (milliseconds) may still tell the
  // position from before it, so they are not taken.
  static constexpr uint32_t kSeekSettleMs = 5000;

  explicit RecordingBroadcastController(std::shared_ptr<MeetingClient> meetingClient);
  ~RecordingBroadcastController() override;

  // Tests shorten or step time with their own clock; the default is the
  // process's uptime clock.
  void setClock(Clock clock);

  void startRecording(const std::string& url, bool withGlintorStream, const std::string& password,
                      const std::string& id);
  void start(const RecordingParams& params);
  void playRecording();
  void pauseRecording();
  void seekRecording(uint32_t position);
  // Also on "NOTIFY-RP_FINISHED"; the state follows "NOTIFY-RP_STOPPED".
  void stop();
  void play() { playRecording(); }
  void pause() { pauseRecording(); }
  void seek(int32_t position) { seekRecording(static_cast<uint32_t>(position)); }

  // The server's notices.
  void onCreated(const std::string& audioUrl, const std::string& glintorUrl);
  void onReady(uint32_t duration, uint32_t position);
  void onProgress(uint32_t position);
  void onFailed();
  void onStopped();
  void setOwner(types::SessionId id);

  int32_t state() const;
  types::SessionId owner() const;
  int32_t duration() const;
  int32_t progress() const;
  std::string audioUrl() const;
  std::string glintorUrl() const;

  // The open command's parameters for params (the secure scheme already
  // made plain by start).
  static std::string openParameters(const std::string& url, const RecordingParams& params);

 private:
  void enter(types::BroadcasterState state);
  void setProgress(uint32_t duration, uint32_t position);
  void send(const std::string& name, const std::string& parameters);
  int64_t now() const;

  Clock m_clock;
  mutable std::mutex m_mutex;
  uint32_t m_seekTime = 0;
  uint32_t m_sinceSeek = 0;
  types::BroadcasterState m_state = types::BroadcasterState::Idle;
  std::string m_audioUrl;
  std::string m_glintorUrl;
  uint32_t m_duration = 0;
  uint32_t m_position = 0;
  types::SessionId m_ownerId{0};
};

}  // namespace tb
