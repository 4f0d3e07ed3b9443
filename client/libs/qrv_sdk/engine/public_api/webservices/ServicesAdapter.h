// The adapters of the REST API versions: one class template over the request
// builder of its version (APIv3Wrapper, APIv4Wrapper). Each call slot copies
// the record, completes its tokens from the token store, lets the builder start
// the request and writes the tokens back; what each slot does is the version's
// own, defined in its source file (Servicesv3Adapter.cpp, Servicesv4Adapter.cpp)
// and declared by its header (QRV_SERVICES_ADAPTER_MEMBERS).
//
// Threads: call slots run on their callers' threads. Destroying the adapter
// drops its running requests and their handler sets without calling them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "webservices/ServiceMethods.h"

// The call slots, each as X(Adapter, name, (parameters)); every slot answers
// whether the request started.
#define QRV_SERVICES_ADAPTER_SLOTS(X, Adapter) \
  X(Adapter, upgradeAccessToken, (const AccessTokenUpgradeParameters& parameters, Handlers handlers)) \
  X(Adapter, authorize, (const AuthorizationParameters& parameters, Handlers handlers)) \
  X(Adapter, signup, (const CreateSubscriptionParameters& parameters, Handlers handlers)) \
  X(Adapter, updateSubscription, (const UpdateSubscriptionParameters& parameters, Handlers handlers)) \
  X(Adapter, getSubscription, (const SubscriptionParameters& parameters, Handlers handlers)) \
  X(Adapter, getConference, (const ConferenceParameters& parameters, Handlers handlers)) \
  X(Adapter, getCountryCode, (Handlers handlers)) \
  X(Adapter, getEquipment, (const EquipmentParameters& parameters, Handlers handlers)) \
  X(Adapter, getSharedConfig, (const SharedConfigParameters& parameters, Handlers handlers)) \
  X(Adapter, getRecording, (const RecordingParameters& parameters, Handlers handlers)) \
  X(Adapter, getShortURL, (const ShortUrlParameters& parameters, Handlers handlers)) \
  X(Adapter, getWall, (const WallParameters& parameters, Handlers handlers)) \
  X(Adapter, getCustomerService, (const CustomerServiceParameters& parameters, Handlers handlers)) \
  X(Adapter, getUser, (const UserParameters& parameters, Handlers handlers)) \
  X(Adapter, getInvitationText, (const InvitationParameters& parameters, Handlers handlers)) \
  X(Adapter, getSubscriptionsAvatars, (const SubscriptionsAvatarsParameters& parameters, Handlers handlers)) \
  X(Adapter, getBroadcastResources, (const BroadcastParameters& parameters, Handlers handlers)) \
  X(Adapter, sendVote, (const VotingParameters& parameters, Handlers handlers)) \
  X(Adapter, bindPhoneNumber, (const PhoneNumberBindingParameters& parameters, Handlers handlers)) \
  X(Adapter, sendInvitation, (const SendInvitationParameters& parameters, Handlers handlers)) \
  X(Adapter, getTimeZones, (uint32_t zoneId, Handlers handlers)) \
  X(Adapter, sendCredentials, (const std::string& email, Handlers handlers)) \
  X(Adapter, searchPhoneNumber, (const SearchPhoneNumberParameters& parameters, Handlers handlers)) \
  X(Adapter, updateWall, (const UpdateWallParameters& parameters, Handlers handlers)) \
  X(Adapter, checkMeetingPassword, (const VerifyMeetingPassword& parameters, Handlers handlers)) \
  X(Adapter, lookupPhoneNumber, (const LookupPhoneNumberParameters& parameters, Handlers handlers)) \
  X(Adapter, getSoftphoneCountries, (const CountriesParameters& parameters, Handlers handlers)) \
  X(Adapter, getContacts, (const ContactsParameters& parameters, Handlers handlers)) \
  X(Adapter, getContactsVersion, (const ContactsParameters& parameters, Handlers handlers)) \
  X(Adapter, getBlockedContacts, (const ContactsParameters& parameters, Handlers handlers)) \
  X(Adapter, blockContact, (const BlockContactParameters& parameters, Handlers handlers)) \
  X(Adapter, blockNumber, (const BlockNumberParameters& parameters, Handlers handlers)) \
  X(Adapter, updateContactPhoneNumber, (const ContactPhoneNumberParameters& parameters, Handlers handlers)) \
  X(Adapter, getAvailableRates, (const RatesParameters& parameters, Handlers handlers)) \
  X(Adapter, getEnabledRates, (const RatesParameters& parameters, Handlers handlers)) \
  X(Adapter, getAdHocSubscription, (const GetAdHocSubscriptionParameters& parameters, Handlers handlers)) \
  X(Adapter, getAdHocReferences, (const GetAdHocRefParameters& parameters, Handlers handlers)) \
  X(Adapter, postAdHocReferences, (const GenerateAdHocRefParameters& parameters, Handlers handlers)) \
  X(Adapter, sendValidationEmail, (const ValidationEmailParameters& parameters, Handlers handlers)) \
  X(Adapter, uploadFile, (const FileResourceUploadParameters& parameters, Handlers handlers)) \
  X(Adapter, filesList, (const FileResourceListParameters& parameters, Handlers handlers)) \
  X(Adapter, deleteFile, (const FileResourceDeleteParameters& parameters, Handlers handlers)) \
  X(Adapter, getFile, (const FileResourceGetParameters& parameters, Handlers handlers)) \
  X(Adapter, updateFile, (const FileResourceUpdateParameters& parameters, Handlers handlers)) \
  X(Adapter, createPoll, (const PollParameters& parameters, Handlers handlers))

#define QRV_SERVICES_ADAPTER_SLOT(Adapter, name, parameters) bool name parameters override;
#define QRV_SERVICES_ADAPTER_MEMBER(Adapter, name, parameters) template <> bool Adapter::name parameters;

// Declares the members of one version's adapter, which its source file defines
// (explicit specializations), so that every file using the adapter sees them.
#define QRV_SERVICES_ADAPTER_MEMBERS(Adapter)                                       \
  template <>                                                                       \
  Adapter::ServicesAdapter(const ServicesSettings& settings, ASIO::EventLoop* loop); \
  template <>                                                                       \
  Adapter::~ServicesAdapter();                                                      \
  QRV_SERVICES_ADAPTER_SLOTS(QRV_SERVICES_ADAPTER_MEMBER, Adapter)

namespace tb::web::QRV {

template <class Wrapper>
class ServicesAdapter : public ServicesStrategyImpl {
 public:
  // loop must outlive the adapter.
  ServicesAdapter(const ServicesSettings& settings, ASIO::EventLoop* loop);
  ~ServicesAdapter() override;

  QRV_SERVICES_ADAPTER_SLOTS(QRV_SERVICES_ADAPTER_SLOT, ServicesAdapter)

  Wrapper& wrapper() { return *m_wrapper; }

 private:
  std::unique_ptr<Wrapper> m_wrapper;
};

}  // namespace tb::web::QRV
