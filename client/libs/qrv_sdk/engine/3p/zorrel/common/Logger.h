// The process-wide logger. Every component logs through the LOG_* macros
// below, which test the published logger's mask before building any text.
//
// Repeats: a message identical (level and text) to the one just written is
// counted, not written, and "The previous message repeated N times" follows
// every hundredth repeat and the next other message. A fault or a warning
// also repeats across other lines (a retry loop's few lines, two sockets
// failing in turn): written three times within the fold time, it is then
// only counted, and the count is written as "The message "<text>" repeated
// N times" by its first repeat after that time (which starts the next fold
// time), when the line leaves the table of recent lines, when a sink is
// added, and at shutdown.
//
// Threads: any thread may log. The logger lock serialises printing, the repeat
// state, every sink's write, addHandler, setThreadName, the debug plug-in's
// commands and the teardown; it is not recursive, so a sink must not log. The
// mask and the published pointer are atomics read without the lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

class Handler;
class AsyncThread;
class DbgPlugin;

class Logger {
 public:
  // Creates the logger on first use (concurrent first calls yield one);
  // null once it has been shut down.
  static Logger* instance();
  // Teardown at process exit: afterwards instance() and published() are null
  // and every log call does nothing. The object's memory stays valid until
  // the process ends, so a thread that read the pointer just before cannot
  // touch freed memory; its call finds the logger closed.
  static void shutdown();

  // A logger publishes itself at construction. The process has one, made by
  // instance(); tests make their own.
  Logger();
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // The message is a pointer and a length; it need not be zero-terminated.
  void print(uint32_t level, const char* file, int line, const char* message,
             size_t length);
  // Tests the mask first and formats nothing when the level is not in it.
  void printf(uint32_t level, const char* file, int line, const char* format,
              ...) __attribute__((format(printf, 5, 6)));
  // Takes ownership. Set the sink's mask before adding it: the first sink's
  // mask replaces the default, later ones are ORed in. The fold of recent
  // faults starts afresh (its counts are written first).
  void addHandler(Handler* handler);
  // Names the calling thread in the log (a copy is kept per thread).
  void setThreadName(const char* name);
  // The OR of the sinks' masks; PNC|FLT|WRN with no sink.
  void updateMask();

  uint32_t mask() const { return m_mask.load(std::memory_order_relaxed); }

  // The fold time of faults and warnings (60 s by default); the clock gives
  // monotonic milliseconds. For tests.
  void setFolding(int64_t foldMs, int64_t (*clock)() = nullptr);

 private:
  friend class DbgPlugin;

  void dispatch(uint32_t level, const char* file, int line, const char* message,
                size_t length);
  void reportRepeats(uint32_t level, const char* file, int line);
  // The fault and warning fold; true when the message is only counted.
  struct RecentLine;
  bool foldRecent(uint32_t level, const char* file, int line, const char* message, size_t length);
  void reportRecent(const RecentLine& recent, const char* file, int line);
  void flushRecent();
  uint32_t sinksMask() const;
  // Releases the sinks and the plug-in; later calls find the logger closed.
  void close();

  bool m_foldRepeats = true;
  std::mutex m_lock;
  std::unique_ptr<AsyncThread> m_async;
  std::atomic<uint32_t> m_mask{0};
  std::vector<Handler*> m_handlers;  // owned, guarded by m_lock
  std::string m_prevMessage;         // guarded by m_lock
  uint32_t m_prevLevel = 0;          // guarded by m_lock
  uint32_t m_repeats = 0;            // guarded by m_lock
  std::unique_ptr<std::vector<RecentLine>> m_recent;  // guarded by m_lock; oldest use first
  int64_t m_foldMs = 60000;          // guarded by m_lock
  int64_t (*m_clock)() = nullptr;    // guarded by m_lock; null: the uptime clock
  bool m_closed = false;             // guarded by m_lock
  DbgPlugin* m_plugin = nullptr;
};

namespace detail {
extern std::atomic<Logger*> g_published;
}

// The live logger, or null before the first instance() and after shutdown.
inline Logger* published() {
  return detail::g_published.load(std::memory_order_acquire);
}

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
