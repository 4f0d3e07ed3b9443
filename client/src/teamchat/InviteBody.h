// The body of a personal meeting invitation another user sends through the
// team chat, and its JSON reader.
#pragma once

#include <string>
#include <string_view>

namespace Team {

struct PersonalInviteBody {
  std::string id;
  std::string from;
  std::string meeting_url;
};

// Reads the member `key` of the JSON text (the root itself with an empty key)
// into the record, in the order id, from, meeting_url. A text field also
// takes an unsigned number (its decimal text); null or a missing member
// leaves the field as it is. False, with a FLT line, when the text is not
// JSON; a value of the wrong type logs a FLT line and stops the reading, the
// fields read before it keep their values, and the answer is still true.
bool parseJson(std::string_view text, PersonalInviteBody& record, const char* key);

}  // namespace Team
