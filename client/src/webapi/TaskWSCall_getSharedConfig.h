// The web-service task of the getSharedConfig call.
#pragma once

#include <memory>
#include <string>

#include "async/Job.h"
#include "webapi/webdata/AccountRecords.h"
#include "webapi/ValueStatus.h"

namespace WebAPI {

class Service;

// The first step issues the call; the task finishes when the reply has
// arrived or when it is cancelled.
//
// Thread: UI thread only. The reply reaches the task through a weak
// reference, so a task released before it arrives is simply gone.
class TaskWSCall_getSharedConfig : public async::task<TaskWSCall_getSharedConfig>,
                                   public std::enable_shared_from_this<TaskWSCall_getSharedConfig> {
 public:
  TaskWSCall_getSharedConfig(std::shared_ptr<Service> service, std::string token, bool keepConfig);
  ~TaskWSCall_getSharedConfig();

  void cancel() { cancelled_ = true; }
  const ValueStatus<web::SharedConfig>& result() const { return result_; }

 protected:
  void run() override;

 private:
  std::shared_ptr<Service> service_;
  std::string token_;
  bool keepConfig_;
  bool replied_ = false;
  bool cancelled_ = false;
  ValueStatus<web::SharedConfig> result_;
};

}  // namespace WebAPI
