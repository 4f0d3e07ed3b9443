#include "TinyProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ScriptedServer.h"
#include "qrv_test/TiedChild.h"

extern char** environ;

namespace qrv_test {

namespace {

bool accepts(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

}  // namespace

TinyProxy::TinyProxy(const std::string& extraConfig) {
  char tmpl[] = "/tmp/qrv_tinyproxy_XXXXXX";
  if (!mkdtemp(tmpl)) return;
  m_dir = tmpl;
  // The port is free when chosen, but another program may take it before
  // the proxy binds it (a connection's own port, say): the proxy then exits,
  // and the next try takes another port. A connection accepted while the
  // proxy is still alive a moment later is the proxy's.
  for (int attempt = 0; attempt < 5 && !m_listening; ++attempt) {
    m_port = freePort();
    const std::string conf = m_dir + "/tinyproxy.conf";
    std::ofstream(conf) << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                        << "Allow 127.0.0.1\nLogLevel Critical\n"
                        << extraConfig;
    // Tied to the test: the proxy ends with it, however the test ends.
    m_pid = qrv_test::spawnTied({"tinyproxy", "-d", "-c", conf}, qrv_test::currentEnvironment());
    if (m_pid <= 0) {
      m_pid = -1;
      return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool exited = false;
    while (!exited && std::chrono::steady_clock::now() < end) {
      exited = waitpid(m_pid, nullptr, WNOHANG) == m_pid;
      if (!exited && accepts(m_port)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        exited = waitpid(m_pid, nullptr, WNOHANG) == m_pid;
        m_listening = !exited;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (exited) m_pid = -1;
    if (m_listening || !exited) break;
  }
}

void TinyProxy::pause() {
  if (m_pid <= 0 || kill(m_pid, SIGSTOP) != 0) return;
  // The signal only asks: the proxy may still be relaying until every one
  // of its threads has stopped.
  int status = 0;
  if (waitpid(m_pid, &status, WUNTRACED) == m_pid && !WIFSTOPPED(status)) m_pid = -1;  // it has ended
}

void TinyProxy::resume() {
  if (m_pid > 0) kill(m_pid, SIGCONT);
}

TinyProxy::~TinyProxy() {
  if (m_pid > 0) {
    resume();
    kill(m_pid, SIGTERM);
    // With a relay still open the proxy does not always end on SIGTERM;
    // a test must not hang on it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= end) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (!m_dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
}

}  // namespace qrv_test
