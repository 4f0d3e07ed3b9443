// The request records of the web-service calls: plain values that the
// application fills and the proxy, the wrappers and the adapters copy. Every
// record with a token part starts with useTokenStore set; texts start empty
// and numbers at 0 unless a member says otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "webservices/AccessTokenCache.h"

namespace tb::web {

// upgradeAccessToken: access_token carries the version-3 token to upgrade.
struct AccessTokenUpgradeParameters : AccessTokenCache {};

struct AuthorizationParameters : AccessTokenCache {
  std::string authorizationCode;
  std::string redirectUri;
  std::string userName;  // e-mail address
  std::string password;
};

// The new account; no token part, never completed from the token store.
struct CreateSubscriptionParameters {
  std::string email;
  std::string password;
  std::string firstName;
  std::string lastName;
  std::string defaultSiteTag;
  std::string siteTag;
};

struct UpdateSubscriptionParameters : AccessTokenCache {
  std::string subscriptionId;
  std::string body;  // the complete JSON text of the change
};

struct SubscriptionParameters : AccessTokenCache {
  std::string meetingId;  // sent as the meeting URL in version 4
  std::string subscriptionId;
  std::string dialInNumber;
  std::string accessCode;
  std::string email;
  std::string password;
};

struct ConferenceParameters : AccessTokenCache {
  std::string subscriptionId;
  std::string conferenceId;  // empty asks for the list
};

struct EquipmentParameters : AccessTokenCache {
  std::string equipmentId;
  std::string phoneNumberId;
};

struct SharedConfigParameters : AccessTokenCache {
  std::string token;
  bool keep = false;  // sent as "check"
};

struct RecordingParameters : AccessTokenCache {
  std::string referenceId;
  std::string subscriptionId;
};

struct ShortUrlParameters : AccessTokenCache {
  std::string subscriptionId;
  std::string fullUrl;
};

struct WallParameters : AccessTokenCache {
  std::string subscriptionId;
  std::string meetingUrl;
  std::string wallPassword;
};

struct CustomerServiceParameters : AccessTokenCache {
  std::string text;  // sent by neither adapter
};

struct UserParameters : AccessTokenCache {};

struct InvitationParameters : HTTPRequestParameters, AccessTokenCache {
  std::string subscriptionId;
  std::string meetingUrl;
  std::string locale;
  std::string meetingPassword;
};

// No token part.
struct SubscriptionsAvatarsParameters {
  std::vector<std::string> meetingUrls;      // sent in this order
  std::vector<std::string> subscriptionIds;  // sent in this order
};

struct BroadcastParameters : AccessTokenCache {
  std::string subscriptionId;
  OptionalInt limit;
  OptionalInt offset;
  // Sent only when it differs from extra, its initial text (an optional text
  // in the form of OptionalInt).
  std::string description;
  std::string extra;
  OptionalInt startTime;
  OptionalInt endTime;
  OptionalInt type;     // sent as a kind name
  OptionalInt orderBy;  // sent as a field name
  OptionalInt order;    // sent as "ASC" or "DESC"
};

struct VotingParameters : AccessTokenCache {
  int32_t score = 0;
};

struct PhoneNumberBindingParameters : AccessTokenCache {
  int32_t maxTtl = 0;
  std::string guid;
  std::string subscriptionId;
  std::string npa;  // area code
};

struct SendInvitationParameters : AccessTokenCache {
  // The invitation request is made with this token instead of the token part.
  std::string invitationAccessToken;
  std::string subscriptionId;
  std::string emails;
  std::string subject;
  std::string notes;
  int32_t duration = 0;
  int32_t startTime = 0;
  int32_t timeZoneId = 0;
  int32_t ics = 0;  // true when not 0
};

struct SearchPhoneNumberParameters : AccessTokenCache {
  std::string subscriptionId;
  std::string phoneNumber;
};

struct UpdateWallParameters : AccessTokenCache {
  std::string subscriptionId;
  std::string wallAccessToken;  // the wall password; version 3 keys its restriction signature with it
  std::string body;             // JSON text of the change
  std::string imageSwitch;      // version 3 sends the image only when not empty
  std::string image;
};

struct VerifyMeetingPassword : AccessTokenCache {
  std::string meetingUrl;
  std::string resource;
  std::string password;
};

// No token part.
struct LookupPhoneNumberParameters {
  std::string phoneNumber;
  std::string accessCode;
  std::string countryId;
  std::vector<std::string> excludedFields;
};

struct CountriesParameters : AccessTokenCache {
  std::string subscriptionId;
};

struct ContactsParameters : AccessTokenCache {
  std::string subscriptionId;
};

struct BlockContactParameters : AccessTokenCache {
  std::string subscriptionId;
  bool blocked = true;
  std::string contactId;
};

struct BlockNumberParameters : AccessTokenCache {
  std::string subscriptionId;
  std::string phoneNumber;
};

struct ContactPhoneNumber {
  std::string contactId;
  int32_t id = -1;
  std::string idText;
  bool primary = false;
};

struct ContactPhoneNumberParameters : AccessTokenCache {
  std::string subscriptionId;
  ContactPhoneNumber phoneNumber;
};

struct RatesParameters : AccessTokenCache {};

struct GetAdHocSubscriptionParameters : AccessTokenCache {
  std::string subscriptionId;
};

struct GetAdHocRefParameters : AccessTokenCache {};
struct GenerateAdHocRefParameters : AccessTokenCache {};
struct ValidationEmailParameters : AccessTokenCache {};

struct FileResourceUploadParameters : AccessTokenCache {
  std::string resourceType;
  std::string path;
  std::string fileName;  // empty: the name part of the path
};

struct FileResourceListParameters : AccessTokenCache {
  int32_t limit = 0;
  int32_t offset = 0;
  std::string resourceType;
  std::string orderBy;
  std::string order;
  std::string description;
  int32_t startTime = 0;
  int32_t endTime = 0;
};

struct FileResourceDeleteParameters : AccessTokenCache {
  std::string fileId;
};

struct FileResourceGetParameters : AccessTokenCache {
  std::string fileId;
};

struct FileResourceUpdateParameters : AccessTokenCache {
  std::string fileId;
  std::string description;
};

// The feedback poll after a call; no token part.
struct PollParameters {
  std::string conferenceId;
  std::string callId;
  int32_t thumb = 0;  // 0 for a thumb up, any other value for a thumb down
  bool issue_audio_not_hear_me = false;
  bool issue_audio_not_hear_others = false;
  bool issue_audio_poor_quality = false;
  bool issue_video_not_see_me = false;
  bool issue_video_not_see_others = false;
  bool issue_video_poor_quality = false;
  std::string missingFeatures;
  std::string additionalComment;
};

}  // namespace tb::web
