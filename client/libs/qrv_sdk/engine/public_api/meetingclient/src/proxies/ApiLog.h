// The info line of a public API call: the tag, the operation's name and
// each argument, each followed by one blank. Bools print as 1 or 0,
// enumerations and ids as their numbers, unsigned values as unsigned.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>

#include "common/Logger.h"
#include "meetingclient/Types.h"

namespace tb::meeting::detail {

inline void appendApiArgs(std::ostringstream&) {}

template <class First, class... Rest>
void appendApiArgs(std::ostringstream& out, const First& first, const Rest&... rest) {
  if constexpr (std::is_same_v<First, bool>)
    out << (first ? 1 : 0);
  else if constexpr (std::is_enum_v<First>)
    out << static_cast<int64_t>(first);
  else if constexpr (std::is_same_v<First, types::SessionId> || std::is_same_v<First, types::CallId>)
    out << first.value;
  else
    out << first;
  out << ' ';
  appendApiArgs(out, rest...);
}

template <class... Args>
void logApiCall(const std::string& tag, const char* name, const Args&... args) {
  std::ostringstream line;
  line << tag << ' ' << name << ' ';
  appendApiArgs(line, args...);
  LOG_INF("%s", line.str().c_str());
}

}  // namespace tb::meeting::detail
