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

// One attendee connection; 0 is nobody (also what an unreadable id gives).
struct SessionId {
  uint32_t value = 0;
  auto operator<=>(const SessionId&) const = default;
};

// One VoIP call; -1 is no call.
struct CallId {
  int32_t value = -1;
  auto operator<=>(const CallId&) const = default;
};

// 32-bit enumerations with the values the conference server's notifications
// carry. Listener stands for every role the server names otherwise; CoHost
// and Panelist are the effective roles of a moderator with those tags.
enum class CallRole : int32_t { Moderator = 1, Speaker = 2, Listener = 4, Team = 5, CoHost = 129, Panelist = 130 };
// On the wire "False", "Strict", "Relaxed".
enum class MutePolicy : int32_t { None = 0, Strict = 1, Relaxed = 2 };
// 0: a mode the server named in a way the client does not know.
enum class LobbyMode : int32_t { none = 0, off = 1, wait = 2, reject = 3, team = 4 };
enum class DialoutState : int32_t {
  Unknown = 0,
  Ringing = 1,
  Answer = 2,
  Confirm = 3,
  NoConfirm = 4,
  NoAnswer = 5,
  Congestion = 6,
  Unavailable = 7,
  Busy = 8,
  Cancel = 9
};
enum class BroadcasterState : int32_t { Idle = 0, Opening = 1, Playing = 2, Ready = 3, Seeking = 4, Failed = 5 };
enum class WhiteboardAction : int32_t {};
// Why a medium is held; 0 not held.
enum class MediaHoldType : int32_t { None = 0, ConfMax = 1, License = 2, Unavailable = 3, Overload = 4 };
// The emoji an attendee shows; 0 none.
enum class ReactionType : int32_t { None = 0 };

// An attendee's tags, a bit set.
struct CallTags {
  static constexpr uint32_t CoHost = 2;
  static constexpr uint32_t Panelist = 4;
  uint32_t bits = 0;
  bool operator==(const CallTags&) const = default;
};

// The key that groups the connections of one person into a bundle: 0 no
// bundle, -1 a connection that is not shown.
struct AudioKey {
  int32_t value = 0;
  auto operator<=>(const AudioKey&) const = default;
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

  // The names the conference server uses; identifier 8 has none.
  static const std::map<int32_t, std::string>& wireNames() {
    static const std::map<int32_t, std::string> names = {
        {1, "conference_chat_policy"},     {2, "conference_ss_policy"},
        {3, "conference_video_policy"},    {4, "conference_mute_policy"},
        {5, "call_announceparticipantcount"}, {6, "conference_entrytones"},
        {7, "conference_exittones"},       {9, "conference_recording"},
        {10, "conference_subconf_policy"}, {11, "conference_subconf_rooms"},
        {0xF01, "conference_show_attendees"}, {0xF02, "conference_chat_status"},
        {0xF03, "conference_lobby"},       {0xF04, "conference_start_wait"},
        {0xF05, "conference_start_how"},   {0xF06, "conference_stop_wait"},
        {0xF07, "conference_stop_how"},    {0xF08, "conference_chat_message_private"},
        {0xF09, "conference_chat_message_public"}, {0xF0A, "conference_chat_message_host"},
    };
    return names;
  }
  // Empty for an identifier without a wire name.
  std::string wireName() const {
    auto it = wireNames().find(id);
    return it == wireNames().end() ? std::string() : it->second;
  }
  // An unknown name gives identifier 0; the value text is kept as sent.
  static Attribute parse(const std::string& name, const std::string& valueText) {
    Attribute a;
    for (const auto& [key, wire] : wireNames())
      if (wire == name) a.id = key;
    a.value = valueText;
    return a;
  }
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

  // The record for the log, a field a line; the secrets (session key, host
  // PIN, signalling token) are masked.
  std::string print() const {
    auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
    auto masked = [](bool empty) { return std::string(empty ? "" : "*****"); };
    std::string out;
    out += "\nmeetingId=" + meetingId;
    out += "\ndisplayName=" + displayName;
    out += "\nemail=" + email;
    out += "\nphoneNumber=" + phoneNumber;
    out += "\nhostPin=" + masked(hostPin.empty());
    out += "\nremoteAddress=" + remoteAddress;
    out += "\nwsURL=" + wsURL;
    out += "\ncallingName=" + callingName;
    out += "\nlocale=" + locale;
    out += "\nwsToken=" + masked(wsToken.empty());
    out += "\nuserPhoneNumber=" + userPhoneNumber;
    out += "\nisModerator=" + flag(isModerator);
    out += "\nenableWelcomePrompt=" + flag(enableWelcomePrompt);
    out += "\nisPresenter=" + flag(isPresenter);
    out += "\nenableRingingTone=" + flag(enableRingingTone);
    out += "\nringingTimeoutSec=" + std::to_string(ringingTimeoutSec);
    out += "\nenableBusyTone=" + flag(enableBusyTone);
    out += "\nbusyTimeoutSec=" + std::to_string(busyTimeoutSec);
    out += "\nenableSpeechLevelsAnnounce=" + flag(enableSpeechLevelsAnnounce);
    out += "\nchatModeFlag=" + flag(chatModeFlag);
    out += "\nfromPreLobby=" + flag(fromPreLobby);
    out += "\nsessionId=" + std::to_string(sessionId);
    out += "\nsessionKey=" + masked(false);
    out += "\nstartMedia=" + std::to_string(startMedia);
    out += "\ntag=" + tag;
    return out;
  }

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
