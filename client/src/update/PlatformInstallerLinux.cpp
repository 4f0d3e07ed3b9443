#include "update/PlatformInstallerLinux.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "common/Logger.h"

namespace Update::Platform {

namespace {

constexpr size_t kMaxReply = 64 * 1024;

// UTF-8 to UTF-16LE; a malformed byte becomes U+FFFD.
void appendUtf16(std::string& out, const std::string& text) {
  auto put = [&out](uint32_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  };
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t code = 0xFFFD;
    size_t length = 1;
    if (c < 0x80) {
      code = c;
    } else if ((c >> 5) == 6 || (c >> 4) == 14 || (c >> 3) == 30) {
      length = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
      code = c & (0x3F >> (length - 1));
      bool ok = i + length <= text.size();
      for (size_t k = 1; ok && k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        ok = (next >> 6) == 2;
        code = (code << 6) | (next & 0x3F);
      }
      if (!ok || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;
        length = 1;
      }
    }
    i += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      put(0xD800 + (code >> 10));
      put(0xDC00 + (code & 0x3FF));
    } else {
      put(code);
    }
  }
}

std::string utf16ToUtf8(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t code = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (code >= 0xD800 && code <= 0xDBFF && i + 3 < bytes.size()) {
      const uint32_t low = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        code = 0xFFFD;
      }
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// Waits for a child and answers its exit code, -1 when it did not exit.
int waitExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts program with args as a child of this process (no shell); the
// child's pid, or -1 with error set when it did not start. With detach the
// program runs in a grandchild of its own session, and 0 is answered.
pid_t startProgram(const std::filesystem::path& program, const std::vector<std::string>& args, bool detach,
                   int& error) {
  // Everything the child needs is made before fork: after it only
  // async-signal-safe calls run.
  const std::string path = program.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = errno;
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return -1;
  }
  if (pid == 0) {
    ::close(report[0]);
    if (detach) {
      ::setsid();
      const pid_t grandchild = ::fork();
      if (grandchild < 0) {
        const int e = errno;
        (void)!::write(report[1], &e, sizeof e);
        ::_exit(127);
      }
      if (grandchild > 0) ::_exit(0);
    }
    ::execv(path.c_str(), argv.data());
    const int e = errno;
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  if (detach) waitExit(pid);  // the first child ends at once
  // The write end closes on exec: no bytes means the program started.
  int failure = 0;
  ssize_t n;
  while ((n = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof failure)) {
    error = failure;
    if (!detach) waitExit(pid);
    return -1;
  }
  return detach ? 0 : pid;
}

}  // namespace

bool spawnDetached(const std::filesystem::path& program, const std::vector<std::string>& args, int& error) {
  return startProgram(program, args, true, error) == 0;
}

std::filesystem::path UpdaterService::defaultSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path folder = runtime && *runtime ? runtime : "/tmp";
  return folder / "qrv-app-updater-service-io";
}

UpdaterService::UpdaterService(std::filesystem::path socketPath) : socketPath_(std::move(socketPath)) {}

std::string UpdaterService::buildMessage(const Installer::LaunchParameters& parameters) {
  std::string text = (parameters.folder / parameters.fileName).string() + "|";
  for (const std::string& arg : parameters.args) text += arg + " ";
  std::string message;
  appendUtf16(message, text);
  message.append(2, '\0');
  return message;
}

std::string UpdaterService::readReply(const std::string& bytes) {
  size_t end = 0;
  while (end + 1 < bytes.size() && (bytes[end] != 0 || bytes[end + 1] != 0)) end += 2;
  return utf16ToUtf8(bytes.substr(0, end));
}

bool UpdaterService::request(const Installer::LaunchParameters& parameters) {
  const std::string message = buildMessage(parameters);
  LOG_EVT("[update] Attempt to connect to service");
  std::string reply;
  const bool ok = exchange(message, reply);
  const std::string text = readReply(reply);
  LOG_EVT("[update] Service returned: [%s] result: %d", text.c_str(), ok ? 1 : 0);
  return ok && text == "success";
}

