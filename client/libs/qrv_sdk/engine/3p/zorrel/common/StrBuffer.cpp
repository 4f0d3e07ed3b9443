/*
 * Appends printf-style text by handing its arguments on as a va_list.
 */
#include "common/StrBuffer.h"

#include <cstdarg>

#include "common/Format.h"

namespace Utils {

void StrBuffer::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vformat(m_text, format, args);
  va_end(args);
}

}  // namespace Utils
