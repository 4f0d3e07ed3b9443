/*
 * Builds the survey answer's JSON and sends it as a resumable job. The first step of run() fills
 * the parameters and creates the request; later steps resume in the polling loop until it ends,
 * and then done is set. Because done says nothing about success, accepted() gives the outcome.
 */
#include "meeting/postmeeting/TaskFeedback.h"

#include "application/ServiceSettings.h"
#include "ui/engine/Value.h"
#include "webapi/TaskHTTPRequest.h"

namespace Tools {

std::string feedbackBody(const FeedbackAnswer& a, const std::string& thumb) {
  uie::Value body = uie::Value::map();
  body.set("thumb", uie::Value(thumb));
  body.set("missing_features", uie::Value(a.missingFeatures));
  body.set("additional_comment", uie::Value(a.additionalComment));
  body.set("issue_audio_not_hear_me", uie::Value(a.issueAudioNotHearMe));
  body.set("issue_audio_not_hear_others", uie::Value(a.issueAudioNotHearOthers));
  body.set("issue_audio_poor_quality", uie::Value(a.issueAudioPoorQuality));
  body.set("issue_video_not_see_me", uie::Value(a.issueVideoNotSeeMe));
  body.set("issue_video_not_see_others", uie::Value(a.issueVideoNotSeeOthers));
  body.set("issue_video_poor_quality", uie::Value(a.issueVideoPoorQuality));
  return uie::toJson(body);
}

TaskFeedback::TaskFeedback(const FeedbackAnswer& answer, bool positive)
    : thumb_(positive ? "up" : "down"), answer_(answer) {}

TaskFeedback::~TaskFeedback() = default;

bool TaskFeedback::accepted() const {
  // A null request_ means that run() has not made its first step.
  if (!request_ || !request_->succeeded) return false;
  const int status = request_->status();
  return status >= 200 && status < 300;
}

void TaskFeedback::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    {
      // A resumed run() jumps past this block, so whatever must last between steps is a member;
      // base may be local because its scope ends before the yield.
      std::string base = Application::serviceSettings().webApiUrl;
      while (!base.empty() && base.back() == '/') base.pop_back();
      params_.url = base + "/api/v4/conferences/" + std::to_string(answer_.conferenceId) + "/calls/" +
                    std::to_string(answer_.callId) + "/user_polls";
      params_.method = "post";
      params_.headers["Content-Type"] = "application/json";
      params_.body = feedbackBody(answer_, thumb_);
      request_ = std::make_shared<WebAPI::TaskHTTPRequest>(params_);
    }
    while (!request_->step()) BOOST_ASIO_CORO_YIELD;
    done = true;
  }
}

}  // namespace Tools
