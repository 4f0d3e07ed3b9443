#include "platform/process/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <cstring>

#include "common/EventLoop.h"
#include "common/Logger.h"

extern char** environ;

namespace System {

std::string quotedPath(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '&') out += '&';
    out += c;
  }
  return out + "\"";
}

struct Process::Observer::Stream {
  Stream(std::string n, boost::asio::io_context& io) : name(std::move(n)), pipe(io) {}
  std::string name;
  boost::asio::posix::stream_descriptor pipe;
  int writeFd = -1;
  char buffer[4096];
  LineSplitter lines;
};

namespace {

struct ExitWatch {
  explicit ExitWatch(boost::asio::io_context& io) : fd(io) {}
  boost::asio::posix::stream_descriptor fd;
};

int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

Process::Observer::Observer(std::string name, ASIO::EventLoop& loop) : name_(std::move(name)), loop_(loop) {}

std::shared_ptr<Process::Observer> Process::Observer::create(const Command& command, ASIO::EventLoop& loop) {
  std::shared_ptr<Observer> observer(new Observer((command.folder / command.program).string(), loop));
  for (const char* name : {"stderr", "stdout"}) {
    auto stream = std::make_shared<Stream>(name, loop.m_ioService);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      LOG_FLT("[process][%s] pipe for %s: %s", observer->name_.c_str(), name, std::strerror(errno));
      continue;
    }
    stream->pipe.assign(fds[0]);
    stream->writeFd = fds[1];
    observer->streams_[name] = stream;
  }
  for (auto& [name, stream] : observer->streams_) observer->read(stream);
  return observer;
}

Process::Observer::~Observer() {
  LOG_DBG("[process][%s] destructor", name_.c_str());
  closeWriteEnds();
  onOutput.disconnect_all_slots();
  onReadError.disconnect_all_slots();
  onExit.disconnect_all_slots();
  lineReceived.disconnect_all_slots();
  failed.disconnect_all_slots();
  exited.disconnect_all_slots();
}

int Process::Observer::writeEnd(const std::string& stream) const {
  auto it = streams_.find(stream);
  return it == streams_.end() ? -1 : it->second->writeFd;
}

void Process::Observer::closeWriteEnds() {
  for (auto& [name, stream] : streams_)
    if (stream->writeFd >= 0) {
      ::close(stream->writeFd);
      stream->writeFd = -1;
    }
}

void Process::Observer::read(const std::shared_ptr<Stream>& stream) {
  auto self = shared_from_this();
  stream->pipe.async_read_some(boost::asio::buffer(stream->buffer),
                               [self, stream](const boost::system::error_code& ec, size_t n) {
                                 if (ec) {
                                   LOG_DBG("[process][%s] read %s ec=%s", self->name_.c_str(), stream->name.c_str(),
                                           ec.message().c_str());
                                   self->deliver(*stream, nullptr, 0, true);
                                   self->onReadError(ec);
                                   if (ec != boost::asio::error::eof) self->failed(ec);
                                   return;
                                 }
                                 self->onOutput(std::string(stream->buffer, n));
                                 LOG_DBG("[process][%s] read from %s, transferred %d bytes", self->name_.c_str(),
                                         stream->name.c_str(), static_cast<int>(n));
                                 self->deliver(*stream, stream->buffer, n, false);
                                 self->read(stream);
                               });
}

