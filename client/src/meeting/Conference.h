// One conference from the host or join request until its SDK session has
// ended: it runs the start task, owns the per-conference controllers once
// entered, keeps the facts that arrive before those controllers exist,
// forwards the meeting screen's conference-wide commands to the session and
// tears everything down once.
// Thread: UI thread only. Always owned by a shared pointer (made by the
// meeting controller with make_shared).
#pragma once

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "meeting/IMeeting.h"
#include "meeting/MeetingTypes.h"
#include "meetingclient/Notifications.h"

namespace async {
class deferTask;
}

namespace Meeting {

class ConferenceStat;
class IMeetingControl;
class RunningConferenceServices;
class TaskEnterConference;
class TaskLeaveConference;
namespace Attendee {
class AttendeeIdList;
}

class Conference : public IConference,
                   public std::enable_shared_from_this<Conference>,
                   public tb::SessionNotificationsNullDelegate,
                   public tb::ScreenSharingNotificationsNullDelegate,
                   public tb::VideoNotificationsNullDelegate {
 public:
  // owner: the meeting controller's channel, which outlives the conference.
  Conference(IMeetingControl* owner, bool moderator, SessionRequest request);
  ~Conference() override;

  // IMeeting
  int type() const override { return conference; }
  void start(const OptionalJoinOptions& options) override;
  bool isStarted() const override { return state() == 2; }
  void stop(const StopRequest& request) override;
  bool isModerator() const override { return moderator_; }
  uint32_t localMediaFlags() const override;
  int32_t sessionId() const override { return sessionId_; }
  std::string pin() const override { return pin_; }
  tb::types::SessionId localSessionId() const override {
    return {static_cast<uint32_t>(sessionId_)};
  }

  // IConference
  bool creationFlag() const override { return creationFlag_; }
  // The conference number and id and the conference's GUID from the joined
  // session, with the local attendee's session id as the guest's number.
  GuestChatIdentity guestChatIdentity() const override;
  std::shared_ptr<InMeetingInvite> inMeetingInvite() override;
  std::shared_ptr<ScreenSpacesController> screenSpacesController() override { return screenSpacesController_; }
  // Another attendee took part and a bundled attendee had media.
  bool conferenceStatComplete() const override;
  uint32_t conferenceSubscriptionId() const override { return static_cast<uint32_t>(conferenceId_); }
  uint32_t callId() const override { return callId_; }
  uint64_t referenceNumber() const override { return conferenceNumber_; }
  std::string meetingSubscriptionId() const override;
  std::string localEmail() const override;
  std::shared_ptr<AudioController> audioController() override { return audioController_; }
  std::shared_ptr<ScreenSharingController> screenSharingController() const override {
    return screenSharingController_;
  }
  std::string securityCode() const override { return securityCode_; }
  std::shared_ptr<web::Subscription> subscription() const override { return subscription_; }
  std::shared_ptr<Video::VideoController> videoController() override;
  std::string muteMode() override;
  int32_t roomId() const override { return roomId_; }
  std::shared_ptr<Attendee::AttendeeListController> attendeeListController() override;
  std::shared_ptr<Attendee::AttendeeManager> attendeeManager() const override { return attendeeManager_; }
  std::shared_ptr<VideoCallController> videoCallController() const override { return videoCallController_; }
  std::shared_ptr<InMeetingBubbleController> inMeetingBubbleController() const override {
    return inMeetingBubbleController_;
  }
  std::shared_ptr<StatisticController> statisticController() const override { return statisticController_; }
  std::shared_ptr<Attendee::RoomsController> roomsController() override;
  std::shared_ptr<Attendee::ConferenceLobbyController> conferenceLobbyController() override;
  std::shared_ptr<RecordingController> recordingController() const override { return recordingController_; }
  void toggleLock() override;
  void toggleHold() override;
  void setMuteMode(const std::string& mode) override;
  void toggleQAMode() override;
  void qaTalkNext() override;
  void qaClearQueue() override;
  void setConferenceAttribute(const std::string& name, const std::string& value) override;
  tb::meeting::Attribute conferenceAttribute(int32_t identifier) override;
  void reactWithEmoji(int32_t reaction) override;
  int32_t duration() const override;
  std::string meetingUrl() const override;

  // The start task has entered the session.
  virtual void init(const std::shared_ptr<TaskEnterConference>& task);
  virtual void onStartFailed(const std::shared_ptr<TaskEnterConference>& task);
  // Ends the conference once, after a leave that is still running has had
  // up to 1000 ms to finish. The session reports its end more than once (the
  // call's hang-up, then the session's close; the application's close on top
  // of both): only the first report counts, the others do nothing.
  void endSession(int32_t reason);
  virtual void teardown(int32_t reason);
  void onTimeLimitExpired();

  // Facts kept for the controllers made later.
  bool endSessionRequested() const { return endSessionRequested_; }
  int32_t conferenceId() const { return conferenceId_; }
  uint64_t conferenceNumber() const { return conferenceNumber_; }
  const std::string& conferenceGuid() const { return conferenceGuid_; }
  const std::string& endMessage() const { return endMessage_; }
  int32_t recordingState() const { return recordingState_; }
  int32_t videoPolicy() const { return videoPolicy_; }
  bool videoLayoutSeen() const { return videoLayoutSeen_; }
  tb::types::SessionId presenterId() const { return presenterId_; }
  int32_t sharingMode() const { return sharingMode_; }
  std::optional<tb::types::LobbyMode> lobbyMode() const { return lobbyMode_; }
  const SessionRequest& request() const { return request_; }

  // Session notifications.
  void onSessionJoined() override;
  void onCallHungUp(const tb::types::CallId& call) override;
  void onCallTerminated(const tb::types::CallId& call, const std::string& message) override;
  void onRecordingStarted(unsigned state) override;
  void onRecordingStopped(unsigned state) override;
  void onConferencePinChanged(const std::string& pin) override;
  void onConferenceAttributeChanged(const tb::meeting::Attribute& attribute) override;
  void onOwnRoleChanged(tb::types::CallRole role) override;
  void onSubconferenceEntered(int room) override;
  void onSubconferenceLeft() override;
  void onSubconferenceRoomsChanged(const std::vector<int>& rooms) override;
  void onLobbyModeChanged(tb::types::LobbyMode mode) override;
  void onTimeLimit(int duration, int timeLeft) override;
  void onCallConnectionChanged(bool lost) override;
  // The session ended while its connection was lost: the servers went away
  // or refused to take the session back.
  bool endedByLostConnection() const { return endedByLostConnection_; }
  // The options that join this meeting again as it was: those it was
  // started with, computer audio on when it ran at the end (with the devices
  // the user has chosen), so that no audio question comes again.
  OptionalJoinOptions rejoinOptions() const;
  // Screen-sharing notifications, followed until the conference is entered.
  void onScreenSharingStarted() override;
  void onSharingStopped() override;
  void onSharingModeChanged(unsigned mode) override;
  // Video notifications, followed until the first layout.
  void onViewLayoutSlotsChanged(gn::ViE::ViewLayout mode, const std::vector<unsigned>& slots,
                                unsigned count) override;

 private:
  tb::SessionNotificationsNullDelegate* sessionListener() { return this; }
  tb::ScreenSharingNotificationsNullDelegate* sharingListener() { return this; }
  tb::VideoNotificationsNullDelegate* videoListener() { return this; }

  int32_t sessionId_ = 0;
  std::string pin_;
  IMeetingControl* owner_;
  int32_t conferenceId_ = 0;
  uint32_t callId_ = 0;
  uint64_t conferenceNumber_ = 0;
  std::string conferenceGuid_;
  std::string securityCode_;
  std::string configValue_;
  bool moderator_;
  const bool creationFlag_;
  bool endSessionRequested_ = false;
  bool stoppedWhileStarting_ = false;  // the program's own stop cancelled the start
  bool endWaitsForLeave_ = false;  // an end report waits for the running leave
  bool connectionLost_ = false;    // reconnects run
  bool endedByLostConnection_ = false;
  OptionalJoinOptions startOptions_;
  bool computerAudioAtEnd_ = false;
  std::shared_ptr<web::Subscription> subscription_;
  SessionRequest request_;
  std::string endMessage_;
  std::shared_ptr<Video::VideoController> videoController_;
  std::shared_ptr<Attendee::AttendeeListController> attendeeListController_;
  std::shared_ptr<Attendee::RoomsController> roomsController_;
  int32_t roomId_ = -1;
  std::shared_ptr<Attendee::AttendeeManager> attendeeManager_;
  std::shared_ptr<AudioController> audioController_;
  std::shared_ptr<VideoCallController> videoCallController_;
  std::shared_ptr<ScreenSharingController> screenSharingController_;
  // Starts the received-screen stream while a screen is watched.
  boost::signals2::scoped_connection screenStreamConnection_;
  std::shared_ptr<InMeetingBubbleController> inMeetingBubbleController_;
  std::shared_ptr<StatisticController> statisticController_;
  std::shared_ptr<Attendee::ConferenceLobbyController> conferenceLobbyController_;
  std::shared_ptr<RecordingController> recordingController_;
  std::shared_ptr<ScreenSpacesController> screenSpacesController_;
  std::unique_ptr<ConferenceStat> conferenceStat_;
  // What the attendee model reads of this conference while it runs.
  std::shared_ptr<RunningConferenceServices> services_;
  std::optional<tb::types::LobbyMode> lobbyMode_;
  std::unique_ptr<Attendee::AttendeeIdList> attendeeIdList_;
  std::shared_ptr<InMeetingInvite> inMeetingInvite_;
  std::shared_ptr<async::deferTask> timeLimitTask_;
  bool videoLayoutSeen_ = false;
  tb::types::SessionId presenterId_;
  int32_t sharingMode_ = 0;
  int32_t recordingState_ = 0;
  int32_t videoPolicy_ = 0;
  bool startWithVideo_ = false;
  int64_t startTime_ = 0;
  // The start task while the conference starts; kept so that a stop can end it.
  std::shared_ptr<TaskEnterConference> startTask_;
};

}  // namespace Meeting
