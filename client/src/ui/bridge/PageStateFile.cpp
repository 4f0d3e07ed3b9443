/*
 * Keeps one JSON text on disk by replacing it whole. A write checks size and syntax first, fills
 * and syncs a temporary file, and only then renames it over the old one, so a reader finds either
 * the old text or the new. Reading applies the same size limit but does not check the JSON.
 */
#include "ui/bridge/PageStateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/engine/Value.h"

namespace uie::bridge {
namespace {

// write() may take fewer bytes than asked, so the loop resumes at done; an interrupted call is
// repeated.
bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string PageStateFile::defaultPath(const std::string& appName) {
  std::string base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.local/share";
  }
  return base + "/QRV/" + appName + " state.json";
}

std::optional<std::string> PageStateFile::read() const {
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return std::string();
  const auto size = std::filesystem::file_size(path_, ec);
  if (ec || size > kMaxBytes) return std::nullopt;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

bool PageStateFile::write(const std::string& text, std::string* error) const {
  auto fail = [error](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (text.size() > kMaxBytes) return fail("state too large");
  std::string jsonError;
  if (!parseJson(text, &jsonError)) return fail("state is not JSON: " + jsonError);

  const std::filesystem::path target(path_);
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  // The temporary file shares the target's folder, so the rename stays within one file system.
  // mkstemp fills in the X's in place, and temp then holds the real name for rename and unlink.
  std::string temp = path_ + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(std::string("cannot create ") + temp + ": " + std::strerror(errno));
  const bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
  // close() may change errno, so the code of a failed write or fsync is kept before it.
  const int savedErrno = errno;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path_.c_str()) != 0) {
    const int e = ok ? errno : savedErrno;
    ::unlink(temp.c_str());
    return fail("cannot write " + path_ + ": " + std::strerror(e));
  }
  return true;
}

}  // namespace uie::bridge
