// The question to the popup service after a meeting: one GET whose query
// names the client, the user's role and plan and the meeting, answered with
// the promotions to show (read with parseJSON).
//
// Thread: UI thread only; a job stepped by the popup chooser.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "async/Job.h"
#include "webservices/HTTPRequest.h"

namespace WebAPI {
class TaskHTTPRequest;
}

namespace Meeting {

// Everything the query carries, gathered from the ended meeting, the
// account and the preferences.
struct PopupQuery {
  std::string serviceUrl;
  std::string locale;
  std::string sessionId;
  int32_t role = 0;  // 1 host, 129 co-host, 130 panelist, else participant
  bool signedIn = false;
  bool hasSubscription = false;
  std::string subscriptionId;
  std::string subscriptionCountry;
  std::string accountCountry;
  std::string appUid;
  std::string meetingSubscriptionId;
  bool meaningful = false;
};

// "host", "cohost", "panelist" or "participant".
const char* popupRoleName(int32_t role);

// The service URL followed by the query. Every value is percent-encoded
// (letters, digits and "-_.~" stay as they are).
std::string popupQueryUrl(const PopupQuery& query);

class TaskRequestPopup : public async::task<TaskRequestPopup> {
 public:
  TaskRequestPopup(std::string serviceUrl, std::string sessionId, std::string meetingSubscriptionId, bool meaningful,
                   int32_t role);
  ~TaskRequestPopup();

  // The request's task once the first step has made it; null before.
  const std::shared_ptr<WebAPI::TaskHTTPRequest>& request() const { return request_; }
  // The query of the first step, from the account, the localisation and
  // the preferences of this moment.
  PopupQuery query() const;

 protected:
  void run() override;

 private:
  tb::HTTPRequest::Params params_;
  std::shared_ptr<WebAPI::TaskHTTPRequest> request_;
  std::string serviceUrl_;
  std::string sessionId_;
  std::string meetingSubscriptionId_;
  bool meaningful_;
  int32_t role_;
};

}  // namespace Meeting
