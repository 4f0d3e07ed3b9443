#include "ucc/UserChatID.h"

#include <algorithm>

#include "common/Format.h"
#include "common/Logger.h"
#include "common/NetText.h"

namespace UCC {

namespace {

constexpr size_t kStoredLength = 48;
constexpr size_t kKeyLength = 32;

void appendHex(std::string& out, const uint8_t* bytes, size_t n, const char* digits) {
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

UserChatID::UserChatID(std::string_view stored) {
  if (stored.size() != kStoredLength) {
    LOG_PNC("UCC:: invalid user chat ID string [%s]", std::string(stored).c_str());
    return;
  }
  uint8_t bytes[kStoredLength / 2];
  Utils::hex2bin(stored.data(), kStoredLength, bytes);
  high = UCP::Wire::u64(bytes);
  low = UCP::Wire::u64(bytes + 8);
  owner = UCP::Wire::u64(bytes + 16);
}

UserChatID UserChatID::privateChat(uint64_t a, uint64_t b, uint64_t owner) {
  const uint64_t smaller = std::min(a, b);
  const uint64_t larger = std::max(a, b);
  return {smaller & 0x0FFFFFFFFFFFFFFFull, larger, owner};
}

UserChatID UserChatID::fromChatKey(std::string_view key, uint64_t owner) {
  if (key.empty()) return {};
  if (key.size() != kKeyLength || !std::all_of(key.begin(), key.end(), isHexDigit)) {
    LOG_PNC("UCC:: invalid chat key [%s]", std::string(key).c_str());
    return {};
  }
  uint8_t bytes[kKeyLength / 2];
  Utils::hex2bin(key.data(), kKeyLength, bytes);
  return {UCP::Wire::u64(bytes), UCP::Wire::u64(bytes + 8), owner};
}

std::string UserChatID::storedForm() const {
  uint8_t bytes[kStoredLength / 2];
  UCP::Wire::put(bytes, high);
  UCP::Wire::put(bytes + 8, low);
  UCP::Wire::put(bytes + 16, owner);
  std::string out;
  out.reserve(kStoredLength);
  appendHex(out, bytes, sizeof bytes, "0123456789ABCDEF");
  return out;
}

std::string UserChatID::chatKey() const {
  if (isNull()) return {};
  uint8_t bytes[kKeyLength / 2];
  UCP::Wire::put(bytes, high);
  UCP::Wire::put(bytes + 8, low);
  std::string out;
  out.reserve(kKeyLength);
  appendHex(out, bytes, sizeof bytes, "0123456789abcdef");
  return out;
}

std::string UserChatID::logText() const {
  std::string out;
  Utils::format(out, "%c:%llX:%llX@%llu", letter(), static_cast<unsigned long long>(high),
                static_cast<unsigned long long>(low), static_cast<unsigned long long>(owner));
  return out;
}

}  // namespace UCC
