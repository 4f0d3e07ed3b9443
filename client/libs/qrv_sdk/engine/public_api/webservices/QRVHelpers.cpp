#include "webservices/QRVHelpers.h"

#include "common/JSONTree.h"
#include "ncrypt/Hash.h"
#include "webservices/LowerHex.h"

namespace tb::web::QRV {

namespace {

// The classification of an English UTF-8 locale for single bytes: only ASCII
// letters and digits. Taken directly, so the result never depends on which
// locales the system has.
bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string urlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string formUrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum || c == '!' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string sha256Hex(const std::string& bytes) {
  NCrypt::SHA256Hash hash;
  hash.update(bytes.data(), bytes.size());
  uint8_t digest[NCrypt::SHA256Hash::kDigestSize];
  hash.getValue(digest);
  return detail::lowerHex(digest, sizeof digest);
}

std::string quoted(const std::string& text) { return '"' + text + '"'; }

std::string jsonString(const std::string& text) { return JSON::quote(text); }

}  // namespace tb::web::QRV
