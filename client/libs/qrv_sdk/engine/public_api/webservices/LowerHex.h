// Bytes as lower-case hexadecimal text, for digests; private to this library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tb::web::detail {

inline std::string lowerHex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

}  // namespace tb::web::detail
