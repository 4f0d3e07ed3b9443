// The texts of a user's call state and of a call's end reason (conference
// calls inside chats). Comparison is exact; unknown values write "UNKNOWN"
// and unknown texts read as 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace UCC {

enum UserCallState : uint32_t { CallDeclined = 1, CallJoined = 2, CallLeave = 3, CallMissing = 4 };
enum CallEndReason : uint32_t { EndRejected = 1, EndUnanswered = 2 };

const char* userCallStateToText(uint32_t state);
uint32_t userCallStateFromText(std::string_view text);
const char* callEndReasonToText(uint32_t reason);
uint32_t callEndReasonFromText(std::string_view text);

}  // namespace UCC
