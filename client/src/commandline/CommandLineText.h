// Text rules of the command line: links, word splitting and value checks.
#pragma once

#include <string>
#include <vector>

namespace CMD {

// A command line after its link has been rewritten into ordinary options.
struct RewrittenText {
  // The received text; for a link trimmed, percent-decoded and without one
  // final "/".
  std::string commandText;
  // What is split into words and parsed.
  std::string optionText;
  // A "quorvane://" link: its options are what follows the first "://".
  bool productLink = false;
  // The text holds a link ("://", "tel:" or "callto:").
  bool link = false;
};

// Rewrites "quorvane://", "tel:" and "callto:" links; other texts come back
// unchanged. Bytes that a link's escapes spell and that are no UTF-8 become
// U+FFFD.
RewrittenText rewriteLinks(const std::string& text);

// Every "%" followed by two hexadecimal digits becomes that byte.
std::string percentDecode(const std::string& text);

// Words by the Windows command-line rules: white space separates words,
// double quotes group, 2n backslashes before a quote give n backslashes and a
// quote that toggles grouping, 2n+1 give n backslashes and a literal quote;
// other backslashes are kept. An empty quoted word ("") is a word.
std::vector<std::string> splitWinCommandLine(const std::string& text);

// The argument as one word of a Windows-style command line: as it is when
// splitWinCommandLine gives it back unchanged, else quoted so that it does
// (blanks, tabs, quotes and the backslashes before them). A link ("://",
// "tel:", "callto:") stays as it is: its blanks separate the link's own
// words.
std::string quoteWinArgument(const std::string& argument);
// The arguments, each quoted as above, joined with single blanks.
std::string joinWinArguments(const std::vector<std::string>& arguments);

// A control character (C0 or DEL) anywhere in the text.
bool holdsControlCharacter(const std::string& text);
// What a telephone number may be: an optional leading "+", then digits, "*"
// and "#" with "-", ".", "(" and ")" between them, at least one digit, at
// most kMaxTelephoneNumber characters.
constexpr size_t kMaxTelephoneNumber = 64;
bool isTelephoneNumber(const std::string& number);

// One or more letters, digits, "_", "-", "." or "@".
bool isValidLogin(const std::string& login);
// A plain address whose top-level domain has two or more letters, at most
// 253 characters long.
bool isValidEmail(const std::string& email);
// "%20" becomes a blank; a result holding "%", a double quote, "&" or "*", or
// longer than 40 characters, gives an empty name.
std::string cleanName(const std::string& name);

}  // namespace CMD
