#include "webservices/APIv4Wrapper.h"

#include <chrono>

#include "common/Logger.h"
#include "webservices/QRVHelpers.h"

namespace tb::web::QRV {

namespace {

int64_t systemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One array member of a JSON object written by hand: a space, the quoted
// name, ": [" and the escaped strings separated by ",".
std::string arrayMember(const char* name, const std::vector<std::string>& values) {
  std::string out = " ";
  out += quoted(name);
  out += ": [";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    out += jsonString(values[i]);
  }
  out += ']';
  return out;
}

}  // namespace

APIv4Wrapper::APIv4Wrapper(const ServicesSettings& settings, ASIO::EventLoop* loop,
                           std::atomic<int64_t>& timeCorrection)
    : ResultBuilder<Handlers>(settings, loop, timeCorrection), m_clock(systemSeconds) {}

APIv4Wrapper::~APIv4Wrapper() { dropAll(); }

HTTPRequest::Params APIv4Wrapper::request(const std::string& path, const char* method) const {
  HTTPRequest::Params params;
  params.url = baseUrl + "api/v4/" + path;
  params.method = method;
  return params;
}

HTTPRequest::Params APIv4Wrapper::tokenRequest(const char* grant) const {
  HTTPRequest::Params params = request("token", "post");
  params.parameters["client_id"] = clientId;
  params.parameters["client_secret"] = clientSecret;
  params.parameters["grant_type"] = grant;
  return params;
}

