#include "webservices/ServiceMethods.h"
#include "webservices/Servicesv3Adapter.h"
#include "webservices/Servicesv4Adapter.h"

namespace tb::web::QRV {

std::unique_ptr<ServicesStrategyImpl> createStrategy(const ServicesSettings& settings, ASIO::EventLoop* loop) {
  switch (settings.apiKind) {
    case 0:
      return std::make_unique<Servicesv3Adapter>(settings, loop);
    case 1:
      return std::make_unique<Servicesv4Adapter>(settings, loop);
    default:
      return nullptr;
  }
}

}  // namespace tb::web::QRV
