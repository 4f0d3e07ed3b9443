#include "webservices/Servicesv4Adapter.h"

#include <utility>

#include "webservices/AdapterSlot.h"

namespace tb::web::QRV {

Servicesv4Adapter::Servicesv4Adapter(const ServicesSettings& settings, ASIO::EventLoop* loop)
    : ServicesStrategyImpl(Utils::Version(4, 0, 0)),
      m_wrapper(std::make_unique<APIv4Wrapper>(settings, loop, getTimeCorrection())) {}

// The wrapper goes first: it drops the running requests, whose handler sets
// may hold wrappers that use the token store.
Servicesv4Adapter::~Servicesv4Adapter() { m_wrapper.reset(); }

bool Servicesv4Adapter::upgradeAccessToken(const AccessTokenUpgradeParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const AccessTokenUpgradeParameters& copy) {
    return m_wrapper->upgradeAccessToken(copy.access_token, std::move(handlers));
  });
}

bool Servicesv4Adapter::authorize(const AuthorizationParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const AuthorizationParameters& copy) {
    if (!copy.userName.empty() && !copy.password.empty())
      return m_wrapper->getAccessTokenByPassword(copy.userName, copy.password, std::move(handlers));
    if (!copy.authorizationCode.empty() && !copy.redirectUri.empty())
      return m_wrapper->getAccessToken(copy.authorizationCode, copy.redirectUri, std::move(handlers));
    if (!copy.refresh_token.empty()) return m_wrapper->refreshAccessToken(copy.refresh_token, std::move(handlers));
    return false;
  });
}

bool Servicesv4Adapter::signup(const CreateSubscriptionParameters& parameters, Handlers handlers) {
  return m_wrapper->signup(parameters, std::move(handlers));
}

bool Servicesv4Adapter::updateSubscription(const UpdateSubscriptionParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const UpdateSubscriptionParameters& copy) {
    return m_wrapper->updateSubscription(copy.access_token, copy.body, std::move(handlers));
  });
}

bool Servicesv4Adapter::getSubscription(const SubscriptionParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const SubscriptionParameters& copy) {
    if (!copy.meetingId.empty()) return m_wrapper->getSubscriptionByMeetingUrl(copy.meetingId, std::move(handlers));
    if (!copy.dialInNumber.empty())
      return m_wrapper->getSubscriptionByDialinNumber(copy.dialInNumber, copy.accessCode, std::move(handlers));
    return m_wrapper->getSubscriptionByAccessToken(copy.access_token, std::move(handlers));
  });
}

bool Servicesv4Adapter::getUser(const UserParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const UserParameters& copy) {
    return m_wrapper->getUser(copy.access_token, std::move(handlers));
  });
}

bool Servicesv4Adapter::getSubscriptionsAvatars(const SubscriptionsAvatarsParameters& parameters, Handlers handlers) {
  return m_wrapper->getSubscriptionsAvatars(parameters.meetingUrls, parameters.subscriptionIds, std::move(handlers));
}

bool Servicesv4Adapter::sendCredentials(const std::string& email, Handlers handlers) {
  return m_wrapper->sendCredentials(email, std::move(handlers));
}

bool Servicesv4Adapter::lookupPhoneNumber(const LookupPhoneNumberParameters& parameters, Handlers handlers) {
  return m_wrapper->lookupPhoneNumber(parameters, std::move(handlers));
}

bool Servicesv4Adapter::getAvailableRates(const RatesParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const RatesParameters& copy) {
    return m_wrapper->getAvailableRates(copy.access_token, std::move(handlers));
  });
}

bool Servicesv4Adapter::getEnabledRates(const RatesParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const RatesParameters& copy) {
    return m_wrapper->getEnabledRates(copy.access_token, std::move(handlers));
  });
}

bool Servicesv4Adapter::getAdHocSubscription(const GetAdHocSubscriptionParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const GetAdHocSubscriptionParameters& copy) {
    return m_wrapper->getAdHocSubscription(copy.access_token, copy.subscriptionId, std::move(handlers));
  });
}

