// The named single-owner object that decides which process is the primary
// instance, and its Linux form: a flock()ed lock file in the per-user runtime
// folder. The kernel drops the lock when its process ends, however it ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace IPC {

// Thread: made, asked and destroyed on the UI thread.
class UniqueObject : public std::enable_shared_from_this<UniqueObject> {
 public:
  virtual ~UniqueObject() = default;
  // True while this process holds the object.
  virtual bool isOwner() const = 0;
  // Waits for an earlier owner to let go; answers true in every case.
  virtual bool waitForPrevious() = 0;
};

class UniqueObjectLinux : public UniqueObject {
 public:
  static constexpr std::chrono::milliseconds kDefaultWaitLimit{5000};

  // Tries to take the lock file "<name>.lock" in folder at once. A file that
  // cannot be opened (another user's, or no folder) counts as owned by another
  // instance.
  UniqueObjectLinux(std::string name, std::filesystem::path folder,
                    std::chrono::milliseconds waitLimit = kDefaultWaitLimit);
  // Closing the file releases the lock.
  ~UniqueObjectLinux() override;
  UniqueObjectLinux(const UniqueObjectLinux&) = delete;
  UniqueObjectLinux& operator=(const UniqueObjectLinux&) = delete;

  bool isOwner() const override { return fd_ >= 0; }
  // Polls the lock for up to the wait limit; the process holds it afterwards
  // when the earlier owner let go in time.
  bool waitForPrevious() override;

  const std::filesystem::path& path() const { return path_; }

 private:
  bool tryLock();

  std::string name_;
  std::filesystem::path path_;
  std::chrono::milliseconds waitLimit_;
  int fd_ = -1;  // open and locked, or -1
};

// The per-user runtime folder: $XDG_RUNTIME_DIR when it is an absolute path to
// a folder of this user, else "qrv-<uid>" in the temporary folder, made
// owner-only. Empty when neither can be used safely.
std::filesystem::path runtimeFolder();

// A Unix socket's path holds at most 107 bytes (sun_path's 108 less the
// closing NUL). The longest names made below the runtime folder are 26
// characters: WebKit's sandbox binds "webkitgtk/bus-proxy-XXXXXX" and
// "webkitgtk/a11y-proxy-XXXXXX" there, and the updater's socket is
// "qrv-app-updater-service-io" (the voice engine's "zazevov.events" is
// shorter). So the folder itself may be 107 - 1 - 26 = 80 characters long.
constexpr size_t kLongestRuntimeSocketName = 26;
constexpr size_t kLongestRuntimeFolder = 107 - 1 - kLongestRuntimeSocketName;

// Empty when the sockets fit below `folder` (the runtime folder the page
// processes and the program use); else the one line that says why the
// program cannot start there.
std::string runtimeFolderProblem(const std::string& folder);

}  // namespace IPC
