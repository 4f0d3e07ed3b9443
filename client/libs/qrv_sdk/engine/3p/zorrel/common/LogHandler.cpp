#include "common/LogHandler.h"

#include <atomic>

#include "common/Exception.h"
#include "common/Files.h"
#include "common/LogFormat.h"

namespace Log {

namespace {
std::atomic<uint32_t> g_nextHandlerId{0};
}

Handler::Handler(std::string name)
    : m_id(g_nextHandlerId.fetch_add(1, std::memory_order_relaxed) + 1), m_name(std::move(name)) {}

void Handler::formatLine(std::ostream& out, uint32_t level, const char* file, int line,
                         const char* message, size_t length) {
  Log::formatLine(out, level, file, line, message, length);
}

FileHandler::FileHandler(const std::string& label, bool flushAfterWrite)
    : Handler("FILE: " + label), m_flushAfterWrite(flushAfterWrite) {}

void FileHandler::openFile(const std::string& path, uint32_t mask, bool truncate) {
  m_path = path;
  setMask(mask);
  if (m_stream.is_open()) m_stream.close();
  Utils::openOutFile(m_stream, path,
                     std::ios::binary | (truncate ? std::ios::trunc : std::ios::app));
  if (!m_stream.is_open()) Exception::raisef("Can't open log file '%s'", path.c_str());
}

void FileHandler::open() {
  m_stream.close();
  m_stream.clear();
  Utils::openOutFile(m_stream, m_path, std::ios::binary | std::ios::app);
}

void FileHandler::write(uint32_t level, const char* file, int line, const char* message,
                        size_t length) {
  formatLine(m_stream, level, file, line, message, length);
  if (m_flushAfterWrite) m_stream.flush();
}

}  // namespace Log
