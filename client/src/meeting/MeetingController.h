// Meeting control: hosting, joining and ending meetings.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <memory>
#include <optional>
#include <string>


namespace Meeting {
class BroadcasterController;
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

  const std::string uiEventName = "meeting-changed";
  // Carries whether a meeting is active.
  boost::signals2::signal<void(bool)> meetingActivity;

 private:
  int state_ = 0;
  std::optional<StopRequest> stopRequest_;
  std::shared_ptr<LobbyController> lobby_;
  std::shared_ptr<BroadcasterController> broadcaster_;
  boost::signals2::scoped_connection broadcasterConnection_;
};

}  // namespace Meeting
