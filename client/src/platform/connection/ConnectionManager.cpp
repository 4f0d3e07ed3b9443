#include "platform/connection/ConnectionManager.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <vector>

#include "common/Logger.h"
#include "platform/connection/ProxyManager.h"
#include "platform/connection/SystemProxySettings.h"

namespace Connection {

namespace {

std::vector<std::string> splitKeepingEmpty(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::string::size_type start = 0;
  for (;;) {
    const auto at = text.find(separator, start);
    if (at == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A decimal 32-bit integer with an optional sign, digits only.
bool readInt32(const std::string& text, int32_t& value) {
  std::string::size_type start = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) start = 1;
  if (start == text.size()) return false;
  for (auto i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  int32_t parsed = 0;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

}  // namespace

ConnectionManager& ConnectionManager::instance() {
  // Kept until the process ends: the proxy worker may still be answering.
  static ConnectionManager* manager = new ConnectionManager();
  return *manager;
}

ConnectionManager::ConnectionManager() { LOG_INF("ConnectionManager has been created"); }

void ConnectionManager::setSettingsReader(std::function<ConnectionSettings()> reader) {
  std::lock_guard<std::mutex> guard(lock_);
  reader_ = std::move(reader);
}

void ConnectionManager::setWorkerWaitLimit(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> guard(lock_);
  waitLimit_ = limit;
}

ProxyInfo ConnectionManager::lastResult() {
  std::lock_guard<std::mutex> guard(lock_);
  return info_;
}

std::string ConnectionManager::getProxyAddress(const ProxyInfo& info) {
  if (info.address.empty() || info.port == 0) return std::string();
  return info.address + ":" + std::to_string(info.port);
}

void ConnectionManager::applyProxyServer(const std::string& proxyServer, ProxyInfo& info) {
  const auto pieces = splitKeepingEmpty(proxyServer, ';');
  std::string value;
  if (pieces.size() > 1) {
    for (const auto& piece : pieces)
      if (startsWith(piece, "https=") && piece.size() > 6) {
        value = piece.substr(6);
        break;
      }
    if (value.empty())
      for (const auto& piece : pieces)
        if (startsWith(piece, "http=") && piece.size() > 5) {
          value = piece.substr(5);
          break;
        }
  } else if (startsWith(proxyServer, "https=") && proxyServer.size() > 6) {
    value = proxyServer.substr(6);
  } else if (startsWith(proxyServer, "http=")) {
    value = proxyServer.substr(5);
  } else if (proxyServer.find('=') == std::string::npos) {
    value = proxyServer;
  }
  const auto parts = splitKeepingEmpty(value, ':');
  if (parts.size() != 2) return;
  info.address = parts[0];
  int32_t port = 0;
  if (readInt32(parts[1], port)) info.port = port;
}

bool ConnectionManager::askWorker(const std::string& pacUrl, ProxyInfo& info) {
  auto manager = ProxyManager::instance();
  manager->setPacUrl(pacUrl);
  auto request = manager->findProxy(info.url, waitLimit_);
  std::lock_guard<std::mutex> guard(request->mutex);
  if (!request->completed) {
    LOG_WRN("ConnectionManager::FindProxy: no answer from ProxyMgr in %lld ms for %s, no proxy",
            static_cast<long long>(waitLimit_.count()), info.url.c_str());
    return false;
  }
  if (request->port != 0) {
    info.address = request->host;
    info.port = request->port;
  }
  return true;
}

ProxyInfo ConnectionManager::FindProxy(const std::string& url) {
  std::lock_guard<std::mutex> guard(lock_);
  LOG_INF("ConnectionManager::FindProxy for: %s", url.c_str());
  info_.address.clear();
  info_.login.clear();
  info_.password.clear();
  info_.port = 0;
  info_.url = url;

  const ConnectionSettings settings = reader_ ? reader_() : ConnectionSettings();
  switch (settings.proxy_type) {
    case EProxyTypeManual:
      if (!settings.host.empty() && settings.port != 0) {
        info_.address = settings.host;
        info_.port = settings.port;
        if (!settings.proxy_login.empty() && !settings.proxy_pass.empty()) {
          info_.login = settings.proxy_login;
          info_.password = settings.proxy_pass;
        }
        // The password never reaches the log.
        LOG_INF("ConnectionManager::FindProxy EProxyTypeManual: %s Authentication: %s %s",
                getProxyAddress(info_).c_str(), info_.login.c_str(),
                info_.password.empty() ? "" : "********");
      }
      break;
    case EProxyTypeAuto: {
      LOG_INF("ConnectionManager::FindProxy EProxyTypeAuto");
      const SystemProxySettings system = InternetExplorerManager::GetSystemProxySettings();
      bool workerAnswered = true;
      if (system.AutoProxyConfig) {
        workerAnswered = askWorker(system.AutoProxyConfigURL, info_);
        LOG_INF("ConnectionManager::FindProxy AutoProxyConfig: %s PAC URL: %s",
                getProxyAddress(info_).c_str(), system.AutoProxyConfigURL.c_str());
      }
      // A worker that did not answer is still busy; queueing more behind it
      // would only wait again.
      if (system.AutoProxyDetect && info_.address.empty() && workerAnswered) {
        askWorker(std::string(), info_);
        LOG_INF("ConnectionManager::FindProxy AutoProxyDetect: %s", getProxyAddress(info_).c_str());
      }
      if (system.ManualProxy && !system.AutoProxyConfig && !system.AutoProxyDetect) {
        applyProxyServer(system.ProxyServer, info_);
        LOG_INF("ConnectionManager::FindProxy ManualProxy: %s", getProxyAddress(info_).c_str());
      }
      if (!system.AutoProxyConfig && !system.AutoProxyDetect && !system.ManualProxy)
        LOG_INF("ConnectionManager::FindProxy Direct Connection");
      break;
    }
    case EProxyTypeDirect:
      LOG_INF("ConnectionManager::FindProxy EProxyTypeDirect");
      break;
    default:
      break;
  }
  return info_;
}

std::string getConfigServerProxy(const std::string& configServerUrl) {
  auto& manager = ConnectionManager::instance();
  manager.FindProxy(configServerUrl);
  const ProxyInfo info = manager.lastResult();
  const std::string address = ConnectionManager::getProxyAddress(info);
  if (address.empty()) return std::string();

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* results = nullptr;
  std::string ipv4;
  if (getaddrinfo(info.address.c_str(), nullptr, &hints, &results) == 0) {
    for (addrinfo* at = results; at; at = at->ai_next) {
      if (at->ai_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* in = reinterpret_cast<const sockaddr_in*>(at->ai_addr);
      if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) ipv4 = text;  // the last wins
    }
    freeaddrinfo(results);
  }
  // Without an IPv4 address the host goes on by name for the client's own
  // resolver.
  return (ipv4.empty() ? info.address : ipv4) + ":" + std::to_string(info.port);
}

}  // namespace Connection
