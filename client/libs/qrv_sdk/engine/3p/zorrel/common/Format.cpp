#include "common/Format.h"

#include <cstdio>

namespace Utils {

void vformat(std::string& out, const char* format, va_list args) {
  char local[1024];
  va_list first;
  va_copy(first, args);
  int n = std::vsnprintf(local, sizeof local, format, first);
  va_end(first);
  if (n >= 1 && n <= 1022) {
    out.append(local, static_cast<size_t>(n));
    return;
  }
  if (n <= 0) {
    // Nothing produced, or an error: measure once more before giving up.
    va_list measure;
    va_copy(measure, args);
    n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n <= 0) return;
  }
  const size_t old = out.size();
  out.resize(old + static_cast<size_t>(n));
  va_list second;
  va_copy(second, args);
  // The string keeps room for its terminator, so n + 1 bytes are writable.
  int written = std::vsnprintf(out.data() + old, static_cast<size_t>(n) + 1,
                               format, second);
  va_end(second);
  if (written != n) out.resize(old);
}

void format(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vformat(out, format, args);
  va_end(args);
}

}  // namespace Utils
