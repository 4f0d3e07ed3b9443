// The named single-owner object that decides which process is the primary
// instance, and its Linux form: a flock()ed lock file in the per-user runtime
// folder. The kernel drops the lock when its process ends, however it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace IPC {

// Times of these objects: CLOCK_BOOTTIME in nanoseconds, the clock of
// every process on the machine, on which processes' start times are kept.
int64_t bootClockNow();
// When this process was started (before its program was loaded).
int64_t processStartTime();

// What an owner's lock file says (its state word and the time it began:
// "running", "closing" or "ended", see UniqueObjectLinux::markClosing):
// whether that owner was still stopping at `startedAt`, that is, it let go
// later ("ended" after it). An owner that said "closing" and no more died
// during its stop (killed or crashed): when it went is not known, and a
// start after a crash becomes the owner, so that says no, as any other
// text does.
bool lockTextSaysStoppingAt(const std::string& text, int64_t startedAt);

// Thread: made, asked and destroyed on the UI thread.
class UniqueObject : public std::enable_shared_from_this<UniqueObject> {
 public:
  virtual ~UniqueObject() = default;
  // True while this process holds the object.
  virtual bool isOwner() const = 0;
  // Waits for an earlier owner to let go; answers true in every case.
  virtual bool waitForPrevious() = 0;
  // The owner runs (false) or has begun to stop (true): what a start that
  // finds the object free after this owner reads of it.
  virtual void markClosing(bool closing) { (void)closing; }
  // Whether the owner before this one was still stopping when `startedAt`
  // was: it let go after it at the end of its stop.
  virtual bool previousStoppedAfter(int64_t startedAt) const {
    (void)startedAt;
    return false;
  }
  // Whether no process holds the object now (a non-owner's question).
  virtual bool ownerGone() const { return false; }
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
  // The owner writes its state into the lock file: "running", "closing" or,
  // as it lets go after "closing", "ended", each with the time it began.
  void markClosing(bool closing) override;
  bool previousStoppedAfter(int64_t startedAt) const override;
  bool ownerGone() const override;

  const std::filesystem::path& path() const { return path_; }

 private:
  bool tryLock();
  void writeState(const char* state);

  std::string name_;
  std::filesystem::path path_;
  std::chrono::milliseconds waitLimit_;
  int fd_ = -1;  // open and locked, or -1
  bool closing_ = false;
  // What the lock file said when this process took the lock.
  std::string previous_;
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
