// The far end of the test control channel (ControlChannel.h): one request
// line to the program's socket and its one answer line, for tests and
// benches that drive the program's windows. Header-only, POSIX only, so that
// a caller needs none of the program's libraries.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace uie::gtk {

// The answer to `request` (one JSON object, without its line end); empty
// when nothing listens on `socketPath` (yet), or when no answer came within
// `patienceSeconds`, so that a caller fails instead of blocking.
inline std::string controlRequest(const std::string& socketPath, const std::string& request,
                                  long patienceSeconds = 90) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return {};
  const timeval patience{patienceSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string line = request + "\n";
    if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
      char c;
      while (::read(fd, &c, 1) == 1 && c != '\n') reply.push_back(c);
    }
  }
  ::close(fd);
  return reply;
}

// `text` as a JSON string (with its quotes) for a request: quotes and
// backslashes escaped, line ends as \n.
inline std::string controlQuote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace uie::gtk
