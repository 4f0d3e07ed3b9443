// The records and enumerations that the meeting client's notifications
// carry. Only what the application copies and compares is here; the meeting
// client fills in the rest of each record when it is built.
#pragma once

#include <cctype>
#include <compare>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "common/RefObj.h"
#include "voip/vie/ViETypes.h"

namespace tb::types {

// One attendee connection; 0 is nobody (also what an unreadable id gives).
struct SessionId {
  uint32_t value = 0;
  auto operator<=>(const SessionId&) const = default;
};

// What the application wants to receive: the number of video streams (1 to
// 25), whether the primary (presenter) stream is dropped, the view layout
// (0 Sidebar, 1 Gallery) and whether the layout is applied even unchanged.
struct ConferenceMode {
  uint32_t recvStreams = 1;
  bool discardPrimaryStream = false;
  int32_t layout = 0;
  bool force = false;
  // "recvStreams = 4, discardPrimaryStream = 0, layout = 1, force = 0"
  std::string print() const {
    return "recvStreams = " + std::to_string(recvStreams) + ", discardPrimaryStream = " +
           (discardPrimaryStream ? "1" : "0") + ", layout = " + std::to_string(layout) +
           ", force = " + (force ? "1" : "0");
  }
};
inline std::ostream& operator<<(std::ostream& out, const ConferenceMode& mode) { return out << mode.print(); }

// A rectangle in pixels: the left and top edges and the size.
struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Rect&) const = default;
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
// What an attendee asks the presenter's whiteboard to do.
enum class WhiteboardAction : int32_t { DisallowRemoteDrawing = 0, AllowRemoteDrawing = 1, DeleteAllArrows = 2, ClearAll = 3 };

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

// Which attendees a query visits: every room when room is below -1, else
// those in that room (-1: the main conference); the three switches let
// moderator consoles, players and "Private-ASD" connections (kind 1) in.
// The application's standard query is {0, -2, false, true, true, 0}.
struct AttendeeQuery {
  int32_t first = 0;  // not read
  int32_t room = -2;
  bool includeModeratorConsoles = false;
  bool includeBroadcasters = true;
  bool includeKindOne = true;
  uint8_t reserved = 0;  // not read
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

// One conference attribute as the meeting service names it: an identifier
// (0 unknown), a numeric value (-1 when the text gave none) and the value's
// wire text. Two attributes are equal when identifier and text are equal; the
// numeric value is derived and not compared.
class Attribute : public Printable {
 public:
  Attribute() = default;
  // The text is the value formatted by the identifier's rule (empty for an
  // identifier that has none).
  Attribute(int32_t identifier, int32_t value);
  Attribute(int32_t identifier, int32_t value, std::string valueText)
      : m_id(identifier), m_value(value), m_valueText(std::move(valueText)) {}
  Attribute(const Attribute&) = default;
  Attribute& operator=(const Attribute&) = default;
  ~Attribute() override = default;

  // From what the service sent: an unknown name gives (0, -1, text); a known
  // one keeps the canonical text formatted back from the parsed value.
  static Attribute parse(const std::string& name, const std::string& valueText);

  // Empty for an identifier without a wire name (0, 8, anything unknown).
  std::string getName() const;
  std::string getValueString() const { return m_valueText; }
  int32_t getId() const { return m_id; }
  int32_t getValue() const { return m_value; }
  bool isValid() const { return m_id != 0; }
  bool operator==(const Attribute& other) const { return m_id == other.m_id && m_valueText == other.m_valueText; }
  // Writes the value text only.
  void print(std::ostream& out) const override;

  // Identifier to wire name; identifier 8 has none.
  static const std::map<int32_t, std::string>& wireNames();

 private:
  int32_t m_id = 0;
  int32_t m_value = -1;
  std::string m_valueText;
};

}  // namespace tb::meeting

namespace tb {

// What one call of a meeting session is started with. A plain value record;
// copies are deep. wsToken is never printed; hostPin and sessionKey print
// masked.
class MeetingSessionParameters : public Printable {
 public:
  std::string email;
  // The conference's access number: first part of the call target.
  std::string phoneNumber;
  // Appended to the call target for moderators.
  std::string hostPin;
  std::string remoteAddress;
  std::string wsURL;
  std::string callingName;
  std::string locale;
  std::string wsToken;  // secret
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
  std::string meetingId;
  uint32_t sessionId = 0;   // 0: no existing server session named
  uint32_t sessionKey = 0;  // secret
  uint32_t startMedia = 0;  // media added at once: 1 audio, 2 screen sharing, 4 video
  std::string tag;

  MeetingSessionParameters() = default;
  MeetingSessionParameters(const MeetingSessionParameters&) = default;
  MeetingSessionParameters& operator=(const MeetingSessionParameters&) = default;
  ~MeetingSessionParameters() override = default;

  // Other names callers know these two fields by.
  uint32_t& initialMedia() { return startMedia; }
  uint32_t initialMedia() const { return startMedia; }
  bool& callTypeFlag() { return chatModeFlag; }
  bool callTypeFlag() const { return chatModeFlag; }

  // A number to call and a signalling URL; a moderator's host PIN is empty,
  // all digits, or "host" in any letter case.
  bool areValidForStart() const;

  // The record for the log, one field a line, 21 lines.
  void print(std::ostream& out) const override;
  std::string toString() const;

  bool operator==(const MeetingSessionParameters& other) const;
};

}  // namespace tb

namespace tb {

// The screen-sharing engine's traffic counters; zeros when unknown.
struct ScreenSharingStats {
  uint64_t sentBytes = 0;
  uint64_t receivedBytes = 0;
  uint64_t sentBitsPerSecond = 0;
  uint64_t receivedBitsPerSecond = 0;
};

}  // namespace tb
