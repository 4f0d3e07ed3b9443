// Meeting control: the one place that owns the running meeting. It accepts
// every request to host, join or leave, lets at most one meeting run, asks
// before a running meeting is left for another, makes the conference and
// keeps the script-visible meeting state ("meeting-changed").
// Thread: UI thread only. Always held by a shared pointer.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "meeting/IMeetingControl.h"
#include "meeting/IMeetingController.h"
#include "meeting/JoinOption.h"
#include "meeting/MeetingTypes.h"
#include "meetingclient/Types.h"
#include "ui/WithStateChangedSignal.h"

namespace Controllers {
class IAccount;
struct LoginCredentials;
}  // namespace Controllers
namespace Phone {
class Call;
}
namespace Meeting {
class ISoftPhoneCall;
}

namespace Meeting {

// The chat rule: chat needs a running conference and a team chat of the
// meeting; a conference chat also needs the chat policy attribute at 1 or 2.
bool chatEnabledFor(bool conferenceRuns, bool hasMeetingChat, bool conferenceChat, int32_t chatPolicy);

// Whether the typed id names the subscription's own meeting: its meeting id
// exactly, or one of its Unidial numbers however it is written (brackets,
// spaces, hyphens and full stops dropped; 4 to 15 digits).
bool isOwnMeetingId(const web::Subscription& subscription, const std::string& meetingId);

class MeetingController : public std::enable_shared_from_this<MeetingController>,
                          public IMeetingController,
                          public IMeetingControl {
 public:
  // What the controller asks of its neighbours: the application's wiring
  // fills it from the controller registry before init; a test's own
  // controller keeps these answers of nobody around (none, false, nothing
  // done). Each is asked at the moment it is needed.
  struct Neighbours {
    // The account, through its interface; none before it exists.
    std::function<std::shared_ptr<::Controllers::IAccount>()> account = [] {
      return std::shared_ptr<::Controllers::IAccount>();
    };
    // The team chat: follows its meeting chat's changes (an empty connection
    // without a team chat), whether it knows the meeting's chat, whether it
    // allows chat calls, and the chat call of a chat (by its id's text) that
    // a meeting left for: joined (join) or started.
    std::function<boost::signals2::connection(std::function<void()>)> onMeetingChatChanged =
        [](std::function<void()>) { return boost::signals2::connection(); };
    std::function<bool()> hasMeetingChat = [] { return false; };
    std::function<bool()> chatCallsAllowed = [] { return false; };
    std::function<void(const std::string& chatId, bool join, bool directAudio, bool withVideo)> chatCall =
        [](const std::string&, bool, bool, bool) {};
    // The phone: its sounds, and the call to a number a meeting left for.
    std::function<void(int32_t sound, bool loop)> playSound = [](int32_t, bool) {};
    std::function<void()> stopSound = [] {};
    std::function<void(const std::string& number)> startPhoneCall = [](const std::string&) {};
    // A usage event of the meeting window: its action and label.
    std::function<void(const std::string& action, const std::string& label)> inMeetingEvent =
        [](const std::string&, const std::string&) {};
    // Closes the application, restarting it when asked.
    std::function<void(bool restart)> closeApplication = [](bool) {};
    // A leave that closes the application (flag 0x08) is under way, or the
    // user called it off at its question.
    std::function<void()> closeStarting = [] {};
    std::function<void()> closeCalledOff = [] {};
  };

  MeetingController();
  ~MeetingController() override;

  void setNeighbours(Neighbours neighbours) { neighbours_ = std::move(neighbours); }
  // Once, right after creation, before any request.
  void init();

  // IMeetingController
  const MeetingState& currentMeetingData() const override { return data_; }
  int32_t currentMeetingState() const override;
  std::shared_ptr<IMeeting> currentMeeting() const override;
  std::shared_ptr<IConference> conference() const override;
  void startLobby(std::shared_ptr<web::Subscription> subscription, bool host) override;
  void setLobbyShown(bool shown, bool flag) override;
  bool hostMeeting(std::shared_ptr<web::Subscription> subscription, const OptionalJoinOptions& options) override;
  bool hostMeetingWithForm(const Utils::JoinForm& form) override;
  bool joinPeerMeeting(const PeerMeeting& peer) override;
  bool stopMeeting(const StopRequest& request) override;
  std::shared_ptr<SecurityCodeController> securityCodeController() override;
  void setBroadcasterControlShown(std::optional<bool> shown) override;
  std::shared_ptr<DialoutController> dialoutController() const override { return dialout_; }
  std::shared_ptr<LobbyController> lobbyController() override;
  int32_t currentMeetingTime() const override;
  bool confirmLeaveCurrent(ConfirmedCallback action, const OptionalJoinOptions& options) override;
  std::shared_ptr<BroadcasterController> broadcasterController() const override { return broadcaster_; }

  // Every host and join entry ends here: refuses while another meeting runs
  // unless the options ask to replace it; otherwise makes the conference and
  // starts it.
  bool requestMeeting(bool host, const SessionRequest& request, const OptionalJoinOptions& options);
  // Enters the new meeting, first stopping (reason 8, flags 0x11) and
  // awaiting a running one for 500 ms plus up to 5,000 ms.
  void startMeeting(std::shared_ptr<IMeeting> meeting, std::function<void(bool)> completion,
                    const OptionalJoinOptions& options);

  // IMeetingControl
  void onMeetingStarted(const std::shared_ptr<IMeeting>& meeting) override;
  void onMeetingStartFailed(const std::shared_ptr<IMeeting>& meeting, int32_t code) override;
  void onMeetingJoined(const std::shared_ptr<IMeeting>& meeting) override;
  void onMeetingEnded(const std::shared_ptr<IMeeting>& meeting) override;
  void onModeratorChanged(const std::shared_ptr<IMeeting>& meeting) override;
  void onConferenceAttributeChanged(const std::shared_ptr<IMeeting>& meeting,
                                    const tb::meeting::Attribute& attribute) override;
  void onLeaveCancelled(const std::shared_ptr<IMeeting>& meeting) override;
  bool isBeingReplaced(const std::shared_ptr<IMeeting>& meeting) override;
  void onTimeLimit(const std::shared_ptr<IMeeting>& meeting, int32_t elapsed, int32_t remaining) override;
  void onTimeLimitReached() override;
  void onConnectionChanged(const std::shared_ptr<IMeeting>& meeting, bool lost) override;

  // The pending meeting (being started), empty when none.
  std::shared_ptr<IMeeting> pendingMeeting() const { return pending_; }
  std::shared_ptr<IMeeting> activeMeeting() const { return active_; }
  // Whether in-meeting chat is available now.
  bool chatRule() const;

  // Older names callers use.
  int state() const { return currentMeetingState(); }
  int meetingState() const { return currentMeetingState(); }
  int32_t currentTime() const { return currentMeetingTime(); }
  const std::optional<StopRequest>& stopRequest() const { return data_.pendingStop; }
  boost::signals2::signal<void(bool)>& meetingActivity = meetingRunningChanged;
  // reason, flags, message.
  bool stopMeeting(int reason, int flags, const std::string& message) {
    return stopMeeting(StopRequest{reason, static_cast<uint32_t>(flags), message});
  }
  void releaseBroadcasterController();
  // A meeting of that kind runs (state 2 or more).
  bool isSoftphoneCall() const;
  bool isConferenceRunning() const;
  bool isInConference() const { return isConferenceRunning(); }
  // Joined, and the meeting is a conference or a chat call.
  bool isInConferenceOrChatCall() const;
  bool isInMeeting() const { return isInConferenceOrChatCall(); }
  // Runs a telephone call of the softphone as the current meeting, stopping
  // a running one first; a call whose running meeting does not stop in time
  // is dropped. Always true.
  bool startSoftPhoneCall(std::shared_ptr<Phone::Call> call);
  // The local user calls in the chat: the chat call waits as the pending
  // meeting (outgoing) until the call is entered. False without a chat,
  // while a meeting runs, when chat calls may not be placed or the chat
  // refuses the call. The two flags go unchanged to the chat call.
  bool startChatCall(UCC::UI::AChat* chat, bool directAudio, bool withVideo) override;
  // Enters the chat's call: the pending chat call (which keeps its own
  // flags), or a new incoming one. False without a chat, while a meeting
  // runs or when the chat has no call.
  bool enterChatCall(UCC::UI::AChat* chat, bool directAudio, bool withVideo) override;
  // Drops the pending chat call when it was never entered (its chat's call
  // failed): the sound stops and the chat-call state clears.
  void dropPendingChatCall(const IChatCall* call);
  // The pending or running meeting when it is a chat call; else empty.
  std::shared_ptr<IChatCall> chatCall() const override;
  void checkUpdates(std::function<void(bool required, std::shared_ptr<void> check)> done) override;
  // The current meeting when it is a softphone call; else empty.
  std::shared_ptr<ISoftPhoneCall> softPhoneCall() const;
  std::shared_ptr<ISoftPhoneCall> currentSoftPhoneCall() const { return softPhoneCall(); }
  // Hosts the own meeting with the subscription, replacing the current one
  // and with computer audio at once.
  bool hostOwnMeeting(std::shared_ptr<web::Subscription> subscription) {
    return hostMeeting(std::move(subscription), JoinOptions{true, true, false, false, false});
  }
  // An attendee's data changed (reason 2: a new data record arrived).
  boost::signals2::signal<void(tb::types::SessionId, int)> attendeeChangedSignal;

  // Requests of the home screen and the command line, each counted. join
  // remembers the form and joins; host hosts the subscription's meeting;
  // hostWithCredentials, hostMeeting without arguments (hosting as the
  // signed-in account) and hostAdhoc only log until their flows are built.
  void hostWithCredentials(const ::Controllers::LoginCredentials& credentials);
  void hostMeeting();
  void join(const Utils::JoinForm& form, OptionalJoinOption option);
  // A join by form as a participant; true when the request was accepted.
  // Hosts instead when the id is the signed-in account's own meeting (its
  // meeting id or one of its Unidial numbers) or one of its ad-hoc meetings.
  // True when the request was taken or waits for the subscription.
  bool joinMeeting(const Utils::JoinForm& form, const OptionalJoinOptions& options);
  void host(std::shared_ptr<web::Subscription> subscription, OptionalJoinOption option);
  // Hosts a fresh ad-hoc meeting: asks for the ad-hoc subscription, then for
  // leave-and-hop when something runs.
  void hostAdhocMeeting();
  void hostAdhoc() { hostAdhocMeeting(); }
  // The panels' toggle keys: ask the meeting window's pages to toggle
  // ("toggle-attendee-list-request", "toggle-attendee-chat-request"),
  // unless the compact proxy window stands in for the main window.
  void toggleAttendeeList();
  void toggleAttendeeChat();
  int joinRequests = 0;
  int adhocHostRequests = 0;
  int hostRequests = 0;

  // The attendee-list and chat panels of the current view (the compact one
  // or the main one): the flag given, or the opposite of the current one
  // when none is given. Outside a meeting they log "[meeting] Not in
  // meeting" and do nothing; opening a panel posts its usage event.
  void setAttendeeListShown(std::optional<bool> shown);
  void setAttendeeChatShown(std::optional<bool> shown);
  // Closes the chat panel in both views.
  void hideAttendeeChats();
  // Clears the end-of-meeting notice and notifies, also when it was clear.
  void closeEndMeetingNotification();
  // The encoded form the notification clicks use: low byte 1: use the high
  // byte (1 show, else hide); any other low byte toggles.
  void setAttendeeListShown(uint16_t value);
  void setChatShown(uint16_t value);
  // Whether the meeting is drawn in the compact view (the proxy window).
  bool compactView() const;
  // Touch tones into the meeting's audio call; nothing without a session.
  void sendDTMF(const std::string& digits);

  // Test seams of the components that follow the controller: a meeting, a
  // state and a data record put in place without running a meeting. A state
  // set here is reported until cleared with std::nullopt, and a stop while
  // it is 2 or more is kept as the pending stop.
  void setCurrentMeeting(std::shared_ptr<IMeeting> meeting) { active_ = std::move(meeting); }
  void setState(std::optional<int> state) { seamState_ = state; }
  void setMeetingData(const MeetingState& data);

 private:
  void notify();
  void enterMeeting(const std::shared_ptr<IMeeting>& meeting, const OptionalJoinOptions& options);
  void carryOutPendingStop();
  // After a meeting that ended because its connection was lost: says so and
  // offers to join it again.
  void offerRejoin(const std::shared_ptr<IMeeting>& meeting, bool withoutAudio);
  void dropPerMeetingControllers();
  // Runs the callback with the account's subscription, now or once loaded;
  // false without a signed-in account or while a request already waits.
  bool withSubscription(std::function<void(std::shared_ptr<web::Subscription>)> callback);
  void decideOwnership(const std::shared_ptr<web::Subscription>& subscription, const Utils::JoinForm& form,
                       const OptionalJoinOptions& options);
  void onSignedIn(bool signedIn);
  void onBroadcasterState(tb::types::BroadcasterState state);

  Neighbours neighbours_;
  MeetingState data_;
  std::shared_ptr<IMeeting> active_;
  std::shared_ptr<IMeeting> pending_;
  std::shared_ptr<LobbyController> lobby_;
  boost::signals2::scoped_connection lobbyConnection_;
  std::shared_ptr<SecurityCodeController> securityCode_;
  std::shared_ptr<DialoutController> dialout_;
  std::shared_ptr<BroadcasterController> broadcaster_;
  boost::signals2::scoped_connection broadcasterConnection_;
  boost::signals2::scoped_connection adhocConnection_;
  boost::signals2::scoped_connection signInConnection_;
  // The running conference's rooms controller: its room and my-room signals.
  boost::signals2::scoped_connection roomTimerConnection_;
  boost::signals2::scoped_connection myRoomConnection_;
  // The running conference's attendee manager's attendee-changed signal.
  boost::signals2::scoped_connection ownAttendeeConnection_;
  std::optional<int> seamState_;
  // The meeting clock's reference: the moment of the last time-limit notice
  // minus the elapsed seconds it carried (monotonic ms; signed, since a
  // clock that started recently may lie before 0).
  int64_t clockReferenceMs_ = 0;
};

}  // namespace Meeting
