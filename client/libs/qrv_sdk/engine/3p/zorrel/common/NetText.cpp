#include "common/NetText.h"

#include <cstdio>
#include <cstring>

#include "common/Logger.h"

namespace Utils {

namespace {

uint8_t nibble(char c) {
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return static_cast<uint8_t>(c - '0');
}

}  // namespace

uint32_t hex2bin(const char* text, uint32_t length, uint8_t* output) {
  const uint32_t bytes = length / 2;
  for (uint32_t i = 0; i < bytes; ++i)
    output[i] = static_cast<uint8_t>((nibble(text[2 * i]) << 4) | (nibble(text[2 * i + 1]) & 0x0F));
  if (length % 2) LOG_PNC("hex2bin remain %u chars", length % 2);
  return bytes;
}

uint32_t hex2binText(const char* text, uint8_t* output) {
  return hex2bin(text, static_cast<uint32_t>(std::strlen(text)), output);
}

const char* ip2str(char* buffer, size_t size, uint32_t address) {
  std::snprintf(buffer, size, "%i.%i.%i.%i", static_cast<int>(address >> 24),
                static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
                static_cast<int>(address & 0xFF));
  return buffer;
}

uint32_t str2ipSlice(const char* text, size_t length) {
  const char* p = text;
  const char* end = text + length;
  uint32_t result = 0;
  for (int part = 0; part < 4; ++part) {
    uint32_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint32_t>(*p - '0');
    if (p < end && *p == '.') ++p;
    result = result * 256 + value;
  }
  return result;
}

uint32_t str2ip(const char* text) { return str2ipSlice(text, std::strlen(text)); }

const char* ip6str(char* buffer, const uint8_t address[16]) {
  uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<uint16_t>((address[2 * i] << 8) | address[2 * i + 1]);

  int bestStart = -1, bestLength = 0;
  for (int i = 0; i < 7;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 7 && groups[j] == 0) ++j;
    if (j - i >= 2 && j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
      QRV_LOG(::Log::DG3, "Next Long zero found: %u at %u", static_cast<unsigned>(bestLength * 2),
              static_cast<unsigned>(bestStart * 2));
    }
    i = j;
  }

  char* p = buffer;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      *p++ = ':';
      *p++ = ':';
      i += bestLength - 1;
      continue;
    }
    if (i > 0 && i != bestStart + bestLength) *p++ = ':';
    p += std::snprintf(p, 5, "%x", groups[i]);
  }
  *p = 0;
  return buffer;
}

void appendPath(std::string& path, const std::string& segment) {
  if (segment.empty()) return;
  if (!path.empty() && path.back() == '/') {
    path.append(segment, segment[0] == '/' ? 1 : 0);
    return;
  }
  if (segment[0] == '/') {
    path += segment;
    return;
  }
  path += '/';
  path += segment;
}

}  // namespace Utils
