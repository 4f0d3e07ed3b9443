/*
 * Turns conference attributes received as name and text into numbers and back into a canonical
 * text, and checks, prints and compares the parameters a meeting session starts with. Parsing
 * looks the name up in a reverse name table, then takes a parser and formatter pair from a rule
 * table keyed by identifier. The text kept is the one formatted back from the number, so
 * differently written texts with one meaning compare equal. The tables are function-local statics
 * built on first use and only read afterwards. The session parameters are independent of them.
 */
#include "meetingclient/Types.h"

#include <cctype>
#include <climits>
#include <ostream>
#include <sstream>

#include "common/Logger.h"

namespace tb::meeting {
namespace {

using Parser = int32_t (*)(const std::string&);
using Formatter = std::string (*)(int32_t);

bool has(const std::string& text, char letter) { return text.find(letter) != std::string::npos; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Policy letters: h 1, p 2, l 4, t 8.
int32_t parseHplt(const std::string& t) {
  // Order, repeats and other characters don't matter, because each letter is only searched for.
  // "th" gives 8 + 1 = 9, which formatHplt writes back as "ht".
  return (has(t, 'h') ? 1 : 0) | (has(t, 'p') ? 2 : 0) | (has(t, 'l') ? 4 : 0) | (has(t, 't') ? 8 : 0);
}
// The mask drops the t bit: "hplt" parses to 15 and is kept as 7, or "hpl".
int32_t parseHpl(const std::string& t) { return parseHplt(t) & 7; }
std::string formatHplt(int32_t v) {
  std::string out;
  if (v & 1) out += 'h';
  if (v & 2) out += 'p';
  if (v & 4) out += 'l';
  if (v & 8) out += 't';
  return out;
}
std::string formatHpl(int32_t v) { return formatHplt(v & 7); }

// The screen-sharing policy's parse is logged (the service sends it rarely and
// it decides who may present).
int32_t parseSsPolicy(const std::string& t) {
  LOG_INF("parse conf_ss_policy=%s", t.c_str());
  return parseHplt(t);
}

// Only the exact lower-case word counts as on; empty or unfamiliar text becomes 0 and is then
// formatted as "off".
int32_t parseOnOff(const std::string& t) { return t == "on" ? 1 : 0; }
std::string formatOnOff(int32_t v) { return v != 0 ? "on" : "off"; }
// Unlike formatOnOff, a value other than 0 or 1 gives an empty text instead of "on".
std::string formatOnOffStrict(int32_t v) { return v == 0 ? "off" : v == 1 ? "on" : ""; }

// Words a value: the value is the word's index; anything else gives fallback.
template <size_t N>
int32_t parseWords(const std::string& t, const char* const (&words)[N], int32_t first, int32_t fallback) {
  // A null entry is skipped but still uses up its number, so a table can have gaps. The whole word
  // must match, including letter case.
  for (size_t i = 0; i < N; ++i)
    if (words[i] && t == words[i]) return first + static_cast<int32_t>(i);
  return fallback;
}
template <size_t N>
std::string formatWords(int32_t v, const char* const (&words)[N], int32_t first) {
  // Widened to 64 bits first, since subtracting from a value near INT32_MIN could overflow 32
  // bits. The range test must come before the table access in the next statement.
  int64_t i = static_cast<int64_t>(v) - first;
  return i >= 0 && i < static_cast<int64_t>(N) && words[i] ? words[i] : "";
}

constexpr const char* kOffOnAuto[] = {"off", "on", "auto"};
int32_t parseOffOnAuto(const std::string& t) { return t == "on" ? 1 : t == "auto" ? 2 : 0; }
std::string formatOffOnAuto(int32_t v) { return formatWords(v, kOffOnAuto, 0); }

// Numbering starts at 1, which leaves 0 for unrecognised text; formatWords turns that 0 into an
// empty text.
constexpr const char* kAllHost[] = {"all", "host"};
int32_t parseAllHost(const std::string& t) { return parseWords(t, kAllHost, 1, 0); }
std::string formatAllHost(int32_t v) { return formatWords(v, kAllHost, 1); }

constexpr const char* kOffOnText[] = {"off", "on", "text"};
// Unrecognised text falls back to 1, so it is kept as "on" rather than as "off" or empty.
int32_t parseOffOnText(const std::string& t) { return parseWords(t, kOffOnText, 0, 1); }
std::string formatOffOnText(int32_t v) { return formatWords(v, kOffOnText, 0); }

// Counted from 1 in the order of LobbyMode, so "reject" at index 2 gives 3. Reordering the words
// would change the numbers.
constexpr const char* kLobby[] = {"off", "wait", "reject", "team"};
int32_t parseLobby(const std::string& t) { return parseWords(t, kLobby, 1, 0); }
std::string formatLobby(int32_t v) { return formatWords(v, kLobby, 1); }

constexpr const char* kHow[] = {"moderator", "first", "last"};
// Index and fallback are both 0 here, so unrecognised text can't be told from "moderator".
int32_t parseHow(const std::string& t) { return parseWords(t, kHow, 0, 0); }
std::string formatHow(int32_t v) { return formatWords(v, kHow, 0); }

// Seconds, -1 meaning none: the leading decimal integer of the text (blanks
// skipped, optional sign, the rest ignored); no number or one outside 32 bits
// gives -1.
int32_t parseWait(const std::string& t) {
  size_t i = 0;
  while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  bool negative = false;
  // The sign is consumed here, so a lone "-" or "+" reaches the digit test with nothing left and
  // gives -1.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i >= t.size() || !isDigit(t[i])) return -1;
  int64_t v = 0;
  for (; i < t.size() && isDigit(t[i]); ++i) {
    v = v * 10 + (t[i] - '0');
    // Stopping inside the loop keeps v far from 64-bit overflow however long the text is. The
    // limit is one above INT32_MAX so that "-2147483648" can still be read; the positive
    // 2147483648 passes here and is refused by the range test after the sign is applied.
    if (v > static_cast<int64_t>(INT32_MAX) + 1) return -1;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return -1;
  return static_cast<int32_t>(v);
}
std::string formatWait(int32_t v) { return std::to_string(v); }

// Chat policy bits: letters h 2, p 4, l 8, t 16; 32 when the text carried
// digits; three sub-bits per letter h, p, l from 64 upwards.
int32_t letterBit(char c) { return c == 'h' ? 2 : c == 'p' ? 4 : c == 'l' ? 8 : 0; }
int32_t firstSubBit(char c) { return c == 'h' ? 64 : c == 'p' ? 512 : c == 'l' ? 4096 : 0; }

// Reads letters that may each be followed by one digit. "h3p0l7" starts with 2 + 4 + 8, gains 32
// for the digits, loses 4 because of p0, and adds 3 * 64 and 7 * 4096, giving 28906.
int32_t parseChatPolicy(const std::string& t) {
  int32_t v = (has(t, 'h') ? 2 : 0) | (has(t, 'p') ? 4 : 0) | (has(t, 'l') ? 8 : 0) | (has(t, 't') ? 16 : 0);
  for (size_t i = 0; i < t.size(); ++i) {
    char letter = t[i];
    if (isDigit(letter)) continue;
    // At the end of the text the letter stands in for its missing successor; it is no digit, so
    // the letter is treated as having none.
    char last = i + 1 < t.size() ? t[i + 1] : letter;
    int32_t sub = firstSubBit(letter);
    if (!isDigit(last)) {
      // A letter without a digit gets its three sub-bits set, as if it were followed by 7. For
      // characters other than h, p and l, sub is 0 and nothing changes.
      v |= sub * 7;
      continue;
    }
    int digit = last - '0';
    v |= 32;
    // The letter's bit was set by the search at the top, so an explicit 0 has to clear it again.
    if (digit == 0) v &= ~letterBit(letter);
    v |= sub * (digit & 7);
  }
  return v;
}

// Bit 32 selects the form. Without it the plain letters are written; with it h, p and l each
// appear with a digit, so "h3p" comes back as "h3p7l0".
std::string formatChatPolicy(int32_t v) {
  if (!(v & 32)) {
    std::string out;
    if (v & 2) out += 'h';
    if (v & 4) out += 'p';
    if (v & 8) out += 'l';
    if (v & 16) out += 't';
    return out;
  }
  std::string out;
  for (char letter : {'h', 'p', 'l'}) {
    out += letter;
    // Dividing by the lowest sub-bit shifts the group down, and the remainder by 8 isolates its
    // three bits: 28906 / 64 is 451, and 451 % 8 is 3 for h.
    out += static_cast<char>('0' + (v / firstSubBit(letter)) % 8);
  }
  return out;
}

struct Rule {
  Parser parse;
  Formatter format;
};

// Identifier 8 has a rule but no wire name, so parse can't reach it; its formatter serves the
// constructor that takes a number.
const std::map<int32_t, Rule>& rules() {
  // Identifier 11 (the rooms) has no rule: its raw text stays.
  static const std::map<int32_t, Rule> table = {
      {1, {parseChatPolicy, formatChatPolicy}}, {2, {parseSsPolicy, formatHplt}},
      {3, {parseHplt, formatHplt}},             {4, {parseHplt, formatHplt}},
      {5, {parseHpl, formatHpl}},               {6, {parseOnOff, formatOnOff}},
      {7, {parseOnOff, formatOnOff}},           {8, {parseOnOff, formatOnOffStrict}},
      {9, {parseOffOnAuto, formatOffOnAuto}},   {10, {parseHplt, formatHplt}},
      {0xF01, {parseAllHost, formatAllHost}},   {0xF02, {parseOffOnText, formatOffOnText}},
      {0xF03, {parseLobby, formatLobby}},       {0xF04, {parseWait, formatWait}},
      {0xF05, {parseHow, formatHow}},           {0xF06, {parseWait, formatWait}},
      {0xF07, {parseHow, formatHow}},           {0xF08, {parseOnOff, formatOnOff}},
      {0xF09, {parseOnOff, formatOnOff}},       {0xF0A, {parseOnOff, formatOnOff}},
  };
  return table;
}

// Inverts wireNames, so a name added there is recognised by parse without a second list. Should
// two identifiers share a name, emplace keeps the lower one.
const std::map<std::string, int32_t>& identifiers() {
  static const std::map<std::string, int32_t> table = [] {
    std::map<std::string, int32_t> out;
    for (const auto& [id, name] : Attribute::wireNames()) out.emplace(name, id);
    return out;
  }();
  return table;
}

}  // namespace

const std::map<int32_t, std::string>& Attribute::wireNames() {
  static const std::map<int32_t, std::string> names = {
      {1, "conference_chat_policy"},
      {2, "conference_ss_policy"},
      {3, "conference_video_policy"},
      {4, "conference_mute_policy"},
      {5, "call_announceparticipantcount"},
      {6, "conference_entrytones"},
      {7, "conference_exittones"},
      {9, "conference_recording"},
      {10, "conference_subconf_policy"},
      {11, "conference_subconf_rooms"},
      {0xF01, "conference_show_attendees"},
      {0xF02, "conference_chat_status"},
      {0xF03, "conference_lobby"},
      {0xF04, "conference_start_wait"},
      {0xF05, "conference_start_how"},
      {0xF06, "conference_stop_wait"},
      {0xF07, "conference_stop_how"},
      {0xF08, "conference_chat_message_private"},
      {0xF09, "conference_chat_message_public"},
      {0xF0A, "conference_chat_message_host"},
  };
  return names;
}

// Without a rule, as for identifier 11, the number is kept but the text stays empty. Attribute(3,
// 9) gets the text "ht".
Attribute::Attribute(int32_t identifier, int32_t value) : m_id(identifier), m_value(value) {
  auto it = rules().find(identifier);
  if (it != rules().end()) m_valueText = it->second.format(value);
}

Attribute Attribute::parse(const std::string& name, const std::string& valueText) {
  auto id = identifiers().find(name);
  // The name itself isn't stored, so two attributes with different unknown names but the same text
  // compare equal.
  if (id == identifiers().end()) return Attribute(0, -1, valueText);
  auto rule = rules().find(id->second);
  if (rule == rules().end()) {
    LOG_WRN("Can't parse the attribute '%s', raw value will be used", name.c_str());
    LOG_INF("Conference attribute '%s=%s' parsing failed", name.c_str(), valueText.c_str());
    return Attribute(id->second, -1, valueText);
  }
  int32_t value = rule->second.parse(valueText);
  LOG_INF("Conference attribute '%s=%s' -> %d", name.c_str(), valueText.c_str(), value);
  // Formatting the number back is what makes "ph" and "hp" equal, since operator== looks at the
  // text.
  return Attribute(id->second, value, rule->second.format(value));
}

std::string Attribute::getName() const {
  auto it = wireNames().find(m_id);
  return it == wireNames().end() ? std::string() : it->second;
}

void Attribute::print(std::ostream& out) const { out << m_valueText; }

}  // namespace tb::meeting

namespace tb {

bool MeetingSessionParameters::areValidForStart() const {
  if (phoneNumber.empty() || wsURL.empty()) return false;
  // The PIN matters only for a moderator. Empty is accepted here, so the digit scan below runs on
  // at least one character.
  if (!isModerator || hostPin.empty()) return true;
  bool digits = true;
  for (char c : hostPin) digits = digits && c >= '0' && c <= '9';
  if (digits) return true;
  static const char kHost[] = "HOST";
  // The length test keeps the index within both strings in the loop that follows.
  if (hostPin.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (std::toupper(static_cast<unsigned char>(hostPin[i])) != kHost[i]) return false;
  return true;
}

// The newline comes before each field after the first, so the output has none at the end.
// startMedia, chatModeFlag and wsToken are left out, so records that print alike may still differ.
// A masked field shows only whether it is set.
void MeetingSessionParameters::print(std::ostream& out) const {
  auto flag = [](bool b) { return b ? '1' : '0'; };
  out << "phoneNumber=" << phoneNumber;
  out << "\nmeetingId=" << meetingId;
  out << "\nhostPin=" << (hostPin.empty() ? "" : "***");
  out << "\nremoteAddress=" << remoteAddress;
  out << "\nwsURL=" << wsURL;
  out << "\nisModerator=" << flag(isModerator);
  out << "\ncallingName=" << callingName;
  out << "\nemail=" << email;
  out << "\nsessionId=" << sessionId;
  out << "\nsessionKey=" << (sessionKey == 0 ? "" : "***");
  out << "\nisPresenter=" << flag(isPresenter);
  out << "\nenableWelcomePrompt=" << flag(enableWelcomePrompt);
  out << "\nlocale=" << locale;
  out << "\nuserPhoneNumber=" << userPhoneNumber;
  out << "\nenableRingingTone=" << flag(enableRingingTone);
  out << "\nringingTimeoutSec=" << ringingTimeoutSec;
  out << "\nenableBusyTone=" << flag(enableBusyTone);
  out << "\nbusyTimeoutSec=" << busyTimeoutSec;
  out << "\nenableSpeechLevelsAnnounce=" << flag(enableSpeechLevelsAnnounce);
  out << "\ntag=" << tag;
  out << "\nfromPreLobby=" << flag(fromPreLobby);
}

std::string MeetingSessionParameters::toString() const {
  std::ostringstream out;
  print(out);
  return out.str();
}

// Compares the fields by hand, including the ones print masks or omits. A field added to the class
// must be added here too, or changes to it would go unnoticed.
bool MeetingSessionParameters::operator==(const MeetingSessionParameters& o) const {
  return phoneNumber == o.phoneNumber && meetingId == o.meetingId && hostPin == o.hostPin &&
         remoteAddress == o.remoteAddress && wsURL == o.wsURL && isModerator == o.isModerator &&
         callingName == o.callingName && email == o.email && enableWelcomePrompt == o.enableWelcomePrompt &&
         sessionId == o.sessionId && sessionKey == o.sessionKey && isPresenter == o.isPresenter &&
         startMedia == o.startMedia && locale == o.locale && enableRingingTone == o.enableRingingTone &&
         ringingTimeoutSec == o.ringingTimeoutSec && enableBusyTone == o.enableBusyTone &&
         busyTimeoutSec == o.busyTimeoutSec && enableSpeechLevelsAnnounce == o.enableSpeechLevelsAnnounce &&
         wsToken == o.wsToken && chatModeFlag == o.chatModeFlag && userPhoneNumber == o.userPhoneNumber &&
         tag == o.tag && fromPreLobby == o.fromPreLobby;
}

}  // namespace tb
