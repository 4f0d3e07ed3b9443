/*
 * Hands out random tokens that stand for file paths and turns them back into paths. Two maps under
 * one mutex hold each pair in both directions; tokenFor fills them together and pathOf reads one.
 * Entries are not removed, so a token stays valid until the program ends.
 */
#include "ui/engine/FileTokens.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>

namespace uie::files {
namespace {

constexpr std::string_view kPrefix = "qrv-file:";

struct Table {
  std::mutex mutex;
  std::map<std::string, std::string, std::less<>> pathByToken;
  std::map<std::string, std::string> tokenByPath;
};

Table& table() {
  static Table t;
  return t;
}

// 128 random bits: a token cannot be guessed from others.
std::string newToken() {
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // May return fewer bytes than asked or be interrupted by a signal, so the loop goes on until
    // all 16 are filled.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom");
    }
    got += static_cast<size_t>(n);
  }
  static const char* kHex = "0123456789abcdef";
  std::string token(kPrefix);
  for (uint8_t b : bytes) {
    // High half first: the byte 0x3F becomes "3f", and 16 bytes give 32 digits.
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

}  // namespace

std::string tokenFor(const std::string& path) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  if (auto it = t.tokenByPath.find(path); it != t.tokenByPath.end()) return it->second;
  std::string token = newToken();
  t.pathByToken.emplace(token, path);
  t.tokenByPath.emplace(path, token);
  return token;
}

std::optional<std::string> pathOf(std::string_view token) {
  if (token.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.pathByToken.find(token);
  if (it == t.pathByToken.end()) return std::nullopt;
  return it->second;
}

}  // namespace uie::files
