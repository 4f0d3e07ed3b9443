/*
 * Prepares the log folder, installs the masked file sink in the process logger, and holds the
 * naming and renaming helpers that the sink's daily rotation shares. configure() settles the
 * folder, then cleans it up, and only then opens the sink, so a file left from an earlier day is
 * moved away before a new stream appends to it. The static helpers use no stored state;
 * cleanUpFolder() and logFilePath() work on the folder and file name kept in the record.
 */
#include "utils/LoggingSystem.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "common/Logger.h"
#include "utils/FilteredFileHandler.h"
#include "utils/RotatableLogFilehandler.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kObsoleteAgeSec = 2592000;  // 30 days

// Compares calendar days, not a distance of 24 hours: 23:59 and 00:01 two minutes later are
// different days. localtime_r fills a separate struct for each time, so the second call can't
// overwrite the first result.
bool sameLocalDay(int64_t a, int64_t b) {
  const time_t ta = static_cast<time_t>(a);
  const time_t tb = static_cast<time_t>(b);
  std::tm la{};
  std::tm lb{};
  localtime_r(&ta, &la);
  localtime_r(&tb, &lb);
  return la.tm_year == lb.tm_year && la.tm_yday == lb.tm_yday;
}

// The file clock may count from another epoch, so the time is converted to the system clock before
// it is compared with std::time(). Throws when the file's time can't be read; cleanUpFolder()
// catches that.
int64_t mtimeOf(const fs::path& path) {
  const auto ft = fs::last_write_time(path);
  const auto sys = std::chrono::file_clock::to_sys(ft);
  return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

}  // namespace

LoggingSystem& LoggingSystem::instance() {
  static LoggingSystem system;
  return system;
}

namespace {

// Makes the folder (owner-only) and checks that its log file can be opened
// for writing; the reason in why when either fails.
bool usableFolder(const fs::path& folder, const std::string& fileName, std::string& why) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) {
      why = ec.message();
      return false;
    }
  }
  // The log holds names, e-mail addresses and meeting ids: owner-only, and
  // a folder left open by an earlier version is closed too.
  ::chmod(folder.c_str(), 0700);
  const fs::path file = folder / fileName;
  // Opening is the test itself: it leaves an empty file when there was none and keeps existing
  // content. O_NOFOLLOW makes a symbolic link under that name count as unusable.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace

bool LoggingSystem::configure(const fs::path& folder, const std::string& fileName,
                              const std::string& logLevel, const fs::path& fallback) {
  m_folder = folder;
  m_fileName = fileName;

  std::string why;
  std::string fellBack;
  // Without a fallback, only making the folder can fail the call. A log file that can't be opened
  // shows up later, when the sink starts, and the result is still true.
  if (fallback.empty()) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
      fs::create_directories(folder, ec);
      if (ec) {
        std::cerr << "Cannot create log directory !" << std::endl;
        return false;
      }
    }
    ::chmod(folder.c_str(), 0700);
  } else if (!usableFolder(folder, fileName, why)) {
    std::string fallbackWhy;
    if (!usableFolder(fallback, fileName, fallbackWhy)) {
      std::cerr << "Cannot create log directory !" << std::endl;
      return false;
    }
    m_folder = fallback;
    // Kept until the sink is installed, because the log can't take the line yet.
    fellBack = "The log folder " + folder.string() + " cannot be written (" + why + "): the log is written to " +
               fallback.string() + " instead";
    std::cerr << fellBack << std::endl;
  }
  // Reads m_folder, so it has to come after the switch to the fallback.
  cleanUpFolder();

  const uint32_t mask = maskForLevel(logLevel);
  const fs::path path = logFilePath();
  if (!path.empty()) {
    // Declared outside the try so that the handler can delete it when a later step throws;
    // deleting null does nothing.
    RotatableLogFilehandler* sink = nullptr;
    try {
      sink = new RotatableLogFilehandler();
      sink->start(path.string(), mask);
      // The filters go in before addHandler(), since the logger may write from then on and the
      // filter list has no lock of its own.
      addMaskingFilters(*sink);
      Log::Logger* logger = Log::Logger::instance();
      if (!logger) throw std::runtime_error("the logger is shut down");
      logger->addHandler(sink);
    } catch (const std::exception& e) {
      delete sink;
      std::cerr << "[logging] error: " << e.what() << std::endl;
    }
  }
  if (Log::Logger* logger = Log::Logger::instance()) logger->setThreadName("MAIN");
  if (!fellBack.empty()) LOG_WRN("[logging] %s", fellBack.c_str());
  return true;
}

fs::path LoggingSystem::logFilePath(int64_t t) const {
  if (m_fileName.empty()) return {};
  return datedLogPath(m_folder, m_fileName, t);
}

fs::path LoggingSystem::datedLogPath(const fs::path& folder, const std::string& fileName,
                                     int64_t t) {
  if (t == 0) return folder / fileName;
  // The last dot splits the name, so "a.b.log" gives "a.b" and ".log"; a name without a dot is all
  // stem.
  const size_t dot = fileName.rfind('.');
  const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : fileName.substr(dot);
  const time_t tt = static_cast<time_t>(t);
  std::tm local{};
  localtime_r(&tt, &local);
  // tm_mon counts from 0 and tm_year from 1900: 5 March 2026 has 2 and 126, which gives "_5-3-26".
  return folder / (stem + "_" + std::to_string(local.tm_mday) + "-" +
                   std::to_string(local.tm_mon + 1) + "-" + std::to_string(local.tm_year - 100) +
                   ext);
}

