// The body of a personal invitation another chat user sent: the reader must
// never fail on it, and a text that is not JSON leaves the record empty.
//
// Input: the invitation's body as it arrived.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/QuietLog.h"
#include "teamchat/InviteBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string text(reinterpret_cast<const char*>(data), size);
  Team::PersonalInviteBody record;
  if (!Team::parseJson(text, record, "") && (!record.id.empty() || !record.from.empty() || !record.meeting_url.empty()))
    abort();
  Team::PersonalInviteBody member;
  Team::parseJson(text, member, "invite");
  return 0;
}
