#include "webservices/APIv3Wrapper.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "common/Files.h"
#include "common/HTTPSecrets.h"
#include "common/Logger.h"
#include "ncrypt/Hash.h"
#include "webservices/LowerHex.h"
#include "webservices/QRVHelpers.h"
#include "webservices/RequestBodies.h"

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
  return apiRequest("api/v3/", path, method);
}

HTTPRequest::Params APIv3Wrapper::tokenRequest(const char* grant) const {
  return apiTokenRequest("api/v3/", grant);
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
  if (!lookup.excludedFields.empty()) params.parameters["exclude_fields"] = shared::joinExcluded(lookup.excludedFields);
  signRequest(std::string(), std::string(), params);
  return startRequest(params, std::move(handlers));
}

// --- conferences, recordings and links

bool APIv3Wrapper::getConferenceList(const std::string& accessToken, const std::string& subscriptionId,
                                     Handlers handlers) {
  LOG_INF("[api][qrv] getConferenceList with subscription_id=%s, access_token=***", subscriptionId.c_str());
  HTTPRequest::Params params = request("subscriptions/" + urlEncode(subscriptionId) + "/conferences/");
  signRequest(subscriptionId, accessToken, params);
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::getConference(const std::string& conferenceId, const std::string& subscriptionId,
                                 const std::string& accessToken, Handlers handlers) {
  LOG_INF("[api][qrv] getConference with conference_id=%s, subscription_id=%s, access_token=***",
          conferenceId.c_str(), subscriptionId.c_str());
  HTTPRequest::Params params =
      request("subscriptions/" + urlEncode(subscriptionId) + "/conferences/" + urlEncode(conferenceId));
  signRequest(subscriptionId, accessToken, params);
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::getSharedConfig(const std::string& token, bool keep, Handlers handlers) {
  LOG_INF("[api][qrv] getSharedConfig with token=***, keep_config=%d", keep ? 1 : 0);
  HTTPRequest::Params params = request("shared_configs/" + urlEncode(token));
  if (keep) params.parameters["check"] = "true";
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::getRecording(const std::string& accessToken, const std::string& subscriptionId,
                                const std::string& referenceId, Handlers handlers) {
  LOG_INF("[api][qrv] getRecording with token=***, subscription_id=%s, reference_id=%s", subscriptionId.c_str(),
          referenceId.c_str());
  if (accessToken.empty() || subscriptionId.empty() || referenceId.empty()) {
    LOG_INF("[api][qrv] invalid input");
    return false;
  }
  HTTPRequest::Params params =
      request("subscriptions/" + urlEncode(subscriptionId) + "/recordings/" + urlEncode(referenceId));
  signRequest(subscriptionId, accessToken, params);
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::getShortURL(const std::string& fullUrl, const std::string& accessToken,
                               const std::string& subscriptionId, Handlers handlers) {
  LOG_INF("[api][qrv] getShortURL with full_url=%s, access_token=***, subscription_id=%s", fullUrl.c_str(),
          subscriptionId.c_str());
  HTTPRequest::Params params = request("short_url", "post");
  params.parameters["url"] = fullUrl;
  params.parameters["subscription_id"] = subscriptionId;
  signRequest(subscriptionId, accessToken, params);
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::getBroadcastResources(const std::string& accessToken, const BroadcastParameters& filter,
                                         Handlers handlers) {
  HTTPRequest::Params params =
      request("subscriptions/" + urlEncode(filter.subscriptionId) + "/broadcast_resources");
  shared::addBroadcastFilter(filter, params);
  signRequest(filter.subscriptionId, accessToken, params);
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::createPoll(const PollParameters& poll, Handlers handlers) {
  LOG_INF("[api][qrv] createPoll with conference_id=%s, call_id=%s", poll.conferenceId.c_str(),
          poll.callId.c_str());
  HTTPRequest::Params params = request(
      "conferences/" + urlEncode(poll.conferenceId) + "/calls/" + urlEncode(poll.callId) + "/user_polls", "post");
  params.headers["Content-Type"] = "application/json";
  params.body = shared::pollBody(poll);
  return startRequest(params, std::move(handlers));
}

// --- meeting access and invitations

bool APIv3Wrapper::checkMeetingPassword(const std::string& meetingUrl, const std::string& password,
                                        Handlers handlers) {
  LOG_INF("[api][qrv] checkMeetingPassword with meeting_url=%s, password=***", meetingUrl.c_str());
  // The password only keys the signature; it is never sent.
  HTTPRequest::Params params =
      request("subscriptions/by_meeting_url/" + urlEncode(meetingUrl) + "/check_password", "post");
  if (!password.empty()) signRequest(std::string(), std::string(), password, "restriction_sig", params);
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::getInvitationText(const std::string& accessToken, const std::string& subscriptionId,
                                     const std::string& locale, const HTTPRequestParameters& settings,
                                     Handlers handlers) {
  LOG_INF("[api][qrv] getInvitationText with access_token=***, subscription_id=%s, locale=%s",
          subscriptionId.c_str(), locale.c_str());
  HTTPRequest::Params params = request("subscriptions/" + urlEncode(subscriptionId) + "/invites/email_template");
  params.parameters["access_token"] = accessToken;
  params.parameters["locale"] = locale;
  signRequest(subscriptionId, accessToken, params);
  params.ioTimeout = settings.ioTimeout(params.ioTimeout);
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::getInvitationTextByMeetingUrl(const std::string&, const std::string& meetingUrl,
                                                 const std::string& locale, const HTTPRequestParameters& settings,
                                                 Handlers handlers) {
  LOG_INF("[api][qrv] getInvitationTextByMeetingUrl with access_token=***, meeting_url=%s, locale=%s",
          meetingUrl.c_str(), locale.c_str());
  HTTPRequest::Params params =
      request("subscriptions/by_meeting_url/" + urlEncode(meetingUrl) + "/invites/email_template");
  params.parameters["locale"] = locale;
  params.ioTimeout = settings.ioTimeout(params.ioTimeout);
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::getInvitationTextByMeetingUrlWithPassword(const std::string& meetingPassword,
                                                             const std::string& meetingUrl,
                                                             const std::string& locale,
                                                             const HTTPRequestParameters& settings,
                                                             Handlers handlers) {
  LOG_INF("[api][qrv] getInvitationTextByMeetingUrl with meeting_url=%s, password=***, locale=%s",
          meetingUrl.c_str(), locale.c_str());
  HTTPRequest::Params params =
      request("subscriptions/by_meeting_url/" + urlEncode(meetingUrl) + "/invites/email_template");
  params.parameters["locale"] = locale;
  signRequest(std::string(), std::string(), meetingPassword, "restriction_sig", params);
  params.ioTimeout = settings.ioTimeout(params.ioTimeout);
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::sendInvitation(const std::string& bearerToken, const SendInvitationParameters& invitation,
                                  Handlers handlers) {
  HTTPRequest::Params params = request("subscriptions/" + urlEncode(invitation.subscriptionId) + "/invites", "post");
  params.headers["Content-Type"] = "application/json";
  shared::addInvitationFields(invitation, "date_time_utc", "timezoneid", params);
  signRequest(invitation.subscriptionId, bearerToken, params);
  return startRequest(params, std::move(handlers));
}

// --- the wall

bool APIv3Wrapper::getWall(const std::string& accessToken, const std::string& subscriptionId,
                           const std::string& wallPassword, Handlers handlers) {
  LOG_INF("[api][qrv] getWall with token=***, subscription_id=%s, wall_password=***", subscriptionId.c_str());
  HTTPRequest::Params params = request("walls/" + urlEncode(subscriptionId));
  if (!accessToken.empty()) signRequest(subscriptionId, accessToken, params);
  if (!wallPassword.empty()) signRequest(subscriptionId, accessToken, wallPassword, "restriction_sig", params);
  return startRequest(params, std::move(handlers));
}

namespace {

// The wall update's parameters: the token, the restriction signature keyed
// by the wall password, then the request signature sharing its "rand".
void signWallUpdate(const APIv3Wrapper& wrapper, const std::string& subscriptionId, const std::string& accessToken,
                    const std::string& wallPassword, HTTPRequest::Params& params) {
  if (!accessToken.empty()) params.parameters["access_token"] = accessToken;
  if (!wallPassword.empty())
    wrapper.signRequest(subscriptionId, accessToken, wallPassword, "restriction_sig", params);
  wrapper.signRequest(subscriptionId, accessToken, params);
}

}  // namespace

bool APIv3Wrapper::updateWall(const std::string& subscriptionId, const std::string& accessToken,
                              const std::string& wallPassword, const std::string& body, Handlers handlers) {
  LOG_INF("[api][qrv] updateWall with subscription_id=%s, access_token=***", subscriptionId.c_str());
  HTTPRequest::Params params = request("walls/" + urlEncode(subscriptionId), "patch");
  params.headers["Content-Type"] = "application/json";
  params.body = body;
  signWallUpdate(*this, subscriptionId, accessToken, wallPassword, params);
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::updateWallImage(const std::string& subscriptionId, const std::string& accessToken,
                                   const std::string& wallPassword, const std::string& imagePath,
                                   Handlers handlers) {
  LOG_INF("[api][qrv] updateWall with subscription_id=%s, access_token=***", subscriptionId.c_str());
  HTTPRequest::Params params = request("walls/" + urlEncode(subscriptionId) + "/update_image", "patch");
  // An image that cannot be read is not sent as an empty one.
  std::FILE* file = Utils::fopen(imagePath, "rb");
  if (!file) {
    const int error = errno;
    LOG_WRN("[api][qrv] updateWall image [%s] can't be opened: %i %s", imagePath.c_str(), error,
            std::strerror(error));
    return false;
  }
  std::string image;
  char block[32768];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) image.append(block, n);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) {
    LOG_WRN("[api][qrv] updateWall image [%s] can't be read: %i %s", imagePath.c_str(), error,
            std::strerror(error));
    return false;
  }
  params.body = std::move(image);
  signWallUpdate(*this, subscriptionId, accessToken, wallPassword, params);
  return startRequest(params, std::move(handlers));
}

// --- reference data and equipment

bool APIv3Wrapper::getCountryCode(Handlers handlers) {
  return startRequest(request("country_code"), std::move(handlers));
}

bool APIv3Wrapper::getCustomerService(Handlers handlers) {
  LOG_INF("[api][qrv] getCustomerService");
  return startRequest(request("customer_services"), std::move(handlers));
}

bool APIv3Wrapper::getTimeZones(uint32_t zoneId, Handlers handlers) {
  LOG_INF("[api][qrv] getTimeZones with zone_id=%d", static_cast<int>(zoneId));
  return startRequest(request(zoneId == 0 ? std::string("zones") : "zones/" + std::to_string(zoneId)),
                      std::move(handlers));
}

bool APIv3Wrapper::getSoftphoneCountries(const std::string& accessToken, const std::string& subscriptionId,
                                         Handlers handlers) {
  LOG_INF("[api][qrv] getSoftphoneCountries with access_token=***, subscription_id=%s", subscriptionId.c_str());
  HTTPRequest::Params params = request("subscriptions/" + urlEncode(subscriptionId) + "/softphone_countries");
  signRequest(subscriptionId, accessToken, params);
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::getEquipment(const std::string& equipmentId, const std::string& phoneNumberId,
                                Handlers handlers) {
  LOG_INF("[api][qrv] getEquipment with equipment_id=%s, phonenumber=%s", equipmentId.c_str(),
          phoneNumberId.c_str());
  if (equipmentId.empty()) return false;
  HTTPRequest::Params params = request("equipment/" + urlEncode(equipmentId));
  if (!phoneNumberId.empty()) params.parameters["phonenumber_id"] = phoneNumberId;
  return startRequest(params, std::move(handlers));
}

// --- phone numbers

namespace {

// The subscription id as the service reads it: a bare JSON number. An id
// that is not a plain decimal number goes as a JSON string instead, so that
// it cannot add members to the body.
std::string subscriptionIdValue(const std::string& id) {
  const size_t digitsFrom = !id.empty() && id[0] == '-' ? 1 : 0;
  const bool number = id.size() > digitsFrom && id.find_first_not_of("0123456789", digitsFrom) == std::string::npos;
  return number ? id : jsonString(id);
}

}  // namespace

bool APIv3Wrapper::bindPhoneNumber(int32_t maxTtl, const std::string& guid, const std::string& subscriptionId,
                                   const std::string& accessToken, Handlers handlers) {
  LOG_INF("[api][qrv] bindPhoneNumber with ttl=%d, guid=%s", maxTtl, guid.c_str());
  HTTPRequest::Params params = request("phonenumbers/binding", "post");
  params.headers["Content-Type"] = "application/json";
  if (!subscriptionId.empty()) {
    params.body = "{\"subscription_id\" :" + subscriptionIdValue(subscriptionId) + ", \"guid\": " + jsonString(guid) +
                  ", \"maximum_ttl\": " + std::to_string(maxTtl) + "}";
    signRequest(subscriptionId, accessToken, params);
  } else {
    // Version 3 always sends an empty area code here.
    params.body = "{\"guid\": " + jsonString(guid) + ", \"npa\": \"\", \"maximum_ttl\": " + std::to_string(maxTtl) + "}";
    signRequest(std::string(), accessToken, params);
  }
  return startRequest(params, std::move(handlers));
}

bool APIv3Wrapper::searchPhoneNumber(const std::string& phoneNumber, const std::string& subscriptionId,
                                     const std::string& accessToken, Handlers handlers) {
  LOG_INF("[api][qrv] searchPhoneNumber with subscription_id=%s, access_token=***", subscriptionId.c_str());
  HTTPRequest::Params params = request("phonenumbers/search");
  params.parameters["phonenumber"] = phoneNumber;
  if (!subscriptionId.empty()) params.parameters["subscription_id"] = subscriptionId;
  signRequest(subscriptionId, accessToken, clientSecret, phoneNumber, "sig", params);
  return startRequest(params, std::move(handlers));
}

}  // namespace tb::web::QRV
