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
  m_port = freePort();
  const std::string conf = m_dir + "/tinyproxy.conf";
  std::ofstream(conf) << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                      << "Allow 127.0.0.1\nLogLevel Critical\n"
                      << extraConfig;
  const char* argv[] = {"tinyproxy", "-d", "-c", conf.c_str(), nullptr};
  if (posix_spawnp(&m_pid, "tinyproxy", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    m_pid = -1;
    return;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(m_listening = accepts(m_port)) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TinyProxy::~TinyProxy() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  if (!m_dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
}

}  // namespace qrv_test
