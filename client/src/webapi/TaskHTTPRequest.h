// One plain HTTP request as a job of the task list: the first step starts
// the request on a worker thread of its own ("HTTPRQ"); the request's end is
// posted back to the UI thread, and the next step after it finishes the job.
//
// Thread: made, stepped and destroyed on the UI thread; the request and its
// reports run on the worker, which only posts them on.
// Lifetime: shared (enable_shared_from_this); each posted end holds a
// reference. A task destroyed before its end cancels the request and joins
// the worker first.
#pragma once

#include <memory>
#include <string>

#include "async/Job.h"
#include "common/Processor.h"
#include "webservices/HTTPRequest.h"

namespace WebAPI {

class TaskHTTPRequest : public async::task<TaskHTTPRequest>,
                        public tb::HTTPRequest::HTTPRequestDelegate,
                        public std::enable_shared_from_this<TaskHTTPRequest> {
 public:
  explicit TaskHTTPRequest(const tb::HTTPRequest::Params& params);
  ~TaskHTTPRequest() override;
  TaskHTTPRequest(const TaskHTTPRequest&) = delete;
  TaskHTTPRequest& operator=(const TaskHTTPRequest&) = delete;

  // The reply body of the ended request; empty when no reply came.
  std::string body() const;
  // The reply's HTTP status; 0 when no reply header came.
  int status() const;

  bool done = false;       // UI thread
  bool succeeded = false;  // UI thread; meaningful once done

 protected:
  void run() override;

 private:
  void onRequestDone(const tb::HTTPRequest::Ptr& request) override;
  void onRequestFailed(const tb::HTTPRequest::Ptr& request, const std::string& error, int32_t code) override;
  void onProgress(const tb::HTTPRequest::Ptr& request, uint64_t done, uint64_t total) override;
  void postEnd(bool success);

  tb::HTTPRequest::Params params_;
  ASIO::Processor worker_{"HTTPRQ"};
  tb::HTTPRequest::Ptr request_;
};

}  // namespace WebAPI
