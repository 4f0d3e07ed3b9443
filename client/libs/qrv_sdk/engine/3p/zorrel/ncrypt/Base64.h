// Base64: the standard alphabet out; the standard and the URL-safe one in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace NCrypt {

class Base64 {
 public:
  // Characters encode writes for count bytes: 4 for every started group of 3.
  static constexpr size_t encodedSize(size_t count) { return (count + 2) / 3 * 4; }
  // Bytes decode may write for count characters, at most.
  static constexpr size_t decodedSize(size_t count) { return count / 4 * 3 + 2; }

  // Answers the characters written (no terminator). With pad, a last group
  // of one or two bytes is completed with "==" or "=".
  static size_t encode(const void* data, size_t count, char* out, bool pad);

  // Answers the bytes written. Trailing '=' are dropped; '+'/'-' are 62 and
  // '/'/'_' are 63. Throws Exception "BASE64 sequence end unexpectedly" when
  // a single character is left over, and refuses any character outside both
  // alphabets (an '=' before the end included) with Exception as well.
  static size_t decode(const char* text, size_t count, uint8_t* out);
};

}  // namespace NCrypt
