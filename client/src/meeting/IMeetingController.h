// The meeting controller as its neighbours (the scripts, the team chat, the
// attendee controllers, the screens) see it: the registry hands this out, and
// only the meeting library and the application know the class behind it.
// Thread: UI thread only. Always held by a shared pointer.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "meeting/JoinOption.h"
#include "meeting/MeetingTypes.h"
#include "meetingclient/Types.h"
#include "ui/WithStateChangedSignal.h"

namespace UCC::UI {
class AChat;
}
namespace web {
struct Subscription;
}
namespace Meeting {
class IChatCall;
class BroadcasterController;
class DialoutController;
class IConference;
class IMeeting;
class LobbyController;
class SecurityCodeController;
}  // namespace Meeting

namespace Meeting {

// The controller's interface as the scripts and the other controllers use
// it. Notify means: emit stateChanged, then post "meeting-changed".
class IMeetingController : public Controllers::WithStateChangedSignal {
 public:
  IMeetingController() : Controllers::WithStateChangedSignal("meeting-changed") {}

  virtual const MeetingState& currentMeetingData() const = 0;
  // The pending meeting's state if any, else the active meeting's, else 0.
  virtual int32_t currentMeetingState() const = 0;
  virtual std::shared_ptr<IMeeting> currentMeeting() const = 0;
  virtual std::shared_ptr<IConference> conference() const = 0;
  virtual void startLobby(std::shared_ptr<web::Subscription> subscription, bool host) = 0;
  virtual void setLobbyShown(bool shown, bool flag) = 0;
  virtual bool hostMeeting(std::shared_ptr<web::Subscription> subscription, const OptionalJoinOptions& options) = 0;
  virtual bool hostMeetingWithForm(const Utils::JoinForm& form) = 0;
  virtual bool joinPeerMeeting(const PeerMeeting& peer) = 0;
  virtual bool stopMeeting(const StopRequest& request) = 0;
  virtual std::shared_ptr<SecurityCodeController> securityCodeController() = 0;
  virtual void setBroadcasterControlShown(std::optional<bool> shown) = 0;
  virtual std::shared_ptr<DialoutController> dialoutController() const = 0;
  virtual std::shared_ptr<LobbyController> lobbyController() = 0;
  virtual int32_t currentMeetingTime() const = 0;
  // Runs the action at once (true) when nothing runs; otherwise asks and
  // runs it, with replaceCurrent forced on, only on the answer "yes".
  virtual bool confirmLeaveCurrent(ConfirmedCallback action, const OptionalJoinOptions& options) = 0;
  virtual std::shared_ptr<BroadcasterController> broadcasterController() const = 0;
  // The chat-call entries and the running chat call (see MeetingController).
  virtual bool startChatCall(UCC::UI::AChat* chat, bool directAudio, bool withVideo) = 0;
  virtual bool enterChatCall(UCC::UI::AChat* chat, bool directAudio, bool withVideo) = 0;
  virtual std::shared_ptr<IChatCall> chatCall() const = 0;
  // The update check of a join; done gets whether an update is required
  // and, when it is, the check the update offer is shown for.
  virtual void checkUpdates(std::function<void(bool required, std::shared_ptr<void> check)> done) = 0;

  boost::signals2::signal<void(bool)> meetingRunningChanged;
  boost::signals2::signal<void()> meetingJoined;
  boost::signals2::signal<void(const tb::meeting::Attribute&)> conferenceAttributeChanged;
};

}  // namespace Meeting
