// The log file sink that removes secrets from every message before it
// reaches the file.
//
// Threads: the logger calls write() under its lock; the filter list is only
// changed before the sink is handed to the logger.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/LogHandler.h"

class FilteredFileHandler : public Log::FileHandler {
 public:
  using Log::FileHandler::FileHandler;

  // A masking filter: the text after `begin` up to `end` (which stays), or
  // to the end of the message when `end` is empty or absent, becomes "***";
  // the separator and blanks around the value stay. When `begin` is the key
  // of a JSON member, the member's whole value becomes the string "***"
  // whatever `end` says, so a logged document stays valid JSON.
  void addFilter(std::string begin, std::string end);
  // The message as it would reach the file. Every filter applies, at every
  // occurrence of its marker, so a line that carries two kinds of secret
  // keeps neither.
  std::string masked(std::string_view message) const;

  void write(uint32_t level, const char* file, int line, const char* message,
             size_t length) override;

 private:
  std::vector<std::pair<std::string, std::string>> m_filters;
};
