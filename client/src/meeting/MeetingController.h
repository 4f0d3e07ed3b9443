// Meeting control: hosting, joining and ending meetings.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "meetingclient/Types.h"

namespace Controllers {
struct LoginCredentials;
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
  // The running meeting, empty when none; conference() only when it is a
  // conference.
  std::shared_ptr<IMeeting> currentMeeting() const;
  std::shared_ptr<IConference> conference() const;
  // Until meetings are built: whoever drives the stand-in puts the running
  // meeting here; the host requests are counted.
  void setCurrentMeeting(std::shared_ptr<IMeeting> meeting);
  int hostRequests = 0;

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
  std::optional<StopRequest> stopRequest_;
  std::shared_ptr<IMeeting> current_;
  std::shared_ptr<LobbyController> lobby_;
  std::shared_ptr<BroadcasterController> broadcaster_;
  boost::signals2::scoped_connection broadcasterConnection_;
};

}  // namespace Meeting
