// Whether the client end of a loopback connection, living in this same
// process, has read everything the test's server end wrote to it. A server
// that waits for this between two writes makes the client see them in
// separate reads, however the machine schedules the two sides: the second
// piece does not exist yet when the first is read.
#pragma once

#include <dirent.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace qrv_test {

namespace detail {

inline bool sameAddress(const sockaddr_storage& a, socklen_t aLen, const sockaddr_storage& b, socklen_t bLen) {
  return aLen == bLen && std::memcmp(&a, &b, aLen) == 0;
}

// The descriptor in this process whose local and remote addresses are the
// server end's remote and local ones; -1 when there is none (the client has
// closed it).
inline int clientEnd(int serverFd) {
  sockaddr_storage local{}, remote{};
  socklen_t localLen = sizeof local, remoteLen = sizeof remote;
  if (getsockname(serverFd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
      getpeername(serverFd, reinterpret_cast<sockaddr*>(&remote), &remoteLen) != 0)
    return -1;
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return -1;
  int found = -1;
  while (dirent* e = readdir(fds)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd == serverFd) continue;
    sockaddr_storage l{}, r{};
    socklen_t lLen = sizeof l, rLen = sizeof r;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&l), &lLen) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&r), &rLen) != 0)
      continue;
    if (sameAddress(l, lLen, remote, remoteLen) && sameAddress(r, rLen, local, localLen)) {
      found = fd;
      break;
    }
  }
  closedir(fds);
  return found;
}

}  // namespace detail

// True once every byte written on serverFd has reached the client end and
// been read from it (or the client end is gone); false while some wait.
inline bool clientTookAll(int serverFd) {
  int unsent = 0;
  if (ioctl(serverFd, SIOCOUTQ, &unsent) == 0 && unsent > 0) return false;
  const int client = detail::clientEnd(serverFd);
  if (client < 0) return true;
  int unread = 0;
  if (ioctl(client, FIONREAD, &unread) != 0) return true;  // closed meanwhile
  return unread == 0;
}

}  // namespace qrv_test
