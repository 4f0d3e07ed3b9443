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

  // Conferences, recordings, links, invitations, polls and the wall.
  bool getConferenceList(const std::string& accessToken, const std::string& subscriptionId, Handlers handlers);
  bool getConference(const std::string& conferenceId, const std::string& subscriptionId,
                     const std::string& accessToken, Handlers handlers);
  bool getSharedConfig(const std::string& token, bool keep, Handlers handlers);
  bool getRecording(const std::string& accessToken, const std::string& subscriptionId,
                    const std::string& referenceId, Handlers handlers);
  bool getShortURL(const std::string& fullUrl, const std::string& accessToken, const std::string& subscriptionId,
                   Handlers handlers);
  bool getWall(const std::string& accessToken, const std::string& subscriptionId, const std::string& wallPassword,
               Handlers handlers);
  bool updateWall(const std::string& subscriptionId, const std::string& accessToken,
                  const std::string& wallPassword, const std::string& body, Handlers handlers);
  // The bytes of the file at imagePath are the body; false with a log line
  // when the file cannot be read.
  bool updateWallImage(const std::string& subscriptionId, const std::string& accessToken,
                       const std::string& wallPassword, const std::string& imagePath, Handlers handlers);
  bool getInvitationText(const std::string& accessToken, const std::string& subscriptionId,
                         const std::string& locale, const HTTPRequestParameters& settings, Handlers handlers);
  bool getInvitationTextByMeetingUrl(const std::string& accessToken, const std::string& meetingUrl,
                                     const std::string& locale, const HTTPRequestParameters& settings,
                                     Handlers handlers);
  bool getInvitationTextByMeetingUrlWithPassword(const std::string& meetingPassword, const std::string& meetingUrl,
                                                 const std::string& locale, const HTTPRequestParameters& settings,
                                                 Handlers handlers);
  bool getBroadcastResources(const std::string& accessToken, const BroadcastParameters& filter,
                             Handlers handlers);
  bool sendInvitation(const std::string& bearerToken, const SendInvitationParameters& invitation,
                      Handlers handlers);
  bool checkMeetingPassword(const std::string& meetingUrl, const std::string& password, Handlers handlers);
  bool createPoll(const PollParameters& poll, Handlers handlers);

  // Phone numbers, equipment and reference data.
  bool getCountryCode(Handlers handlers);
  bool getCustomerService(Handlers handlers);
  bool getTimeZones(uint32_t zoneId, Handlers handlers);
  bool getSoftphoneCountries(const std::string& accessToken, const std::string& subscriptionId,
                             Handlers handlers);
  bool getEquipment(const std::string& equipmentId, const std::string& phoneNumberId, Handlers handlers);
  bool bindPhoneNumber(int32_t maxTtl, const std::string& guid, const std::string& subscriptionId,
                       const std::string& accessToken, Handlers handlers);
  bool searchPhoneNumber(const std::string& phoneNumber, const std::string& subscriptionId,
                         const std::string& accessToken, Handlers handlers);

 private:
  HTTPRequest::Params request(const std::string& path, const char* method = "get") const;
  HTTPRequest::Params tokenRequest(const char* grant) const;

  Random m_random;
};

}  // namespace tb::web::QRV
