// What the application sees of the web-service proxy: the calls, and the
// proxy's own operations.
#pragma once

#include <string>

#include "webservices/ServiceMethods.h"
#include "webservices/ServicesSettings.h"
#include "webservices/TokenStore.h"

namespace tb::web::QRV {

class ServicesAPI : public ServiceMethods, public PrivateServiceMethods {
 public:
  // True when an adapter was made for the settings' API kind.
  virtual bool init(const ServicesSettings& settings) = 0;
  virtual void terminate() = 0;
  // "host:port" of the proxy every web request without its own uses.
  virtual void setProxy(const std::string& proxy) = 0;
  // The active strategy's token store, or an empty one before init.
  virtual TokenStore& getCache() = 0;
};

}  // namespace tb::web::QRV
