// A loopback HTTP server for the benches: one thread accepts the connections
// one at a time, reads each request's head and hands it to the handler,
// which writes the whole reply; the connection is closed after it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace qrv_bench {

class LoopbackHttpServer {
 public:
  using Handler = std::function<void(int connection, const std::string& head)>;

  explicit LoopbackHttpServer(Handler handler) : m_handler(std::move(handler)) {
    signal(SIGPIPE, SIG_IGN);
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Room for a client's burst of connections (49 at once for the
    // avatars): a full queue drops the next connection for a second.
    listen(m_fd, 128);
    socklen_t len = sizeof a;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this]() { serve(); });
  }
  ~LoopbackHttpServer() {
    m_stop = true;
    m_thread.join();
    close(m_fd);
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

  // Writes all of data unless the peer went away.
  static bool sendAll(int connection, const char* data, size_t size) {
    for (size_t sent = 0; sent < size;) {
      ssize_t w = send(connection, data + sent, size - sent, MSG_NOSIGNAL);
      if (w <= 0) return false;
      sent += static_cast<size_t>(w);
    }
    return true;
  }

 private:
  void serve() {
    while (!m_stop) {
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int c = accept(m_fd, nullptr, nullptr);
      if (c < 0) continue;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      m_handler(c, head);
      close(c);
    }
  }

  Handler m_handler;
  int m_fd;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Serves every connection the same body of `size` bytes, sized by
// Content-Length, written a megabyte at a time.
class BodyServer {
 public:
  explicit BodyServer(uint64_t size)
      : m_size(size), m_chunk(1 << 20, 'x'), m_server([this](int c, const std::string&) { reply(c); }) {}
  std::string base() const { return m_server.base(); }

 private:
  void reply(int c) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_size) + "\r\n\r\n";
    send(c, head.data(), head.size(), MSG_NOSIGNAL);
    for (uint64_t left = m_size; left > 0;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, m_chunk.size()));
      ssize_t w = send(c, m_chunk.data(), n, MSG_NOSIGNAL);
      if (w <= 0) break;
      left -= static_cast<uint64_t>(w);
    }
  }

  uint64_t m_size;
  std::string m_chunk;
  LoopbackHttpServer m_server;
};

}  // namespace qrv_bench
