#include "webapi/Service.h"

#include "async/DeferTask.h"
#include "common/Logger.h"

namespace WebAPI {

void Service::getSharedConfig(const std::string& token, bool keepConfig, SharedConfigReply reply) {
  (void)token;
  (void)keepConfig;
  LOG_WRN("[webapi] getSharedConfig is not available");
  async::defer([reply] { reply(ValueStatus<web::SharedConfig>{}); });
}

}  // namespace WebAPI
