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

  // Conferences, recordings, links, invitations, polls and the wall.
  bool getConferenceList(const std::string& accessToken, int32_t offset, int32_t limit, Handlers handlers);
  bool getConference(const std::string& accessToken, const std::string& conferenceId, Handlers handlers);
  bool getSharedConfig(const std::string& token, bool keep, Handlers handlers);
  bool getRecording(const std::string& accessToken, const std::string& referenceId, Handlers handlers);
  bool getShortURL(const std::string& fullUrl, const std::string& accessToken, Handlers handlers);
  bool getOwnWall(const std::string& accessToken, const std::string& wallPassword, Handlers handlers);
  bool getWallBySubscription(const std::string& subscriptionId, const std::string& wallPassword,
                             Handlers handlers);
  bool getWallByMeetingUrl(const std::string& meetingUrl, const std::string& wallPassword, Handlers handlers);
  bool updateWall(const std::string& accessToken, const std::string& body, Handlers handlers);
  bool getInvitationText(const std::string& accessToken, const std::string& locale,
                         const HTTPRequestParameters& settings, Handlers handlers);
  bool getInvitationTextByMeetingUrl(const std::string& accessToken, const std::string& meetingUrl,
                                     const std::string& locale, const std::string& meetingPassword,
                                     const HTTPRequestParameters& settings, Handlers handlers);
  bool getBroadcastResources(const std::string& accessToken, const BroadcastParameters& filter,
                             Handlers handlers);
  bool sendVote(int32_t score, Handlers handlers);
  bool sendInvitation(const std::string& bearerToken, const SendInvitationParameters& invitation,
                      Handlers handlers);
  bool checkMeetingPassword(const std::string& meetingUrl, const std::string& resource,
                            const std::string& password, Handlers handlers);
  bool createPoll(const PollParameters& poll, Handlers handlers);

  // Phone numbers, equipment, contacts and reference data.
  bool getCountryCode(Handlers handlers);
  bool getCustomerService(Handlers handlers);
  bool getTimeZones(uint32_t zoneId, Handlers handlers);
  bool getSoftphoneCountries(const std::string& accessToken, Handlers handlers);
  bool getEquipment(const std::string& equipmentId, const std::string& phoneNumberId, Handlers handlers);
  bool bindPhoneNumber(int32_t maxTtl, const std::string& guid, Handlers handlers);
  bool bindPhoneNumber(const std::string& accessToken, const std::string& subscriptionId, const std::string& npa,
                       int32_t maxTtl, const std::string& guid, Handlers handlers);
  bool searchPhoneNumber(const std::string& accessToken, const std::string& phoneNumber,
                         const std::string& subscriptionId, Handlers handlers);
  // Adds "client_id", "_t" and "sig" over subscription id, access token,
  // client id, "_t", client secret and phone number.
  bool signPhoneNumberSearch(const std::string& subscriptionId, const std::string& accessToken,
                             const std::string& phoneNumber, HTTPRequest::Params& params) const;
  bool getContacts(const std::string& accessToken, const std::string& subscriptionId, Handlers handlers);
  bool getContactsVersion(const std::string& accessToken, const std::string& subscriptionId, Handlers handlers);
  bool getBlockedContacts(const std::string& accessToken, const std::string& subscriptionId, Handlers handlers);
  bool blockContact(const std::string& accessToken, const std::string& subscriptionId,
                    const std::string& contactId, bool blocked, Handlers handlers);
  bool blockNumber(const std::string& accessToken, const std::string& subscriptionId,
                   const std::string& phoneNumber, Handlers handlers);
  bool updateContactPhoneNumber(const std::string& accessToken, const std::string& subscriptionId,
                                const ContactPhoneNumber& number, Handlers handlers);

  // Stored files.
  bool uploadFile(const std::string& accessToken, const std::string& path, const std::string& resourceType,
                  const std::string& fileName, Handlers handlers);
  bool filesList(const std::string& accessToken, const FileResourceListParameters& filter, Handlers handlers);
  bool deleteFile(const std::string& accessToken, const std::string& fileId, Handlers handlers);
  bool getFile(const std::string& accessToken, const std::string& fileId, Handlers handlers);
  bool updateFile(const std::string& accessToken, const std::string& fileId, const std::string& description,
                  Handlers handlers);

 private:
  // The WRN line naming a required field that is empty; false then.
  static bool required(const std::string& value, const char* name);
  int64_t correctedTime() const;
  bool contactsCall(const char* path, const std::string& accessToken, const std::string& subscriptionId,
                    Handlers handlers);
  HTTPRequest::Params request(const std::string& path, const char* method = "get") const;
  HTTPRequest::Params tokenRequest(const char* grant) const;
  bool bearerCall(const std::string& path, const char* method, const std::string& accessToken,
                  Handlers handlers);

  Clock m_clock;
};

}  // namespace tb::web::QRV
