// The SDK's web-services proxy: the application's way to the web API.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace tb::web::QRV {

struct ServicesInitParams {
  // 1 selects the REST API version 4, 0 version 3.
  int apiVersion = 1;
  std::string baseUrl;
  std::string clientId;
  std::string clientSecret;
};

// Thread: any; the state is guarded by lock_.
class ServicesProxy {
 public:
  // The process-wide proxy, made on first use.
  static std::shared_ptr<ServicesProxy> instance();

  virtual ~ServicesProxy() = default;

  // Refused (false, "Services is initialized already" at WRN) once initialised.
  virtual bool init(const ServicesInitParams& params);
  // The proxy ("host:port", empty for none) that the web requests use.
  virtual void setProxy(const std::string& proxy);

  bool initialized() const;
  int apiVersion() const;
  std::string baseUrl() const;
  std::string proxy() const;

 private:
  mutable std::mutex lock_;
  bool initialized_ = false;
  ServicesInitParams params_;
  std::string proxy_;
};

}  // namespace tb::web::QRV
