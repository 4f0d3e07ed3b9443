/*
 * Checks and reshapes short texts such as addresses, phone numbers, names and codes, and reads
 * files into memory. The expressions are built on first use and shared afterwards. Boost can throw
 * when a match grows too complex; the checks here let that through, and the form validation turns
 * it into a failed check.
 */
#include "utils/TextUtils.h"

#include <boost/regex.hpp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <locale>

#include "common/Files.h"
#include "common/Logger.h"
#include "utils/WideText.h"

namespace Utils {

namespace {

// Accepts a display name before the address and angle or square brackets around it. The first
// group also takes leading blanks, so an address after ", " in a list passes. The last part may be
// one to three digits, for numeric hosts.
const boost::regex& emailPattern() {
  static const boost::regex re(
      "^([0-9a-zA-Z_\\+\\.\\s-]*)((\\<)?(\\[)?)([a-zA-Z0-9_\\-\\+\\.]+)@((\\[[0-9]{1,3}\\.[0-9]{1,"
      "3}\\.[0-9]{1,3}\\.)|(([a-zA-Z0-9\\-]+\\.)+))([a-zA-Z]{2,20}|[0-9]{1,3})((\\>)?(\\])?)");
  return re;
}

const boost::regex& phoneDigitsPattern() {
  static const boost::regex re("^[0-9]{4,15}$");
  return re;
}

const boost::regex& phonePunctuationPattern() {
  static const boost::regex re("[\\+\\(\\)\\ \\-\\.]");
  return re;
}

// \w must know the letters of every script. The global C++ locale is the
// classic one, whose wide classification stops at ASCII, so the expression
// gets the UTF-8 locale that glibc always has built in.
boost::wregex makeNamePattern() {
  boost::wregex re;
  try {
    re.imbue(std::locale("C.UTF-8"));
  } catch (const std::exception&) {
    LOG_WRN("[text] C.UTF-8 locale missing: names are checked with ASCII letters only");
  }
  // Must follow imbue(), which discards an expression assigned earlier. The star also accepts an
  // empty name, so callers test for that themselves.
  re.assign(L"[\\w\\-_\\.@\\+ \\$\\&\\!\\']*");
  return re;
}

const boost::wregex& namePattern() {
  static const boost::wregex re = makeNamePattern();
  return re;
}

const boost::regex& htmlEntityPattern() {
  static const boost::regex re("(&lt;)|(&gt;)|(&amp;)");
  return re;
}

// The same characters as in phonePunctuationPattern(); the two must change together, or the two
// ways of stripping a number differ.
bool isPhonePunctuation(char c) {
  return c == '+' || c == '(' || c == ')' || c == ' ' || c == '-' || c == '.';
}

}  // namespace

bool isValidEmail(const std::string& text) { return boost::regex_match(text, emailPattern()); }

bool isValidPhoneNumber(const std::string& text) {
  return boost::regex_match(text, phoneDigitsPattern());
}

// Matched as wide text, so that \w sees whole letters and not the single bytes of a UTF-8
// sequence.
bool isValidName(const std::string& name) {
  return boost::regex_match(utf8ToWide(name), namePattern());
}

// The plus is removed with the punctuation and put back only if it came first: "+1 (234) 567"
// gives "+1234567", or "1234567" without keepPlus.
std::string cleanPhoneNumber(const std::string& number, bool keepPlus) {
  std::string digits = boost::regex_replace(number, phonePunctuationPattern(), "");
  if (keepPlus && !number.empty() && number[0] == '+') return "+" + digits;
  return digits;
}

std::string stripPhoneFormatting(const std::string& number) {
  std::string out;
  if (!number.empty() && number[0] == '+') out += '+';
  for (char c : number)
    if (!isPhonePunctuation(c)) out += c;
  return out;
}

// Empty unless 4 to 15 digits remain: "12-3" leaves "123" and is refused.
std::string validPhoneDigits(const std::string& number) {
  std::string digits = cleanPhoneNumber(number, false);
  return isValidPhoneNumber(digits) ? digits : std::string();
}

// Six characters stay in one piece; "1234567" becomes "123-456-7".
std::string groupDigits(const std::string& code) {
  if (code.empty() || code.size() == 6) return code;
  std::string out = code.substr(0, 3);
  for (size_t i = 3; i < code.size(); i += 3) out += "-" + code.substr(i, 3);
  return out;
}

std::string withPoundSign(const std::string& code) { return code.empty() ? "****#" : code + "#"; }

std::string betweenPoundSigns(const std::string& code) {
  return code.empty() ? "#****#" : "#" + code + "#";
}

// 3599 gives "59:59" and 3600 gives "01:00:00". Two digits are a minimum, so 100 hours print in
// full.
std::string formatDuration(uint32_t seconds) {
  char buf[32];
  if (seconds < 3600) {
    std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(seconds / 60),
                  static_cast<int>(seconds % 60));
  } else {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  }
  return buf;
}

std::string urlEncode(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 0x7F; a blank becomes "%20".
  for (unsigned char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

// Works in one pass and doesn't scan its own output: "&amp;lt;" becomes "&lt;", not "<".
// format_all enables the conditionals that choose the character by matched group.
std::string unescapeHtmlEntities(const std::string& text) {
  return boost::regex_replace(text, htmlEntityPattern(), "(?1<)(?2>)(?3&)",
                              boost::match_default | boost::format_all);
}

// Each character of separators splits on its own. Empty pieces are kept: "a,,b" gives three
// tokens, and an empty text gives one empty token.
std::vector<std::string> split(const std::string& text, const std::string& separators) {
  std::vector<std::string> tokens;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find_first_of(separators, start);
    if (at == std::string::npos) {
      tokens.push_back(text.substr(start));
      return tokens;
    }
    tokens.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in;
  openInFile(in, path.string(), std::ios::binary);
  // The caller can't tell a file that didn't open from an empty one.
  if (!in.is_open()) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string pathToUtf8(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path utf8ToPath(const std::string& text) { return std::filesystem::path(text); }

}  // namespace Utils
