// The proxy decision for one URL (the configuration server's base URL): the
// user's proxy preference and, on automatic, the desktop's proxy settings.
// One process-wide manager keeps the last result under its lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace Connection {

enum EProxyType : int32_t {
  EProxyTypeAuto = 0,    // the desktop's proxy configuration
  EProxyTypeManual = 1,  // host, port, login and password of the preferences
  EProxyTypeDirect = 2,  // no proxy
};

// The "connection" preferences the look-up reads.
struct ConnectionSettings {
  int32_t proxy_type = EProxyTypeAuto;
  std::string host;
  int32_t port = 0;
  std::string proxy_login;
  std::string proxy_pass;
};

// A look-up's result. An empty address or a port of 0 means no proxy.
struct ProxyInfo {
  std::string address;
  int32_t port = 0;
  std::string url;
  std::string login;
  std::string password;
};

class ConnectionManager {
 public:
  static ConnectionManager& instance();

  // Runs the look-up for the URL, keeps the result and answers a copy.
  ProxyInfo FindProxy(const std::string& url);
  // A copy of the last result, taken under the manager's lock.
  ProxyInfo lastResult();

  // "address:port", or empty without an address or with port 0.
  static std::string getProxyAddress(const ProxyInfo& info);

  // Where the preferences come from; the application sets it at start.
  // Without one the look-up follows the desktop (automatic).
  void setSettingsReader(std::function<ConnectionSettings()> reader);
  // How long a look-up waits for the proxy worker before it gives up with no
  // proxy (10 s unless a test shortens it).
  void setWorkerWaitLimit(std::chrono::milliseconds limit);

  // Takes the proxy from the desktop's fixed proxy list ("http=h:p;https=h:p"
  // or "h:p"); https wins over http. Sets address and port on the info.
  static void applyProxyServer(const std::string& proxyServer, ProxyInfo& info);

 private:
  ConnectionManager();
  // The worker's answer for the URL under the current PAC set-up; false when
  // the wait limit passed.
  bool askWorker(const std::string& pacUrl, ProxyInfo& info);

  std::mutex lock_;
  ProxyInfo info_;
  std::function<ConnectionSettings()> reader_;
  std::chrono::milliseconds waitLimit_{10000};
};

}  // namespace Connection

namespace Connection {
// The proxy for the configuration server: the look-up for its base URL, the
// host as its last IPv4 address (by name when it has none), ":" and the
// port; empty for no proxy.
std::string getConfigServerProxy(const std::string& configServerUrl);
}  // namespace Connection
