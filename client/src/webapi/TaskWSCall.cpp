#include "webapi/TaskWSCall.h"

#include "registry/AppRegistry.h"

namespace WebAPI {

std::shared_ptr<Service> currentService() { return Application::App::getWebService(); }

TaskWSCall_uploadFile::TaskWSCall_uploadFile() { result.status = static_cast<CallStatus>(-2); }

TaskWSCall_uploadFile::~TaskWSCall_uploadFile() = default;

void TaskWSCall_uploadFile::start(const tb::web::FileResourceUploadParameters& parameters,
                                  ProgressCallback progressCallback) {
  params = parameters;
  progress = std::move(progressCallback);
  cancelled = false;
  step();
}

void TaskWSCall_uploadFile::cancel() {
  cancelled = true;
  step();
}

void TaskWSCall_uploadFile::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    {
      std::weak_ptr<TaskWSCall_uploadFile> weak = weak_from_this();
      Callback<web::FileResource> callback = [weak](ValueStatus<web::FileResource> value) {
        auto task = weak.lock();
        if (!task) return;
        task->done = true;
        task->result = std::move(value);
      };
      std::shared_ptr<Service> service = currentService();
      if (service)
        service->uploadFile(params, std::move(callback), progress);
      else
        LOG_WRN("[task_ws] No web service: the request is not sent");
    }
    while (!done && !cancelled) BOOST_ASIO_CORO_YIELD;
  }
}

}  // namespace WebAPI
