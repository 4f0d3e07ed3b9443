// How an attendee is shown: two lines (primary and secondary identifier)
// and a one-line display name, derived from its name, calling number and
// connection kind; and the classification of a calling number as plain
// text, a dialled number or an e-mail address.
//
// Pure functions of their inputs; any thread. The attendee's getters take
// its own lock one at a time.
#pragma once

#include <string>

namespace tb {

class MeetingAttendeeReadonly;

// The dialled-number services the identity rules use, over the softphone
// library's phone-number functions.
namespace phone {
// Nonzero flags (1 a leading "+", 2 more than three digits, 4 a separator,
// 8 a dial character) when the text reads as a dialled number; else 0.
unsigned looksLikePhoneNumber(const std::string& text);
// The digits, a leading "+" when keepPlus, a "(0)" trunk group dropped, cut
// at the first dial character.
std::string dialableNumber(const std::string& text, bool keepPlus);
// The display form; flag 0 keeps a dial-string tail.
std::string formatPhoneNumber(const std::string& text, int flag);
}  // namespace phone

struct CallerAddress {
  enum Kind : int { Text = 0, Number = 1, Email = 2 };

  explicit CallerAddress(const std::string& text);

  int kind = Text;
  std::string raw;    // as received
  std::string value;  // a number's dialable form, an address in lower case
};

class AttendeeIdentity {
 public:
  static constexpr const char* kAnonymousName = "Anonymous";
  // Under the top-level domain reserved for invalid names.
  static constexpr const char* kAnonymousEmail = "anonymous@anonymous.invalid";

  explicit AttendeeIdentity(const MeetingAttendeeReadonly& attendee);
  // The same rules on the raw inputs; customized: the name came in quotes.
  AttendeeIdentity(const std::string& name, const std::string& callingNumber, int connectionKind, bool customized);

  const std::string& getPrimaryIdentifier() const { return m_primary; }
  const std::string& getSecondaryIdentifier() const { return m_secondary; }
  const std::string& getDisplayName() const { return m_displayName; }
  // Neither a name nor a number to show: the primary line is "Anonymous".
  bool isAnonymous() const { return m_anonymous; }

 private:
  std::string m_primary;
  std::string m_secondary;
  std::string m_displayName;
  bool m_anonymous = false;
};

// The name and e-mail address the application shows for an attendee: the
// identity's display name; the calling number's address when it is one that
// the identity shows, the placeholder address for an anonymous attendee,
// else empty.
struct AttendeeNameResolver {
  static constexpr const char* kAnonymousName = AttendeeIdentity::kAnonymousName;
  static constexpr const char* kAnonymousEmail = AttendeeIdentity::kAnonymousEmail;
  explicit AttendeeNameResolver(const MeetingAttendeeReadonly& attendee);
  // With the attendee's identity already computed.
  AttendeeNameResolver(const MeetingAttendeeReadonly& attendee, const AttendeeIdentity& identity);
  std::string name;
  std::string email;
};

}  // namespace tb
