#include "common/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "common/AsyncLog.h"
#include "common/Clock.h"
#include "common/Format.h"
#include "common/LogDbgPlugin.h"
#include "common/LogFormat.h"
#include "common/LogHandler.h"
#include "common/LogThreadName.h"

namespace Log {

namespace detail {
std::atomic<Logger*> g_published{nullptr};
}

namespace {

std::mutex g_instanceLock;
std::atomic<Logger*> g_instance{nullptr};
std::atomic<bool> g_destroyed{false};
// The shut-down logger, kept (never freed) so that a thread still holding its
// address finds a closed logger rather than freed memory.
std::atomic<Logger*> g_retired{nullptr};

// Lines the fault fold remembers: a retry loop writes a handful of lines.
constexpr size_t kRecentLines = 16;
constexpr uint32_t kFoldLevels = PNC | FLT | WRN;
// A line that comes back a few times is a few events, each worth its line;
// more within the fold time is a loop.
constexpr uint32_t kWrittenBeforeFold = 3;

// Formats into a stack buffer and prints; only texts of 1,023 characters and
// more go through a heap string.
void vprint(Logger* logger, uint32_t level, const char* file, int line, const char* format,
            va_list args) {
  char local[1024];
  va_list first;
  va_copy(first, args);
  int n = std::vsnprintf(local, sizeof local, format, first);
  va_end(first);
  if (n >= 0 && n <= 1022) {
    logger->print(level, file, line, local, static_cast<size_t>(n));
    return;
  }
  std::string text;
  Utils::vformat(text, format, args);
  logger->print(level, file, line, text.data(), text.size());
}

}  // namespace

Logger* Logger::instance() {
  if (g_destroyed.load(std::memory_order_acquire)) return nullptr;
  if (Logger* logger = g_instance.load(std::memory_order_acquire)) return logger;
  std::lock_guard<std::mutex> guard(g_instanceLock);
  if (g_destroyed.load()) return nullptr;
  if (!g_instance.load()) g_instance.store(new Logger, std::memory_order_release);
  return g_instance.load();
}

void Logger::shutdown() {
  Logger* logger;
  {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    g_destroyed.store(true);
    logger = g_instance.load();
  }
  if (!logger) return;
  {
    std::lock_guard<std::mutex> guard(logger->m_lock);
    Logger* expected = logger;
    detail::g_published.compare_exchange_strong(expected, nullptr);
    g_instance.store(nullptr);
    // Counts still held go out while the writer thread runs.
    if (!logger->m_closed) logger->flushRecent();
  }
  logger->m_async->stop();
  logger->close();
  g_retired.store(logger);
}

// A fault or warning seen lately: since when, how often it was written and
// how often only counted since then.
struct Logger::RecentLine {
  uint32_t level = 0;
  std::string text;
  int64_t sinceMs = 0;
  uint32_t written = 0;
  uint32_t repeats = 0;
};

Logger::Logger()
    : m_async(std::make_unique<AsyncThread>(m_lock)), m_recent(std::make_unique<std::vector<RecentLine>>()) {
  updateMask();
  detail::g_published.store(this, std::memory_order_release);
  m_plugin = new DbgPlugin;
  Protocols::AppDebug::addPlugin(m_plugin);
}

Logger::~Logger() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_closed) flushRecent();
  }
  m_async->stop();
  Logger* self = this;
  detail::g_published.compare_exchange_strong(self, nullptr);
  self = this;
  if (g_instance.compare_exchange_strong(self, nullptr)) g_destroyed.store(true);
  close();
}

void Logger::close() {
  // The plug-in list's lock is never taken inside the logger lock.
  if (m_plugin) {
    Protocols::AppDebug::removePlugin(m_plugin);
    delete m_plugin;
    m_plugin = nullptr;
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_closed = true;
  m_mask.store(0);
  for (Handler* h : m_handlers) h->release();
  m_handlers.clear();
  m_prevMessage.clear();
  m_prevMessage.shrink_to_fit();
  m_recent->clear();
  m_recent->shrink_to_fit();
}

void Logger::print(uint32_t level, const char* file, int line, const char* message,
                   size_t length) {
  if (!(level & mask())) return;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_closed) return;
  if (m_foldRepeats && level == m_prevLevel && length == m_prevMessage.size() &&
      std::memcmp(message, m_prevMessage.data(), length) == 0) {
    ++m_repeats;
    if (m_repeats % 100 == 0) reportRepeats(level, file, line);
    return;
  }
  const bool folded = foldRecent(level, file, line, message, length);
  if (m_repeats % 100 != 0) reportRepeats(m_prevLevel, file, line);
  m_repeats = 0;
  if (folded) {
    // The line counted is now the last one: what follows does not repeat
    // the message written before it.
    m_prevMessage.clear();
    m_prevLevel = 0;
    return;
  }
  m_prevMessage.assign(message, length);
  m_prevLevel = level;
  dispatch(level, file, line, message, length);
}

