// The web-service calls, one operation each: bool call(record, handlers),
// true when a request was started. The outcome of a started call reaches the
// caller only through its handler set, on the SDK's worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/Version.h"
#include "webservices/Entity.h"
#include "webservices/RequestParameters.h"
#include "webservices/ServicesSettings.h"
#include "webservices/TokenStore.h"

namespace ASIO {
class EventLoop;
}

namespace tb::web {

class PrivateServiceMethods {
 public:
  virtual ~PrivateServiceMethods() = default;
  virtual bool createPoll(const PollParameters& parameters, Handlers handlers) = 0;
};

}  // namespace tb::web

namespace tb::web::QRV {

class ServiceMethods {
 public:
  virtual ~ServiceMethods() = default;

  virtual bool upgradeAccessToken(const AccessTokenUpgradeParameters& parameters, Handlers handlers) = 0;
  virtual bool authorize(const AuthorizationParameters& parameters, Handlers handlers) = 0;
  virtual bool signup(const CreateSubscriptionParameters& parameters, Handlers handlers) = 0;
  virtual bool updateSubscription(const UpdateSubscriptionParameters& parameters, Handlers handlers) = 0;
  virtual bool getSubscription(const SubscriptionParameters& parameters, Handlers handlers) = 0;
  virtual bool getConference(const ConferenceParameters& parameters, Handlers handlers) = 0;
  virtual bool getCountryCode(Handlers handlers) = 0;
  virtual bool getEquipment(const EquipmentParameters& parameters, Handlers handlers) = 0;
  virtual bool getSharedConfig(const SharedConfigParameters& parameters, Handlers handlers) = 0;
  virtual bool getRecording(const RecordingParameters& parameters, Handlers handlers) = 0;
  virtual bool getShortURL(const ShortUrlParameters& parameters, Handlers handlers) = 0;
  virtual bool getWall(const WallParameters& parameters, Handlers handlers) = 0;
  virtual bool getCustomerService(const CustomerServiceParameters& parameters, Handlers handlers) = 0;
  virtual bool getUser(const UserParameters& parameters, Handlers handlers) = 0;
  virtual bool getInvitationText(const InvitationParameters& parameters, Handlers handlers) = 0;
  virtual bool getSubscriptionsAvatars(const SubscriptionsAvatarsParameters& parameters, Handlers handlers) = 0;
  virtual bool getBroadcastResources(const BroadcastParameters& parameters, Handlers handlers) = 0;
  virtual bool sendVote(const VotingParameters& parameters, Handlers handlers) = 0;
  virtual bool bindPhoneNumber(const PhoneNumberBindingParameters& parameters, Handlers handlers) = 0;
  virtual bool sendInvitation(const SendInvitationParameters& parameters, Handlers handlers) = 0;
  virtual bool getTimeZones(uint32_t zoneId, Handlers handlers) = 0;
  virtual bool sendCredentials(const std::string& email, Handlers handlers) = 0;
  virtual bool searchPhoneNumber(const SearchPhoneNumberParameters& parameters, Handlers handlers) = 0;
  virtual bool updateWall(const UpdateWallParameters& parameters, Handlers handlers) = 0;
  virtual bool checkMeetingPassword(const VerifyMeetingPassword& parameters, Handlers handlers) = 0;
  virtual bool lookupPhoneNumber(const LookupPhoneNumberParameters& parameters, Handlers handlers) = 0;
  virtual bool getSoftphoneCountries(const CountriesParameters& parameters, Handlers handlers) = 0;
  virtual bool getContacts(const ContactsParameters& parameters, Handlers handlers) = 0;
  virtual bool getContactsVersion(const ContactsParameters& parameters, Handlers handlers) = 0;
  virtual bool getBlockedContacts(const ContactsParameters& parameters, Handlers handlers) = 0;
  virtual bool blockContact(const BlockContactParameters& parameters, Handlers handlers) = 0;
  virtual bool blockNumber(const BlockNumberParameters& parameters, Handlers handlers) = 0;
  virtual bool updateContactPhoneNumber(const ContactPhoneNumberParameters& parameters, Handlers handlers) = 0;
  virtual bool getAvailableRates(const RatesParameters& parameters, Handlers handlers) = 0;
  virtual bool getEnabledRates(const RatesParameters& parameters, Handlers handlers) = 0;
  virtual bool getAdHocSubscription(const GetAdHocSubscriptionParameters& parameters, Handlers handlers) = 0;
  virtual bool getAdHocReferences(const GetAdHocRefParameters& parameters, Handlers handlers) = 0;
  virtual bool postAdHocReferences(const GenerateAdHocRefParameters& parameters, Handlers handlers) = 0;
  virtual bool sendValidationEmail(const ValidationEmailParameters& parameters, Handlers handlers) = 0;
  virtual bool uploadFile(const FileResourceUploadParameters& parameters, Handlers handlers) = 0;
  virtual bool filesList(const FileResourceListParameters& parameters, Handlers handlers) = 0;
  virtual bool deleteFile(const FileResourceDeleteParameters& parameters, Handlers handlers) = 0;
  virtual bool getFile(const FileResourceGetParameters& parameters, Handlers handlers) = 0;
  virtual bool updateFile(const FileResourceUpdateParameters& parameters, Handlers handlers) = 0;
};

// The API strategy as the request wrappers see it: the calls plus the state
// shared by every call.
class ServicesAPI_Private : public ServiceMethods {
 public:
  virtual Utils::Version getVersion() const = 0;
  virtual TokenStore& getCache() = 0;
  // Service time minus local time, in seconds; read and written whole.
  virtual std::atomic<int64_t>& getTimeCorrection() = 0;
};

// The common base of the two adapters.
// Threads: the calls run on their callers' threads; the token store and the
// time correction may be used from any thread.
class ServicesStrategyImpl : public ServicesAPI_Private, public PrivateServiceMethods {
 public:
  explicit ServicesStrategyImpl(const Utils::Version& version) : m_version(version) {}

  Utils::Version getVersion() const override { return m_version; }
  TokenStore& getCache() override { return m_tokens; }
  std::atomic<int64_t>& getTimeCorrection() override { return m_timeCorrection; }

 private:
  const Utils::Version m_version;
  TokenStore m_tokens;
  std::atomic<int64_t> m_timeCorrection{0};
};

// A version-3 adapter for API kind 0, a version-4 adapter for kind 1, none
// for any other kind. loop must outlive the strategy.
std::unique_ptr<ServicesStrategyImpl> createStrategy(const ServicesSettings& settings, ASIO::EventLoop* loop);

}  // namespace tb::web::QRV
