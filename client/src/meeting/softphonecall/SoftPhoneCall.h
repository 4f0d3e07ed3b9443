// A telephone call of the softphone run as the client's one meeting: its
// sound is carried by a meeting session started with the signalling
// endpoint and number the phone service gave the call. No join task, lobby
// or per-conference controllers: the session starts at once, as moderator,
// and the call's hold, mute and recording controllers are bound to it.
//
// Thread: UI thread only. Made and held through shared pointers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "meeting/IMeeting.h"
#include "meetingclient/Notifications.h"

namespace Phone {
class Call;
class HoldController;
class MuteController;
class RecordingController;
}  // namespace Phone

namespace Meeting {

class IMeetingControl;
class TaskStartMeetingSession;

class ISoftPhoneCall : public IMeeting {
 public:
  int type() const override { return softPhoneCall; }
  virtual uint64_t callId() const = 0;
  virtual std::shared_ptr<Phone::MuteController> muteController() const = 0;
  virtual std::shared_ptr<Phone::HoldController> holdController() const = 0;
  virtual std::shared_ptr<Phone::RecordingController> recordingController() const = 0;
  // Touch tones into the call, when its audio call runs.
  virtual void sendDTMF(const std::string& digits) = 0;
};

class SoftPhoneCall : public ISoftPhoneCall,
                      public std::enable_shared_from_this<SoftPhoneCall>,
                      public tb::SessionNotificationsNullDelegate {
 public:
  SoftPhoneCall(IMeetingControl* owner, std::shared_ptr<Phone::Call> call);
  ~SoftPhoneCall() override;

  void start(const OptionalJoinOptions& options) override;
  bool isStarted() const override { return true; }
  void stop(const StopRequest& request) override;
  bool isModerator() const override { return true; }
  uint32_t localMediaFlags() const override { return 1; }
  int32_t sessionId() const override { return sessionId_; }

  uint64_t callId() const override;
  std::shared_ptr<Phone::MuteController> muteController() const override { return mute_; }
  std::shared_ptr<Phone::HoldController> holdController() const override { return hold_; }
  std::shared_ptr<Phone::RecordingController> recordingController() const override { return recording_; }
  void sendDTMF(const std::string& digits) override;

  std::shared_ptr<Phone::Call> phoneCall() const { return call_; }
  bool gotEndSession() const { return gotEndSession_; }

  // The session's end, whether it hung up or failed.
  void onCallHungUp(const tb::types::CallId& call) override;
  void onCallTerminated(const tb::types::CallId& call, const std::string& message) override;

 private:
  bool alive() const;
  void started(const std::shared_ptr<TaskStartMeetingSession>& task);
  void startFailed(const std::shared_ptr<TaskStartMeetingSession>& task);
  void sessionEnded();

  int32_t sessionId_ = 0;
  IMeetingControl* owner_;
  std::shared_ptr<Phone::Call> call_;
  std::shared_ptr<Phone::MuteController> mute_;
  std::shared_ptr<Phone::HoldController> hold_;
  std::shared_ptr<Phone::RecordingController> recording_;
  bool gotEndSession_ = false;
  // The session's call once its start answered; -1 before.
  int32_t sessionCall_ = -1;
};

}  // namespace Meeting
