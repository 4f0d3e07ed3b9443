// A sink that records what reaches it, for tests that check log output.
#pragma once

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common/LogDbgPlugin.h"
#include "common/LogHandler.h"
#include "common/Logger.h"
#include "common/StrBuffer.h"

namespace qrv_test {

struct LogEntry {
  uint32_t level;
  std::string file;
  int line;
  std::string message;
  std::string formatted;
};

class CaptureSink : public Log::Handler {
 public:
  explicit CaptureSink(uint32_t mask) : Handler("CAPTURE") { setMask(mask); }

  void write(uint32_t level, const char* file, int line, const char* message,
             size_t length) override {
    std::ostringstream out;
    formatLine(out, level, file, line, message, length);
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.push_back({level, file, line, std::string(message, length), out.str()});
  }

  std::vector<LogEntry> entries() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries;
  }
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (auto& e : entries()) out.push_back(e.message);
    return out;
  }
  bool contains(const std::string& message) {
    for (auto& m : messages())
      if (m == message) return true;
    return false;
  }

 private:
  std::mutex m_lock;
  std::vector<LogEntry> m_entries;
};

// Adds a capture sink to the process logger for one test. The logger owns
// its sinks and cannot drop one, so at the end the sink is silenced through
// the logger's own mask command, which also recomputes the logger's mask.
class ScopedCapture {
 public:
  explicit ScopedCapture(uint32_t mask = 0xFFFFFFFFu) : sink(new CaptureSink(mask)) {
    Log::Logger::instance()->addHandler(sink);
  }
  ~ScopedCapture() {
    Log::DbgPlugin plugin;
    Utils::StrBuffer reply;
    std::string id = std::to_string(sink->id());
    plugin.execute("log_setmask", {Utils::StrRef(id), Utils::StrRef("0")}, reply);
  }
  CaptureSink* operator->() { return sink; }

  CaptureSink* sink;
};

}  // namespace qrv_test