fs::path LoggingSystem::freeName(const fs::path& wanted) {
  std::error_code ec;
  // symlink_status doesn't follow links, so a dangling link still occupies its name. A status that
  // can't be read counts as free, which also ends the search below; the rename then reports the
  // error.
  if (!fs::exists(fs::symlink_status(wanted, ec))) return wanted;
  const std::string stem = wanted.stem().string();
  const std::string ext = wanted.extension().string();
  for (unsigned n = 2;; ++n) {
    fs::path candidate = wanted.parent_path() / (stem + "_" + std::to_string(n) + ext);
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

bool LoggingSystem::renameToFreeName(const fs::path& from, fs::path& to, std::error_code& error) {
  // The search restarts from this name after each collision. Starting from the last candidate
  // would stack the numbers, as in "QRV_5-3-26_2_2.log".
  const fs::path wanted = to;
  to = freeName(wanted);
  // Another process may take the name between the look and the rename, so
  // the rename itself refuses to replace and the search goes on.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      error.clear();
      return true;
    }
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without the flag: link and unlink never replace either.
      if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        error.clear();
        return true;
      }
    }
    // errno comes from renameat2, or from link when that was tried. Only a taken name is worth
    // another attempt; a missing source, for example, ends the call.
    if (errno != EEXIST) {
      error = std::error_code(errno, std::generic_category());
      return false;
    }
    to = freeName(wanted);
  }
  error = std::make_error_code(std::errc::file_exists);
  return false;
}

void LoggingSystem::cleanUpFolder() const {
  try {
    if (!fs::is_directory(m_folder)) {
      std::cout << m_folder << " is not a directory " << std::endl;
      return;
    }
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // The names are collected first, because it is unspecified whether a directory iterator sees
    // files renamed during the walk.
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(m_folder))
      if (entry.is_regular_file()) files.push_back(entry.path());
    // A copy, because the rename below replaces it and the age test must then look at the file
    // under its new name.
    for (fs::path path : files) {
      const int64_t mtime = mtimeOf(path);
      if (path.filename() == m_fileName && !sameLocalDay(mtime, now)) {
        fs::path dated = datedLogPath(m_folder, m_fileName, mtime);
        std::error_code ignored;
        if (renameToFreeName(path, dated, ignored)) path = dated;
      }
      // Renaming keeps the modification time, so a log left for 40 days is first dated and then
      // deleted in the same pass. The test covers every regular ".log" file in the folder,
      // whatever its stem.
      if (path.extension() == ".log" && now - mtime >= kObsoleteAgeSec) {
        std::cout << "Deleting obsolete file: " << path << std::endl;
        fs::remove(path);
      }
    }
  } catch (const std::exception& e) {
    // An exception skips the remaining files but doesn't stop the start-up.
    std::cerr << e.what() << std::endl;
  }
}

uint32_t LoggingSystem::maskForLevel(const std::string& logLevel) {
  std::string level = logLevel;
  std::transform(level.begin(), level.end(), level.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (level == "none") return 0;
  if (level == "error") return Log::PNC | Log::FLT | Log::WRN;
  if (level == "normal") return Log::PNC | Log::FLT | Log::WRN | Log::INF | Log::EVT;
  // An unknown or empty level logs everything, so a misspelt preference gives more output, not
  // less.
  return 0xFFFFFFFFu;
}

void LoggingSystem::addMaskingFilters(FilteredFileHandler& sink) {
  // Pairs of begin and end marker, matched with regard to case and applied in this order, each to
  // the text the previous ones left. An empty end masks the rest of the message.
  // "access_token=abc&x=1" becomes "access_token=***&x=1"; a marker that is a JSON key has its
  // whole value replaced, whatever its end marker.
  static const char* const kFilters[][2] = {
      {"/api/v3/subscriptions/get_access_token?", " "},
      {"/api/v3/subscriptions/get_access_token with params ", " "},
      {"RT_COMMAND: CHAT-SEND", ""},
      {"<message>CHAT-SEND", "</message>"},
      {"RT_MESSAGE: CHAT-MSG", ""},
      {"ON RT MESSAGE [CHAT-MSG", ""},
      {"<message>CHAT-MSG", "</message>"},
      {"chat.message_received_from", ""},
      {"Authorization:", "\r\n"},
      {"password:", ","},
      {"\"resource_password\"", ","},
      {"join_password", ","},
      {"RT_COMMAND: PASSWORD", ""},
      {"<message>PASSWORD", "</message>"},
      {"presence.group.add", ""},
      {"message:", "data:"},
      {"<sms id=", "<chat-history-end"},
      {"text=", "live="},
      // Beyond the list above: tokens and passwords in JSON members, query
      // strings and form bodies, header names in lower case. Command lines
      // are masked where they are logged (their secret values as "***"), so
      // no marker here cuts an option's neighbours (the login of -s) away.
      {"authorization:", "\r\n"},
      {"Bearer ", "\""},
      {"\"access_token\":", ","},
      {"access_token=", "&"},
      {"\"refresh_token\":", ","},
      {"refresh_token=", "&"},
      {"\"ws_token\":", ","},
      {"\"password\":", ","},
      {"password=", "&"},
      {"\"proxy_pass\":", ","},
  };
  for (const auto& filter : kFilters) sink.addFilter(filter[0], filter[1]);
}