bool APIv4Wrapper::bearerCall(const std::string& path, const char* method, const std::string& accessToken,
                              Handlers handlers) {
  HTTPRequest::Params params = request(path, method);
  params.authKind = "bearer";
  params.bearerToken = accessToken;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::signRequest(HTTPRequest::Params& params) const {
  const int64_t t = m_clock() + timeCorrection.load();
  const std::string time = std::to_string(t);
  params.parameters["client_id"] = clientId;
  params.parameters["_t"] = time;
  params.parameters["sig"] = sha256Hex(clientId + time + clientSecret);
  return true;
}

// --- tokens and sign-in

bool APIv4Wrapper::upgradeAccessToken(const std::string& accessToken, Handlers handlers) {
  LOG_INF("[api][qrv] upgradeAccessToken with token_v3=***");
  HTTPRequest::Params params = tokenRequest("upgrade_token");
  params.parameters["ws_access_token"] = accessToken;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::getAccessTokenByPassword(const std::string& userName, const std::string& password,
                                            Handlers handlers) {
  HTTPRequest::Params params = tokenRequest("password");
  params.parameters["username"] = userName;
  params.parameters["password"] = password;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::getAccessToken(const std::string& code, const std::string& redirectUri, Handlers handlers) {
  HTTPRequest::Params params = tokenRequest("authorization_code");
  params.parameters["code"] = code;
  params.parameters["redirect_uri"] = redirectUri;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::refreshAccessToken(const std::string& refreshToken, Handlers handlers) {
  LOG_INF("[api][qrv] refreshAccessToken with refresh_token=***");
  HTTPRequest::Params params = tokenRequest("refresh_token");
  params.parameters["refresh_token"] = refreshToken;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::sendCredentials(const std::string& email, Handlers handlers) {
  LOG_INF("[api][qrv] sendCredentials with email=%s", email.c_str());
  HTTPRequest::Params params = request("subscription/send_credentials", "post");
  params.parameters["email"] = email;
  return startRequest(params, std::move(handlers));
}

// --- the account and its subscription

bool APIv4Wrapper::signup(const CreateSubscriptionParameters& account, Handlers handlers) {
  HTTPRequest::Params params = request("subscription", "post");
  params.parameters["client_secret"] = clientSecret;
  params.parameters["first_name"] = account.firstName;
  params.parameters["last_name"] = account.lastName;
  params.parameters["email"] = account.email;
  params.parameters["password"] = account.password;
  if (account.siteTag != account.defaultSiteTag) params.parameters["site_tag"] = account.siteTag;
  signRequest(params);
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::updateSubscription(const std::string& accessToken, const std::string& body,
                                      Handlers handlers) {
  HTTPRequest::Params params = request("subscription", "patch");
  params.headers["Content-Type"] = "application/json";
  params.body = body;
  params.authKind = "bearer";
  params.bearerToken = accessToken;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::getSubscriptionByMeetingUrl(const std::string& meetingUrl, Handlers handlers) {
  return startRequest(request("meeting_url/" + urlEncode(meetingUrl) + "/subscription"), std::move(handlers));
}

bool APIv4Wrapper::getSubscriptionByDialinNumber(const std::string& number, const std::string& accessCode,
                                                 Handlers handlers) {
  LOG_INF("[api][qrv] getSubscriptionByDialinNumber with dialin_number=%s, access_code=***", number.c_str());
  HTTPRequest::Params params = request("dial_in_number/" + urlEncode(number) + "/subscription");
  params.parameters["access_code"] = accessCode;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::getSubscriptionByAccessToken(const std::string& accessToken, Handlers handlers) {
  return bearerCall("subscription", "get", accessToken, std::move(handlers));
}

bool APIv4Wrapper::getUser(const std::string& accessToken, Handlers handlers) {
  // The token travels as a parameter, not as a bearer credential.
  HTTPRequest::Params params = request("user");
  params.parameters["access_token"] = accessToken;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::getSubscriptionsAvatars(const std::vector<std::string>& meetingUrls,
                                           const std::vector<std::string>& subscriptionIds, Handlers handlers) {
  std::string body = "{";
  if (!subscriptionIds.empty()) body += arrayMember("subscription_ids", subscriptionIds);
  if (!meetingUrls.empty()) {
    if (!subscriptionIds.empty()) body += ',';
    body += arrayMember("meeting_urls", meetingUrls);
  }
  body += '}';
  HTTPRequest::Params params = request("subscriptions/avatars", "post");
  params.headers["Content-Type"] = "application/json";
  params.body = body;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::sendValidationEmail(const std::string& accessToken, Handlers handlers) {
  LOG_INF("[api][qrv] sendValidationEmail with access_token=***");
  return bearerCall("subscription/validation_emails", "post", accessToken, std::move(handlers));
}

// --- rates and ad-hoc meetings

bool APIv4Wrapper::getAvailableRates(const std::string& accessToken, Handlers handlers) {
  LOG_INF("[api][qrv] getAvailableRates with access_token=***");
  return bearerCall("subscription/rates", "get", accessToken, std::move(handlers));
}

bool APIv4Wrapper::getEnabledRates(const std::string& accessToken, Handlers handlers) {
  LOG_INF("[api][qrv] getEnabledRates with access_token=***");
  return bearerCall("subscription/rates/enabled", "get", accessToken, std::move(handlers));
}

bool APIv4Wrapper::getAdHocSubscription(const std::string& accessToken, const std::string& subscriptionId,
                                        Handlers handlers) {
  LOG_INF("[api][qrv] getAdHocSubscription with access_token=*** and subscription_id=%s", subscriptionId.c_str());
  return bearerCall("subscriptions/" + urlEncode(subscriptionId), "get", accessToken, std::move(handlers));
}

bool APIv4Wrapper::getAdHocReferences(const std::string& accessToken, Handlers handlers) {
  LOG_INF("[api][qrv] getAdHocReferences with access_token=***");
  return bearerCall("subscription/ad_hoc_references", "get", accessToken, std::move(handlers));
}

bool APIv4Wrapper::postAdHocReferences(const std::string& accessToken, Handlers handlers) {
  LOG_INF("[api][qrv] postAdHocReferences with access_token=***");
  return bearerCall("subscription/ad_hoc_references", "post", accessToken, std::move(handlers));
}

// --- phone numbers

bool APIv4Wrapper::lookupPhoneNumber(const LookupPhoneNumberParameters& lookup, Handlers handlers) {
  LOG_INF("[api][qrv] lookupPhoneNumber with phone_number=%s country_id=%s", lookup.phoneNumber.c_str(),
          lookup.countryId.c_str());
  HTTPRequest::Params params = request("phone_numbers/" + urlEncode(lookup.phoneNumber) + "/lookup");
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
  signRequest(params);
  return startRequest(params, std::move(handlers));
}

}  // namespace tb::web::QRV