void Logger::printf(uint32_t level, const char* file, int line, const char* format, ...) {
  if (!(level & mask())) return;
  va_list args;
  va_start(args, format);
  vprint(this, level, file, line, format, args);
  va_end(args);
}

void Logger::reportRepeats(uint32_t level, const char* file, int line) {
  char text[64];
  int n = std::snprintf(text, sizeof text, "The previous message repeated %u times", m_repeats);
  dispatch(level, file, line, text, static_cast<size_t>(n));
}

void Logger::setFolding(int64_t foldMs, int64_t (*clock)()) {
  std::lock_guard<std::mutex> guard(m_lock);
  flushRecent();
  m_foldMs = foldMs;
  m_clock = clock;
}

bool Logger::foldRecent(uint32_t level, const char* file, int line, const char* message,
                        size_t length) {
  if (!(level & kFoldLevels)) return false;
  const int64_t now = m_clock ? m_clock() : Utils::getUptimeMs();
  std::vector<RecentLine>& recent = *m_recent;
  auto same = [&](const RecentLine& r) {
    return r.level == level && r.text.size() == length && std::memcmp(r.text.data(), message, length) == 0;
  };
  for (size_t i = 0; i < recent.size(); ++i) {
    if (!same(recent[i])) continue;
    RecentLine found = std::move(recent[i]);
    recent.erase(recent.begin() + static_cast<std::ptrdiff_t>(i));
    bool folded = true;
    if (now - found.sinceMs >= m_foldMs) {
      found.sinceMs = now;
      if (found.repeats) {
        // One line for the whole run of repeats; the loop goes on, and so
        // does the fold.
        ++found.repeats;
        reportRecent(found, file, line);
        found.repeats = 0;
      } else {
        found.written = 1;
        folded = false;
      }
    } else if (found.written < kWrittenBeforeFold) {
      ++found.written;
      folded = false;
    } else {
      ++found.repeats;
    }
    recent.push_back(std::move(found));
    return folded;
  }
  if (recent.size() >= kRecentLines) {
    if (recent.front().repeats) reportRecent(recent.front(), file, line);
    recent.erase(recent.begin());
  }
  recent.push_back(RecentLine{level, std::string(message, length), now, 1, 0});
  return false;
}

void Logger::reportRecent(const RecentLine& recent, const char* file, int line) {
  std::string text = "The message \"";
  text += recent.text;
  text += "\" repeated " + std::to_string(recent.repeats) + " times";
  dispatch(recent.level, file, line, text.data(), text.size());
}

void Logger::flushRecent() {
  for (const RecentLine& r : *m_recent)
    if (r.repeats) reportRecent(r, __FILE__, __LINE__);
  m_recent->clear();
}

void Logger::dispatch(uint32_t level, const char* file, int line, const char* message,
                      size_t length) {
  if (m_handlers.empty()) {
    formatLine(std::cout, level, file, line, message, length);
    return;
  }
  for (Handler* h : m_handlers)
    if (h->mask() & level) h->write(level, file, line, message, length);
}

uint32_t Logger::sinksMask() const {
  uint32_t total = 0;
  for (const Handler* h : m_handlers) total |= h->mask();
  return total;
}

void Logger::updateMask() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_mask.store(m_handlers.empty() ? (PNC | FLT | WRN) : sinksMask());
}

void Logger::addHandler(Handler* handler) {
  if (!published()) {
    handler->release();
    return;
  }
  auto* async = dynamic_cast<AsyncHandler*>(handler);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed) {
      handler->release();
      return;
    }
    // A new sink sees every line once: the fold starts afresh.
    flushRecent();
    m_mask.store(m_handlers.empty() ? handler->mask() : (mask() | handler->mask()));
    if (async) {
      async->m_loggerLock = &m_lock;
      async->m_thread = m_async.get();
    }
    m_handlers.push_back(handler);
  }
  // The writer thread logs while it starts, so it must find the lock free.
  if (async) m_async->start();
}

void Logger::setThreadName(const char* name) {
  if (!published()) return;
  std::lock_guard<std::mutex> guard(m_lock);
  detail::setCurrentThreadName(name);
}

void printf(uint32_t level, const char* file, int line, const char* format, ...) {
  Logger* logger = published();
  if (!logger) return;
  va_list args;
  va_start(args, format);
  vprint(logger, level, file, line, format, args);
  va_end(args);
}

}  // namespace Log
