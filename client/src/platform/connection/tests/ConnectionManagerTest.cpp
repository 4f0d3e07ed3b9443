#include "platform/connection/ConnectionManager.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "qrv_test/LogCapture.h"
#include "platform/connection/ProxyManager.h"
#include "platform/connection/SystemProxySettings.h"

using namespace Connection;
using namespace std::chrono_literals;

namespace {

// Every test runs against GSettings kept in a keyfile of a temporary folder,
// and with no proxy in the environment unless the test sets one. The desktop
// is declared GNOME so that libproxy reads the same GSettings.
class ProxyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/qrv-proxy-XXXXXX";
    folder = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("DESKTOP_SESSION", "gnome", 1);
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy",
                             "NO_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ProxyEnvironment);

void setProxyMode(const std::string& mode, const std::string& pacUrl = std::string()) {
  GSettings* proxy = g_settings_new("org.gnome.system.proxy");
  g_settings_set_string(proxy, "mode", mode.c_str());
  g_settings_set_string(proxy, "autoconfig-url", pacUrl.c_str());
  g_settings_sync();
  g_object_unref(proxy);
}

void setManualChild(const char* name, const std::string& host, int port) {
  GSettings* child = g_settings_new((std::string("org.gnome.system.proxy.") + name).c_str());
  g_settings_set_string(child, "host", host.c_str());
  g_settings_set_int(child, "port", port);
  g_settings_sync();
  g_object_unref(child);
}

ConnectionSettings preferences(int32_t type, std::string host = {}, int32_t port = 0,
                               std::string login = {}, std::string password = {}) {
  ConnectionSettings s;
  s.proxy_type = type;
  s.host = std::move(host);
  s.port = port;
  s.proxy_login = std::move(login);
  s.proxy_pass = std::move(password);
  return s;
}

class FindProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager().setWorkerWaitLimit(10000ms);
    manager().setSettingsReader({});
    setProxyMode("none");
  }
  void TearDown() override {
    unsetenv("http_proxy");
    unsetenv("https_proxy");
  }
  static ConnectionManager& manager() { return ConnectionManager::instance(); }
  void use(const ConnectionSettings& s) {
    manager().setSettingsReader([s] { return s; });
  }
};

bool anyContains(qrv_test::ScopedCapture& capture, const std::string& part) {
  for (const auto& m : capture->messages())
    if (m.find(part) != std::string::npos) return true;
  return false;
}

