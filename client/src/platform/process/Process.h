// Starts a helper program as a child process, its standard output and error
// on pipes read on the caller's event loop, and reports what it writes, read
// errors and its end to an observer through signals.
//
// Beside the raw signals the observer offers a line view: lineReceived once
// per whole line (either stream, the newline taken off), failed for a read
// error other than the child closing its end, and exited once the child has
// ended.
//
// Threads: the observer's reads, its exit watch and every signal run on the
// event loop's thread; launch, isRunning, terminate and wait on the owner's.
#pragma once

#include <sys/types.h>

#include <boost/signals2/signal.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ASIO {
class EventLoop;
}

namespace System {

struct Command {
  std::filesystem::path folder;  // where the program is looked for
  std::string program;           // its file name (or a path)
  std::vector<std::string> arguments;
};

// Cuts a child's output into lines: whole lines (the newline and a "\r"
// before it taken off) as they complete, the rest at the end, and a line
// longer than the limit in pieces of that size.
class LineSplitter {
 public:
  static constexpr size_t kMaxLine = 64 * 1024;
  void feed(const char* data, size_t size, bool end, const std::function<void(const std::string&)>& emit);

 private:
  std::string partial_;
};

// The program path written as a quoted text, "&" before every '"' and '&'.
std::string quotedPath(const std::string& path);

class Process {
 public:
  class Observer : public std::enable_shared_from_this<Observer> {
   public:
    static std::shared_ptr<Observer> create(const Command& command, ASIO::EventLoop& loop);
    ~Observer();
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    const std::string& name() const { return name_; }

    boost::signals2::signal<void(const std::string&)> onOutput;
    boost::signals2::signal<void(const boost::system::error_code&)> onReadError;
    boost::signals2::signal<void(int, const boost::system::error_code&)> onExit;

    boost::signals2::signal<void(const std::string&)> lineReceived;
    boost::signals2::signal<void(const boost::system::error_code&)> failed;
    boost::signals2::signal<void()> exited;

   private:
    friend class Process;
    struct Stream;
    Observer(std::string name, ASIO::EventLoop& loop);
    void read(const std::shared_ptr<Stream>& stream);
    void deliver(Stream& stream, const char* data, size_t size, bool end);
    void watchExit(pid_t pid);
    // The write ends the child gets; closed here once it has them.
    int writeEnd(const std::string& stream) const;
    void closeWriteEnds();

    const std::string name_;
    ASIO::EventLoop& loop_;
    std::map<std::string, std::shared_ptr<Stream>> streams_;
    std::shared_ptr<void> exitWatch_;
  };

  Process() = default;
  // A child still attached is ended as by terminate.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // True when the child was started (its end, however soon, is reported
  // to the observer). Refused while one runs.
  bool launch(const Command& command, const std::shared_ptr<Observer>& observer);
  bool isRunning() const;
  // Asks the child to end (SIGTERM) and, when it is still there after the
  // grace period, kills it; a wait afterwards never hangs.
  void terminate();
  // False without a child; otherwise blocks until it ends.
  bool wait(int& exitCode);

  std::string logName() const;
  std::chrono::milliseconds killGrace{2000};

 private:
  void release();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool reaped_ = false;
  int exitCode_ = 0;
  std::shared_ptr<Observer> observer_;
};

}  // namespace System
