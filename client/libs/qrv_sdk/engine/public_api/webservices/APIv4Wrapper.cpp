#include "webservices/APIv4Wrapper.h"

#include <chrono>

#include "common/HTTPSecrets.h"
#include "common/Logger.h"
#include "webservices/QRVHelpers.h"
#include "webservices/RequestBodies.h"
#include "webservices/UploadData.h"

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
  return apiRequest("api/v4/", path, method);
}

HTTPRequest::Params APIv4Wrapper::tokenRequest(const char* grant) const {
  return apiTokenRequest("api/v4/", grant);
}

bool APIv4Wrapper::bearerCall(const std::string& path, const char* method, const std::string& accessToken,
                              Handlers handlers) {
  HTTPRequest::Params params = request(path, method);
  params.authKind = "bearer";
  params.bearerToken = accessToken;
  return startRequest(params, std::move(handlers));
}

int64_t APIv4Wrapper::correctedTime() const { return m_clock() + timeCorrection.load(); }

bool APIv4Wrapper::required(const std::string& value, const char* name) {
  if (!value.empty()) return true;
  LOG_WRN("[api][qrv] Failed to post the web api request: %s parameter required", name);
  return false;
}

bool APIv4Wrapper::signRequest(HTTPRequest::Params& params) const {
  const int64_t t = correctedTime();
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
  // The body may carry the meeting's resource password: logged masked.
  if (Log::Logger* log = Log::published(); log && (log->mask() & Log::INF)) {
    const std::string shown = Protocols::HTTP::maskSecrets(body);
    LOG_INF("[api][qrv] updateSubscription with access_token=***, body=%s", shown.c_str());
  }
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
  if (!lookup.excludedFields.empty()) params.parameters["exclude_fields"] = shared::joinExcluded(lookup.excludedFields);
  signRequest(params);
  return startRequest(params, std::move(handlers));
}

// --- conferences, recordings and links

