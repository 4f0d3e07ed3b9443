// The request builders of the REST API version 4: one method per request,
// each building one Params record, starting it in this container and
// registering the caller's handler set for its reply.
//
// Threads: builders run on their callers' threads (the thread that called
// the proxy, or the SDK's worker for a repeated call); they keep nothing
// between calls. setClock is for tests, before any builder runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "webservices/Entity.h"
#include "webservices/RequestParameters.h"
#include "webservices/ResultBuilder.h"

namespace tb::web::QRV {

class APIv4Wrapper : public ResultBuilder<Handlers> {
 public:
  APIv4Wrapper(const ServicesSettings& settings, ASIO::EventLoop* loop, std::atomic<int64_t>& timeCorrection);
  ~APIv4Wrapper() override;

  // Seconds since 1970-01-01 UTC, before the time correction.
  using Clock = std::function<int64_t()>;
  void setClock(Clock clock) { m_clock = std::move(clock); }

  // Adds "client_id", "_t" (local time plus the time correction) and "sig".
  bool signRequest(HTTPRequest::Params& params) const;

  bool upgradeAccessToken(const std::string& accessToken, Handlers handlers);
  bool getAccessTokenByPassword(const std::string& userName, const std::string& password, Handlers handlers);
  bool getAccessToken(const std::string& code, const std::string& redirectUri, Handlers handlers);
  bool refreshAccessToken(const std::string& refreshToken, Handlers handlers);
  bool sendCredentials(const std::string& email, Handlers handlers);

  bool signup(const CreateSubscriptionParameters& account, Handlers handlers);
  bool updateSubscription(const std::string& accessToken, const std::string& body, Handlers handlers);
  bool getSubscriptionByMeetingUrl(const std::string& meetingUrl, Handlers handlers);
  bool getSubscriptionByDialinNumber(const std::string& number, const std::string& accessCode,
                                     Handlers handlers);
  bool getSubscriptionByAccessToken(const std::string& accessToken, Handlers handlers);
  bool getUser(const std::string& accessToken, Handlers handlers);
  bool getSubscriptionsAvatars(const std::vector<std::string>& meetingUrls,
                               const std::vector<std::string>& subscriptionIds, Handlers handlers);
  bool sendValidationEmail(const std::string& accessToken, Handlers handlers);

  bool getAvailableRates(const std::string& accessToken, Handlers handlers);
  bool getEnabledRates(const std::string& accessToken, Handlers handlers);
  bool getAdHocSubscription(const std::string& accessToken, const std::string& subscriptionId,
                            Handlers handlers);
  bool getAdHocReferences(const std::string& accessToken, Handlers handlers);
  bool postAdHocReferences(const std::string& accessToken, Handlers handlers);

  bool lookupPhoneNumber(const LookupPhoneNumberParameters& lookup, Handlers handlers);

 private:
  HTTPRequest::Params request(const std::string& path, const char* method = "get") const;
  HTTPRequest::Params tokenRequest(const char* grant) const;
  bool bearerCall(const std::string& path, const char* method, const std::string& accessToken,
                  Handlers handlers);

  Clock m_clock;
};

}  // namespace tb::web::QRV
