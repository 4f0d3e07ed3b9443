// What the web-service proxy is initialised with. None of the texts is built
// into the SDK: the application takes them from its settings.
#pragma once

#include <cstdint>
#include <string>

namespace tb::web::QRV {

struct ServicesSettings {
  // 0: REST API version 3; 1: version 4; any other value: no adapter.
  int32_t apiKind = 1;
  // The service's root address, ending in "/".
  std::string baseUrl;
  std::string clientId;
  std::string clientSecret;
};

}  // namespace tb::web::QRV
