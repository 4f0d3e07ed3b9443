// The process-wide logger. Every component logs through the LOG_* macros
// below, which test the published logger's mask before building any text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Log {

// Level bits; a message is logged at exactly one of them.
enum Level : uint32_t {
  PNC = 0x1,
  FLT = 0x2,
  WRN = 0x4,
  INF = 0x8,
  EVT = 0x10,
  DBG = 0x10000,
  MA1 = 0x20000,
  IO1 = 0x40000,
  DG2 = 0x100000,
  MA2 = 0x200000,
  IO2 = 0x400000,
  DG3 = 0x1000000,
  MA3 = 0x2000000,
  IO3 = 0x4000000,
};

class Logger {
 public:
  // Creates the logger on first use; null once it has been shut down.
  static Logger* instance();
  // Tears the logger down at process exit; later log calls do nothing.
  static void shutdown();

  void print(uint32_t level, const char* file, int line, const char* message,
             size_t length);
  void printf(uint32_t level, const char* file, int line, const char* format,
              ...) __attribute__((format(printf, 5, 6)));
  void setThreadName(const char* name);

  uint32_t mask() const;
};

// The live logger, or null before the first instance() and after shutdown.
Logger* published();

// Formats and prints through the published logger; does not test the mask.
void printf(uint32_t level, const char* file, int line, const char* format,
            ...) __attribute__((format(printf, 4, 5)));

}  // namespace Log

// Call-site rule: read the published logger, test the level, and only then
// build the message.
#define QRV_LOG(level, ...)                                              \
  do {                                                                   \
    ::Log::Logger* qrv_log_ = ::Log::published();                        \
    if (qrv_log_ && (qrv_log_->mask() & (level)))                        \
      ::Log::printf((level), __FILE__, __LINE__, __VA_ARGS__);           \
  } while (0)

#define LOG_PNC(...) QRV_LOG(::Log::PNC, __VA_ARGS__)
#define LOG_FLT(...) QRV_LOG(::Log::FLT, __VA_ARGS__)
#define LOG_WRN(...) QRV_LOG(::Log::WRN, __VA_ARGS__)
#define LOG_INF(...) QRV_LOG(::Log::INF, __VA_ARGS__)
#define LOG_EVT(...) QRV_LOG(::Log::EVT, __VA_ARGS__)
#define LOG_DBG(...) QRV_LOG(::Log::DBG, __VA_ARGS__)
