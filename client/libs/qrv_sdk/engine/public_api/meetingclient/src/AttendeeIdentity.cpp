#include "meetingclient/src/AttendeeIdentity.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "common/UTF8.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "spc/PhoneNumber.h"

namespace tb {

namespace phone {

unsigned looksLikePhoneNumber(const std::string& text) { return ::classifyPhoneNumber(text); }

std::string dialableNumber(const std::string& text, bool keepPlus) { return ::phoneNumberDigits(text, keepPlus); }

std::string formatPhoneNumber(const std::string& text, int flag) { return ::formatPhoneNumber(text, flag != 0); }

}  // namespace phone

namespace {

// Longer texts are no addresses (RFC 5321 caps a path at 254 characters);
// the cap also keeps the regular-expression matcher's recursion bounded on
// whatever the bridge sends.
constexpr size_t kMaxAddress = 254;

bool fullMatch(const std::string& text, const std::regex& pattern) {
  return text.size() <= kMaxAddress && std::regex_match(text, pattern);
}

const std::regex& emailPattern() {
  static const std::regex pattern(R"([a-zA-Z0-9_\-\.]+@([a-zA-Z0-9_\-]+\.)+[a-zA-Z]{2,4})");
  return pattern;
}

// The internal client address, never shown.
const std::regex& internalClientPattern() {
  static const std::regex pattern(R"(tessan_client+@([a-zA-Z0-9_\-]+\.)+[a-zA-Z]{2,4})");
  return pattern;
}

std::string trim(const std::string& text) {
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && blank(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && blank(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

}  // namespace

CallerAddress::CallerAddress(const std::string& text) : raw(text) {
  if (text.empty()) return;
  std::string trimmed = trim(text);
  if (phone::looksLikePhoneNumber(trimmed)) {
    kind = Number;
    value = phone::dialableNumber(trimmed, true);
    return;
  }
  size_t at = trimmed.find('@');
  if (at == std::string::npos) return;
  std::string local = trimmed.substr(0, at);
  if (phone::looksLikePhoneNumber(local)) {
    kind = Number;
    value = phone::dialableNumber(local, true);
  } else if (fullMatch(trimmed, emailPattern())) {
    kind = Email;
    value = lower(trimmed);
  }
}

AttendeeIdentity::AttendeeIdentity(const MeetingAttendeeReadonly& attendee)
    : AttendeeIdentity(attendee.getName(), attendee.getCallingNumber(), attendee.getConnectionKind(),
                       !attendee.hasOriginalName()) {}

AttendeeIdentity::AttendeeIdentity(const std::string& name, const std::string& callingNumber, int connectionKind,
                                   bool customized)
    : m_primary(Utils::neutralizeText(name)) {
  // Both are what others see of the attendee: tiles, lists, notices. They
  // are cleaned like every name from outside, so that no attendee's name
  // passes for another's or turns the text around it.
  CallerAddress address(trim(callingNumber));
  switch (address.kind) {
    case CallerAddress::Number: m_secondary = phone::formatPhoneNumber(address.value, 0); break;
    case CallerAddress::Email: m_secondary = address.value; break;
    default: m_secondary = Utils::neutralizeText(address.raw); break;
  }
  if (equalsIgnoringCase(m_primary, kAnonymousName)) m_primary.clear();
  if (equalsIgnoringCase(m_secondary, kAnonymousName) || equalsIgnoringCase(m_secondary, kAnonymousEmail) ||
      fullMatch(m_secondary, internalClientPattern()))
    m_secondary.clear();
  // A telephone leg renamed by hand shows its number first.
  if (connectionKind == 2 && customized) std::swap(m_primary, m_secondary);
  if (m_primary.empty()) {
    if (!m_secondary.empty()) {
      m_primary.swap(m_secondary);
    } else {
      m_primary = kAnonymousName;
      m_anonymous = true;
    }
  }
  m_displayName = m_primary;
  if (connectionKind == 2 && !m_secondary.empty()) m_displayName += " - " + m_secondary;
}

AttendeeNameResolver::AttendeeNameResolver(const MeetingAttendeeReadonly& attendee)
    : AttendeeNameResolver(attendee, AttendeeIdentity(attendee)) {}

AttendeeNameResolver::AttendeeNameResolver(const MeetingAttendeeReadonly& attendee,
                                           const AttendeeIdentity& identity) {
  name = identity.getDisplayName();
  if (identity.isAnonymous()) {
    email = kAnonymousEmail;
  } else {
    // The calling number's address, unless the identity rules hid it.
    CallerAddress address(attendee.getCallingNumber());
    if (address.kind == CallerAddress::Email &&
        (identity.getPrimaryIdentifier() == address.value || identity.getSecondaryIdentifier() == address.value))
      email = address.value;
  }
}

}  // namespace tb
