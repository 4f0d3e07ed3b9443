#include "utils/RotatableLogFilehandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "common/Logger.h"
#include "utils/LoggingSystem.h"

namespace fs = std::filesystem;

namespace {
// Where the rotation's own lines say they come from.
constexpr const char* kSource = "client/src/utils/loggingsystem";
}  // namespace

RotatableLogFilehandler::RotatableLogFilehandler(Clock clock)
    : FilteredFileHandler("", true), m_clock(std::move(clock)) {}

int64_t RotatableLogFilehandler::now() const {
  return m_clock ? m_clock() : static_cast<int64_t>(std::time(nullptr));
}

namespace {

// The file exists owner-only before the stream opens it (a stream would
// create it with the process's default mode); an existing one is tightened.
void makePrivate(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;  // the stream's open reports it
  ::fchmod(fd, 0600);
  ::close(fd);
}

}  // namespace

void RotatableLogFilehandler::start(const std::string& path, uint32_t mask) {
  makePrivate(path);
  openFile(path, mask, false);
  m_openedAt = now();
  m_nextRotationAt = nextRotationTime(m_openedAt);
}

void RotatableLogFilehandler::write(uint32_t level, const char* file, int line,
                                    const char* message, size_t length) {
  rotateIfDue();
  FilteredFileHandler::write(level, file, line, message, length);
}

void RotatableLogFilehandler::rotateIfDue() {
  const int64_t t = now();
  if (t <= m_nextRotationAt) return;

  const fs::path current(m_path);
  fs::path rotated = LoggingSystem::freeName(LoggingSystem::datedLogPath(
      current.parent_path(), current.filename().string(), m_openedAt));
  std::ostringstream note;
  note << "Rotate log to: " << rotated;
  const std::string noteText = note.str();
  FilteredFileHandler::write(Log::EVT, kSource, 244, noteText.data(), noteText.size());

  m_stream.close();
  std::error_code error;
  const bool renamed = LoggingSystem::renameToFreeName(current, rotated, error);
  makePrivate(m_path);
  open();
  // The failure note goes into the reopened file: the old stream is closed.
  if (!renamed) {
    const std::string text = "Cannot rename log file: " + error.message();
    FilteredFileHandler::write(Log::WRN, kSource, 252, text.data(), text.size());
  }
  m_openedAt = t;
  m_nextRotationAt = nextRotationTime(t);
}

int64_t RotatableLogFilehandler::nextRotationTime(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  std::tm local{};
  localtime_r(&tt, &local);
  local.tm_mday += 1;
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // Let mktime find the offset of that midnight, which differs from today's
  // on the night a daylight-saving change happens.
  local.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local));
}
