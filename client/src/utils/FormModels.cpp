/*
 * Checks what was typed on the forms and turns the join and host records into argument lists. The
 * validate() methods gather field errors in a ValidationResult instead of stopping at the first
 * one, and addError() is what turns valid off. JoinForm::trim() belongs before validate() and
 * launchArguments(), because both take the fields as they stand and neither strips blanks nor
 * reduces a meeting link.
 */
#include "utils/FormModels.h"

#include <ctime>
#include <exception>
#include <locale>
#include <string_view>

#include "i18n/Translate.h"
#include "utils/TextUtils.h"

namespace Utils {
namespace {

constexpr size_t kMaxPasswordBytes = 64;

// A check that raises (the e-mail expression gives up on some long texts)
// counts as a failed check: validation reports, it never throws.
bool emailOk(const std::string& text) {
  try {
    return isValidEmail(text);
  } catch (const std::exception&) {
    return false;
  }
}

bool nameOk(const std::string& text) {
  try {
    return isValidName(text);
  } catch (const std::exception&) {
    return false;
  }
}

bool isCSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// False for an empty text as well, so the caller tests for empty first when that case has its own
// message.
bool hasNonSpace(const std::string& text) {
  for (unsigned char c : text)
    if (!isCSpace(c)) return true;
  return false;
}

// White space by the global locale's classification. Only single-byte
// characters are looked at, so a multi-byte UTF-8 character is never cut.
void trimInPlace(std::string& text, const std::locale& locale) {
  auto space = [&locale](char c) {
    return static_cast<unsigned char>(c) < 0x80 && std::isspace(c, locale);
  };
  size_t begin = 0;
  while (begin < text.size() && space(text[begin])) ++begin;
  // Stops at begin, so a text of blanks only ends as an empty substring instead of running below
  // index 0.
  size_t end = text.size();
  while (end > begin && space(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
}

bool startsWithNoCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string meetingIdOf(const std::string& text) {
  std::string id = text;
  trimInPlace(id, std::locale::classic());
  bool link = false;
  for (std::string_view scheme : {"https://", "http://"}) {
    if (startsWithNoCase(id, scheme)) {
      id.erase(0, scheme.size());
      link = true;
      break;
    }
  }
  // A slash alone marks a link whose scheme was left out. The query goes before the slashes,
  // because the trailing slash may stand in front of it: "meet.example/ann.lee/?a=1" first becomes
  // "meet.example/ann.lee/", then "meet.example/ann.lee".
  if (link || id.find('/') != std::string::npos) {
    const size_t extra = id.find_first_of("?#");
    if (extra != std::string::npos) id.erase(extra);
    while (!id.empty() && id.back() == '/') id.pop_back();
    return id;
  }
  // Digits grouped by dashes or blanks: the digits.
  std::string digits;
  // "123-456 789" gives "123456789", while the first other character, as in "ann-lee", returns the
  // whole text with its dashes.
  for (unsigned char c : id) {
    if (c >= '0' && c <= '9')
      digits += static_cast<char>(c);
    else if (c != '-' && !isCSpace(c))
      return id;
  }
  // Dashes alone hold no digit and come back unchanged, so the field doesn't turn empty here.
  return digits.empty() ? id : digits;
}

void ValidationResult::addError(const std::string& field, const std::string& message) {
  fields.emplace_back(field, message);
  valid = false;
}

ValidationResult LoginForm::validate() const {
  ValidationResult result;
  // With a sign-on provider chosen, login and password may both be empty.
  if (ssoBrand != 0) return result;
  if (login.empty())
    result.addError("login", I18n::translate("Please enter an email."));
  else if (!emailOk(login))
    result.addError("login", I18n::translate("This email address looks invalid. Please review and try again."));
  // The limit counts bytes: 64 pass and 65 fail, so 33 characters of two bytes each are already
  // too long.
  if (password.empty())
    result.addError("password", I18n::translate("Please enter a password."));
  else if (password.size() > kMaxPasswordBytes || !hasNonSpace(password))
    result.addError("password", I18n::translate("Invalid password."));
  return result;
}

void JoinForm::trim() {
  const std::locale locale;
  trimInPlace(name, locale);
  trimInPlace(email, locale);
  trimInPlace(meetingId, locale);
  // validate() compares the length of this reduced form with the limit, not the length of the
  // pasted link.
  meetingId = meetingIdOf(meetingId);
  trimInPlace(password, locale);
}

ValidationResult JoinForm::validate() const {
  ValidationResult result;
  if (name.empty())
    result.addError("name", I18n::translate("Missing participant name"));
  else if (!nameOk(name))
    result.addError("name", I18n::translate("Invalid participant name"));
  if (!email.empty() && !emailOk(email)) result.addError("email", I18n::translate("Incorrect email"));
  if (meetingId.empty())
    result.addError("meeting_id", I18n::translate("Missing online meeting ID or Unidial"));
  else if (meetingId.size() > kMaxMeetingIdBytes)
    result.addError("meeting_id", I18n::translate("Invalid online meeting ID or Unidial"));
  return result;
}

std::vector<std::string> JoinForm::launchArguments() const {
  std::string encodedName;
  for (char c : name) {
    if (c == ' ')
      encodedName += "%20";
    else
      encodedName += c;
  }
  std::vector<std::string> args{"--join", meetingId, "-n", encodedName};
  if (!email.empty()) {
    args.push_back("-e");
    args.push_back(email);
  }
  if (!password.empty()) {
    args.push_back("-pwd");
    args.push_back(password);
  }
  if (persist) args.push_back("-p");
  return args;
}

std::vector<std::string> HostForm::launchArguments() const {
  std::vector<std::string> args{"--host"};
  // The token pair wins over login and password. A pair counts only when both halves are there;
  // with neither complete, the list is just "--host".
  if (!refreshToken.empty() && !accessToken.empty())
    args.insert(args.end(), {"-i", refreshToken, accessToken});
  else if (!login.empty() && !password.empty())
    args.insert(args.end(), {"-s", login, password});
  return args;
}

ValidationResult ScheduleForm::validate() const {
  return validate(static_cast<uint32_t>(std::time(nullptr)));
}

ValidationResult ScheduleForm::validate(uint32_t nowUtc) const {
  ValidationResult result;
  // The current second itself is refused. The cast lets a time after January 2038, negative as
  // int32_t, still count as later than now.
  if (static_cast<uint32_t>(dateTimeUtc) <= nowUtc)
    result.addError("date_time_utc", I18n::translate("Date and time must be in the future"));
  if (subject.empty()) result.addError("subject", I18n::translate("Subject is empty"));
  if (emails.empty()) {
    result.addError("emails", I18n::translate("Please enter invitees"));
  } else {
    // Failing pieces are collected for one error: "x,y" builds " x y". A trailing comma leaves an
    // empty piece, which fails too.
    std::string invalid;
    for (const std::string& piece : split(emails, ","))
      if (!emailOk(piece)) invalid += " " + piece;
    if (!invalid.empty())
      result.addError("emails", I18n::fillPlaceholder(I18n::translate("Incorrect email: %s"), "%s", invalid));
  }
  return result;
}

}  // namespace Utils
