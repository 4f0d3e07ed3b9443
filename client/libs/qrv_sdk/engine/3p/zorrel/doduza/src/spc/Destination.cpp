/*
 * Splits "kind:value" destinations into offsets over their own text, and provides helpers that
 * hide meeting PINs in logs and clean or format phone numbers.
 */
#include "spc/Destination.h"

#include "common/Logger.h"

namespace SPC {

namespace {
// In the order of DestinationKind from 1 to 5, since the lookup uses kind - 1; the two must change
// together.
constexpr std::string_view kKindNames[] = {"cconf", "vmail", "meeting", "blocked", "gcconf"};
}

std::string_view destinationKindName(uint32_t kind) {
  if (kind >= 1 && kind <= 5) return kKindNames[kind - 1];
  LOG_PNC("SPC:: Unknown call destination type: %i", static_cast<int>(kind));
  return "UNKNOWN";
}

std::string loggableDestination(std::string_view text) {
  std::string out(text);
  // "meeting:123_456" becomes "meeting:123_***". Everything after the first underscore goes, and a
  // meeting without one stays as it is.
  if (out.compare(0, 8, "meeting:") == 0) {
    const size_t pin = out.find('_', 8);
    if (pin != std::string::npos) out.replace(pin + 1, std::string::npos, "***");
  }
  return out;
}

int32_t Destination::parse(std::string_view text) {
  m_text.assign(text);
  // The first colon divides, so a value may contain more of them: "blocked:a:b" has the value
  // "a:b".
  const size_t colon = m_text.find(':');
  if (colon == std::string::npos || colon == 0) {
    // Resets what an earlier parse left, so kindName() and value() are empty while text() keeps
    // the bad input.
    m_kindPos = m_kindLen = m_valuePos = m_valueLen = 0;
    m_kind = kDestinationNone;
    LOG_PNC("SPC:: bad destination string [%.*s]", static_cast<int>(m_text.size()),
            m_text.data());
    return m_kind;
  }
  m_kindPos = 0;
  m_kindLen = static_cast<uint32_t>(colon);
  // For "vmail:77" the kind has length 5 and the value starts at 6 with length 2.
  m_valuePos = static_cast<uint32_t>(colon + 1);
  m_valueLen = static_cast<uint32_t>(m_text.size() - colon - 1);
  const std::string_view name = kindName();
  if (name == "cconf")
    m_kind = kDestinationCConf;
  else if (name == "gcconf")
    m_kind = kDestinationGCConf;
  else if (name == "vmail")
    m_kind = kDestinationVMail;
  else if (name == "meeting")
    m_kind = kDestinationMeeting;
  else if (name == "blocked")
    m_kind = kDestinationBlocked;
  else {
    // The offsets stay set here, so the unknown kind name and its value can still be read.
    m_kind = kDestinationNone;
    LOG_PNC("SPC:: bad destination type [%.*s]", static_cast<int>(name.size()), name.data());
  }
  return m_kind;
}

// "+1 (212) 555-0100" becomes "12125550100".
std::string normalizePhoneNumber(std::string_view number) {
  std::string out;
  for (char c : number) {
    if (c >= '0' && c <= '9') {
      out += c;
    } else if (c == ' ' || c == '(' || c == ')' || c == '+' || c == '-') {
      continue;
    } else {
      const std::string whole(number);
      LOG_FLT("SPC:: Bad chat '%c' (0x%02x) in phone number [%s]", c,
              static_cast<unsigned>(static_cast<unsigned char>(c)), whole.c_str());
    }
  }
  return out;
}

// "+1 555" is true because of the blank; a lone "+" is false.
bool hasNonDigitAfterPlus(std::string_view number) {
  if (number.empty() || number[0] != '+') return false;
  for (size_t i = 1; i < number.size(); ++i)
    if (number[i] < '0' || number[i] > '9') return true;
  return false;
}

bool formatNorthAmericanNumber(std::string_view digits, std::string& out) {
  // Only the length and the first character are checked; that the rest are digits is up to the
  // caller.
  if (digits.size() != 11 || digits[0] != '1') return false;
  // Overwrites out before digits is read, so digits must not view out's own text.
  out = "+1 ";
  out.append(digits.substr(1, 3));
  out += '-';
  out.append(digits.substr(4, 3));
  out += '-';
  out.append(digits.substr(7, 4));
  return true;
}

}  // namespace SPC
