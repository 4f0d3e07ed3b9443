// Interim logger: writes every line to standard output. Replaced by the full
// logger (sinks, repeat folding, thread names).
#include "common/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace Log {

namespace {
Logger g_logger;
}

Logger* Logger::instance() { return &g_logger; }
void Logger::shutdown() {}
Logger* published() { return &g_logger; }
uint32_t Logger::mask() const { return PNC | FLT | WRN; }
void Logger::setThreadName(const char*) {}

void Logger::print(uint32_t level, const char* file, int line,
                   const char* message, size_t length) {
  if (!(level & mask())) return;
  std::printf("[%s:%i] %.*s\n", file, line, static_cast<int>(length), message);
}

static void vprint(Logger* logger, uint32_t level, const char* file, int line,
                   const char* format, va_list args) {
  char buf[1024];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(buf, sizeof buf, format, copy);
  va_end(copy);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buf) {
    logger->print(level, file, line, buf, n);
    return;
  }
  std::string big(n + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  logger->print(level, file, line, big.data(), n);
}

void Logger::printf(uint32_t level, const char* file, int line,
                    const char* format, ...) {
  if (!(level & mask())) return;
  va_list args;
  va_start(args, format);
  vprint(this, level, file, line, format, args);
  va_end(args);
}

void printf(uint32_t level, const char* file, int line, const char* format,
            ...) {
  va_list args;
  va_start(args, format);
  vprint(&g_logger, level, file, line, format, args);
  va_end(args);
}

}  // namespace Log
