// A lossy link for media tests and benches: a UDP relay on loopback between
// one client and a media bridge's port pair (RTP on P, RTCP on P + 1). The
// client is pointed at the relay's own pair; what crosses it either way is
// dropped at random at the loss rate, the same for pings, media and RTCP, as
// on a bad link. The random numbers come from a seed, so a run can be had
// again. Its own thread; stopped by the destructor.
#pragma once

#include <poll.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace qrv_test {

class LossyRelay {
 public:
  // Relays to 127.0.0.1:bridgePort and the port after it.
  LossyRelay(uint16_t bridgePort, double loss, uint32_t seed) : m_loss(loss), m_random(seed) {
    for (int attempt = 0; attempt < 50 && m_port == 0; ++attempt) {
      const int first = bound(0);
      const uint16_t port = portOf(first);
      const int second = port < 65535 ? bound(static_cast<uint16_t>(port + 1)) : -1;
      if (second < 0) {
        ::close(first);
        continue;
      }
      m_near[0] = first;
      m_near[1] = second;
      m_port = port;
    }
    if (m_port == 0) throw std::runtime_error("no free UDP port pair for the relay");
    for (int path = 0; path < 2; ++path) {
      m_far[path] = bound(0);
      m_bridge[path] = address(static_cast<uint16_t>(bridgePort + path));
    }
    m_thread = std::thread([this] { run(); });
  }
  ~LossyRelay() {
    m_stop = true;
    m_thread.join();
    for (int fd : {m_near[0], m_near[1], m_far[0], m_far[1]}) ::close(fd);
  }
  LossyRelay(const LossyRelay&) = delete;
  LossyRelay& operator=(const LossyRelay&) = delete;

  // The port the client sends its RTP to (its RTCP goes to the next one).
  uint16_t port() const { return m_port; }

  void setLoss(double loss) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_loss = loss;
  }

  // Datagrams relayed and dropped so far, both ways.
  uint64_t relayed() const { return m_relayed; }
  uint64_t dropped() const { return m_dropped; }

 private:
  static int bound(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = address(port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (fd >= 0) ::close(fd);
      return -1;
    }
    return fd;
  }
  static uint16_t portOf(int fd) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
  }
  static sockaddr_in address(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
  }

  bool drop() {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::uniform_real_distribution<double>(0, 1)(m_random) < m_loss;
  }

  void run() {
    pollfd fds[4] = {{m_near[0], POLLIN, 0}, {m_near[1], POLLIN, 0}, {m_far[0], POLLIN, 0}, {m_far[1], POLLIN, 0}};
    uint8_t buffer[65536];
    while (!m_stop) {
      if (::poll(fds, 4, 50) <= 0) continue;
      for (int i = 0; i < 4; ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        const int path = i % 2;
        const bool fromClient = i < 2;
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t n = ::recvfrom(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &size);
        if (n < 0) continue;
        if (fromClient) {
          m_client[path] = from;
          m_haveClient[path] = true;
        } else if (!m_haveClient[path]) {
          continue;
        }
        if (drop()) {
          ++m_dropped;
          continue;
        }
        const sockaddr_in& to = fromClient ? m_bridge[path] : m_client[path];
        ::sendto(fromClient ? m_far[path] : m_near[path], buffer, static_cast<size_t>(n), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ++m_relayed;
      }
    }
  }

  std::mutex m_lock;
  double m_loss;             // guarded by m_lock
  std::mt19937 m_random;     // guarded by m_lock
  uint16_t m_port = 0;
  int m_near[2] = {-1, -1};  // the client's side, per path
  int m_far[2] = {-1, -1};   // the bridge's side, per path
  sockaddr_in m_bridge[2]{};
  sockaddr_in m_client[2]{};  // relay thread only
  bool m_haveClient[2] = {false, false};
  std::atomic<bool> m_stop{false};
  std::atomic<uint64_t> m_relayed{0};
  std::atomic<uint64_t> m_dropped{0};
  std::thread m_thread;
};

}  // namespace qrv_test
