// The home screen's input records (sign-in, join, host, schedule), their
// checks and the command-line arguments that restart a join or host.
//
// Threads: UI thread. Lengths are in bytes of UTF-8. Messages are translated
// with the global locale when they are stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Utils {

// Field errors in the order in which the checks failed; never merged or sorted.
struct ValidationResult {
  bool valid = true;
  std::vector<std::pair<std::string, std::string>> fields;  // field name, message

  void addError(const std::string& field, const std::string& message);
};

struct LoginForm {
  std::string login;
  std::string password;
  std::string siteTag;
  std::string fourthText;  // carried for the caller, not checked
  std::string fifthText;   // carried for the caller, not checked
  int32_t ssoBrand = 0;    // 0: e-mail and password; else the sign-on provider
  bool persist = false;

  ValidationResult validate() const;
};

// A meeting as people copy it out of an invitation: its link
// ("https://meet.example/ann.lee", perhaps with a trailing slash or a query
// a mail program added), the link without its scheme, or its numeric id (the
// access code) written with dashes or blanks. The link's host and path, or
// the digits alone; anything else as it is, trimmed.
std::string meetingIdOf(const std::string& text);
// The longest meeting (as meetingIdOf writes it) a join may name.
constexpr size_t kMaxMeetingIdBytes = 32;

struct JoinForm {
  std::string name;
  std::string email;
  std::string meetingId;
  std::string password;  // the meeting password
  bool persist = false;
  std::optional<std::string> history;  // shown with the form; not checked

  // Strips leading and trailing white space of the four texts, in place,
  // and writes the meeting the way the service looks it up (meetingIdOf).
  void trim();
  ValidationResult validate() const;
  std::vector<std::string> launchArguments() const;
};

struct HostForm {
  std::string login;
  std::string password;
  std::string accessToken;
  std::string refreshToken;

  std::vector<std::string> launchArguments() const;
};

struct ScheduleForm {
  int32_t dateTimeUtc = 0;  // seconds since 1970 UTC, compared as unsigned
  int32_t duration = 0;
  std::string emails;  // addresses separated by commas
  std::string notes;
  std::string subject;

  ValidationResult validate() const;
  // With the current time given, for callers that hold a clock of their own.
  ValidationResult validate(uint32_t nowUtc) const;
};

}  // namespace Utils
