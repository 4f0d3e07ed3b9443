// The records and enumerations that the meeting client's notifications
// carry. Only what the application copies and compares is here; the meeting
// client fills in the rest of each record when it is built.
#pragma once

#include <cctype>
#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/RefObj.h"

namespace tb::types {

// One attendee connection; -1 is nobody.
struct SessionId {
  int32_t value = -1;
  auto operator<=>(const SessionId&) const = default;
};

// One VoIP call; -1 is no call.
struct CallId {
  int32_t value = -1;
  auto operator<=>(const CallId&) const = default;
};

// 32-bit enumerations whose values the meeting client defines.
enum class CallRole : int32_t {};
enum class MutePolicy : int32_t {};
enum class LobbyMode : int32_t { off = 1, wait = 2, reject = 3, team = 4 };
enum class DialoutState : int32_t {};
enum class BroadcasterState : int32_t {};
enum class WhiteboardAction : int32_t {};
enum class MediaHoldType : int32_t {};
enum class ReactionType : int32_t {};

struct CallTags {
  uint32_t bits = 0;
  bool operator==(const CallTags&) const = default;
};

// The key of an attendee's audio stream.
struct AudioKey {
  std::vector<uint8_t> bytes;
  bool operator==(const AudioKey&) const = default;
};

// A proposal to hand the presenter role on.
struct ProposalParams {
  SessionId from;
  SessionId to;
  std::string text;
  bool operator==(const ProposalParams&) const = default;
};

}  // namespace tb::types

namespace tb::meeting {

// A conference attribute: its identifier and its value.
struct Attribute {
  int32_t id = 0;
  std::string value;
  bool operator==(const Attribute&) const = default;
};

}  // namespace tb::meeting

namespace tb {

// What a meeting session was started with.
struct MeetingSessionParameters {
  std::string meetingId;
  std::string displayName;
  std::string email;
  std::map<std::string, std::string> options;

  // What the meeting core dials with. The call target is phoneNumber, then
  // "_" meetingId, "_" hostPin (moderators only) and "_" locale, each when
  // present. wsToken and sessionKey are secrets.
  std::string phoneNumber;
  std::string hostPin;
  std::string remoteAddress;
  std::string wsURL;
  std::string callingName;
  std::string locale;
  std::string wsToken;
  std::string userPhoneNumber;
  bool isModerator = false;
  bool enableWelcomePrompt = true;
  bool isPresenter = false;
  bool enableRingingTone = false;
  uint32_t ringingTimeoutSec = 0;
  bool enableBusyTone = false;
  uint32_t busyTimeoutSec = 0;
  bool enableSpeechLevelsAnnounce = false;
  bool chatModeFlag = true;  // call mode 3 when set, 2 when clear
  bool fromPreLobby = false;
  uint32_t sessionId = 0;
  uint32_t sessionKey = 0;
  uint32_t startMedia = 0;  // media added at once: 1 audio, 2 screen sharing, 4 video
  std::string tag;

  bool operator==(const MeetingSessionParameters&) const = default;

  // A number to call and a signalling URL; a moderator's host PIN is empty,
  // all digits, or "host" in any letter case.
  bool areValidForStart() const {
    if (phoneNumber.empty() || wsURL.empty()) return false;
    if (!isModerator || hostPin.empty()) return true;
    bool digits = true;
    for (char c : hostPin) digits = digits && c >= '0' && c <= '9';
    if (digits) return true;
    static const char kHost[] = "HOST";
    if (hostPin.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i)
      if (std::toupper(static_cast<unsigned char>(hostPin[i])) != kHost[i]) return false;
    return true;
  }
};

}  // namespace tb

namespace gn::ViE {

// The arrangement of the video views; values defined by the video engine.
enum class ViewLayout : int32_t {};

}  // namespace gn::ViE

namespace WhiteBoard {

// A whiteboard or annotation session's painter, shared by reference count.
class Painter : public RefObj {
 public:
  // One drawing step.
  struct DrawInfo {
    int32_t kind = 0;
    std::vector<uint8_t> data;
    bool operator==(const DrawInfo&) const = default;
  };
};

}  // namespace WhiteBoard
