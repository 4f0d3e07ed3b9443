#include "common/VersionText.h"

#include <cstdint>
#include <cstdio>

namespace Version {

std::string toString(const Utils::Version& version, const std::string& format) {
  const char* f = format.empty() ? "%lu.%lu.%lu" : format.c_str();
  const auto a = static_cast<unsigned long>(static_cast<uint32_t>(version.major));
  const auto b = static_cast<unsigned long>(static_cast<uint32_t>(version.minor));
  const auto c = static_cast<unsigned long>(static_cast<uint32_t>(version.build));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int length = std::snprintf(nullptr, 0, f, a, b, c);
  if (length <= 0) return {};
  std::string out(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(out.data(), out.size(), f, a, b, c);
#pragma GCC diagnostic pop
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace Version
