// The one object through which the application makes web-service calls: a
// process-wide SDK module named "qrv_services". It refuses calls until init
// has made the adapter of the configured API version, wraps most calls in a
// request wrapper that renews an expired token or corrects a skewed clock,
// and hands the rest straight to the adapter. Nothing a call step throws
// leaves a call method: it is logged and the call returns false.
//
// Threads: calls, init and terminate run on the application's thread (the
// UI thread); replies and every handler run on the SDK's worker. init and
// terminate must not overlap calls (no lock is taken for the strategy).
// Lifetime: owned through shared pointers; the adapter lives from init to
// terminate, and destroying it drops running calls without calling their
// handlers.
#pragma once

#include <memory>
#include <string>

#include "apigate/SdkModule.h"
#include "webservices/ServicesAPI.h"

namespace ASIO {
class EventLoop;
}

namespace tb::web::QRV {

class ServicesProxy : public ServicesAPI, public SdkModule {
 public:
  // The process-wide proxy on the SDK's event loop, made and registered with
  // the SDK on first use.
  static std::shared_ptr<ServicesProxy> instance();

  // loop runs every request of the adapters made by init; it must outlive
  // them. Null refuses every request.
  explicit ServicesProxy(ASIO::EventLoop* loop);
  ~ServicesProxy() override;

  bool init(const ServicesSettings& settings) override;
  void terminate() override;
  void setProxy(const std::string& proxy) override;
  TokenStore& getCache() override;
  bool initialized() const { return m_strategy != nullptr; }
  // The active adapter, null when uninitialised; for tests and diagnostics.
  ServicesStrategyImpl* strategy() const { return m_strategy.get(); }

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

  const char* name() const override { return "qrv_services"; }
  void onSdkTerminate() override;
  void registerVersion(Utils::AppVersion& version) override;

 private:
  template <template <class, class, class> class Wrapper, class P>
  bool wrapped(const char* call, bool (ServiceMethods::*slot)(const P&, Handlers), const P& parameters,
               Handlers handlers);
  template <class Step>
  bool direct(const char* call, Step&& step);
  bool checkInitialized() const;

  ASIO::EventLoop* const m_loop;
  std::unique_ptr<ServicesStrategyImpl> m_strategy;
};

}  // namespace tb::web::QRV
