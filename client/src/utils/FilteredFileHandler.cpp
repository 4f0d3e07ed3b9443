#include "utils/FilteredFileHandler.h"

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
      const size_t valueStart = at + begin.size();
      const size_t endAt = end.empty() ? std::string::npos : text.find(end, valueStart);
      if (endAt == std::string::npos) {
        text.resize(valueStart);
        break;
      }
      text.erase(valueStart, endAt - valueStart);
      // Go on after the kept end marker: a later occurrence of the same
      // marker (a second password in one line) is masked as well.
      from = valueStart + end.size();
    }
  }
  return text;
}

void FilteredFileHandler::write(uint32_t level, const char* file, int line, const char* message,
                                size_t length) {
  const std::string text = masked(std::string_view(message, length));
  Log::FileHandler::write(level, file, line, text.data(), text.size());
}