bool Servicesv4Adapter::getAdHocReferences(const GetAdHocRefParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const GetAdHocRefParameters& copy) {
    return m_wrapper->getAdHocReferences(copy.access_token, std::move(handlers));
  });
}

bool Servicesv4Adapter::postAdHocReferences(const GenerateAdHocRefParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const GenerateAdHocRefParameters& copy) {
    return m_wrapper->postAdHocReferences(copy.access_token, std::move(handlers));
  });
}

bool Servicesv4Adapter::sendValidationEmail(const ValidationEmailParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const ValidationEmailParameters& copy) {
    return m_wrapper->sendValidationEmail(copy.access_token, std::move(handlers));
  });
}

// The requests of these calls are not built in this client yet: the slots
// start none.
bool Servicesv4Adapter::getConference(const ConferenceParameters&, Handlers) { return false; }
bool Servicesv4Adapter::getCountryCode(Handlers) { return false; }
bool Servicesv4Adapter::getEquipment(const EquipmentParameters&, Handlers) { return false; }
bool Servicesv4Adapter::getSharedConfig(const SharedConfigParameters&, Handlers) { return false; }
bool Servicesv4Adapter::getRecording(const RecordingParameters&, Handlers) { return false; }
bool Servicesv4Adapter::getShortURL(const ShortUrlParameters&, Handlers) { return false; }
bool Servicesv4Adapter::getWall(const WallParameters&, Handlers) { return false; }
bool Servicesv4Adapter::getCustomerService(const CustomerServiceParameters&, Handlers) { return false; }
bool Servicesv4Adapter::getInvitationText(const InvitationParameters&, Handlers) { return false; }
bool Servicesv4Adapter::getBroadcastResources(const BroadcastParameters&, Handlers) { return false; }
bool Servicesv4Adapter::sendVote(const VotingParameters&, Handlers) { return false; }
bool Servicesv4Adapter::bindPhoneNumber(const PhoneNumberBindingParameters&, Handlers) { return false; }
bool Servicesv4Adapter::sendInvitation(const SendInvitationParameters&, Handlers) { return false; }
bool Servicesv4Adapter::getTimeZones(uint32_t, Handlers) { return false; }
bool Servicesv4Adapter::searchPhoneNumber(const SearchPhoneNumberParameters&, Handlers) { return false; }
bool Servicesv4Adapter::updateWall(const UpdateWallParameters&, Handlers) { return false; }
bool Servicesv4Adapter::checkMeetingPassword(const VerifyMeetingPassword&, Handlers) { return false; }
bool Servicesv4Adapter::getSoftphoneCountries(const CountriesParameters&, Handlers) { return false; }
bool Servicesv4Adapter::getContacts(const ContactsParameters&, Handlers) { return false; }
bool Servicesv4Adapter::getContactsVersion(const ContactsParameters&, Handlers) { return false; }
bool Servicesv4Adapter::getBlockedContacts(const ContactsParameters&, Handlers) { return false; }
bool Servicesv4Adapter::blockContact(const BlockContactParameters&, Handlers) { return false; }
bool Servicesv4Adapter::blockNumber(const BlockNumberParameters&, Handlers) { return false; }
bool Servicesv4Adapter::updateContactPhoneNumber(const ContactPhoneNumberParameters&, Handlers) { return false; }
bool Servicesv4Adapter::uploadFile(const FileResourceUploadParameters&, Handlers) { return false; }
bool Servicesv4Adapter::filesList(const FileResourceListParameters&, Handlers) { return false; }
bool Servicesv4Adapter::deleteFile(const FileResourceDeleteParameters&, Handlers) { return false; }
bool Servicesv4Adapter::getFile(const FileResourceGetParameters&, Handlers) { return false; }
bool Servicesv4Adapter::updateFile(const FileResourceUpdateParameters&, Handlers) { return false; }
bool Servicesv4Adapter::createPoll(const PollParameters&, Handlers) { return false; }

}  // namespace tb::web::QRV