void LineSplitter::feed(const char* data, size_t size, bool end, const std::function<void(const std::string&)>& emit) {
  if (data) partial_.append(data, size);
  size_t start = 0, newline;
  while ((newline = partial_.find('\n', start)) != std::string::npos) {
    std::string line = partial_.substr(start, newline - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    emit(line);
    start = newline + 1;
  }
  partial_.erase(0, start);
  // A child that never ends a line must not grow the buffer without bound.
  while (partial_.size() > kMaxLine) {
    emit(partial_.substr(0, kMaxLine));
    partial_.erase(0, kMaxLine);
  }
  if (end && !partial_.empty()) {
    emit(partial_);
    partial_.clear();
  }
}

void Process::Observer::deliver(Stream& stream, const char* data, size_t size, bool end) {
  stream.lines.feed(data, size, end, [this](const std::string& line) { lineReceived(line); });
}

void Process::Observer::watchExit(pid_t pid) {
  int fd = pidfdOpen(pid);
  if (fd < 0) {
    LOG_FLT("[process][%s] cannot watch the child: %s", name_.c_str(), std::strerror(errno));
    return;
  }
  auto watch = std::make_shared<ExitWatch>(loop_.m_ioService);
  watch->fd.assign(fd);
  exitWatch_ = watch;
  auto self = shared_from_this();
  watch->fd.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                       [self, watch, pid](const boost::system::error_code& ec) {
                         int code = -1;
                         if (!ec) {
                           siginfo_t info{};
                           // Looked at, not reaped: the owner's wait collects it.
                           if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0)
                             code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
                         }
                         if (ec == boost::asio::error::operation_aborted) return;
                         LOG_DBG("[process][%s] terminated %s", self->name_.c_str(), ec.message().c_str());
                         self->onExit(code, ec);
                         self->exited();
                       });
}

Process::~Process() {
  if (pid_ > 0 && !reaped_) {
    terminate();
    int code = 0;
    wait(code);
  }
  release();
}

std::string Process::logName() const { return observer_ ? "[process][" + observer_->name() + "]" : "[process]"; }

void Process::release() {
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
  reaped_ = false;
}

bool Process::isRunning() const {
  if (pid_ <= 0 || reaped_) return false;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

bool Process::launch(const Command& command, const std::shared_ptr<Observer>& observer) {
  std::filesystem::path program = command.folder / command.program;
  std::string path = program.string();
  std::string log = observer ? "[process][" + observer->name() + "]" : "[process]";
  LOG_DBG("%s launch %s", log.c_str(), quotedPath(path).c_str());
  if (pid_ > 0) {
    if (isRunning()) {
      LOG_WRN("%s launch failed, process running already", log.c_str());
      return false;
    }
    if (!reaped_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    release();
  }
  observer_ = observer;
  std::vector<std::string> args{path};
  args.insert(args.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (observer) {
    LOG_DBG("[process][%s] on_setup", observer->name().c_str());
    if (observer->writeEnd("stdout") >= 0) posix_spawn_file_actions_adddup2(&actions, observer->writeEnd("stdout"), 1);
    if (observer->writeEnd("stderr") >= 0) posix_spawn_file_actions_adddup2(&actions, observer->writeEnd("stderr"), 2);
  }
  pid_t pid = -1;
  int rc = ::access(path.c_str(), X_OK) == 0 ? posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ)
                                             : errno;
  posix_spawn_file_actions_destroy(&actions);
  if (observer) observer->closeWriteEnds();
  if (rc != 0) {
    if (observer) LOG_DBG("[process][%s] on_error %s", observer->name().c_str(), std::strerror(rc));
    LOG_FLT("%s exception: %s: %s", log.c_str(), path.c_str(), std::strerror(rc));
    return false;
  }
  if (observer) LOG_DBG("[process][%s] on_success", observer->name().c_str());
  pid_ = pid;
  pidfd_ = pidfdOpen(pid);
  if (observer) observer->watchExit(pid);
  // Started: a child that has already ended again is told by its exit.
  return true;
}

void Process::terminate() {
  if (pid_ <= 0 || reaped_) return;
  LOG_INF("%s request to terminate", logName().c_str());
  ::kill(pid_, SIGTERM);
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
    int left = static_cast<int>(killGrace.count());
    while (::poll(&p, 1, left) < 0 && errno == EINTR) {
    }
  }
  if (isRunning()) ::kill(pid_, SIGKILL);
}

bool Process::wait(int& exitCode) {
  if (pid_ <= 0) return false;
  if (!reaped_) {
    LOG_INF("%s wait for completion", logName().c_str());
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    reaped_ = true;
    LOG_INF("%s completed", logName().c_str());
  }
  exitCode = exitCode_;
  return true;
}

}  // namespace System