// A loopback HTTP server answering every request with one body.
class PacServer {
 public:
  explicit PacServer(std::string body) : body_(std::move(body)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~PacServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/proxy.pac"; }

 private:
  void serve() {
    while (!stop_) {
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      std::string request;
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = read(client, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                                "Content-Length: " +
                                std::to_string(body_.size()) + "\r\n\r\n" + body_;
      [[maybe_unused]] const ssize_t sent = write(client, reply.data(), reply.size());
      close(client);
    }
  }
  std::string body_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string pacFor(const std::string& proxy) {
  return "function FindProxyForURL(url, host) { return \"PROXY " + proxy + "\"; }";
}

}  // namespace

TEST(ProxyServerRules, PicksTheProxyFromTheDesktopList) {
  struct Case {
    const char* list;
    const char* address;
    int32_t port;
  };
  const Case cases[] = {
      {"http=a:80;https=b:443", "b", 443},
      {"https=b:443;http=a:80", "b", 443},
      {"http=a:80;https=", "a", 80},
      {"ftp=f:21;http=a:80", "a", 80},
      {"a:8080", "a", 8080},
      {"http=a:3128", "a", 3128},
      {"https=b:443", "b", 443},
      {"https=", "", 0},
      {"socks=s:1080", "", 0},
      {"socks=s:1080;ftp=f:21", "", 0},
      {"http=a", "", 0},
      {"a:b:1", "", 0},
      {"a:", "a", 0},
      {"a:80x", "a", 0},
      {"a:+81", "a", 81},
      {"a:99999999999", "a", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    ProxyInfo info;
    ConnectionManager::applyProxyServer(c.list, info);
    EXPECT_EQ(info.address, c.address) << c.list;
    EXPECT_EQ(info.port, c.port) << c.list;
  }
  ProxyInfo withoutPort{"a", 0, "", "", ""};
  EXPECT_EQ(ConnectionManager::getProxyAddress(withoutPort), "");
  ProxyInfo full{"a", 8080, "", "", ""};
  EXPECT_EQ(ConnectionManager::getProxyAddress(full), "a:8080");
}

TEST(ProxyAnswer, KeepsTheFirstProxyAndRejectsAMissingPort) {
  qrv_test::ScopedCapture capture;
  std::string host;
  int port = 0;
  ProxyManager::takeProxyText("p1:80;p2:81", host, port);
  EXPECT_EQ(host, "p1");
  EXPECT_EQ(port, 80);
  EXPECT_TRUE(capture->contains("Found few HTTP proxy [p1:80;p2:81], use only first"));

  host.clear();
  port = 0;
  ProxyManager::takeProxyText("lonely", host, port);
  EXPECT_EQ(port, 0);
  EXPECT_TRUE(capture->contains("Can't get proxy port from proxy address lonely"));
}

TEST_F(FindProxyTest, ManualPreferenceKeepsThePasswordOutOfTheLog) {
  qrv_test::ScopedCapture capture;
  use(preferences(EProxyTypeManual, "proxy.example", 3128, "user", "s3cret-pass"));
  const ProxyInfo info = manager().FindProxy("http://config.example");
  EXPECT_EQ(info.address, "proxy.example");
  EXPECT_EQ(info.port, 3128);
  EXPECT_EQ(info.login, "user");
  EXPECT_EQ(info.password, "s3cret-pass");
  EXPECT_EQ(info.url, "http://config.example");
  EXPECT_TRUE(capture->contains("ConnectionManager::FindProxy for: http://config.example"));
  EXPECT_TRUE(anyContains(capture,
                          "ConnectionManager::FindProxy EProxyTypeManual: proxy.example:3128 "
                          "Authentication: user "));
  EXPECT_FALSE(anyContains(capture, "s3cret-pass"));
}

TEST_F(FindProxyTest, ManualPreferenceEdgeCases) {
  // A login without a password is not taken.
  use(preferences(EProxyTypeManual, "p", 80, "user", ""));
  ProxyInfo info = manager().FindProxy("http://u");
  EXPECT_EQ(ConnectionManager::getProxyAddress(info), "p:80");
  EXPECT_EQ(info.login, "");

  // No host: nothing, and the desktop is not asked even when it has a proxy.
  setenv("http_proxy", "http://envproxy:1234/", 1);
  qrv_test::ScopedCapture capture;
  use(preferences(EProxyTypeManual, "", 80));
  info = manager().FindProxy("http://u");
  EXPECT_EQ(ConnectionManager::getProxyAddress(info), "");
  EXPECT_FALSE(anyContains(capture, "GetSystemProxySettings"));
  EXPECT_FALSE(anyContains(capture, "EProxyTypeManual"));
}

TEST_F(FindProxyTest, DirectAndUnknownTypes) {
  setenv("http_proxy", "envproxy:1234", 1);
  {
    qrv_test::ScopedCapture capture;
    use(preferences(EProxyTypeDirect));
    EXPECT_EQ(ConnectionManager::getProxyAddress(manager().FindProxy("http://u")), "");
    EXPECT_TRUE(capture->contains("ConnectionManager::FindProxy EProxyTypeDirect"));
  }
  {
    qrv_test::ScopedCapture capture;
    use(preferences(3));
    EXPECT_EQ(ConnectionManager::getProxyAddress(manager().FindProxy("http://u")), "");
    EXPECT_FALSE(anyContains(capture, "EProxyType"));
    EXPECT_FALSE(anyContains(capture, "GetSystemProxySettings"));
  }
}

TEST_F(FindProxyTest, EnvironmentProxyIsAFixedProxy) {
  setenv("http_proxy", "http://127.0.0.1:3128/", 1);
  qrv_test::ScopedCapture capture;
  EXPECT_EQ(getConfigServerProxy("http://config.example"), "127.0.0.1:3128");
  EXPECT_TRUE(capture->contains("ConnectionManager::FindProxy EProxyTypeAuto"));
  EXPECT_TRUE(capture->contains("ConnectionManager::FindProxy ManualProxy: 127.0.0.1:3128"));
  EXPECT_TRUE(anyContains(capture, "\nManualProxy = 1\nDirectConnect = 0\n"));

  // https_proxy wins over http_proxy.
  setenv("https_proxy", "localhost:8443", 1);
  EXPECT_EQ(getConfigServerProxy("http://config.example"), "127.0.0.1:8443");
}

TEST_F(FindProxyTest, DesktopSettingsNoneAndManual) {
  {
    qrv_test::ScopedCapture capture;
    EXPECT_EQ(getConfigServerProxy("http://u"), "");
    EXPECT_TRUE(capture->contains("ConnectionManager::FindProxy Direct Connection"));
  }
  setManualChild("http", "127.0.0.1", 3128);
  setManualChild("https", "localhost", 3129);
  setProxyMode("manual");
  EXPECT_EQ(SystemProxySettings{}.DirectConnect, true);
  const SystemProxySettings read = InternetExplorerManager::GetSystemProxySettings();
  EXPECT_TRUE(read.ManualProxy);
  EXPECT_EQ(read.ProxyServer, "http=127.0.0.1:3128;https=localhost:3129");
  EXPECT_EQ(getConfigServerProxy("http://u"), "127.0.0.1:3129");
}

TEST_F(FindProxyTest, HostWithoutIPv4GoesOnByName) {
  use(preferences(EProxyTypeManual, "::1", 8080));
  EXPECT_EQ(getConfigServerProxy("http://u"), "::1:8080");
}

TEST_F(FindProxyTest, PacScriptOnLoopbackPicksTheProxy) {
  PacServer server(pacFor("localhost:3130"));
  setProxyMode("auto", server.url());
  qrv_test::ScopedCapture capture;
  EXPECT_EQ(getConfigServerProxy("http://config.example/"), "127.0.0.1:3130");
  EXPECT_TRUE(capture->contains("ConnectionManager::FindProxy AutoProxyConfig: localhost:3130 PAC URL: " +
                                server.url()));
  EXPECT_TRUE(capture->contains("Init ProxyManager with PAC URL: " + server.url()));
}

TEST_F(FindProxyTest, LookUpThatNeverEndsGivesNoProxyAfterTheLimit) {
  // Shared with the worker, which may still run the evaluator after the test.
  struct Gate {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
  };
  auto gate = std::make_shared<Gate>();
  ProxyManager::instance()->setEvaluator([gate](const std::string&, const std::string&) {
    std::unique_lock<std::mutex> guard(gate->mutex);
    gate->released.wait(guard, [&] { return gate->release; });
    return std::string("late:1");
  });
  manager().setWorkerWaitLimit(200ms);
  setProxyMode("auto", "http://127.0.0.1:9/proxy.pac");
  qrv_test::ScopedCapture capture;
  EXPECT_EQ(getConfigServerProxy("http://config.example/"), "");
  EXPECT_TRUE(anyContains(capture, "no answer from ProxyMgr in 200 ms"));
  // Detection is not queued behind a worker that is still busy.
  EXPECT_FALSE(anyContains(capture, "AutoProxyDetect:"));
  {
    std::lock_guard<std::mutex> guard(gate->mutex);
    gate->release = true;
  }
  gate->released.notify_all();
  ProxyManager::instance()->setEvaluator({});
}
