#include "utils/FilteredFileHandler.h"

#include <optional>

namespace {

constexpr std::string_view kMask = "***";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t skipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && isBlank(text[at])) ++at;
  return at;
}

// Where the value of a JSON member starts when the marker found at `at` is
// (the start of) that member's key: `"key":`, `"key"` or a bare key between
// quotes. Nothing when the marker sits in other text.
std::optional<size_t> jsonValueStart(std::string_view text, size_t at, std::string_view begin) {
  size_t p = at + begin.size();
  if (begin.ends_with("\":")) return skipBlanks(text, p);
  if (!begin.ends_with('"')) {
    // A bare key: the quotes around it are in the text.
    if (at == 0 || text[at - 1] != '"' || p >= text.size() || text[p] != '"') return std::nullopt;
    ++p;
  }
  p = skipBlanks(text, p);
  if (p >= text.size() || text[p] != ':') return std::nullopt;
  return skipBlanks(text, p + 1);
}

// One past the end of the JSON value that starts at `at` (a string, an
// object or array, or a literal); the text's end when it is cut short.
size_t jsonValueEnd(std::string_view text, size_t at) {
  if (at >= text.size()) return at;
  int depth = 0;
  bool inString = false;
  for (size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') {
        inString = false;
        if (depth == 0) return i + 1;
      }
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') {
      if (depth == 0) return i;  // a literal that ends its container
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || isBlank(c))) {
      return i;
    }
  }
  return text.size();
}

}  // namespace

void FilteredFileHandler::addFilter(std::string begin, std::string end) {
  m_filters.emplace_back(std::move(begin), std::move(end));
}

std::string FilteredFileHandler::masked(std::string_view message) const {
  std::string text(message);
  for (const auto& [begin, end] : m_filters) {
    size_t from = 0;
    for (;;) {
      const size_t at = text.find(begin, from);
      if (at == std::string::npos) break;
      // A member of a JSON document keeps the document valid: its value
      // becomes the string "***".
      if (const std::optional<size_t> value = jsonValueStart(text, at, begin)) {
        const size_t valueEnd = jsonValueEnd(text, *value);
        const std::string replacement = "\"" + std::string(kMask) + "\"";
        text.replace(*value, valueEnd - *value, replacement);
        from = *value + replacement.size();
        continue;
      }
      // Other text: the value runs to the end marker (which stays) or to the
      // end of the message. Its separator and the blanks around it stay, so
      // the line still reads "password: ***, port: 1".
      const size_t valueStart = at + begin.size();
      const size_t endAt = end.empty() ? std::string::npos : text.find(end, valueStart);
      const size_t valueEnd = endAt == std::string::npos ? text.size() : endAt;
      size_t first = valueStart;
      while (first < valueEnd && (isBlank(text[first]) || text[first] == '=' || text[first] == ':')) ++first;
      size_t last = valueEnd;
      while (last > first && isBlank(text[last - 1])) --last;
      if (last > first) text.replace(first, last - first, kMask);
      if (endAt == std::string::npos) break;
      // Go on after the kept end marker: a later occurrence of the same
      // marker (a second password in one line) is masked as well.
      from = text.find(end, first) + end.size();
    }
  }
  return text;
}

void FilteredFileHandler::write(uint32_t level, const char* file, int line, const char* message,
                                size_t length) {
  const std::string text = masked(std::string_view(message, length));
  Log::FileHandler::write(level, file, line, text.data(), text.size());
}
