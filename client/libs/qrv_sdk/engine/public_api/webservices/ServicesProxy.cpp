#include "webservices/ServicesProxy.h"

#include "common/Logger.h"

namespace tb::web::QRV {

std::shared_ptr<ServicesProxy> ServicesProxy::instance() {
  static const std::shared_ptr<ServicesProxy> proxy = std::make_shared<ServicesProxy>();
  return proxy;
}

bool ServicesProxy::init(const ServicesInitParams& params) {
  std::lock_guard guard(lock_);
  if (initialized_) {
    LOG_WRN("Services is initialized already");
    return false;
  }
  params_ = params;
  initialized_ = true;
  return true;
}

void ServicesProxy::setProxy(const std::string& proxy) {
  std::lock_guard guard(lock_);
  proxy_ = proxy;
}

bool ServicesProxy::initialized() const {
  std::lock_guard guard(lock_);
  return initialized_;
}

int ServicesProxy::apiVersion() const {
  std::lock_guard guard(lock_);
  return params_.apiVersion;
}

std::string ServicesProxy::baseUrl() const {
  std::lock_guard guard(lock_);
  return params_.baseUrl;
}

std::string ServicesProxy::proxy() const {
  std::lock_guard guard(lock_);
  return proxy_;
}

}  // namespace tb::web::QRV