bool UpdaterService::exchange(const std::string& message, std::string& reply) {
  reply.clear();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socketPath_.string();
  if (path.size() >= sizeof address.sun_path) {
    LOG_WRN("[update] Could not open pipe. GLE=%d", ENAMETOOLONG);
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  // Non-blocking while connecting: a full backlog answers EAGAIN at once,
  // and is tried again until the wait is over.
  const auto deadline = std::chrono::steady_clock::now() + busyWait;
  int fd = -1;
  for (;;) {
    fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      LOG_WRN("[update] Could not open pipe. GLE=%d", errno);
      return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    const int error = errno;
    ::close(fd);
    if (error != EAGAIN) {
      LOG_WRN("[update] Could not open pipe. GLE=%d", error);
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      LOG_WRN("[update] Could not open pipe: 5 second wait timed out.");
      return false;
    }
    ::poll(nullptr, 0, 20);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    LOG_WRN("[update] SetNamedPipeHandleState failed. GLE=%d", errno);
    ::close(fd);
    return false;
  }
  LOG_INF("[update] Sending %zu byte message", message.size());
  ssize_t sent;
  while ((sent = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  if (sent != static_cast<ssize_t>(message.size())) {
    LOG_WRN("[update] WriteFile to pipe failed. GLE=%d", sent < 0 ? errno : EMSGSIZE);
    ::close(fd);
    return false;
  }
  LOG_INF("[update] Message sent to server, receiving reply as follows:");
  std::string buffer(kMaxReply, '\0');
  ssize_t got;
  while ((got = ::recv(fd, buffer.data(), buffer.size(), 0)) < 0 && errno == EINTR) {
  }
  const int error = got < 0 ? errno : 0;
  ::close(fd);
  if (got <= 0) {
    // Closed without a reply, or a failed read.
    LOG_WRN("[update] ReadFile from pipe failed. GLE=%d", error);
    return false;
  }
  buffer.resize(static_cast<size_t>(got));
  reply = buffer;
  return true;
}

bool InstallerLinux::launch(const LaunchParameters& parameters) {
  LOG_EVT("[update] must update using service");
  if (service.request(parameters)) {
    LOG_EVT("[update] start service updating OK");
    return true;
  }
  const std::filesystem::path program = parameters.folder / parameters.fileName;
  // Only now, after the digest check, does the file become runnable.
  std::error_code fsError;
  std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add,
                               fsError);
  int error = 0;
  if (fsError || !spawnDetached(program, parameters.args, error)) {
    LOG_WRN("[update] Cannot start the installer %s: %s", program.c_str(),
            fsError ? fsError.message().c_str() : std::strerror(error));
    return false;
  }
  return true;
}

AddonInstallerLinux::~AddonInstallerLinux() {
  std::lock_guard<std::mutex> guard(threadLock_);
  if (installThread_.joinable()) installThread_.join();
}

bool AddonInstallerLinux::launch(const LaunchParameters& parameters) {
  std::lock_guard<std::mutex> guard(threadLock_);
  if (installThread_.joinable()) installThread_.join();
  installThread_ = std::thread(&AddonInstallerLinux::run, this, parameters, addonFolder);
  if (!parameters.async) installThread_.join();
  return true;
}

void AddonInstallerLinux::run(LaunchParameters parameters, std::filesystem::path target) {
  const std::filesystem::path program = parameters.folder / parameters.fileName;
  std::error_code fsError;
  std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add,
                               fsError);
  int error = fsError ? fsError.value() : 0;
  std::vector<std::string> args{"/S", "/D=" + target.string()};
  const pid_t pid = fsError ? -1 : startProgram(program, args, false, error);
  if (pid <= 0) {
    LOG_WRN("[addon] Cannot start the add-on installer %s: %s", program.c_str(), std::strerror(error));
    finished(false);
    return;
  }
  const int code = waitExit(pid);
  if (code != 0) LOG_WRN("[addon] The add-on installer ended with %d", code);
  finished(code == 0);
}

}  // namespace Update::Platform
