#include "webservices/APIv3Wrapper.h"

#include <algorithm>
#include <array>
#include <random>

#include "common/HTTPSecrets.h"
#include "common/Logger.h"
#include "ncrypt/Hash.h"
#include "webservices/LowerHex.h"
#include "webservices/QRVHelpers.h"

namespace tb::web::QRV {

namespace {

int randomBelowThousand() {
  static thread_local std::minstd_rand engine{std::random_device{}()};
  return static_cast<int>(engine() % 1000);
}

std::string md5Hex(const std::string& bytes) {
  NCrypt::MD5Hash hash;
  hash.update(bytes.data(), bytes.size());
  uint8_t digest[NCrypt::MD5Hash::kDigestSize];
  hash.getValue(digest);
  return detail::lowerHex(digest, sizeof digest);
}

}  // namespace

APIv3Wrapper::APIv3Wrapper(const ServicesSettings& settings, ASIO::EventLoop* loop,
                           std::atomic<int64_t>& timeCorrection)
    : ResultBuilder<Handlers>(settings, loop, timeCorrection), m_random(randomBelowThousand) {}

APIv3Wrapper::~APIv3Wrapper() { dropAll(); }

HTTPRequest::Params APIv3Wrapper::request(const std::string& path, const char* method) const {
  HTTPRequest::Params params;
  params.url = baseUrl + "api/v3/" + path;
  params.method = method;
  return params;
}

HTTPRequest::Params APIv3Wrapper::tokenRequest(const char* grant) const {
  HTTPRequest::Params params = request("token", "post");
  params.parameters["client_id"] = clientId;
  params.parameters["client_secret"] = clientSecret;
  params.parameters["grant_type"] = grant;
  return params;
}

void APIv3Wrapper::signRequest(const std::string& subject, const std::string& accessToken, const std::string& key,
                               const std::string& extra, const std::string& signatureName,
                               HTTPRequest::Params& params) const {
  std::string rand;
  auto given = params.parameters.find("rand");
  if (given != params.parameters.end() && !given->second.empty())
    rand = given->second;
  else
    rand = std::to_string(m_random());

  std::array<std::string, 5> parts{subject, accessToken, clientId, extra, rand};
  std::sort(parts.begin(), parts.end());
  std::string signed_;
  for (const std::string& part : parts) signed_ += part;
  signed_ += key;

  if (!accessToken.empty()) params.parameters["access_token"] = accessToken;
  params.parameters["client_app_id"] = clientId;
  params.parameters["rand"] = rand;
  if (!signatureName.empty()) params.parameters[signatureName] = md5Hex(signed_);
}

void APIv3Wrapper::signRequest(const std::string& subject, const std::string& accessToken,
                               HTTPRequest::Params& params) const {
  signRequest(subject, accessToken, clientSecret, std::string(), "sig", params);
}

void APIv3Wrapper::signRequest(const std::string& subject, const std::string& accessToken, const std::string& key,
                               const std::string& signatureName, HTTPRequest::Params& params) const {
  signRequest(subject, accessToken, key, std::string(), signatureName, params);
}

// --- tokens and sign-in

bool APIv3Wrapper::getAccessToken(const std::string& code, const std::string& redirectUri, Handlers handlers) {
  LOG_INF("[api][qrv] getAccessToken with auth_code=***, redirect_uri=%s", redirectUri.c_str());
  HTTPRequest::Params params = tokenRequest("authorization_code");
  params.parameters["redirect_uri"] = redirectUri;
  params.parameters["code"] = code;
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::refreshAccessToken(const std::string& refreshToken, Handlers handlers) {
  LOG_INF("[api][qrv] refreshAccessToken with refresh_token=***");
  HTTPRequest::Params params = tokenRequest("refresh_token");
  params.parameters["refresh_token"] = refreshToken;
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::getSubscriptionByEmailPassword(const std::string& email, const std::string& password,
                                                  Handlers handlers) {
  LOG_INF("[api][qrv] getSubscriptionByEmailPassword with email=%s, password=***", email.c_str());
  // The service takes the credentials in the query; the request layer masks
  // the password wherever it logs the URL.
  HTTPRequest::Params params = request("subscriptions/get_access_token");
  params.parameters["email"] = email;
  params.parameters["password"] = password;
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::sendCredentials(const std::string& email, Handlers handlers) {
  HTTPRequest::Params params = request("subscriptions/send_credentials", "post");
  params.parameters["email"] = email;
  return startRequest(params, std::move(handlers));
}

// --- the account and its subscription

bool APIv3Wrapper::updateSubscription(const std::string& accessToken, const std::string& subscriptionId,
                                      const std::string& body, Handlers handlers) {
  if (Log::Logger* log = Log::published(); log && (log->mask() & Log::INF)) {
    const std::string shown = Protocols::HTTP::maskSecrets(body);
    LOG_INF("[api][qrv] updateSubscription with access_token=***, subscription_id=%s, body=%s",
            subscriptionId.c_str(), shown.c_str());
  }
  HTTPRequest::Params params = request("subscriptions/" + urlEncode(subscriptionId), "patch");
  params.headers["Content-Type"] = "application/json";
  params.body = body;
  signRequest(subscriptionId, accessToken, params);
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::getSubscriptionBySubscriptionId(const std::string& accessToken,
                                                   const std::string& subscriptionId, Handlers handlers) {
  LOG_INF("[api][qrv] getSubscriptionBySubscriptionId with access_token=***, subscription_id=%s",
          subscriptionId.c_str());
  HTTPRequest::Params params = request("subscriptions/" + urlEncode(subscriptionId));
  signRequest(subscriptionId, accessToken, params);
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::getSubscriptionByMeetingId(const std::string& meetingId, Handlers handlers) {
  LOG_INF("[api][qrv] getSubscriptionByMeetingId with meetingId=%s", meetingId.c_str());
  HTTPRequest::Params params = request("subscriptions/by_meeting_id");
  params.parameters["id"] = meetingId;
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::getSubscriptionByDialinNumber(const std::string& number, const std::string& accessCode,
                                                 Handlers handlers) {
  LOG_INF("[api][qrv] getSubscriptionByDialinNumber with dialin_number=%s", number.c_str());
  HTTPRequest::Params params = request("subscriptions/by_dial_in_number");
  params.parameters["dial_in_number"] = number;
  params.parameters["access_code"] = accessCode;
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::getSubscriptionByAccessToken(const std::string& accessToken, Handlers handlers) {
  LOG_INF("[api][qrv] getSubscriptionByAccessToken with access_token=***");
  HTTPRequest::Params params = request("subscriptions/current");
  params.parameters["access_token"] = accessToken;
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::getUser(const std::string& accessToken, Handlers handlers) {
  LOG_INF("[api][qrv] getUser with access_token=***");
  HTTPRequest::Params params = request("user");
  params.parameters["access_token"] = accessToken;
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::getSubscriptionsAvatars(const std::vector<std::string>& subscriptionIds, Handlers handlers) {
  // The list is written into the URL by hand: "subscription_ids[]" is the
  // service's array syntax and must not be percent-encoded. The ids are,
  // so that none can add a parameter.
  std::string query;
  for (size_t i = 0; i < subscriptionIds.size(); ++i) {
    if (i) query += '&';
    query += "subscription_ids[]=" + urlEncode(subscriptionIds[i]);
  }
  return startRequest(request("subscriptions/avatars?" + query), std::move(handlers));
}

// --- phone numbers

bool APIv3Wrapper::lookupPhoneNumber(const LookupPhoneNumberParameters& lookup, Handlers handlers) {
  LOG_INF("[api][qrv] lookupPhoneNumber with access_code=***, country_id=%s, phone_number=%s",
          lookup.countryId.c_str(), lookup.phoneNumber.c_str());
  HTTPRequest::Params params = request("phonenumbers/" + urlEncode(lookup.phoneNumber) + "/lookup");
  if (!lookup.accessCode.empty()) params.parameters["access_code"] = lookup.accessCode;
  if (!lookup.countryId.empty()) params.parameters["country_id"] = lookup.countryId;
  if (!lookup.excludedFields.empty()) {
    std::string joined;
    for (size_t i = 0; i < lookup.excludedFields.size(); ++i) {
      if (i) joined += ',';
      joined += lookup.excludedFields[i];
    }
    params.parameters["exclude_fields"] = joined;
  }
  signRequest(std::string(), std::string(), params);
  return startRequest(params, std::move(handlers));
}

}  // namespace tb::web::QRV
