// Call destinations ("kind:value") and the small number helpers of the
// softphone library. Pure apart from their log lines; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace SPC {

enum DestinationKind : int32_t {
  kDestinationNone = 0,  // failed to parse
  kDestinationCConf = 1,
  kDestinationVMail = 2,
  kDestinationMeeting = 3,  // value: meeting id, optionally "_" and a host PIN
  kDestinationBlocked = 4,
  kDestinationGCConf = 5,
};

// "cconf", "vmail", "meeting", "blocked", "gcconf"; "UNKNOWN" (logged) for
// any other kind.
std::string_view destinationKindName(uint32_t kind);

// Group conferences and meetings: the kinds whose calls form master and
// slave groups.
inline bool isGroupDestination(int32_t kind) { return kind == kDestinationGCConf || kind == kDestinationMeeting; }

// A parsed destination. The kind name and the value are kept as offsets
// into the record's own text, so copies stay valid.
class Destination {
 public:
  Destination() = default;
  explicit Destination(std::string_view text) { parse(text); }

  // Replaces the text and derives the rest; answers the kind.
  int32_t parse(std::string_view text);

  const std::string& text() const { return m_text; }
  std::string_view kindName() const { return std::string_view(m_text).substr(m_kindPos, m_kindLen); }
  std::string_view value() const { return std::string_view(m_text).substr(m_valuePos, m_valueLen); }
  int32_t kind() const { return m_kind; }

 private:
  std::string m_text;
  uint32_t m_kindPos = 0;
  uint32_t m_kindLen = 0;
  uint32_t m_valuePos = 0;
  uint32_t m_valueLen = 0;
  int32_t m_kind = kDestinationNone;
};

// The destination as it may be logged: the PIN or access code after the
// meeting id of a "meeting:" destination starred out.
std::string loggableDestination(std::string_view text);

// The digits of the number, in order; blanks, "()+-" are skipped silently,
// other characters with a log line.
std::string normalizePhoneNumber(std::string_view number);
// True for a non-empty text that starts with '+' and has a non-digit later.
bool hasNonDigitAfterPlus(std::string_view number);
// Eleven digits starting with 1 become "+1 NNN-NNN-NNNN" in out (true);
// otherwise out is left unchanged (false).
bool formatNorthAmericanNumber(std::string_view digits, std::string& out);

}  // namespace SPC
