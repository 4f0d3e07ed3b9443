#include "webservices/TextHelpers.h"

#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/transform_width.hpp>
#include <cctype>

namespace Utils {

std::string base64Encode(const void* data, size_t length) {
  using namespace boost::archive::iterators;
  using Encoder = base64_from_binary<transform_width<const uint8_t*, 6, 8>>;

  const auto* bytes = static_cast<const uint8_t*>(data);
  // The encoder pads the last group with zero bits but writes no "=".
  std::string out(Encoder(bytes), Encoder(bytes + length));
  out.append((3 - length % 3) % 3, '=');
  return out;
}

std::string base64Encode(const std::vector<uint8_t>& bytes) {
  return base64Encode(bytes.data(), bytes.size());
}

std::vector<uint8_t> base64DecodeBytes(const std::string& text) {
  using namespace boost::archive::iterators;
  using Decoder = transform_width<binary_from_base64<std::string::const_iterator>, 8, 6>;

  size_t end = text.size();
  size_t count = 3 * end / 4;
  while (end > 0 && text[end - 1] == '=') {
    --end;
    if (count > 0) --count;
  }
  // The decoder takes an "=" before the end as 0.
  std::string chars = text.substr(0, end);

  std::vector<uint8_t> out;
  out.reserve(count);
  // The decoder reads only the characters the out bytes need.
  Decoder it(chars.cbegin());
  Decoder last(chars.cend());
  for (size_t i = 0; i < count && it != last; ++i, ++it) out.push_back(static_cast<uint8_t>(*it));
  return out;
}

std::string base64Decode(const std::string& text) {
  std::vector<uint8_t> bytes = base64DecodeBytes(text);
  size_t n = 0;
  while (n < bytes.size() && bytes[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(bytes.data()), n);
}

std::vector<std::string> splitByChar(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t pos = 0;
  for (;;) {
    size_t next = text.find(separator, pos);
    pieces.push_back(text.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
    if (next == std::string::npos) break;
    pos = text.find_first_not_of(separator, next);
    if (pos == std::string::npos) break;
  }
  return pieces;
}

std::string toLower(const std::string& text) {
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i)
    out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  return out;
}

}  // namespace Utils
