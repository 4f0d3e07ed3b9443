#include "common/Files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/UTF8.h"

namespace Utils {

FILE* fopen(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

void openInFile(std::ifstream& stream, const std::string& path, std::ios::openmode mode) {
  stream.open(path, mode | std::ios::in);
}

void openOutFile(std::ofstream& stream, const std::string& path, std::ios::openmode mode) {
  stream.open(path, mode | std::ios::out);
}

bool unlink(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool writeAll(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::unique_ptr<char16_t[]> toWideAlloc(const char* text) {
  const size_t n = std::strlen(text);
  auto out = std::make_unique<char16_t[]>(n + 1);
  if (!isValidUTF8(text, n)) return out;
  StrRef rest(text, static_cast<uint32_t>(n));
  size_t w = 0;
  while (!rest.isEmpty()) {
    uint32_t cp = nextCodePoint(rest);
    if (cp > 0x10FFFF) {
      out[0] = 0;
      return out;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out[w++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[w++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out[w++] = static_cast<char16_t>(cp);
    }
  }
  out[w] = 0;
  return out;
}

}  // namespace Utils
