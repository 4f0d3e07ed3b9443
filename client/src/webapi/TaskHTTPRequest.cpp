#include "webapi/TaskHTTPRequest.h"

#include "application/MessageWindow.h"
#include "common/Logger.h"

namespace WebAPI {

TaskHTTPRequest::TaskHTTPRequest(const tb::HTTPRequest::Params& params) : params_(params) {}

TaskHTTPRequest::~TaskHTTPRequest() {
  if (request_ && !done) request_->cancel();
  // The worker's thread is joined whether or not the request ended: a
  // thread left running would outlive the loop it serves.
  worker_.stop(true);
}

void TaskHTTPRequest::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    worker_.start();
    try {
      request_ = tb::HTTPRequest::create(params_, &worker_, this);
    } catch (const std::exception& e) {
      LOG_FLT("Error starting HTTP request: %s", e.what());
      done = true;
      succeeded = false;
    }
    while (!done) BOOST_ASIO_CORO_YIELD;
    worker_.stop(false);
  }
}

std::string TaskHTTPRequest::body() const {
  if (!request_) return {};
  auto response = request_->getResponse(tb::HTTPRequest::Text);
  return response ? response->text : std::string();
}

int TaskHTTPRequest::status() const {
  if (!request_) return 0;
  auto response = request_->getResponse(tb::HTTPRequest::Text);
  return response ? response->status : 0;
}

void TaskHTTPRequest::postEnd(bool success) {
  // A task going away on the UI thread cancels the request, which waits for
  // a report in progress: then no reference can be had any more.
  auto self = weak_from_this().lock();
  if (!self) return;
  Application::runOnUIThread([self, success] {
    self->done = true;
    self->succeeded = success;
  });
}

void TaskHTTPRequest::onRequestDone(const tb::HTTPRequest::Ptr&) { postEnd(true); }

void TaskHTTPRequest::onRequestFailed(const tb::HTTPRequest::Ptr&, const std::string&, int32_t) { postEnd(false); }

void TaskHTTPRequest::onProgress(const tb::HTTPRequest::Ptr&, uint64_t, uint64_t) {}

}  // namespace WebAPI
