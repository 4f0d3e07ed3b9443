#include "webservices/TextHelpers.h"

#include <cctype>

#include "ncrypt/Base64.h"

namespace Utils {

std::string base64Encode(const void* data, size_t length) {
  std::string out(NCrypt::Base64::encodedSize(length), '\0');
  out.resize(NCrypt::Base64::encode(data, length, out.data(), true));
  return out;
}

std::string base64Encode(const std::vector<uint8_t>& bytes) {
  return base64Encode(bytes.data(), bytes.size());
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
