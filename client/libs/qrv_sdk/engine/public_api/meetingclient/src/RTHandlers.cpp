/*
 * Receives bridge notices already split into tokens, finds the routine registered for token 0 and
 * turns the line into a call on the meeting client's side. BasicHandler registers its names from
 * one static table, and its lines pass through run(), which checks token count and session id
 * before the member routine sees them. The broadcast and recording handlers instead register small
 * lambdas that check the count, fetch a controller from the meeting client and call it.
 * Conversions in BasicHandler signal bad text by throwing a std::bad_cast, while the other
 * handlers use readers that return false, so a bad token there ends in a warning and a dropped
 * notice.
 */
#include "meetingclient/src/RTHandlers.h"

#include "meetingclient/src/SPCRecordingController.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <typeinfo>

#include <boost/lexical_cast.hpp>

#include "common/Logger.h"
#include "meetingclient/src/ConferenceDescriptor.h"
#include "meetingclient/src/GroupDescriptor.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/PresentationBroadcastController.h"
#include "meetingclient/src/RecordingBroadcastController.h"

namespace tb {

// Runs the routine synchronously in the caller, so an exception from it passes straight through to
// the caller. A name without a routine is ignored without a log line.
void NotificationHandler::handle(const Tokens& tokens) {
  if (tokens.empty()) return;
  auto it = m_routines.find(tokens[0]);
  if (it != m_routines.end()) it->second(tokens);
}

void NotificationHandler::addNotification(const std::string& name, Routine routine) {
  // Registering a name again replaces its routine, but the name is then listed twice in m_names,
  // which keeps the order of registration.
  m_routines[name] = std::move(routine);
  m_names.push_back(name);
}

namespace {

// In the table a non-null text does two jobs: it switches on the session id check in run() and is
// the message logged when that check fails. A null pointer means token 1 is not checked there.
const char kStopped[] = "Invalid SessionId, handler is stopped!";

// boost::bad_lexical_cast derives from std::bad_cast, which is the type tryParseUnsigned catches.
[[noreturn]] void conversionFailed() { throw boost::bad_lexical_cast(); }

bool allDigits(const std::string& text, size_t from) {
  // Makes an empty text fail, and also a lone sign, where from is 1 and the size is 1.
  if (from >= text.size()) return false;
  for (size_t i = from; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Digits only; throws beyond the limit.
uint64_t readDigits(const std::string& text, size_t from, uint64_t limit) {
  // Checking all characters first means the loop below can subtract '0' without meeting a sign, a
  // space or a letter.
  if (!allDigits(text, from)) conversionFailed();
  uint64_t value = 0;
  for (size_t i = from; i < text.size(); ++i) {
    uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tests before multiplying, so value never overflows even when limit is UINT64_MAX. With limit
    // 4294967295 and value 429496729, a digit 5 passes because (limit - 5) / 10 is 429496729,
    // while a digit 6 gives 429496728 and throws. The limit must be at least 9, or limit - digit
    // would wrap.
    if (value > (limit - digit) / 10) conversionFailed();
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

// The registration order is the notification table's; the least counts and
// the session id rule are those of each routine.
const BasicHandler::Entry BasicHandler::kEntries[] = {
    {"NOTIFY-SET_CUSTOMNAME", "handleNotifySetCustomName", &BasicHandler::handleNotifySetCustomName, 3, kStopped},
    {"NOTIFY-JOIN", "handleNotifyJoin", &BasicHandler::handleNotifyJoin, 0, kStopped},
    {"NOTIFY-ENDOFJOINING", "handleNotifyEndOfJoining", &BasicHandler::handleNotifyEndOfJoining, 1, nullptr},
    {"NOTIFY-ENDOFWELCOME", "handleNotifyEndOfWelcome", &BasicHandler::handleNotifyEndOfWelcome, 1, nullptr},
    {"NOTIFY-DROP", "handleNotifyDrop", &BasicHandler::handleNotifyDrop, 4, kStopped},
    {"NOTIFY-TERMINATION", "handleNotifyTermination", &BasicHandler::handleNotifyTermination, 3, kStopped},
    {"NOTIFY-RECORDING", "handleNotifyRecording", &BasicHandler::handleNotifyRecording, 4, nullptr},
    {"NOTIFY-RECORDING-WARNING", "handleNotifyRecordingWarning", &BasicHandler::handleNotifyRecordingWarning, 2, nullptr},
    {"NOTIFY-RECORDING-FAILURE", "handleNotifyRecordingFailure", &BasicHandler::handleNotifyRecordingFailure, 2, nullptr},
    {"NOTIFY-LOCK", "handleNotifyLock", &BasicHandler::handleNotifyLock, 3, nullptr},
    {"NOTIFY-CONFERENCE", "handleNotifyConference", &BasicHandler::handleNotifyConference, 7, nullptr},
    {"NOTIFY-CHAT-ID", "handleNotifyChatId", &BasicHandler::handleNotifyChatId, 2, nullptr},
    {"CHAT-MSG", "handleChatMessage", &BasicHandler::handleChatMessage, 4, kStopped},
    {"NOTIFY-SET_MEDIA", "handleNotifySetMedia", &BasicHandler::handleNotifySetMedia, 3, nullptr},
    {"NOTIFY-SET_ROLE", "handleNotifySetRole", &BasicHandler::handleNotifySetRole, 3, kStopped},
    {"NOTIFY-TAGS", "handleNotifyTags", &BasicHandler::handleNotifyTags, 3, kStopped},
    {"NOTIFY-MEDIA-HOLD", "handleNotifyMediaHold", &BasicHandler::handleNotifyMediaHold, 4, nullptr},
    {"NOTIFY-ASSOCIATE", "handleNotifyAssociate", &BasicHandler::handleNotifyAssociate, 3, kStopped},
    {"NOTIFY-PIN", "handleNotifyPin", &BasicHandler::handleNotifyPin, 2, nullptr},
    {"NOTIFY-GUID", "handleNotifyGUID", &BasicHandler::handleNotifyGUID, 2, nullptr},
    {"NOTIFY-BROADCAST-PROPOSAL", "handleNotifyBroadcastProposal", &BasicHandler::handleNotifyBroadcastProposal, 3,
     "Invalid SessionId, handler is stopped"},
    {"NOTIFY-BROADCAST-START", "handleNotifyBroadcastStart", &BasicHandler::handleNotifyBroadcastStart, 3, "Invalid SessionId, handler is stopped"},
    {"NOTIFY-BROADCAST-UPDATE", "ignore", &BasicHandler::ignore, 0, nullptr},
    {"NOTIFY-BROADCAST-REJECT", "handleNotifyBroadcastReject", &BasicHandler::handleNotifyBroadcastReject, 4,
     "Invalid SessionId, handler is stopped! %s"},
    {"NOTIFY-HOLD", "handleNotifyHold", &BasicHandler::handleNotifyHold, 5, nullptr},
    {"NOTIFY-MUTE", "handleNotifyMute", &BasicHandler::handleNotifyMute, 6, nullptr},
    {"NOTIFY-QA_MODE", "handleNotifyQAMode", &BasicHandler::handleNotifyQAMode, 3, nullptr},
    {"NOTIFY-QA_STATUS", "handleNotifyQAStatus", &BasicHandler::handleNotifyQAStatus, 5, nullptr},
    {"NOTIFY-GROUP", "handleNotifyGroup", &BasicHandler::handleNotifyGroup, 7, nullptr},
    {"NOTIFY-ATTRIBUTES", "handleNotifyAttributes", &BasicHandler::handleNotifyAttributes, 2, nullptr},
    {"NOTIFY-CONFERENCE-ATTRIBUTES", "handleNotifyAttributes", &BasicHandler::handleNotifyAttributes, 2, nullptr},
    {"NOTIFY-SET_CALLINGNUMBER", "handleNotifySetCallingNumber", &BasicHandler::handleNotifySetCallingNumber, 3,
     "Invalid SessionId, ignore handleNotifySetCallingNumber"},
    {"NOTIFY-VIDEO-PROPOSAL", "handleNotifyVideoProposal", &BasicHandler::handleNotifyVideoProposal, 3,
     "Invalid SessionId, ignore handleNotifyVideoProposal"},
    {"NOTIFY-VIDEO-REJECT", "handleNotifyVideoReject", &BasicHandler::handleNotifyVideoReject, 0, nullptr},
    {"NOTIFY-ATTENDEE", "handleNotifyAttendee", &BasicHandler::handleNotifyAttendee, 4, "Invalid SessionId, ignore handleNotifyAttendee"},
    {"NOTIFY-ATTENDEE-LAST", "handleNotifyAttendeeLast", &BasicHandler::handleNotifyAttendeeLast, 1, nullptr},
    {"NOTIFY-DIALOUT", "handleNotifyDialout", &BasicHandler::handleNotifyDialout, 3, "Invalid SessionId, ignore handleNotifyDialout"},
    {"NOTIFY-TELEMOJI", "handleNotifyTelemoji", &BasicHandler::handleNotifyTelemoji, 1, nullptr},
    {"PASSWORD-REQUIRED", "handlePasswordRequired", &BasicHandler::handlePasswordRequired, 1, nullptr},
    {"NOTIFY-SUBCONFERENCE-ENTER", "handleNotifySubConferenceEnter", &BasicHandler::handleNotifySubConferenceEnter, 3,
     "Invalid SessionId, ignore handleNotifySubConferenceEnter"},
    {"NOTIFY-SUBCONFERENCE-LEAVE", "handleNotifySubConferenceLeave", &BasicHandler::handleNotifySubConferenceLeave, 2,
     "Invalid SessionId, ignore handleNotifySubConferenceLeave"},
    {"NOTIFY-SUBCONFERENCE-ROOMS", "handleNotifySubConferenceRooms", &BasicHandler::handleNotifySubConferenceRooms, 2, nullptr},
    {"NOTIFY-SET-TIMER", "handleNotifySetTimer", &BasicHandler::handleNotifySetTimer, 4, nullptr},
    {"NOTIFY-EXEC-TIMER", "handleNotifyExecTimer", &BasicHandler::handleNotifyExecTimer, 2, nullptr},
    {"NOTIFY-DELETE-TIMER", "handleNotifyDeleteTimer", &BasicHandler::handleNotifyDeleteTimer, 2, nullptr},
    {"NOTIFY-LOBBY-MODE", "handleNotifyLobbyMode", &BasicHandler::handleNotifyLobbyMode, 2, nullptr},
    {"NOTIFY-LOBBY-ADMIT", "handleNotifyLobbyAdmit", &BasicHandler::handleNotifyLobbyAdmit, 2, "Invalid SessionId, ignore handleNotifyLobbyAdmit"},
    {"NOTIFY-LOBBY-REJECT", "handleNotifyLobbyReject", &BasicHandler::handleNotifyLobbyReject, 2,
     "Invalid SessionId, ignore handleNotifyLobbyReject"},
    {"NOTIFY-APPDATA", "handleNotifyAppData", &BasicHandler::handleNotifyAppData, 2, nullptr},
    {"NOTIFY-TIMELIMIT", "handleNotifyTimeLimit", &BasicHandler::handleNotifyTimeLimit, 3, nullptr},
    {"NOTIFY-DROP-CONF", "ignore", &BasicHandler::ignore, 0, nullptr},
};

BasicHandler::BasicHandler(std::shared_ptr<MeetingClient> client, std::shared_ptr<ConferenceDescriptor> conference,
                           std::shared_ptr<GroupDescriptor> groups, std::shared_ptr<BridgeDetails> bridge)
    : m_client(std::move(client)),
      m_conference(std::move(conference)),
      m_groups(std::move(groups)),
      m_bridge(std::move(bridge)) {
  // Capturing entry by reference is sound because it refers to an element of the static table, not
  // to a loop copy. The routines also hold this, so they are valid only while the handler exists.
  for (const Entry& entry : kEntries)
    addNotification(entry.name, [this, &entry](const Tokens& tokens) { run(entry, tokens); });
}

BasicHandler::~BasicHandler() { LOG_EVT("BasicHandler::~BasicHandler - %p", static_cast<void*>(this)); }

// A missing bridge counts as an empty version, which compares below the gate, so 21 tokens are
// then enough.
size_t BasicHandler::joinMinimum() const {
  return versionAtLeast(m_bridge ? m_bridge->protocolVersion : std::string(), "4.0.188") ? 22 : 21;
}

void BasicHandler::run(const Entry& entry, const Tokens& tokens) {
  // The special rows are recognised by their routine pointer, not by name, so another name mapped
  // to the same routine gets the same rule. Both attribute names rely on this.
  bool join = entry.routine == &BasicHandler::handleNotifyJoin;
  size_t minimum = join ? joinMinimum() : entry.minimum;
  // The attribute lists come one per line: exactly two tokens.
  bool exact = entry.routine == &BasicHandler::handleNotifyAttributes;
  // Must come before the session check, which reads tokens[1]. Every row with an invalidSession
  // text needs at least two tokens, and a row added with such a text must keep to that. Only a
  // short join line is logged; other lines of the wrong length are dropped silently.
  if (tokens.size() < minimum || (exact && tokens.size() != minimum)) {
    if (join) LOG_FLT("handleNotifyJoin: Invalid number of tokens %zu", tokens.size());
    return;
  }
  // A literal "0" and an unreadable token both end here, since tryParseUnsigned returns 0 for
  // either. The unreadable one has then already logged its own parse error.
  if (entry.invalidSession && tryParseUnsigned(tokens[1]) == types::SessionId{0}) {
    // The text is passed as an argument and not as the format, because one of the table's texts
    // contains "%s" itself.
    LOG_FLT("%s", entry.invalidSession);
    return;
  }
  // Ignored notices leave before the trace, so they produce no debug line.
  if (entry.routine == &BasicHandler::ignore) return;
  LOG_DBG("BasicHandler::%s - %zu tokens", entry.label, tokens.size());
  // Tested after the checks above, so malformed lines are still reported when there is no client.
  // The member routines can therefore rely on m_client being set.
  if (!m_client) return;
  (this->*entry.routine)(tokens);
}

// Accepts no sign at all: "+5" and "-5" both throw, as does "4294967296".
uint32_t BasicHandler::toUnsigned(const std::string& text) {
  return static_cast<uint32_t>(readDigits(text, 0, UINT32_MAX));
}

int32_t BasicHandler::toSigned(const std::string& text) {
  bool negative = !text.empty() && text[0] == '-';
  size_t from = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // The negative range reaches one further than the positive one: "-2147483648" is accepted,
  // "2147483648" throws.
  uint64_t magnitude = readDigits(text, from, negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX));
  // Negation happens in 64 bits because 2147483648 does not fit in an int32_t before the minus
  // sign is applied.
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
}

uint64_t BasicHandler::toUnsigned64(const std::string& text) {
  bool negative = !text.empty() && text[0] == '-';
  size_t from = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  uint64_t value = readDigits(text, from, UINT64_MAX);
  // Unsigned subtraction wraps by definition, so "-1" becomes 18446744073709551615 and "-0" stays
  // 0.
  return negative ? uint64_t(0) - value : value;
}

// The non-throwing form of toUnsigned. Because 0 stands for failure, a caller cannot tell it from
// a token that really reads "0".
types::SessionId BasicHandler::tryParseUnsigned(const std::string& text) {
  try {
    return types::SessionId{toUnsigned(text)};
  } catch (const std::bad_cast& e) {
    LOG_FLT("Can't parse %s, error=%s", text.c_str(), e.what());
    return types::SessionId{0};
  }
}

// The match is case-sensitive, and an unknown word falls back to Listener without a log line.
types::CallRole BasicHandler::parseRole(const std::string& text) {
  if (text == "Moderator") return types::CallRole::Moderator;
  if (text == "Speaker") return types::CallRole::Speaker;
  if (text == "Team") return types::CallRole::Team;
  return types::CallRole::Listener;
}

// Any word other than the two exact ones, including the empty text, yields None.
types::MutePolicy BasicHandler::parseMutePolicy(const std::string& text) {
  if (text == "Strict") return types::MutePolicy::Strict;
  if (text == "Relaxed") return types::MutePolicy::Relaxed;
  return types::MutePolicy::None;
}

// The separator must not be empty, since the scan moves forward by its length. With ",", the text
// "a,,b," gives "a" and "b".
std::vector<std::string> BasicHandler::splitAll(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  size_t at = 0;
  // at may equal the size after a trailing separator; find then reports npos, the piece is empty
  // and is skipped, and the next step moves past the end.
  while (at <= text.size()) {
    size_t end = text.find(separator, at);
    if (end == std::string::npos) end = text.size();
    if (end > at) pieces.push_back(text.substr(at, end - at));
    at = end + separator.size();
  }
  return pieces;
}

// Items are separated by commas and the parts within an item by colons. "audio,video:p" gives 1
// for the first item and 4 + 16 for the second, 21 in total.
uint32_t BasicHandler::parseMediaState(const std::string& text) {
  uint32_t result = 0;
  for (const auto& item : splitAll(text, ",")) {
    uint32_t flags = 0;
    // Declared inside the item loop so that a presenter mark cannot reach across a comma:
    // "video,p" yields 4, not 20.
    uint32_t presenterBit = 0;  // of the current medium; 0 before any and for audio
    for (const auto& part : splitAll(item, ":")) {
      if (part == "audio") {
        flags |= 1;
        presenterBit = 0;
      } else if (part == "screensharing") {
        flags |= 2;
        presenterBit = 8;
      } else if (part == "video") {
        flags |= 4;
        presenterBit = 16;
      } else if (part == "p") {
        // Applies to the medium named last in this item, so order matters: "video:p" gives 20, but
        // "p:video" gives 4. Unknown parts are skipped and leave the current medium as it is.
        flags |= presenterBit;
      }
    }
    result |= flags;
  }
  return result;
}

// Expects "True:reason", for example "True:ConfMax". "True" must match exactly while the reason is
// compared in lower case; a hold with a missing or unknown reason is reported as None.
types::MediaHoldType BasicHandler::parseMediaHold(const std::string& text) {
  auto parts = splitAll(text, ":");
  if (parts.size() != 2 || parts[0] != "True") return types::MediaHoldType::None;
  std::string reason = parts[1];
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char can hold for bytes above 127.
  std::transform(reason.begin(), reason.end(), reason.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (reason == "confmax") return types::MediaHoldType::ConfMax;
  if (reason == "license") return types::MediaHoldType::License;
  if (reason == "unavail") return types::MediaHoldType::Unavailable;
  if (reason == "overload") return types::MediaHoldType::Overload;
  return types::MediaHoldType::None;
}

types::DialoutState BasicHandler::parseDialoutStatus(const std::string& text) {
  // The order is tied to the values of types::DialoutState: the word at index i maps to value i +
  // 1, so RINGING is 1 and CANCEL is 9. Reordering the words or inserting one changes the result,
  // and the loop bound must match the length of the list.
  static const char* const kWords[] = {"RINGING",    "ANSWER",      "CONFIRM", "NOCONFIRM", "NOANSWER",
                                       "CONGESTION", "UNAVAILABLE", "BUSY",    "CANCEL"};
  for (int i = 0; i < 9; ++i)
    if (text == kWords[i]) return static_cast<types::DialoutState>(i + 1);
  LOG_WRN("Cannot parse dialout status: %s", text.c_str());
  return types::DialoutState::Unknown;
}

types::LobbyMode BasicHandler::parseLobbyMode(const std::string& text) {
  // Built once, safe against concurrent first use.
  static const std::map<std::string, types::LobbyMode> kModes = {{"off", types::LobbyMode::off},
                                                                 {"wait", types::LobbyMode::wait},
                                                                 {"reject", types::LobbyMode::reject},
                                                                 {"team", types::LobbyMode::team}};
  auto it = kModes.find(text);
  if (it != kModes.end()) return it->second;
  LOG_WRN("Cannot parse lobby mode: %s", text.c_str());
  // none marks an unreadable mode and is distinct from off, which the bridge states explicitly.
  return types::LobbyMode::none;
}

// Each character is one room, with no separator: "13" gives rooms 1 and 3, not room 13. A lone "-"
// means no rooms, and an empty text gives the same empty list.
std::vector<uint32_t> BasicHandler::parseRooms(const std::string& text) {
  std::vector<uint32_t> rooms;
  if (text == "-") return rooms;
  for (char c : text) rooms.push_back(static_cast<uint32_t>(static_cast<unsigned char>(c)) - 48u);
  return rooms;
}

// value is written only on success, so a caller's initial value survives a failure.
bool readBroadcastNumber(const std::string& token, uint32_t& value) {
  // Ten digits are enough for 4294967295 and keep v below 10^10, so the 64-bit sum cannot
  // overflow. The length counts leading zeros too, so eleven characters fail whatever their value.
  if (token.empty() || token.size() > 10) return false;
  uint64_t v = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

namespace {

// Reads token i of t as a number, or logs why the notice is dropped.
bool broadcastTokenNumber(const NotificationHandler::Tokens& t, size_t i, uint32_t& value) {
  // Uses t[i] without a bounds check; the caller's minimum token count must cover i.
  if (readBroadcastNumber(t[i], value)) return true;
  LOG_WRN("%s - token %u is not a number: '%s', notice dropped", t[0].c_str(), static_cast<unsigned>(i),
          t[i].c_str());
  return false;
}

}  // namespace

RTRecordingBroadcastHandler::RTRecordingBroadcastHandler(std::shared_ptr<MeetingClient> client,
                                                         std::shared_ptr<BridgeDetails> bridge)
    : RTBroadcastHandlerBase(std::move(client), std::move(bridge)) {
  // Each routine: the minimum token count, then the controller's operation.
  auto routine = [this](size_t minimum, std::function<void(RecordingBroadcastController&, const Tokens&)> body) {
    // The returned lambda owns its copies of minimum and body, because the local helper is gone
    // once the constructor returns. It reads m_client through this on each notice.
    return [this, minimum, body = std::move(body)](const Tokens& t) {
      if (t.size() < minimum || !m_client) return;
      // The controller is fetched anew for each notice and held by c during the call; when there
      // is none, the notice is dropped without a log line.
      if (auto c = m_client->getRecordingBroadcastController()) body(*c, t);
    };
  };
  addNotification("NOTIFY-RP_CREATED", routine(3, [](RecordingBroadcastController& c, const Tokens& t) {
    c.onCreated(t[1], t[2]);
  }));
  // The line carries the position first and the duration second, while onReady takes them the
  // other way round: tokens 5 and 60 become onReady(60, 5). Both must be readable before the
  // controller is called, and if the first is not, the second is never tried.
  addNotification("NOTIFY-RP_READY", routine(3, [](RecordingBroadcastController& c, const Tokens& t) {
    uint32_t position = 0, duration = 0;
    if (broadcastTokenNumber(t, 1, position) && broadcastTokenNumber(t, 2, duration)) c.onReady(duration, position);
  }));
  addNotification("NOTIFY-RP_PROGRESS", routine(2, [](RecordingBroadcastController& c, const Tokens& t) {
    uint32_t position = 0;
    if (broadcastTokenNumber(t, 1, position)) c.onProgress(position);
  }));
  addNotification("NOTIFY-RP_FAILED",
                  routine(1, [](RecordingBroadcastController& c, const Tokens&) { c.onFailed(); }));
  // A finished broadcast calls the controller's stop(), unlike the stopped notice below, which
  // calls onStopped().
  addNotification("NOTIFY-RP_FINISHED",
                  routine(1, [](RecordingBroadcastController& c, const Tokens&) { c.stop(); }));
  addNotification("NOTIFY-RP_STOPPED",
                  routine(1, [](RecordingBroadcastController& c, const Tokens&) { c.onStopped(); }));
  // Id 0 is passed on as a session id here; the check for 0 in BasicHandler::run does not apply to
  // this handler.
  addNotification("NOTIFY-RP_OWNER", routine(2, [](RecordingBroadcastController& c, const Tokens& t) {
    uint32_t owner = 0;
    if (broadcastTokenNumber(t, 1, owner)) c.setOwner(types::SessionId{owner});
  }));
}

bool readRecordingParty(const std::string& token, uint32_t& value) {
  size_t at = 0;
  bool negative = false;
  if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
    negative = token[0] == '-';
    at = 1;
  }
  // Rejects an empty token and a sign with nothing after it.
  if (at >= token.size()) return false;
  uint64_t n = 0;
  for (; at < token.size(); ++at) {
    const char c = token[at];
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so n is at most 32 bits wide before the next multiplication and
    // cannot overflow 64 bits. Unlike readBroadcastNumber, this sets no limit on leading zeros.
    if (n > 0xFFFFFFFFull) return false;
  }
  // A negative id may go down to -2147483648, the lowest signed 32-bit value, while a positive one
  // may use the full unsigned range.
  if (negative && n > 0x80000000ull) return false;
  // The negated id is kept as its 32-bit two's complement pattern, so "-5" becomes 4294967291.
  value = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(n)) : static_cast<uint32_t>(n);
  return true;
}

RTSPCRecordingHandler::RTSPCRecordingHandler(std::shared_ptr<MeetingClient> client, std::shared_ptr<BridgeDetails> bridge)
    : RTBroadcastHandlerBase(std::move(client), std::move(bridge)) {
  addNotification("NOTIFY-SPC-RECORDING", [this](const Tokens& t) {
    if (t.size() < 3 || !m_client) return;
    uint32_t party = 0;
    // Parsed before the controller is fetched, so an unreadable id is logged even when there is no
    // controller.
    if (!readRecordingParty(t[1], party)) {
      LOG_WRN("Invalid cast of RT_NOTIFY_SPC_RECORDING_SID_TOKEN");
      return;
    }
    // Only the exact word "True" means recording; any other third token is reported as not
    // recording.
    if (auto c = m_client->getSPCRecordingController()) c->onRecordingStateChanged(types::SessionId{party}, t[2] == "True");
  });
  addNotification("NOTIFY-SPC-RECORDING-QUOTA", [this](const Tokens& t) {
    if (t.size() < 2 || !m_client) return;
    auto c = m_client->getSPCRecordingController();
    if (!c) return;
    // A word other than these two is ignored without a log line.
    if (t[1] == "WARNING")
      c->onQuotaWarning();
    else if (t[1] == "REJECT")
      c->onQuotaRejected();
  });
}

RTPresentationBroadcastHandler::RTPresentationBroadcastHandler(std::shared_ptr<MeetingClient> client,
                                                               std::shared_ptr<BridgeDetails> bridge)
    : RTBroadcastHandlerBase(std::move(client), std::move(bridge)) {
  // The same wrapper as in the recording broadcast handler, bound to the other controller type:
  // too few tokens, no client or no controller each end the notice silently.
  auto routine = [this](size_t minimum, std::function<void(PresentationBroadcastController&, const Tokens&)> body) {
    return [this, minimum, body = std::move(body)](const Tokens& t) {
      if (t.size() < minimum || !m_client) return;
      if (auto c = m_client->getPresentationBroadcastController()) body(*c, t);
    };
  };
  addNotification("NOTIFY-PP_CREATED", routine(2, [](PresentationBroadcastController& c, const Tokens& t) {
    c.onCreated(t[1]);
  }));
  addNotification("NOTIFY-PP_READY",
                  routine(1, [](PresentationBroadcastController& c, const Tokens&) { c.onReady(); }));
  addNotification("NOTIFY-PP_SHOW", routine(2, [](PresentationBroadcastController& c, const Tokens& t) {
    c.onShow(t[1]);
  }));
  // Token 1 is handed over as unparsed text, so any content is accepted, but a failure notice
  // without it is dropped. The recording broadcast's failure notice needs no such token.
  addNotification("NOTIFY-PP_FAILED", routine(2, [](PresentationBroadcastController& c, const Tokens& t) {
    c.onFailed(t[1]);
  }));
  addNotification("NOTIFY-PP_STOPPED",
                  routine(1, [](PresentationBroadcastController& c, const Tokens&) { c.onStopped(); }));
  addNotification("NOTIFY-PP_OWNER", routine(2, [](PresentationBroadcastController& c, const Tokens& t) {
    uint32_t owner = 0;
    if (broadcastTokenNumber(t, 1, owner)) c.setOwner(types::SessionId{owner});
  }));
}

}  // namespace tb
