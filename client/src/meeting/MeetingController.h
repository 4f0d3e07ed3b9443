// Meeting control: hosting, joining and ending meetings.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "meeting/JoinOption.h"
#include "meetingclient/Types.h"

namespace Controllers {
struct LoginCredentials;
}
namespace Utils {
struct JoinForm;
}
namespace web {
struct Subscription;
}
namespace Meeting {
class BroadcasterController;
class IConference;
class IMeeting;
class LobbyController;
}

namespace Meeting {

// An end request kept until the meeting has ended.
struct StopRequest {
  int nextAction = 0;
  int flags = 0;
  std::string text;
};

// The flags of the meeting data that others follow.
struct MeetingData {
  bool inMeeting = false;
  bool joining = false;
  // Set while the running meeting is stopped so that a pending one can start.
  bool switching = false;
  bool chatCall = false;
  bool lobbyShown = false;
  // A chat call, or a meeting session, is being started: the home screen
  // waits.
  bool chatCallStarting = false;
  bool meetingStarting = false;
};

class MeetingController : public std::enable_shared_from_this<MeetingController> {
 public:
  void init();
  int state() const;
  void stopMeeting(int nextAction, int flags, const std::string& text);
  std::shared_ptr<BroadcasterController> broadcasterController() const;
  std::shared_ptr<LobbyController> lobbyController();
  void releaseBroadcasterController();
  void setState(int state);
  const std::optional<StopRequest>& stopRequest() const;
  // Hosts a meeting with the credentials, without signing the application in.
  void hostWithCredentials(const ::Controllers::LoginCredentials& credentials);
  // Hosts a meeting as the signed-in account.
  void hostMeeting();
  // The home screen's requests. Until meetings are built these are stand-ins:
  // confirmLeaveCurrent lets the new meeting go ahead at once (no leave prompt
  // yet), join keeps the form and counts, host and hostAdhoc count as host
  // requests.
  void confirmLeaveCurrent(ConfirmedCallback callback, OptionalJoinOption option);
  void join(const Utils::JoinForm& form, OptionalJoinOption option);
  void host(std::shared_ptr<web::Subscription> subscription, OptionalJoinOption option);
  void hostAdhoc();
  int joinRequests = 0;
  int adhocHostRequests = 0;
  // The running meeting, empty when none; conference() only when it is a
  // conference.
  std::shared_ptr<IMeeting> currentMeeting() const;
  std::shared_ptr<IConference> conference() const;
  // Until meetings are built: whoever drives the stand-in puts the running
  // meeting here; the host requests are counted.
  void setCurrentMeeting(std::shared_ptr<IMeeting> meeting);
  int hostRequests = 0;

  const MeetingData& currentMeetingData() const { return data_; }
  // Until meetings are built: the stand-in's driver sets the data; every
  // change emits stateChanged.
  void setMeetingData(const MeetingData& data);
  // A meeting of that kind runs (state 2 or more).
  bool isSoftphoneCall() const;
  bool isConferenceRunning() const;
  bool isInConference() const { return isConferenceRunning(); }
  // Emitted after every change of the meeting data.
  boost::signals2::signal<void()> stateChanged;

  const std::string uiEventName = "meeting-changed";
  // Carries whether a meeting is active.
  boost::signals2::signal<void(bool)> meetingActivity;

  // 0 no meeting, 1 being started or joined, 2 joined, 3 being left.
  int meetingState() const { return state(); }
  // Joined, and the meeting is a conference or a chat call.
  bool isInConferenceOrChatCall() const;
  // An attendee's data changed (reason 2: a new data record arrived).
  boost::signals2::signal<void(tb::types::SessionId, int)> attendeeChangedSignal;
  // Low byte 1: use the high byte; high byte 1: show. Without a meeting they
  // only log.
  void setAttendeeListShown(uint16_t value);
  void setChatShown(uint16_t value);
  // Until the panels are built: what they were last asked.
  std::optional<bool> attendeeListShown;
  std::optional<bool> chatShown;

 private:
  int state_ = 0;
  MeetingData data_;
  std::optional<StopRequest> stopRequest_;
  std::shared_ptr<IMeeting> current_;
  std::shared_ptr<LobbyController> lobby_;
  std::shared_ptr<BroadcasterController> broadcaster_;
  boost::signals2::scoped_connection broadcasterConnection_;
};

}  // namespace Meeting
