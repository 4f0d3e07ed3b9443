/*
 * Answers the camera's device calls with the Linux system calls and keeps the one object the
 * process uses for them. The default is made on the first request and handed out as a shared
 * pointer; installing another swaps it under the same lock, while a holder of the earlier one goes
 * on using that.
 */
#include "voip/vie/VideoNodeIo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace gn {
namespace ViE {

namespace {

class SystemVideoNodeIo : public VideoNodeIo {
 public:
  std::vector<std::string> listNodes() override {
    std::vector<std::pair<long, std::string>> nodes;
    std::error_code error;
    std::filesystem::directory_iterator it("/dev", error);
    if (error) return {};
    for (const auto& entry : it) {
      const std::string name = entry.path().filename().string();
      // Takes "video" followed by a number only: "video" alone stops here and "video1x" at the
      // check of the parse end.
      if (name.rfind("video", 0) != 0 || name.size() == 5) continue;
      char* end = nullptr;
      const long number = std::strtol(name.c_str() + 5, &end, 10);
      if (*end != '\0') continue;
      nodes.emplace_back(number, entry.path().string());
    }
    // Sorted by the parsed number, so video2 comes before video10, which the order of the texts
    // would reverse.
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::string> paths;
    for (auto& node : nodes) paths.push_back(std::move(node.second));
    return paths;
  }
  int open(const std::string& path) override { return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }
  int close(int fd) override { return ::close(fd); }
  int ioctl(int fd, unsigned long request, void* argument) override {
    int result;
    // A signal can interrupt the call before it is done; it is then repeated, so callers do not
    // see EINTR.
    do {
      result = ::ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
  }
  void* mmap(size_t length, int fd, off_t offset) override {
    return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  }
  int munmap(void* address, size_t length) override { return ::munmap(address, length); }
  int waitReadable(int fd, int timeoutMs) override {
    pollfd p{fd, POLLIN, 0};
    const int result = ::poll(&p, 1, timeoutMs);
    // poll also counts a node in error or unplugged as ready; reporting -1 keeps that apart from a
    // buffer to dequeue.
    if (result > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return -1;
    return result;
  }
};

std::mutex& ioLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<VideoNodeIo>& installed() {
  static std::shared_ptr<VideoNodeIo> io;
  return io;
}

}  // namespace

std::shared_ptr<VideoNodeIo> VideoNodeIo::current() {
  std::lock_guard<std::mutex> guard(ioLock());
  if (!installed()) installed() = std::make_shared<SystemVideoNodeIo>();
  return installed();
}

void VideoNodeIo::install(std::shared_ptr<VideoNodeIo> io) {
  std::lock_guard<std::mutex> guard(ioLock());
  installed() = std::move(io);
}

}  // namespace ViE
}  // namespace gn
