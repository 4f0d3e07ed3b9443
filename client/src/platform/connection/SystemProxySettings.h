// The desktop's proxy settings, read from the environment (https_proxy,
// http_proxy) or else GSettings org.gnome.system.proxy.
#pragma once

#include <string>

namespace Connection {

struct SystemProxySettings {
  bool AutoProxyConfig = false;
  bool AutoProxyDetect = false;
  bool ManualProxy = false;
  bool DirectConnect = true;
  std::string AutoProxyConfigURL;
  std::string ProxyServer;
};

class InternetExplorerManager {
 public:
  static SystemProxySettings GetSystemProxySettings();
};

}  // namespace Connection