bool APIv4Wrapper::getConferenceList(const std::string& accessToken, int32_t offset, int32_t limit,
                                     Handlers handlers) {
  // The token travels only as a parameter here.
  HTTPRequest::Params params = request("conferences/");
  params.parameters["access_token"] = accessToken;
  params.parameters["offset"] = std::to_string(offset);
  params.parameters["limit"] = std::to_string(limit);
  params.parameters["has_recordings"] = "1";
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::getConference(const std::string& accessToken, const std::string& conferenceId,
                                 Handlers handlers) {
  if (!required(conferenceId, "conference_id")) return false;
  return bearerCall("conferences/" + urlEncode(conferenceId), "get", accessToken, std::move(handlers));
}

bool APIv4Wrapper::getSharedConfig(const std::string& token, bool keep, Handlers handlers) {
  if (!required(token, "token")) return false;
  HTTPRequest::Params params = request("shared_configs/" + urlEncode(token));
  if (keep) params.parameters["check"] = "true";
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::getRecording(const std::string& accessToken, const std::string& referenceId,
                                Handlers handlers) {
  if (!required(referenceId, "reference_id")) return false;
  return bearerCall("recordings/" + urlEncode(referenceId), "get", accessToken, std::move(handlers));
}

bool APIv4Wrapper::getShortURL(const std::string& fullUrl, const std::string& accessToken, Handlers handlers) {
  HTTPRequest::Params params = request("short_urls", "post");
  params.parameters["url"] = fullUrl;
  params.authKind = "bearer";
  params.bearerToken = accessToken;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::getBroadcastResources(const std::string& accessToken, const BroadcastParameters& filter,
                                         Handlers handlers) {
  HTTPRequest::Params params = request("broadcast_resources/");
  shared::addBroadcastFilter(filter, params);
  params.authKind = "bearer";
  params.bearerToken = accessToken;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::sendVote(int32_t score, Handlers handlers) {
  HTTPRequest::Params params = request("votes");
  if (score != 0) params.parameters["score"] = std::to_string(static_cast<uint32_t>(score));
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::createPoll(const PollParameters& poll, Handlers handlers) {
  LOG_INF("[api][qrv] createPoll with conference_id=%s, call_id=%s", poll.conferenceId.c_str(),
          poll.callId.c_str());
  HTTPRequest::Params params = request(
      "conferences/" + urlEncode(poll.conferenceId) + "/calls/" + urlEncode(poll.callId) + "/user_polls", "post");
  params.headers["Content-Type"] = "application/json";
  params.body = shared::pollBody(poll);
  return startRequest(params, std::move(handlers));
}

// --- meeting access and invitations

bool APIv4Wrapper::checkMeetingPassword(const std::string& meetingUrl, const std::string& resource,
                                        const std::string& password, Handlers handlers) {
  LOG_INF("[api][qrv] checkResourcePassword with meeting_url=%s, resource=%s, password=***", meetingUrl.c_str(),
          resource.c_str());
  // Only the password's digest leaves the client.
  HTTPRequest::Params params = request("meeting_url/" + urlEncode(meetingUrl) + "/check_password", "post");
  params.parameters["resource_signature"] = sha256Hex(password);
  params.parameters["resource"] = resource;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::getInvitationText(const std::string& accessToken, const std::string& locale,
                                     const HTTPRequestParameters& settings, Handlers handlers) {
  HTTPRequest::Params params = request("invites/email_template");
  if (!locale.empty()) params.parameters["locale"] = locale;
  params.authKind = "bearer";
  params.bearerToken = accessToken;
  params.ioTimeout = settings.ioTimeout(params.ioTimeout);
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::getInvitationTextByMeetingUrl(const std::string& accessToken, const std::string& meetingUrl,
                                                 const std::string& locale, const std::string& meetingPassword,
                                                 const HTTPRequestParameters& settings, Handlers handlers) {
  if (!required(meetingUrl, "meeting_url")) return false;
  HTTPRequest::Params params = request("meeting_url/" + urlEncode(meetingUrl) + "/invites/email_template");
  if (!meetingPassword.empty()) params.parameters["resource_signature"] = sha256Hex(meetingPassword);
  if (!locale.empty()) params.parameters["locale"] = locale;
  if (!accessToken.empty()) {
    params.authKind = "bearer";
    params.bearerToken = accessToken;
  }
  params.ioTimeout = settings.ioTimeout(params.ioTimeout);
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::sendInvitation(const std::string& bearerToken, const SendInvitationParameters& invitation,
                                  Handlers handlers) {
  HTTPRequest::Params params = request("invites", "post");
  params.headers["Content-Type"] = "application/json";
  shared::addInvitationFields(invitation, "start_time", "time_zone_id", params);
  params.authKind = "bearer";
  params.bearerToken = bearerToken;
  return startRequest(params, std::move(handlers));
}

// --- the wall

bool APIv4Wrapper::getOwnWall(const std::string& accessToken, const std::string& wallPassword, Handlers handlers) {
  HTTPRequest::Params params = request("wall");
  if (!wallPassword.empty()) params.parameters["resource_signature"] = sha256Hex(wallPassword);
  params.authKind = "bearer";
  params.bearerToken = accessToken;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::getWallBySubscription(const std::string& subscriptionId, const std::string& wallPassword,
                                         Handlers handlers) {
  if (!required(subscriptionId, "subscription_id")) return false;
  HTTPRequest::Params params = request("subscriptions/" + urlEncode(subscriptionId) + "/wall/");
  if (!wallPassword.empty()) params.parameters["resource_signature"] = sha256Hex(wallPassword);
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::getWallByMeetingUrl(const std::string& meetingUrl, const std::string& wallPassword,
                                       Handlers handlers) {
  if (!required(meetingUrl, "meeting_url")) return false;
  HTTPRequest::Params params = request("meeting_url/" + urlEncode(meetingUrl) + "/wall/");
  if (!wallPassword.empty()) params.parameters["resource_signature"] = sha256Hex(wallPassword);
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::updateWall(const std::string& accessToken, const std::string& body, Handlers handlers) {
  LOG_INF("[api][qrv] updateWall with access_token=***");
  HTTPRequest::Params params = request("wall", "patch");
  params.headers["Content-Type"] = "application/json";
  params.body = body;
  params.authKind = "bearer";
  params.bearerToken = accessToken;
  return startRequest(params, std::move(handlers));
}

// --- reference data and equipment

bool APIv4Wrapper::getCountryCode(Handlers handlers) {
  return startRequest(request("country_code"), std::move(handlers));
}

bool APIv4Wrapper::getCustomerService(Handlers handlers) {
  return startRequest(request("customer_services"), std::move(handlers));
}

bool APIv4Wrapper::getTimeZones(uint32_t zoneId, Handlers handlers) {
  return startRequest(request(zoneId == 0 ? std::string("time_zones") : "time_zones/" + std::to_string(zoneId)),
                      std::move(handlers));
}

bool APIv4Wrapper::getSoftphoneCountries(const std::string& accessToken, Handlers handlers) {
  LOG_INF("[api][qrv] getSoftphoneCountries with access_token=***");
  return bearerCall("softphone_countries", "get", accessToken, std::move(handlers));
}

bool APIv4Wrapper::getEquipment(const std::string& equipmentId, const std::string& phoneNumberId,
                                Handlers handlers) {
  std::string path;
  if (!phoneNumberId.empty())
    path = "phone_numbers/" + urlEncode(phoneNumberId) + "/equipment";
  else
    path = "equipment/" + urlEncode(equipmentId);
  return startRequest(request(path), std::move(handlers));
}

// --- phone numbers

bool APIv4Wrapper::bindPhoneNumber(int32_t maxTtl, const std::string& guid, Handlers handlers) {
  HTTPRequest::Params params = request("phone_numbers/binding", "post");
  params.headers["Content-Type"] = "application/json";
  params.body = "{\"maximum_ttl\": " + std::to_string(maxTtl) + ",\"guid\": " + jsonString(guid) + "}";
  signRequest(params);
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::bindPhoneNumber(const std::string& accessToken, const std::string& subscriptionId,
                                   const std::string& npa, int32_t maxTtl, const std::string& guid,
                                   Handlers handlers) {
  HTTPRequest::Params params =
      request("subscriptions/" + urlEncode(subscriptionId) + "/phone_numbers/binding", "post");
  params.headers["Content-Type"] = "application/json";
  std::string body = "{\"maximum_ttl\": " + std::to_string(maxTtl) + ",\"guid\": " + jsonString(guid);
  if (!npa.empty()) body += ", \"npa\": " + jsonString(npa);
  body += '}';
  params.body = body;
  params.authKind = "bearer";
  params.bearerToken = accessToken;
  signRequest(params);
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::signPhoneNumberSearch(const std::string& subscriptionId, const std::string& accessToken,
                                         const std::string& phoneNumber, HTTPRequest::Params& params) const {
  const std::string time = std::to_string(correctedTime());
  params.parameters["client_id"] = clientId;
  params.parameters["_t"] = time;
  params.parameters["sig"] = sha256Hex(subscriptionId + accessToken + clientId + time + clientSecret + phoneNumber);
  return true;
}

bool APIv4Wrapper::searchPhoneNumber(const std::string& accessToken, const std::string& phoneNumber,
                                     const std::string& subscriptionId, Handlers handlers) {
  HTTPRequest::Params params = request("phone_numbers/search");
  params.parameters["phone_number"] = phoneNumber;
  params.parameters["subscription_id"] = subscriptionId;
  params.authKind = "bearer";
  params.bearerToken = accessToken;
  signPhoneNumberSearch(subscriptionId, accessToken, phoneNumber, params);
  return startRequest(params, std::move(handlers));
}

// --- contacts

bool APIv4Wrapper::contactsCall(const char* path, const std::string& accessToken,
                                const std::string& subscriptionId, Handlers handlers) {
  HTTPRequest::Params params = request(path);
  params.parameters["subscription_id"] = subscriptionId;
  params.authKind = "bearer";
  params.bearerToken = accessToken;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::getContacts(const std::string& accessToken, const std::string& subscriptionId,
                               Handlers handlers) {
  LOG_INF("[api][qrv] getContacts with access_token=***");
  return contactsCall("contacts", accessToken, subscriptionId, std::move(handlers));
}

bool APIv4Wrapper::getContactsVersion(const std::string& accessToken, const std::string& subscriptionId,
                                      Handlers handlers) {
  LOG_INF("[api][qrv] getContactsVersion with access_token=***");
  return contactsCall("contacts/version", accessToken, subscriptionId, std::move(handlers));
}

bool APIv4Wrapper::getBlockedContacts(const std::string& accessToken, const std::string& subscriptionId,
                                      Handlers handlers) {
  LOG_INF("[api][qrv] getContacts with access_token=***");
  return contactsCall("contacts/blocked", accessToken, subscriptionId, std::move(handlers));
}

bool APIv4Wrapper::blockContact(const std::string& accessToken, const std::string& subscriptionId,
                                const std::string& contactId, bool blocked, Handlers handlers) {
  LOG_INF("[api][qrv] blockContact with access_token=***");
  HTTPRequest::Params params = request("contacts/" + urlEncode(contactId), "patch");
  params.parameters["subscription_id"] = subscriptionId;
  params.headers["Content-Type"] = "application/json";
  params.body = shared::spacedMember("blocked", blocked ? "true" : "false") + "}";
  params.authKind = "bearer";
  params.bearerToken = accessToken;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::blockNumber(const std::string& accessToken, const std::string& subscriptionId,
                               const std::string& phoneNumber, Handlers handlers) {
  LOG_INF("[api][qrv] blockNumber with access_token=***");
  HTTPRequest::Params params = request("contacts/blocked", "post");
  params.parameters["subscription_id"] = subscriptionId;
  params.headers["Content-Type"] = "application/json";
  params.body = shared::spacedMember("phone_number", jsonString(phoneNumber)) + " }";
  params.authKind = "bearer";
  params.bearerToken = accessToken;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::updateContactPhoneNumber(const std::string& accessToken, const std::string& subscriptionId,
                                            const ContactPhoneNumber& number, Handlers handlers) {
  LOG_INF("[api][qrv] updateContactPhoneNumber with access_token=***");
  const std::string id = number.idText.empty() ? std::to_string(number.id) : number.idText;
  HTTPRequest::Params params = request(
      "contacts/" + urlEncode(number.contactId) + "/contact_phone_numbers/" + urlEncode(id), "patch");
  params.parameters["subscription_id"] = subscriptionId;
  params.headers["Content-Type"] = "application/json";
  params.body = shared::spacedMember("primary", number.primary ? "true" : "false") + "}";
  params.authKind = "bearer";
  params.bearerToken = accessToken;
  return startRequest(params, std::move(handlers));
}

// --- stored files

bool APIv4Wrapper::uploadFile(const std::string& accessToken, const std::string& path,
                              const std::string& resourceType, const std::string& fileName,
                              Handlers handlers) {
  LOG_INF("[api][qrv] uploadFile with access_token=***");
  const std::string name = fileName.empty() ? std::string(UploadData::fileName(path)) : fileName;
  HTTPRequest::Params params = request("storage/upload?resource_type=" + formUrlEncode(resourceType) +
                                           "&filename=" + formUrlEncode(name),
                                       "post");
  params.uploadFile = path;
  params.upload = true;
  params.multipart = true;
  params.uploadProgress = static_cast<bool>(handlers.onProgress);
  params.authKind = "bearer";
  params.bearerToken = accessToken;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::filesList(const std::string& accessToken, const FileResourceListParameters& filter,
                             Handlers handlers) {
  LOG_INF("[api][qrv] filesList with access_token=***");
  HTTPRequest::Params params = request("storage/files");
  params.parameters["limit"] = std::to_string(filter.limit);
  params.parameters["offset"] = std::to_string(filter.offset);
  params.parameters["resource_type"] = filter.resourceType;
  if (!filter.orderBy.empty()) params.parameters["order_by"] = filter.orderBy;
  if (!filter.order.empty()) params.parameters["order"] = filter.order;
  if (!filter.description.empty()) params.parameters["description"] = filter.description;
  if (filter.startTime > 0) params.parameters["start_time"] = std::to_string(filter.startTime);
  if (filter.endTime > 0) params.parameters["end_time"] = std::to_string(filter.endTime);
  params.authKind = "bearer";
  params.bearerToken = accessToken;
  return startRequest(params, std::move(handlers));
}

bool APIv4Wrapper::deleteFile(const std::string& accessToken, const std::string& fileId, Handlers handlers) {
  LOG_INF("[api][qrv] deleteFile with access_token=***");
  // An empty id would address the whole collection.
  if (!required(fileId, "file_id")) return false;
  return bearerCall("storage/files/" + urlEncode(fileId), "delete", accessToken, std::move(handlers));
}

bool APIv4Wrapper::getFile(const std::string& accessToken, const std::string& fileId, Handlers handlers) {
  LOG_INF("[api][qrv] getFile with access_token=***");
  if (!required(fileId, "file_id")) return false;
  return bearerCall("storage/files/" + urlEncode(fileId), "get", accessToken, std::move(handlers));
}

bool APIv4Wrapper::updateFile(const std::string& accessToken, const std::string& fileId,
                              const std::string& description, Handlers handlers) {
  LOG_INF("[api][qrv] updateFile with access_token=***");
  if (!required(fileId, "file_id")) return false;
  HTTPRequest::Params params = request("storage/files/" + urlEncode(fileId), "patch");
  params.headers["Content-Type"] = "application/json";
  params.body = shared::spacedMember("description", jsonString(description)) + "}";
  params.authKind = "bearer";
  params.bearerToken = accessToken;
  return startRequest(params, std::move(handlers));
}

}  // namespace tb::web::QRV
