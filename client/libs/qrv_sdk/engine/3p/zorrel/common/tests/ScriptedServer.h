// A scripted HTTP peer on a free loopback port, plain or TLS, for loader
// tests: each accepted connection runs the next script (the last one
// repeats), on the server's own thread, one connection at a time.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "TestCertificates.h"

namespace qrv_test {

class Peer {
 public:
  Peer(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}
  // The request head and a body of its Content-Length; empty when the
  // client closed or failed the handshake.
  std::string readRequest();
  // Writes everything; I/O errors are ignored (the client may be gone).
  void send(std::string_view bytes);
  // Lets the client read what was sent so far on its own.
  static void pause(int ms = 15);
  // Waits (up to 10 s) until the client, in this process, has read all that
  // was sent so far, so that what is sent next comes in a read of its own;
  // false when it did not.
  bool waitTaken();
  // Waits until the client closes (or 3 s pass).
  void waitClosed();
  // TLS: the connection will be closed without the close alert, as a cut
  // cable or an attacker would end it.
  void cutWithoutCloseAlert();

 private:
  int readSome(char* buf, int size);
  int m_fd;
  SSL* m_ssl;
  std::string m_pending;
};

class ScriptedServer {
 public:
  using Script = std::function<void(Peer&)>;

  // With a certificate kind, connections are TLS with that certificate.
  explicit ScriptedServer(std::vector<Script> scripts,
                          std::optional<TestCertificates::Kind> tls = std::nullopt);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t port() const { return m_port; }
  // Requests read by the scripts, in order.
  std::vector<std::string> requests();
  int connections() const { return m_connections.load(); }
  bool secure() const { return m_ctx != nullptr; }
  // "http://127.0.0.1:port" or "https://localhost:port".
  std::string base() const;

 private:
  void serve();

  std::vector<Script> m_scripts;
  int m_listen = -1;
  uint16_t m_port = 0;
  SSL_CTX* m_ctx = nullptr;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  std::mutex m_lock;
  std::vector<std::string> m_requests;  // guarded by m_lock
  std::thread m_thread;
  friend class Peer;
  static thread_local ScriptedServer* t_current;
};

// A free loopback TCP port (bound and released again).
uint16_t freePort();

}  // namespace qrv_test
