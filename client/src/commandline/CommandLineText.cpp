#include "commandline/CommandLineText.h"

#include <boost/regex.hpp>
#include <cctype>

#include "utils/TextUtils.h"

namespace CMD {

namespace {

constexpr const char* kSchemeSeparator = "://";
constexpr const char* kProductScheme = "quorvane://";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The piece between the first and the second occurrence of separator (or the
// end); empty when separator does not occur.
std::string secondPiece(const std::string& text, const std::string& separator) {
  const size_t first = text.find(separator);
  if (first == std::string::npos) return {};
  const size_t begin = first + separator.size();
  const size_t next = text.find(separator, begin);
  return text.substr(begin, next == std::string::npos ? std::string::npos : next - begin);
}

}  // namespace

std::string percentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

RewrittenText rewriteLinks(const std::string& text) {
  RewrittenText r{text, text, false};
  if (text.find(kSchemeSeparator) != std::string::npos || text.find("tel:") != std::string::npos ||
      text.find("callto:") != std::string::npos) {
    r.link = true;
    // Escapes may spell any bytes; what they spell is read as UTF-8.
    r.commandText = Utils::replaceInvalidUtf8(percentDecode(trim(text)));
    if (!r.commandText.empty() && r.commandText.back() == '/') r.commandText.pop_back();
    r.optionText = r.commandText;
    if (r.optionText.find(kSchemeSeparator) != std::string::npos &&
        r.optionText.find(kProductScheme) != std::string::npos) {
      r.productLink = true;
      r.optionText = secondPiece(r.optionText, kSchemeSeparator);
    }
  }
  std::string prefix;
  if (r.commandText.find("tel:") != std::string::npos)
    prefix = "tel:";
  else if (r.commandText.find("callto:") != std::string::npos)
    prefix = "callto:";
  if (!prefix.empty() && r.optionText.find(prefix) != std::string::npos) {
    std::string number;
    for (char c : secondPiece(r.optionText, prefix))
      if (c != ' ') number.push_back(c);
    r.optionText = "--tel " + number;
  }
  return r;
}

bool holdsControlCharacter(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

bool isTelephoneNumber(const std::string& number) {
  if (number.empty() || number.size() > kMaxTelephoneNumber) return false;
  bool digit = false;
  for (size_t i = 0; i < number.size(); ++i) {
    const char c = number[i];
    if (c >= '0' && c <= '9')
      digit = true;
    else if (!(c == '+' && i == 0) && c != '*' && c != '#' && c != '-' && c != '.' && c != '(' && c != ')')
      return false;
  }
  return digit;
}

std::vector<std::string> splitWinCommandLine(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  if (i == text.size()) return words;

  std::string current;
  bool quoted = false;
  // A word that consists of an empty quoted section still counts.
  bool hadQuotes = false;
  size_t backslashes = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      current.append(backslashes / 2, '\\');
      if (backslashes % 2 == 0) {
        quoted = !quoted;
        hadQuotes = true;
      } else {
        current.push_back('"');
      }
      backslashes = 0;
      continue;
    }
    current.append(backslashes, '\\');
    backslashes = 0;
    if (isBlank(c) && !quoted) {
      words.push_back(std::move(current));
      current.clear();
      hadQuotes = false;
      while (i + 1 < text.size() && isBlank(text[i + 1])) ++i;
      continue;
    }
    current.push_back(c);
  }
  current.append(backslashes, '\\');
  if (!current.empty() || quoted || hadQuotes) words.push_back(std::move(current));
  return words;
}

std::string quoteWinArgument(const std::string& argument) {
  const bool link = argument.find(kSchemeSeparator) != std::string::npos || argument.rfind("tel:", 0) == 0 ||
                    argument.rfind("callto:", 0) == 0;
  if (link && !argument.empty()) return argument;
  bool plain = !argument.empty();
  for (char c : argument)
    if (isBlank(c) || c == '"') plain = false;
  if (plain) return argument;

  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes only escape when a quote follows: then each is doubled
    // and the quote itself gets one more.
    if (c == '"') quoted.append(2 * backslashes + 1, '\\');
    else quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // The closing quote follows the last ones.
  quoted.append(2 * backslashes, '\\');
  quoted.push_back('"');
  return quoted;
}

std::string joinWinArguments(const std::vector<std::string>& arguments) {
  std::string text;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i) text.push_back(' ');
    text += quoteWinArgument(arguments[i]);
  }
  return text;
}

bool isValidLogin(const std::string& login) {
  static const boost::regex pattern("[a-zA-Z0-9_\\-\\.@]{1,}");
  return boost::regex_match(login, pattern);
}

bool isValidEmail(const std::string& email) {
  // Top-level domains are not limited to four letters.
  static const boost::regex pattern("[a-zA-Z0-9_\\-\\.]+@([a-zA-Z0-9_\\-]+\\.)+[a-zA-Z]{2,}");
  return email.size() < 254 && boost::regex_match(email, pattern);
}

std::string cleanName(const std::string& name) {
  std::string result;
  for (size_t i = 0; i < name.size();) {
    if (name.compare(i, 3, "%20") == 0) {
      result.push_back(' ');
      i += 3;
    } else {
      result.push_back(name[i++]);
    }
  }
  if (result.size() > 40 || result.find_first_of("%\"&*") != std::string::npos) return {};
  return result;
}

}  // namespace CMD
