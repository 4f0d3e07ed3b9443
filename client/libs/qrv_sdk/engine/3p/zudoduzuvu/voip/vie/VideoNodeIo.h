// The system calls the camera back end makes on V4L2 nodes, behind one seam
// so that a scripted node can stand in for a real one. The default answers
// with the real /dev/video* nodes.
//
// Threads: any; the installed object is read under a lock and kept alive by
// its users.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace gn {
namespace ViE {

class VideoNodeIo {
 public:
  virtual ~VideoNodeIo() = default;

  // The video nodes' paths, by node number.
  virtual std::vector<std::string> listNodes() = 0;
  // A descriptor, or -1 with errno.
  virtual int open(const std::string& path) = 0;
  virtual int close(int fd) = 0;
  virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
  // MAP_FAILED on failure.
  virtual void* mmap(size_t length, int fd, off_t offset) = 0;
  virtual int munmap(void* address, size_t length) = 0;
  // Whether a buffer can be dequeued within timeoutMs; -1 on failure.
  virtual int waitReadable(int fd, int timeoutMs) = 0;

  // The installed seam (the system's unless a test installed its own).
  static std::shared_ptr<VideoNodeIo> current();
  // Null restores the system's.
  static void install(std::shared_ptr<VideoNodeIo> io);
};

}  // namespace ViE
}  // namespace gn
