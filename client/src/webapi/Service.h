// The web-service facade: web API calls as tasks of the UI thread.
// Thread: UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "webapi/SharedConfig.h"
#include "webapi/ValueStatus.h"

namespace WebAPI {

class Service : public std::enable_shared_from_this<Service> {
 public:
  virtual ~Service() = default;

  using SharedConfigReply = std::function<void(const ValueStatus<web::SharedConfig>&)>;
  // The shared configuration named by token; keepConfig leaves it on the
  // service for another fetch. The reply comes on the UI thread, later.
  // Until the web calls are built the reply is a failure.
  virtual void getSharedConfig(const std::string& token, bool keepConfig, SharedConfigReply reply);
};

}  // namespace WebAPI
