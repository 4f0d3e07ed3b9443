/*
 * Sends one getSharedConfig request, then yields on each step until the reply callback sets
 * replied_ or cancel() sets cancelled_.
 */
#include "webapi/TaskWSCall_getSharedConfig.h"

#include "common/Logger.h"
#include "webapi/Service.h"

namespace WebAPI {

TaskWSCall_getSharedConfig::TaskWSCall_getSharedConfig(std::shared_ptr<Service> service, std::string token,
                                                       bool keepConfig)
    : service_(std::move(service)), token_(std::move(token)), keepConfig_(keepConfig) {
  LOG_EVT("[task_ws] Created task: getSharedConfig %p", static_cast<void*>(this));
}

TaskWSCall_getSharedConfig::~TaskWSCall_getSharedConfig() {
  LOG_EVT("[task_ws] Deleted task: getSharedConfig %p", static_cast<void*>(this));
}

void TaskWSCall_getSharedConfig::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    {
      // The block ends these locals before the yield: re-entry jumps through a switch, which must
      // not cross their initialisation.
      std::weak_ptr<TaskWSCall_getSharedConfig> weak = weak_from_this();
      tb::web::SharedConfigParameters parameters;
      parameters.token = token_;
      parameters.keep = keepConfig_;
      service_->getSharedConfig(parameters, [weak](ValueStatus<web::SharedConfig> reply) {
        auto task = weak.lock();
        if (!task) return;
        // The reply is stored before replied_ lets run() finish, so a finished, uncancelled task
        // has its result.
        task->result_ = reply;
        task->replied_ = true;
      });
    }
    while (!replied_ && !cancelled_) BOOST_ASIO_CORO_YIELD;
  }
}

}  // namespace WebAPI
