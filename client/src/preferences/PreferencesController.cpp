#include "preferences/PreferencesController.h"

#include <fcntl.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Files.h"
#include "common/Logger.h"
#include "platform/PlatformLinux.h"
#include "preferences/PreferencesDocument.h"
#include "utils/LoggingSystem.h"

namespace fs = std::filesystem;

namespace Controllers {

namespace {

// Writes `text` to a new file beside `path` and flushes it to disk; answers
// its name, or an empty path after a failure (nothing left behind).
fs::path writeTemporary(const fs::path& path, const std::string& text) {
  std::string temp = path.string() + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return {};
  const bool ok = Utils::writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !ok) {
    ::unlink(temp.c_str());
    return {};
  }
  return temp;
}

// A file with every write bit cleared is one the user froze on purpose; a
// rename would replace it regardless, so it is honoured here.
bool isReadOnly(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

// Why the file about to be replaced cannot be read as it is, empty when it
// can (or when nothing is there): the reader's problems, joined.
std::string rejection(const fs::path& path) {
  std::string content, error;
  switch (PlatformLinux::readRegularFile(path, content, error)) {
    case PlatformLinux::FileRead::missing:
      return {};
    case PlatformLinux::FileRead::failed:
      return error;
    case PlatformLinux::FileRead::ok:
      break;
  }
  if (content.find_first_not_of(" \t\r\n") == std::string::npos) return {};
  Preferences scratch;
  std::vector<std::string> problems;
  if (readDocument(content, scratch, nullptr, problems) == DocumentStatus::ok) return {};
  std::string reason;
  for (const std::string& problem : problems) reason += (reason.empty() ? "" : "; ") + problem;
  return reason;
}

// The file about to be replaced, when it holds something the reader rejects
// (in whole or in part), or is no file at all: it is kept under a free name
// beside it rather than lost.
void keepRejectedFile(const fs::path& path) {
  const std::string reason = rejection(path);
  if (reason.empty()) return;
  fs::path kept = path.string() + ".rejected";
  std::error_code ec;
  if (LoggingSystem::renameToFreeName(path, kept, ec))
    LOG_WRN("[preferences] the rejected preferences file is kept as %s (%s)", kept.c_str(), reason.c_str());
  else
    LOG_WRN("[preferences] cannot keep the rejected preferences file (%s): %s", reason.c_str(),
            ec.message().c_str());
}

void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void PreferencesController::save() {
  std::string text;
  try {
    rapidjson::Document document;
    Preferences::toValue(document, preferences);
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    text.assign(buffer.GetString(), buffer.GetSize());
  } catch (const std::exception& e) {
    LOG_WRN("[preferences] %s", e.what());
    LOG_WRN("Failed to save preferences !");
    return;
  }

  fs::path path;
  if (!PlatformLinux::getPreferencesPath(path) || isReadOnly(path)) {
    LOG_WRN("Failed to save preferences !");
    return;
  }
  const fs::path temp = writeTemporary(path, text);
  if (temp.empty()) {
    LOG_WRN("Failed to save preferences !");
    return;
  }
  keepRejectedFile(path);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    LOG_WRN("Failed to save preferences !");
    return;
  }
  syncFolder(path.parent_path());
}

}  // namespace Controllers
