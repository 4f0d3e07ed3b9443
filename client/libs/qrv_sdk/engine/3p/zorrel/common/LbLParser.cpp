#include "common/LbLParser.h"

namespace Utils {

uint32_t LbLParser::lineEndLength(const char* p, const char* end) {
  if (p >= end || (*p != '\r' && *p != '\n')) return 0;
  if (p + 1 < end && (p[1] == '\r' || p[1] == '\n') && p[1] != *p) return 2;
  return 1;
}

void LbLParser::parse(StrRef text) {
  const char* p = text.data();
  const char* const end = p + text.length();
  const char* lineStart = p;
  while (p < end) {
    uint32_t n = lineEndLength(p, end);
    if (n == 0) {
      ++p;
      continue;
    }
    onLine(StrRef(lineStart, static_cast<uint32_t>(p - lineStart)));
    p += n;
    lineStart = p;
  }
  if (lineStart < end) onLine(StrRef(lineStart, static_cast<uint32_t>(end - lineStart)));
}

}  // namespace Utils
