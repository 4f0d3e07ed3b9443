/*
 * Packs an event into a 4-byte header plus payload and sends it over a socket opened and closed
 * within the call, giving up silently at each check before the send.
 */
#include "voip/src/EventsBroadcaster.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/Logger.h"

namespace gn {

std::string EventsBroadcaster::socketPath() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || !*dir) return std::string();
  return std::string(dir) + "/zazevov.events";
}

void EventsBroadcaster::sendEvent(int32_t code, const uint8_t* data, size_t size) {
  const std::string path = socketPath();
  sockaddr_un address{};
  // The path needs room for its terminating zero, which the copy below includes: with a 108-byte
  // sun_path, 107 characters is the longest accepted.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return;
  // Only a socket of our own user hears about our events.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) return;
  const uint16_t n = static_cast<uint16_t>(size);
  std::vector<uint8_t> record(4 + n);
  record[0] = 1;
  record[1] = static_cast<uint8_t>(code);
  // Low byte first: a 300-byte payload gives 44 here and 1 in the next byte, in a record of 304
  // bytes.
  record[2] = static_cast<uint8_t>(n);
  record[3] = static_cast<uint8_t>(n >> 8);
  if (n) std::memcpy(record.data() + 4, data, n);

  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // No listener: no event, nothing logged.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return;
  }
  // MSG_NOSIGNAL turns a listener that closed after the connect into an error instead of a
  // SIGPIPE.
  if (::send(fd, record.data(), record.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(record.size()))
    LOG_FLT("Failed to send event(%i): write failed with error=%i", code, errno);
  ::close(fd);
}

}  // namespace gn
