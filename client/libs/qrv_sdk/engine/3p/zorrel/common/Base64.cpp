/*
 * Decodes standard Base64 in two passes: the text is checked first, then its sextets are shifted
 * together into bytes. base64Decode() builds on the byte form and cuts the result at the first
 * zero byte.
 */
#include "common/Base64.h"

#include <boost/archive/iterators/dataflow_exception.hpp>

namespace Utils {

namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 0;
  return -1;
}

}  // namespace

std::vector<uint8_t> base64DecodeBytes(const std::string& text) {
  size_t n = text.size();
  // Four characters give three bytes, and each trailing '=' takes one off: "QUI=" starts at 3 and
  // ends at 2.
  size_t out = 3 * n / 4;
  while (n && text[n - 1] == '=') {
    --n;
    if (out)
      --out;
  }
  // Every character is checked, also one whose bits the last byte does not
  // need, so that damaged text is never taken for good.
  for (size_t i = 0; i < n; ++i)
    if (sextet(text[i]) < 0)
      throw boost::archive::iterators::dataflow_exception(
          boost::archive::iterators::dataflow_exception::invalid_base64_character);
  std::vector<uint8_t> bytes;
  bytes.reserve(out);
  uint32_t bits = 0;
  int count = 0;
  // Sextets collect in bits and leave as soon as eight are there. For "QUI=" the values 16, 20 and
  // 8 give 0x41 after the second and 0x42 after the third, with two bits left over and ignored.
  // Older bits shifted out at the top have already been written.
  for (size_t i = 0; i < n && bytes.size() < out; ++i) {
    bits = (bits << 6) | static_cast<uint32_t>(sextet(text[i]));
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return bytes;
}

std::string base64Decode(const std::string& text) {
  std::vector<uint8_t> bytes = base64DecodeBytes(text);
  std::string s;
  for (uint8_t b : bytes) {
    if (!b)
      break;
    s.push_back(static_cast<char>(b));
  }
  return s;
}

}  // namespace Utils
