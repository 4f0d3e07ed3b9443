/*
 * Settles ownership of a named lock file with a non-blocking exclusive flock, and leaves a state
 * word and a boot-clock time in it for whichever process locks it next. Taking the lock also reads
 * the previous owner's text, which has to happen before markClosing overwrites it. A later start
 * compares that text with its own start time, so both times must come from the same boot clock.
 * Processes that did not get the lock can only poll for it or probe whether it is still held. The
 * folder helpers choose where the file lives.
 */
#include "ipc/UniqueObject.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "common/Logger.h"

namespace IPC {

namespace {

// A folder that only this user can reach; a symbolic link does not count.
bool isPrivateFolder(const std::filesystem::path& folder) {
  // lstat looks at the entry itself, so a link fails S_ISDIR even when it points to a good folder.
  // The mask 077 covers all group and other bits: mode 0700 passes, 0750 does not.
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
  // EEXIST is accepted because an earlier run normally made the folder. Since mkdir then set
  // neither its owner nor its mode, the check below has to follow in both cases.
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
  // The length counts bytes without trailing slashes: "/run/user/1000/" counts as 14, while "/"
  // alone stays 1. Exactly kLongestRuntimeFolder (80) still fits.
  if (length <= kLongestRuntimeFolder) return {};
  return "The runtime folder " + folder + " is " + std::to_string(length) +
         " characters long, too long for the program's sockets below it (at most " +
         std::to_string(kLongestRuntimeFolder) + "): set XDG_RUNTIME_DIR to a shorter folder.";
}

UniqueObjectLinux::UniqueObjectLinux(std::string name, std::filesystem::path folder,
                                     std::chrono::milliseconds waitLimit)
    : name_(std::move(name)), waitLimit_(waitLimit) {
  // With no folder, path_ stays empty: tryLock then keeps failing and ownerGone keeps answering
  // false, so this object never becomes the owner.
  if (folder.empty()) return;
  path_ = folder / (name_ + ".lock");
  tryLock();
}

int64_t bootClockNow() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int64_t processStartTime() {
  // Field 22 of /proc/self/stat, in clock ticks since the boot; the fields
  // are counted after the name in brackets, which may hold blanks.
  std::ifstream in("/proc/self/stat");
  const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The last bracket is searched for because the name may itself contain ")". What follows begins
  // with field 3, hence the loop's start at 3.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return bootClockNow();
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i < 22) continue;
    char* end = nullptr;
    const long long ticks = std::strtoll(field.c_str(), &end, 10);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (*end || ticks < 0 || perSecond <= 0) break;
    // At 100 ticks a second one tick is 10,000,000 ns, so 12345 ticks give 123,450,000,000 ns. The
    // result is therefore only as fine as one tick.
    return static_cast<int64_t>(ticks) * (1'000'000'000 / perSecond);
  }
  return bootClockNow();
}

UniqueObjectLinux::~UniqueObjectLinux() {
  // Only an owner writes on the way out. Without a preceding markClosing(true) the file keeps its
  // last state, which the next start does not read as a stop.
  if (fd_ < 0) return;
  // Said before the lock goes: a start that takes it next reads it.
  if (closing_) writeState("ended");
  ::close(fd_);
}

void UniqueObjectLinux::writeState(const char* state) {
  if (fd_ < 0) return;
  const std::string text = std::string(state) + " " + std::to_string(bootClockNow()) + "\n";
  // Truncating first keeps the tail of a longer earlier text from surviving behind a shorter one,
  // as when "ended" replaces "closing". The write goes to offset 0 whatever the file position is.
  if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    LOG_WRN("[UniqueInstance] Cannot write lock file %s: %s", path_.c_str(), std::strerror(errno));
}

void UniqueObjectLinux::markClosing(bool closing) {
  if (fd_ < 0) return;
  // Remembered for the destructor: calling the stop off with false also cancels the "ended" line.
  closing_ = closing;
  writeState(closing ? "closing" : "running");
}

bool lockTextSaysStoppingAt(const std::string& text, int64_t startedAt) {
  // The file is this user's, in a folder of this user's; still, only a
  // state word and a number are read from it.
  std::istringstream in(text);
  std::string state, time;
  if (!(in >> state >> time)) return false;
  int64_t at = 0;
  // The whole word must be a number: "ended 5x" is refused because parsing stops before its end,
  // and an overflowing value sets an error.
  const auto [end, error] = std::from_chars(time.data(), time.data() + time.size(), at);
  if (error != std::errc() || end != time.data() + time.size() || at < 0) return false;
  // The comparison is strict. For "ended 500" a start at 400 gives true and one at 500 gives
  // false; "closing 500" gives false for both.
  return state == "ended" && startedAt < at;
}

bool UniqueObjectLinux::previousStoppedAfter(int64_t startedAt) const {
  return lockTextSaysStoppingAt(previous_, startedAt);
}

bool UniqueObjectLinux::ownerGone() const {
  // The owner is answered without a probe. A flock belongs to the open file, so a second
  // descriptor would conflict even with this process's own lock.
  if (fd_ >= 0 || path_.empty()) return false;
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return true;
  // A shared lock is had only while nobody holds the exclusive one.
  const bool gone = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  ::close(fd);
  return gone;
}

bool UniqueObjectLinux::tryLock() {
  // Repeated calls are harmless once the lock is held, and previous_ keeps the text from the first
  // success.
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
  char said[64];
  // Read only under the lock, when no other owner is writing. The longest state line, "closing"
  // with a 19-digit time, takes 28 bytes and fits the buffer; an empty or unreadable file gives an
  // empty text.
  const ssize_t n = ::pread(fd_, said, sizeof said - 1, 0);
  previous_.assign(said, n > 0 ? static_cast<size_t>(n) : 0);
  return true;
}

bool UniqueObjectLinux::waitForPrevious() {
  const auto deadline = std::chrono::steady_clock::now() + waitLimit_;
  // The lock is tried before the clock is looked at, so even a zero limit gets one attempt.
  // Callers learn the outcome from isOwner, not from the result.
  while (!tryLock() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return true;
}

}  // namespace IPC
