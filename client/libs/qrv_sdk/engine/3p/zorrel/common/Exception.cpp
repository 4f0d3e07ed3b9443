#include "common/Exception.h"

#include <cstdarg>
#include <ostream>

#include "common/Format.h"

std::ostream& operator<<(std::ostream& out, const Printable& p) {
  p.print(out);
  return out;
}

void Exception::print(std::ostream& out) const { out << m_message; }

void Exception::raise(const std::string& text) { throw Exception(text); }

void Exception::raisef(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  Utils::vformat(text, format, args);
  va_end(args);
  throw Exception(std::move(text));
}

MemoryException::MemoryException(long long size) {
  Utils::format(m_message, "Cannot allocate memmory (%lli bytes)", size);
}

MemoryException::MemoryException(long long from, long long to) {
  Utils::format(m_message, "Cannot reallocate memmory from %lli to %lli bytes)",
                from, to);
}
