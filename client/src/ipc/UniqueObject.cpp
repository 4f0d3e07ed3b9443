#include "ipc/UniqueObject.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/Logger.h"

namespace IPC {

namespace {

// A folder that only this user can reach; a symbolic link does not count.
bool isPrivateFolder(const std::filesystem::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::filesystem::path runtimeFolder() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') {
    std::filesystem::path folder(xdg);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
      return folder;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path folder = std::filesystem::path(tmp && *tmp == '/' ? tmp : "/tmp") /
                                 ("qrv-" + std::to_string(::geteuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    LOG_FLT("[UniqueInstance] Cannot create runtime folder %s: %s", folder.c_str(),
            std::strerror(errno));
    return {};
  }
  if (!isPrivateFolder(folder)) {
    LOG_FLT("[UniqueInstance] Runtime folder %s is not private to this user", folder.c_str());
    return {};
  }
  return folder;
}

std::string runtimeFolderProblem(const std::string& folder) {
  // A trailing slash adds nothing to the sockets' paths.
  size_t length = folder.size();
  while (length > 1 && folder[length - 1] == '/') --length;
  if (length <= kLongestRuntimeFolder) return {};
  return "The runtime folder " + folder + " is " + std::to_string(length) +
         " characters long, too long for the program's sockets below it (at most " +
         std::to_string(kLongestRuntimeFolder) + "): set XDG_RUNTIME_DIR to a shorter folder.";
}

UniqueObjectLinux::UniqueObjectLinux(std::string name, std::filesystem::path folder,
                                     std::chrono::milliseconds waitLimit)
    : name_(std::move(name)), waitLimit_(waitLimit) {
  if (folder.empty()) return;
  path_ = folder / (name_ + ".lock");
  tryLock();
}

UniqueObjectLinux::~UniqueObjectLinux() {
  if (fd_ >= 0) ::close(fd_);
}

bool UniqueObjectLinux::tryLock() {
  if (fd_ >= 0) return true;
  if (path_.empty()) return false;
  // Close-on-exec: a restarted program must not inherit the lock.
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    LOG_WRN("[UniqueInstance] Cannot open lock file %s: %s", path_.c_str(), std::strerror(errno));
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool UniqueObjectLinux::waitForPrevious() {
  const auto deadline = std::chrono::steady_clock::now() + waitLimit_;
  while (!tryLock() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return true;
}

}  // namespace IPC
