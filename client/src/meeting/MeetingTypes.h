// The records that travel with a meeting request: what a meeting is started
// for, the flags of a host or join request, a leave request, the outcome of a
// start, and the script-visible meeting state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "meeting/MeetingResult.h"
#include "utils/FormModels.h"

namespace web {
struct Subscription;
}
namespace UCC::UI {
class AChat;
}

namespace Meeting {

// Five one-byte flags, in this order. replaceCurrent is read by the meeting
// controller; the others are handed through to the start task.
struct JoinOptions {
  bool replaceCurrent = false;
  bool initialMedia = false;
  bool startWithVideo = false;
  bool welcomePrompt = false;
  bool ownMeeting = false;
  // The lobby goes on without audio at once, as the user chose in the
  // meeting this join enters again (initialMedia wins).
  bool withoutAudio = false;
  bool operator==(const JoinOptions&) const = default;
};
using OptionalJoinOptions = std::optional<JoinOptions>;

// A leave: the reason and flag word the leave task and the follow-up read,
// and a message. The flags 0x11 (leave without asking, keep the conference
// for the others) are what a meeting replaced by another is stopped with.
struct StopRequest {
  int32_t reason = 0;
  uint32_t flags = 0;
  std::string message;
  bool operator==(const StopRequest&) const = default;
};
// Beside the flags above: the program is being ended from outside (a
// termination signal), where no one is there to answer a question, so the
// leave asks none, not even while presenting.
constexpr uint32_t kStopUnattended = 0x200;

// A peer meeting: the peer's phone number and the access code.
struct PeerMeeting {
  std::string phoneNumber;
  std::string accessCode;
};

// What a conference is started for; the index is the request kind:
// 0 host with the account's subscription, 1 join with the join form, 2 host
// with the host form, 3 peer meeting, 4 chat call.
struct HostWithForm {
  Utils::JoinForm form;
};
using SessionRequest = std::variant<std::shared_ptr<web::Subscription>, Utils::JoinForm, HostWithForm, PeerMeeting,
                                    std::shared_ptr<UCC::UI::AChat>>;
inline int requestKind(const SessionRequest& request) { return static_cast<int>(request.index()); }

// The outcome of a start (StartResult::code and the start tasks' resultCode),
// a number that the meeting result's page reads.
inline constexpr int32_t kStartNoSubscription = -1;
inline constexpr int32_t kStartJoined = 0;
inline constexpr int32_t kStartSuspended = 1;
inline constexpr int32_t kStartUpdateRequired = 2;
inline constexpr int32_t kStartAlert = 3;
inline constexpr int32_t kStartSecurityCodeFailed = 4;
inline constexpr int32_t kStartLookupFailed = 5;  // the subscription or the equipment
inline constexpr int32_t kStartSessionFailed = 6;

// The remote configuration's update and alert section as a start that it
// stopped saw it.
struct UpdateSection {
  std::string action;
  std::string version;
  std::string minVersion;
  std::string force;
  std::string installerUrl;
  std::string hash;
  MeetingResult::Alert alert;
};

struct StartResult {
  bool host = false;
  int32_t code = 0;
  int32_t detail = 0;
  std::string message;
  // With codes 2 and 3.
  std::optional<UpdateSection> updateConfig;
};
// The result shown when the session ended while the conference was starting.
StartResult sessionEndResult(bool host, const std::string& message);

// A meeting's state as the scripts read it (currentMeetingState and the
// registry's getMeetingState hand it out as a number, which the pages know).
inline constexpr int32_t kMeetingNone = 0;
inline constexpr int32_t kMeetingStarting = 1;
inline constexpr int32_t kMeetingRunning = 2;
inline constexpr int32_t kMeetingLeaving = 3;

// What the meeting screens read (under the script keys named beside each
// field); every change is announced by "meeting-changed".
struct MeetingState {
  bool host = false;                          // "host"
  bool hostExtra = false;                     // "hostExtra": host as it was at start
  bool inMeeting = false;                     // "inMeeting"
  bool joining = false;                       // "joining"
  bool subscriptionPending = false;           // not exported
  bool switching = false;                     // not exported: stopping one meeting for another
  bool leaving = false;                       // "leaving"
  bool chatCall = false;                      // "chatCall"
  bool outgoingCall = false;                  // "outgoingCall"
  bool incomingCall = false;                  // "incomingCall"
  bool hasSubscription = false;               // "hasSubscription"
  bool attendeeListShownCompact = false;      // "attendeeListShownCompact"
  bool attendeeChatShownCompact = false;      // "attendeeChatShownCompact"
  bool attendeeListShownViewer = false;       // "attendeeListShownViewer"
  bool attendeeChatShownViewer = false;       // "attendeeChatShownViewer"
  bool chatEnabled = false;                   // "chatEnabled"
  bool lobbyShown = false;                    // "lobbyShown"
  bool roomTimerShown = false;                // "roomTimerShown"
  bool endMeetingTimerShown = false;          // "endMeetingTimerShown"
  bool endMeetingNotificationShown = false;   // "endMeetingNotificationShown"
  int32_t totalTime = -1;                     // "totalTime": planned length in seconds, -1 none
  std::optional<StopRequest> pendingStop;     // not exported
  bool attendeeCountShown = true;             // "attendeeCountShown"
  bool broadcasterControlShown = false;       // "broadcasterControlShown"
  bool reconnecting = false;                  // "reconnecting": the connection was lost, reconnects run
  // Read by the home screen, which waits while a chat call or a meeting
  // session is being started; not exported.
  bool chatCallStarting = false;
  bool meetingStarting = false;
};
// The name the home and screen controllers know the record by.
using MeetingData = MeetingState;

// The script keys of the exported fields, in the record's order.
inline constexpr const char* kMeetingStateKeys[] = {
    "host", "hostExtra", "inMeeting", "joining", "leaving", "chatCall", "outgoingCall", "incomingCall",
    "hasSubscription", "attendeeListShownCompact", "attendeeChatShownCompact", "attendeeListShownViewer",
    "attendeeChatShownViewer", "chatEnabled", "lobbyShown", "roomTimerShown", "endMeetingTimerShown",
    "endMeetingNotificationShown", "totalTime", "attendeeCountShown", "broadcasterControlShown", "reconnecting"};

}  // namespace Meeting
