/*
 * Plays canned conversations with a client over blocking POSIX sockets, with OpenSSL on top when a
 * certificate is chosen. The constructor opens the listener and then starts one thread, which
 * accepts a connection, does the handshake and passes a Peer to the script whose turn it is.
 * Requests that a script reads are stored in the server through a thread-local pointer, and the
 * test's thread copies them out under the lock. The stop flag is looked at between connections, so
 * the destructor waits for a running script to end.
 */
#include "ScriptedServer.h"

#include "ClientTook.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace qrv_test {

// Set by serve() on its own thread, so servers running side by side each record their own
// requests. On another thread it is null and readRequest() records nothing.
thread_local ScriptedServer* ScriptedServer::t_current = nullptr;

namespace {

// The port in the zeroed address is 0, which lets the system choose a free one; getsockname() then
// tells which.
int listenOn(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0)
    throw std::runtime_error("listen");
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

uint16_t freePort() {
  uint16_t port = 0;
  close(listenOn(&port));
  return port;
}

// Returns the byte count, or zero or less on close, error or 5 s of silence. Bytes OpenSSL has
// already decrypted no longer make the socket readable, so polling is skipped while some are
// pending; otherwise it would wait for data that is already here.
int Peer::readSome(char* buf, int size) {
  pollfd p{m_fd, POLLIN, 0};
  if (!m_ssl || SSL_pending(m_ssl) == 0)
    if (poll(&p, 1, 5000) <= 0) return -1;
  if (m_ssl) return SSL_read(m_ssl, buf, size);
  return static_cast<int>(recv(m_fd, buf, static_cast<size_t>(size), 0));
}

// Bytes past the end of one request stay in m_pending for the next call. Example: "PUT /
// HTTP/1.1", "Content-Length: 5" and the blank line put headEnd at 33, so the request is complete
// at 33 + 4 + 5 = 42 bytes.
std::string Peer::readRequest() {
  std::string& in = m_pending;
  char buf[65536];
  size_t headEnd;
  while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
    int n = readSome(buf, sizeof buf);
    if (n <= 0) return std::string();
    in.append(buf, static_cast<size_t>(n));
  }
  size_t length = 0;
  std::string head = in.substr(0, headEnd + 4);
  // The leading line break ties the match to the start of a header line. Without either spelling
  // the length stays 0 and the request ends with its head.
  for (const char* name : {"\r\nContent-Length: ", "\r\ncontent-length: "}) {
    size_t at = head.find(name);
    if (at != std::string::npos) length = std::stoull(head.substr(at + std::strlen(name)));
  }
  while (in.size() < headEnd + 4 + length) {
    int n = readSome(buf, sizeof buf);
    if (n <= 0) return std::string();
    in.append(buf, static_cast<size_t>(n));
  }
  std::string request = in.substr(0, headEnd + 4 + length);
  in.erase(0, request.size());
  if (ScriptedServer* s = ScriptedServer::t_current) {
    std::lock_guard<std::mutex> guard(s->m_lock);
    s->m_requests.push_back(request);
  }
  return request;
}

void Peer::send(std::string_view bytes) {
  while (!bytes.empty()) {
    int n = m_ssl ? SSL_write(m_ssl, bytes.data(), static_cast<int>(bytes.size()))
                  : static_cast<int>(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void Peer::pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool Peer::waitTaken() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!clientTookAll(m_fd)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Takes effect later, when serve() calls SSL_shutdown(): in quiet mode that sends no close alert.
void Peer::cutWithoutCloseAlert() {
  if (m_ssl) SSL_set_quiet_shutdown(m_ssl, 1);
}

void Peer::waitClosed() {
  char buf[4096];
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end && readSome(buf, sizeof buf) > 0) {
  }
}

ScriptedServer::ScriptedServer(std::vector<Script> scripts,
                               std::optional<TestCertificates::Kind> tls)
    : m_scripts(std::move(scripts)) {
  // The plain path passes MSG_NOSIGNAL, but SSL_write() has no such flag, so a client that has
  // gone would otherwise end the process with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  if (tls) {
    m_ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(m_ctx, TestCertificates::certFile(*tls).c_str());
    SSL_CTX_use_PrivateKey_file(m_ctx, TestCertificates::keyFile(*tls).c_str(), SSL_FILETYPE_PEM);
  }
  m_listen = listenOn(&m_port);
  m_thread = std::thread([this]() { serve(); });
}

ScriptedServer::~ScriptedServer() {
  // The thread uses the listener and the context, so it is joined before either is released.
  m_stop = true;
  m_thread.join();
  close(m_listen);
  if (m_ctx) SSL_CTX_free(m_ctx);
}

std::string ScriptedServer::base() const {
  return (m_ctx ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(m_port);
}

std::vector<std::string> ScriptedServer::requests() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests;
}

void ScriptedServer::serve() {
  t_current = this;
  size_t next = 0;
  while (!m_stop) {
    pollfd p{m_listen, POLLIN, 0};
    // The 20 ms limit brings the loop back to m_stop when no client comes.
    if (poll(&p, 1, 20) <= 0) continue;
    int fd = accept(m_listen, nullptr, nullptr);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++m_connections;
    SSL* ssl = nullptr;
    bool ok = true;
    if (m_ctx) {
      ssl = SSL_new(m_ctx);
      SSL_set_fd(ssl, fd);
      ok = SSL_accept(ssl) == 1;
    }
    // A failed handshake counts as a connection but uses up no script. With two scripts,
    // successful connections run numbers 0, 1, 1, 1 and so on.
    if (ok && !m_scripts.empty()) {
      Peer peer(fd, ssl);
      m_scripts[std::min(next, m_scripts.size() - 1)](peer);
      ++next;
    }
    if (ssl) {
      // The close alert has to go out before the write side is shut, as nothing can be sent after
      // that.
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    shutdown(fd, SHUT_WR);
    close(fd);
  }
}

}  // namespace qrv_test
