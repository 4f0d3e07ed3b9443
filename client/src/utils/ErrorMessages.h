// User texts for result codes of web-service calls, sign-in and meeting
// joins, and for the reasons a meeting session ended.
//
// Threads: UI thread (the reason table is built once, safely, on first use).
#pragma once

#include <functional>
#include <string>

namespace Utils {

// Result codes of web-service calls: 0 success, 1 not found, 2 password
// changed, 3 server error, 4 application error, -1 no connection, -2 query
// incomplete, -3 cancelled. Any other code gives the empty text.
std::string errorCodeMessage(int code, const std::string& notFoundText);
// "Not found" for the user's own account or for the meeting host's.
std::string notFoundMessage(bool ownAccount);
// errorCodeMessage with the sign-in text for "not found".
std::string webErrorMessage(int code);

struct JoinResult {
  bool ownAccount = true;  // false: the account is the meeting host's
  int kind = 0;
  int errorCode = 0;   // web-service result code, read with kind 5
  std::string reason;  // the session's end reason, read with kind 6
};

// What the join texts need from outside: the link to the user's account on
// the service's web site and the customer-support number (a service setting).
// The application sets them at start-up; unset, the link is empty and the
// number is kDefaultSupportTelephone.
struct ErrorTextSources {
  std::function<std::string()> webLoginUrl;
  std::function<std::string()> supportTelephone;
};
void setErrorTextSources(ErrorTextSources sources);
inline constexpr const char* kDefaultSupportTelephone = "+1 555 0100";

// The end reason of a start that found no meeting server to connect to (the
// service's address for it is not a web socket URL).
inline constexpr const char* kNoGatewayReason = "no gateway";

std::string joinResultMessage(const JoinResult& result);
// The text for an end reason (compared after lower-casing); empty when the
// reason has no text.
std::string sessionEndMessage(const std::string& reason);

}  // namespace Utils
