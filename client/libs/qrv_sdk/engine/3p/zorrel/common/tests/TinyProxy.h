// Debian's tinyproxy in the foreground on a free loopback port, for tests that
// send traffic through a real HTTP proxy; stopped with the object.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace qrv_test {

class TinyProxy {
 public:
  // extraConfig: further configuration lines ("BasicAuth user pass\n", ...).
  explicit TinyProxy(const std::string& extraConfig = {});
  ~TinyProxy();
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  // True once the proxy accepts connections (it is given 20 s to start).
  bool running() const { return m_listening; }
  uint16_t port() const { return m_port; }
  // "127.0.0.1:port".
  std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
  // Stops (returning once it has stopped) and continues the proxy's
  // process: while it is stopped, what reaches it waits unread in its
  // sockets.
  void pause();
  void resume();

 private:
  std::string m_dir;
  uint16_t m_port = 0;
  pid_t m_pid = -1;
  bool m_listening = false;
};

}  // namespace qrv_test
