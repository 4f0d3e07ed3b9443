// Loopback peers for connection tests: a port nobody listens on, and a peer
// that reads what one client writes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <string>
#include <thread>

namespace qrv_test {

// A loopback port nobody listens on.
inline uint16_t closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Accepts one connection on a thread and reads exactly `want` bytes from it
// (less when the client closes first or 20 s pass); then closes it.
class ReadingPeer {
 public:
  explicit ReadingPeer(size_t want) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(m_fd, 4);
    socklen_t len = sizeof a;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    m_thread = std::thread([this, want] {
      const int c = accept(m_fd, nullptr, nullptr);
      if (c < 0) return;
      timeval timeout{20, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      std::string got;
      char buf[512];
      while (got.size() < want) {
        const ssize_t n = recv(c, buf, std::min(sizeof buf, want - got.size()), 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      m_bytes.set_value(got);
      close(c);
    });
  }
  ~ReadingPeer() {
    shutdown(m_fd, SHUT_RDWR);
    close(m_fd);
    m_thread.join();
  }
  std::future<std::string> bytes() { return m_bytes.get_future(); }

  uint16_t port = 0;

 private:
  int m_fd = -1;
  std::thread m_thread;
  std::promise<std::string> m_bytes;
};

}  // namespace qrv_test
