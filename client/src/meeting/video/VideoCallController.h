// The local user's video in one running conference: whether the own camera
// is sent, whether the others' video is received, and why the video button
// is disabled. It turns the user's choices (the video button, "Disable All
// Video"), the account's rights, the host's permission and the devices into
// one state record, and drives the SDK video feature in one of three modes:
// 0 off, 1 receive only, 2 send and receive.
//
// The conference makes one when it initialises (init), may toggle it at once,
// and stops it when it ends; the lobby and the meeting's script object toggle
// it too. Held by a shared pointer; the slots bound in init hold a shared
// reference to it, and stop breaks them.
//
// Thread: UI thread only. The SDK's notifications arrive through the
// application's adaptor, which posts them there. No lock.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <memory>

#include "meeting/Session.h"
#include "meetingclient/Notifications.h"
#include "ui/WithStateChangedSignal.h"
#include "video/VideoDevicesController.h"

namespace web {
struct Subscription;
}

namespace Meeting {
namespace Attendee {
class AttendeeManager;
}

class VideoCallController : public std::enable_shared_from_this<VideoCallController>,
                            public tb::VideoNotificationsNullDelegate,
                            public Controllers::WithStateChangedSignal {
 public:
  enum DisabledReason : int32_t {
    none = 0,
    noDevice = 1,
    byUser = 2,
    byHost = 3,
    byAdministrator = 4,
    byService = 5,
  };

  struct State {
    bool disabled = false;
    DisabledReason disabledReason = none;
    bool inMeetingVideoDisabled = false;
    // Never raised by this controller.
    bool videoInProgress = false;
    bool videoStarted = false;
    bool selfVideoStarted = false;
    bool withChevron = false;
    bool audioOnly = false;
  };

  VideoCallController();
  ~VideoCallController() override;

  void init(std::shared_ptr<web::Subscription> subscription, std::shared_ptr<Attendee::AttendeeManager> attendees);
  void stop();
  // The video button.
  void toggleCall();
  void toggleVideo() { toggleCall(); }
  void setSelfVideo(bool on);
  void applyVideoState();
  // Recomputes the disabled reason; notifies when it changed and notify is set.
  void updateDisabledState(bool notify);
  void updateRemoteVideo();
  bool isAudioOnly() const;
  void notifyVirtualBackground(bool started);

  // tb::VideoNotifications.
  void onVideoProposalChanged(const tb::types::SessionId& id, bool proposed) override;

  void onVideoDevicesChanged();
  void onCaptureStartFailed(Video::VideoDevicesController::StartFailedReason reason);
  void onVideoAddonFailure();

  const State& state() const { return state_; }
  // The script method "disableInMeetingVideo" sets the mode here, then calls
  // updateDisabledState.
  State& mutableState() { return state_; }
  int32_t appliedMode() const { return appliedMode_; }
  uint32_t videoAttendeeCount() const { return videoAttendeeCount_; }
  // The user wants the own camera sent (a toggle turned it on).
  bool selfVideoWanted() const { return selfVideoWanted_; }

 private:
  void notify() { notifyStateChanged(); }

  State state_;
  bool camerasReady_ = false;
  bool captureAcquired_ = false;
  uint32_t videoAttendeeCount_ = 0;
  bool videoProposed_ = false;
  bool receiveWanted_ = false;
  bool selfVideoWanted_ = false;
  int32_t appliedMode_ = 0;
  bool stopping_ = false;
  std::shared_ptr<Attendee::AttendeeManager> attendees_;
  std::shared_ptr<web::Subscription> subscription_;
  boost::signals2::scoped_connection devicesConnection_;
  boost::signals2::scoped_connection captureFailedConnection_;
  boost::signals2::scoped_connection mediaConnection_;
  boost::signals2::scoped_connection addonConnection_;
};

// The current conference's video call controller, or empty.
std::shared_ptr<VideoCallController> currentVideoCallController();

}  // namespace Meeting
