// The request builders of the REST API version 3: one method per request,
// each building one Params record, starting it in this container and
// registering the caller's handler set for its reply.
//
// Threads: builders run on their callers' threads (the thread that called
// the proxy, or the SDK's worker for a repeated call); they keep nothing
// between calls. setRandom is for tests, before any builder runs.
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

class APIv3Wrapper : public ResultBuilder<Handlers> {
 public:
  APIv3Wrapper(const ServicesSettings& settings, ASIO::EventLoop* loop, std::atomic<int64_t>& timeCorrection);
  ~APIv3Wrapper() override;

  // A number from 0 to 999 for the signature's "rand".
  using Random = std::function<int()>;
  void setRandom(Random random) { m_random = std::move(random); }

  // Adds "access_token" (when not empty), "client_app_id", "rand" and, when
  // signatureName is not empty, the MD5 signature under that name. A "rand"
  // already present is reused, so two signatures of one request share it.
  void signRequest(const std::string& subject, const std::string& accessToken, const std::string& key,
                   const std::string& extra, const std::string& signatureName,
                   HTTPRequest::Params& params) const;
  // Keyed by the client secret, no extra text, signature "sig".
  void signRequest(const std::string& subject, const std::string& accessToken, HTTPRequest::Params& params) const;
  // Keyed by key, no extra text.
  void signRequest(const std::string& subject, const std::string& accessToken, const std::string& key,
                   const std::string& signatureName, HTTPRequest::Params& params) const;

  bool getAccessToken(const std::string& code, const std::string& redirectUri, Handlers handlers);
  bool refreshAccessToken(const std::string& refreshToken, Handlers handlers);
  bool getSubscriptionByEmailPassword(const std::string& email, const std::string& password, Handlers handlers);
  bool sendCredentials(const std::string& email, Handlers handlers);

  bool updateSubscription(const std::string& accessToken, const std::string& subscriptionId,
                          const std::string& body, Handlers handlers);
  bool getSubscriptionBySubscriptionId(const std::string& accessToken, const std::string& subscriptionId,
                                       Handlers handlers);
  bool getSubscriptionByMeetingId(const std::string& meetingId, Handlers handlers);
  bool getSubscriptionByDialinNumber(const std::string& number, const std::string& accessCode,
                                     Handlers handlers);
  bool getSubscriptionByAccessToken(const std::string& accessToken, Handlers handlers);
  bool getUser(const std::string& accessToken, Handlers handlers);
  bool getSubscriptionsAvatars(const std::vector<std::string>& subscriptionIds, Handlers handlers);

  bool lookupPhoneNumber(const LookupPhoneNumberParameters& lookup, Handlers handlers);

 private:
  HTTPRequest::Params request(const std::string& path, const char* method = "get") const;
  HTTPRequest::Params tokenRequest(const char* grant) const;

  Random m_random;
};

}  // namespace tb::web::QRV
