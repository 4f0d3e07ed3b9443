// The adapter of the REST API version 3: each call slot copies the record,
// completes its tokens from the token store, lets the request builder of
// APIv3Wrapper start the request and writes the tokens back.
//
// Threads: call slots run on their callers' threads. Destroying the adapter
// drops its running requests and their handler sets without calling them.
#pragma once

#include <memory>

#include "webservices/APIv3Wrapper.h"
#include "webservices/ServiceMethods.h"

namespace tb::web::QRV {

class Servicesv3Adapter : public ServicesStrategyImpl {
 public:
  // loop must outlive the adapter.
  Servicesv3Adapter(const ServicesSettings& settings, ASIO::EventLoop* loop);
  ~Servicesv3Adapter() override;

  bool upgradeAccessToken(const AccessTokenUpgradeParameters& parameters, Handlers handlers) override;
  bool authorize(const AuthorizationParameters& parameters, Handlers handlers) override;
  bool signup(const CreateSubscriptionParameters& parameters, Handlers handlers) override;
  bool updateSubscription(const UpdateSubscriptionParameters& parameters, Handlers handlers) override;
  bool getSubscription(const SubscriptionParameters& parameters, Handlers handlers) override;
  bool getConference(const ConferenceParameters& parameters, Handlers handlers) override;
  bool getCountryCode(Handlers handlers) override;
  bool getEquipment(const EquipmentParameters& parameters, Handlers handlers) override;
  bool getSharedConfig(const SharedConfigParameters& parameters, Handlers handlers) override;
  bool getRecording(const RecordingParameters& parameters, Handlers handlers) override;
  bool getShortURL(const ShortUrlParameters& parameters, Handlers handlers) override;
  bool getWall(const WallParameters& parameters, Handlers handlers) override;
  bool getCustomerService(const CustomerServiceParameters& parameters, Handlers handlers) override;
  bool getUser(const UserParameters& parameters, Handlers handlers) override;
  bool getInvitationText(const InvitationParameters& parameters, Handlers handlers) override;
  bool getSubscriptionsAvatars(const SubscriptionsAvatarsParameters& parameters, Handlers handlers) override;
  bool getBroadcastResources(const BroadcastParameters& parameters, Handlers handlers) override;
  bool sendVote(const VotingParameters& parameters, Handlers handlers) override;
  bool bindPhoneNumber(const PhoneNumberBindingParameters& parameters, Handlers handlers) override;
  bool sendInvitation(const SendInvitationParameters& parameters, Handlers handlers) override;
  bool getTimeZones(uint32_t zoneId, Handlers handlers) override;
  bool sendCredentials(const std::string& email, Handlers handlers) override;
  bool searchPhoneNumber(const SearchPhoneNumberParameters& parameters, Handlers handlers) override;
  bool updateWall(const UpdateWallParameters& parameters, Handlers handlers) override;
  bool checkMeetingPassword(const VerifyMeetingPassword& parameters, Handlers handlers) override;
  bool lookupPhoneNumber(const LookupPhoneNumberParameters& parameters, Handlers handlers) override;
  bool getSoftphoneCountries(const CountriesParameters& parameters, Handlers handlers) override;
  bool getContacts(const ContactsParameters& parameters, Handlers handlers) override;
  bool getContactsVersion(const ContactsParameters& parameters, Handlers handlers) override;
  bool getBlockedContacts(const ContactsParameters& parameters, Handlers handlers) override;
  bool blockContact(const BlockContactParameters& parameters, Handlers handlers) override;
  bool blockNumber(const BlockNumberParameters& parameters, Handlers handlers) override;
  bool updateContactPhoneNumber(const ContactPhoneNumberParameters& parameters, Handlers handlers) override;
  bool getAvailableRates(const RatesParameters& parameters, Handlers handlers) override;
  bool getEnabledRates(const RatesParameters& parameters, Handlers handlers) override;
  bool getAdHocSubscription(const GetAdHocSubscriptionParameters& parameters, Handlers handlers) override;
  bool getAdHocReferences(const GetAdHocRefParameters& parameters, Handlers handlers) override;
  bool postAdHocReferences(const GenerateAdHocRefParameters& parameters, Handlers handlers) override;
  bool sendValidationEmail(const ValidationEmailParameters& parameters, Handlers handlers) override;
  bool uploadFile(const FileResourceUploadParameters& parameters, Handlers handlers) override;
  bool filesList(const FileResourceListParameters& parameters, Handlers handlers) override;
  bool deleteFile(const FileResourceDeleteParameters& parameters, Handlers handlers) override;
  bool getFile(const FileResourceGetParameters& parameters, Handlers handlers) override;
  bool updateFile(const FileResourceUpdateParameters& parameters, Handlers handlers) override;
  bool createPoll(const PollParameters& parameters, Handlers handlers) override;

  APIv3Wrapper& wrapper() { return *m_wrapper; }

 private:
  std::unique_ptr<APIv3Wrapper> m_wrapper;
};

}  // namespace tb::web::QRV
