// The proxy texts the client reads from outside: the desktop's fixed proxy
// list and a PAC script's answer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/connection/ConnectionManager.h"
#include "platform/connection/ProxyManager.h"

namespace fuzz_proxy_text {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Connection::ProxyInfo info;
  Connection::ConnectionManager::applyProxyServer(text, info);
  (void)Connection::ConnectionManager::getProxyAddress(info);
  std::string host;
  int port = 0;
  Connection::ProxyManager::takeProxyText(text, host, port);
  return 0;
}

}  // namespace fuzz_proxy_text
