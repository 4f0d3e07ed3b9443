// Splits a fuzz input into its lines (without the newlines) and hands each
// to fn, in order; the last line needs no newline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Fuzz {

template <class Fn>
void forEachLine(const uint8_t* data, size_t size, Fn fn) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (at < input.size()) {
    size_t end = input.find('\n', at);
    if (end == std::string::npos)
      end = input.size();
    const std::string line = input.substr(at, end - at);
    at = end + 1;
    fn(line);
  }
}

}  // namespace Fuzz
