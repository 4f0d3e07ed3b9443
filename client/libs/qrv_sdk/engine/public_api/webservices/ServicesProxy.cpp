#include "webservices/ServicesProxy.h"

#include <exception>
#include <functional>

#include "apigate/SdkApp.h"
#include "common/Logger.h"
#include "common/Version.h"
#include "webservices/RequestWrappers.h"

namespace tb::web::QRV {

std::shared_ptr<ServicesProxy> ServicesProxy::instance() {
  static const std::shared_ptr<ServicesProxy> proxy = [] {
    auto made = std::make_shared<ServicesProxy>(SdkApp::instance()->getEventLoop());
    SdkApp::instance()->addModule(made);
    return made;
  }();
  return proxy;
}

ServicesProxy::ServicesProxy(ASIO::EventLoop* loop) : m_loop(loop) {}

ServicesProxy::~ServicesProxy() { m_strategy.reset(); }

bool ServicesProxy::checkInitialized() const {
  if (m_strategy) return true;
  QRV_PROXY_LOG(Log::WRN, "Services is not initialized, use 'init' method");
  return false;
}

bool ServicesProxy::init(const ServicesSettings& settings) {
  if (m_strategy) {
    QRV_PROXY_LOG(Log::WRN, "Services is initialized already");
    return false;
  }
  m_strategy = createStrategy(settings, m_loop);
  return m_strategy != nullptr;
}

void ServicesProxy::terminate() { m_strategy.reset(); }

void ServicesProxy::setProxy(const std::string& proxy) { HTTPRequest::setDefaultProxy(proxy); }

TokenStore& ServicesProxy::getCache() {
  if (!checkInitialized()) {
    static TokenStore empty;
    return empty;
  }
  return m_strategy->getCache();
}

void ServicesProxy::onSdkTerminate() {
  terminate();
  SdkModule::onSdkTerminate();
}

void ServicesProxy::registerVersion(Utils::AppVersion& version) {
  version.setLibraryVersion("Lib WebServices", Utils::Version(0, 0, 1));
}

// A call step that throws (a call the API version does not implement, a
// failed allocation) is reported like a call that started no request.
template <class Step>
bool ServicesProxy::direct(const char* call, Step&& step) {
  if (!checkInitialized()) return false;
  try {
    return step();
  } catch (const std::exception& e) {
    QRV_PROXY_LOG(Log::WRN, "[SDK][API] %s failed: %s", call, e.what());
  } catch (...) {
    QRV_PROXY_LOG(Log::WRN, "[SDK][API] %s failed: UNKNOWN", call);
  }
  return false;
}

template <template <class, class, class> class Wrapper, class P>
bool ServicesProxy::wrapped(const char* call, bool (ServiceMethods::*slot)(const P&, Handlers),
                            const P& parameters, Handlers handlers) {
  return direct(call, [&] {
    using Call = std::function<bool(const P&, Handlers)>;
    ServicesAPI_Private* api = m_strategy.get();
    Call bound = [api, slot](const P& record, Handlers set) { return (api->*slot)(record, std::move(set)); };
    auto wrapper = std::make_shared<Wrapper<P, Call, ServicesAPI_Private>>(api, std::move(bound), parameters,
                                                                          std::move(handlers));
    return wrapper->start();
  });
}

bool ServicesProxy::upgradeAccessToken(const AccessTokenUpgradeParameters& parameters, Handlers handlers) {
  return direct("upgradeAccessToken", [&] { return m_strategy->upgradeAccessToken(parameters, std::move(handlers)); });
}

bool ServicesProxy::authorize(const AuthorizationParameters& parameters, Handlers handlers) {
  return wrapped<UpdateCache>("authorize", &ServiceMethods::authorize, parameters, std::move(handlers));
}

bool ServicesProxy::signup(const CreateSubscriptionParameters& parameters, Handlers handlers) {
  return direct("signup", [&] { return m_strategy->signup(parameters, std::move(handlers)); });
}

bool ServicesProxy::updateSubscription(const UpdateSubscriptionParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("updateSubscription", &ServiceMethods::updateSubscription, parameters, std::move(handlers));
}

bool ServicesProxy::getSubscription(const SubscriptionParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getSubscription", &ServiceMethods::getSubscription, parameters, std::move(handlers));
}

bool ServicesProxy::getConference(const ConferenceParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getConference", &ServiceMethods::getConference, parameters, std::move(handlers));
}

bool ServicesProxy::getCountryCode(Handlers handlers) {
  return direct("getCountryCode", [&] { return m_strategy->getCountryCode(std::move(handlers)); });
}

bool ServicesProxy::getEquipment(const EquipmentParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getEquipment", &ServiceMethods::getEquipment, parameters, std::move(handlers));
}

bool ServicesProxy::getSharedConfig(const SharedConfigParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getSharedConfig", &ServiceMethods::getSharedConfig, parameters, std::move(handlers));
}

bool ServicesProxy::getRecording(const RecordingParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getRecording", &ServiceMethods::getRecording, parameters, std::move(handlers));
}

bool ServicesProxy::getShortURL(const ShortUrlParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getShortURL", &ServiceMethods::getShortURL, parameters, std::move(handlers));
}

bool ServicesProxy::getWall(const WallParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getWall", &ServiceMethods::getWall, parameters, std::move(handlers));
}

bool ServicesProxy::getCustomerService(const CustomerServiceParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getCustomerService", &ServiceMethods::getCustomerService, parameters, std::move(handlers));
}

bool ServicesProxy::getUser(const UserParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getUser", &ServiceMethods::getUser, parameters, std::move(handlers));
}

bool ServicesProxy::getInvitationText(const InvitationParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getInvitationText", &ServiceMethods::getInvitationText, parameters, std::move(handlers));
}

bool ServicesProxy::getSubscriptionsAvatars(const SubscriptionsAvatarsParameters& parameters, Handlers handlers) {
  return direct("getSubscriptionsAvatars", [&] { return m_strategy->getSubscriptionsAvatars(parameters, std::move(handlers)); });
}

bool ServicesProxy::getBroadcastResources(const BroadcastParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getBroadcastResources", &ServiceMethods::getBroadcastResources, parameters, std::move(handlers));
}

bool ServicesProxy::sendVote(const VotingParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("sendVote", &ServiceMethods::sendVote, parameters, std::move(handlers));
}

bool ServicesProxy::bindPhoneNumber(const PhoneNumberBindingParameters& parameters, Handlers handlers) {
  return wrapped<UpdateTimeCorrection>("bindPhoneNumber", &ServiceMethods::bindPhoneNumber, parameters, std::move(handlers));
}

bool ServicesProxy::sendInvitation(const SendInvitationParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("sendInvitation", &ServiceMethods::sendInvitation, parameters, std::move(handlers));
}

bool ServicesProxy::getTimeZones(uint32_t zoneId, Handlers handlers) {
  return direct("getTimeZones", [&] { return m_strategy->getTimeZones(zoneId, std::move(handlers)); });
}

bool ServicesProxy::sendCredentials(const std::string& email, Handlers handlers) {
  return direct("sendCredentials", [&] { return m_strategy->sendCredentials(email, std::move(handlers)); });
}

bool ServicesProxy::searchPhoneNumber(const SearchPhoneNumberParameters& parameters, Handlers handlers) {
  return wrapped<UpdateTimeCorrection>("searchPhoneNumber", &ServiceMethods::searchPhoneNumber, parameters, std::move(handlers));
}

bool ServicesProxy::updateWall(const UpdateWallParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("updateWall", &ServiceMethods::updateWall, parameters, std::move(handlers));
}

bool ServicesProxy::checkMeetingPassword(const VerifyMeetingPassword& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("checkMeetingPassword", &ServiceMethods::checkMeetingPassword, parameters, std::move(handlers));
}

bool ServicesProxy::lookupPhoneNumber(const LookupPhoneNumberParameters& parameters, Handlers handlers) {
  return wrapped<UpdateTimeCorrection>("lookupPhoneNumber", &ServiceMethods::lookupPhoneNumber, parameters, std::move(handlers));
}

bool ServicesProxy::getSoftphoneCountries(const CountriesParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getSoftphoneCountries", &ServiceMethods::getSoftphoneCountries, parameters, std::move(handlers));
}

bool ServicesProxy::getContacts(const ContactsParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getContacts", &ServiceMethods::getContacts, parameters, std::move(handlers));
}

bool ServicesProxy::getContactsVersion(const ContactsParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getContactsVersion", &ServiceMethods::getContactsVersion, parameters, std::move(handlers));
}

bool ServicesProxy::getBlockedContacts(const ContactsParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getBlockedContacts", &ServiceMethods::getBlockedContacts, parameters, std::move(handlers));
}

bool ServicesProxy::blockContact(const BlockContactParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("blockContact", &ServiceMethods::blockContact, parameters, std::move(handlers));
}

bool ServicesProxy::blockNumber(const BlockNumberParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("blockNumber", &ServiceMethods::blockNumber, parameters, std::move(handlers));
}

bool ServicesProxy::updateContactPhoneNumber(const ContactPhoneNumberParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("updateContactPhoneNumber", &ServiceMethods::updateContactPhoneNumber, parameters, std::move(handlers));
}

bool ServicesProxy::getAvailableRates(const RatesParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getAvailableRates", &ServiceMethods::getAvailableRates, parameters, std::move(handlers));
}

bool ServicesProxy::getEnabledRates(const RatesParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getEnabledRates", &ServiceMethods::getEnabledRates, parameters, std::move(handlers));
}

bool ServicesProxy::getAdHocSubscription(const GetAdHocSubscriptionParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getAdHocSubscription", &ServiceMethods::getAdHocSubscription, parameters, std::move(handlers));
}

bool ServicesProxy::getAdHocReferences(const GetAdHocRefParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getAdHocReferences", &ServiceMethods::getAdHocReferences, parameters, std::move(handlers));
}

bool ServicesProxy::postAdHocReferences(const GenerateAdHocRefParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("postAdHocReferences", &ServiceMethods::postAdHocReferences, parameters, std::move(handlers));
}

bool ServicesProxy::sendValidationEmail(const ValidationEmailParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("sendValidationEmail", &ServiceMethods::sendValidationEmail, parameters, std::move(handlers));
}

bool ServicesProxy::uploadFile(const FileResourceUploadParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("uploadFile", &ServiceMethods::uploadFile, parameters, std::move(handlers));
}

bool ServicesProxy::filesList(const FileResourceListParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("filesList", &ServiceMethods::filesList, parameters, std::move(handlers));
}

bool ServicesProxy::deleteFile(const FileResourceDeleteParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("deleteFile", &ServiceMethods::deleteFile, parameters, std::move(handlers));
}

bool ServicesProxy::getFile(const FileResourceGetParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("getFile", &ServiceMethods::getFile, parameters, std::move(handlers));
}

bool ServicesProxy::updateFile(const FileResourceUpdateParameters& parameters, Handlers handlers) {
  return wrapped<UpdateAccessToken>("updateFile", &ServiceMethods::updateFile, parameters, std::move(handlers));
}

bool ServicesProxy::createPoll(const PollParameters& parameters, Handlers handlers) {
  return direct("createPoll", [&] {
    return static_cast<PrivateServiceMethods&>(*m_strategy).createPoll(parameters, std::move(handlers));
  });
}

}  // namespace tb::web::QRV
