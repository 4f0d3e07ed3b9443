// The upload of the survey's answer: one JSON POST to the call's
// "/user_polls" under the web application's "/api/v4/conferences/". It
// finishes when the request has ended, whatever its outcome.
//
// Thread: UI thread only; a job of the task list.
#pragma once

#include <memory>
#include <string>

#include "async/Job.h"
#include "meeting/postmeeting/PostMeetingPopupController.h"
#include "webservices/HTTPRequest.h"

namespace WebAPI {
class TaskHTTPRequest;
}

namespace Tools {

// The request's body: "thumb", the two texts and the six flags, in that order.
std::string feedbackBody(const FeedbackAnswer& answer, const std::string& thumb);

class TaskFeedback : public async::task<TaskFeedback> {
 public:
  // positive: thumb "up", else "down"; the answer's own thumb is not sent.
  TaskFeedback(const FeedbackAnswer& answer, bool positive);
  ~TaskFeedback();

  const tb::HTTPRequest::Params& params() const { return params_; }
  bool done = false;
  // Whether the request got an answer with a status below 300.
  bool accepted() const;

 protected:
  void run() override;

 private:
  tb::HTTPRequest::Params params_;
  std::shared_ptr<WebAPI::TaskHTTPRequest> request_;
  std::string thumb_;
  FeedbackAnswer answer_;
};

}  // namespace Tools
