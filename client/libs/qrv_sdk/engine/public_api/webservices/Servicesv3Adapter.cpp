#include "webservices/Servicesv3Adapter.h"

#include <utility>

#include "webservices/AdapterSlot.h"

namespace tb::web::QRV {

Servicesv3Adapter::Servicesv3Adapter(const ServicesSettings& settings, ASIO::EventLoop* loop)
    : ServicesStrategyImpl(Utils::Version(3, 0, 0)),
      m_wrapper(std::make_unique<APIv3Wrapper>(settings, loop, getTimeCorrection())) {}

// The wrapper goes first: it drops the running requests, whose handler sets
// may hold wrappers that use the token store.
Servicesv3Adapter::~Servicesv3Adapter() { m_wrapper.reset(); }

// Slots that answer false at once are calls the version-3 service does not
// have; those that throw are calls this adapter does not implement.

bool Servicesv3Adapter::upgradeAccessToken(const AccessTokenUpgradeParameters&, Handlers) { return false; }

bool Servicesv3Adapter::authorize(const AuthorizationParameters& parameters, Handlers handlers) {
  // Version 3 chooses on the caller's record and never uses the token store.
  if (!parameters.userName.empty() && !parameters.password.empty())
    return m_wrapper->getSubscriptionByEmailPassword(parameters.userName, parameters.password, std::move(handlers));
  if (!parameters.refresh_token.empty())
    return m_wrapper->refreshAccessToken(parameters.refresh_token, std::move(handlers));
  return m_wrapper->getAccessToken(parameters.authorizationCode, parameters.redirectUri, std::move(handlers));
}

bool Servicesv3Adapter::signup(const CreateSubscriptionParameters&, Handlers) { return false; }

bool Servicesv3Adapter::updateSubscription(const UpdateSubscriptionParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const UpdateSubscriptionParameters& copy) {
    return m_wrapper->updateSubscription(copy.access_token, copy.subscriptionId, copy.body, std::move(handlers));
  });
}

bool Servicesv3Adapter::getSubscription(const SubscriptionParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const SubscriptionParameters& copy) {
    if (!copy.subscriptionId.empty())
      return m_wrapper->getSubscriptionBySubscriptionId(copy.access_token, copy.subscriptionId, std::move(handlers));
    if (!copy.email.empty() && !copy.password.empty())
      return m_wrapper->getSubscriptionByEmailPassword(copy.email, copy.password, std::move(handlers));
    if (!copy.meetingId.empty()) return m_wrapper->getSubscriptionByMeetingId(copy.meetingId, std::move(handlers));
    if (!copy.dialInNumber.empty())
      return m_wrapper->getSubscriptionByDialinNumber(copy.dialInNumber, copy.accessCode, std::move(handlers));
    if (!copy.access_token.empty())
      return m_wrapper->getSubscriptionByAccessToken(copy.access_token, std::move(handlers));
    return false;
  });
}

bool Servicesv3Adapter::getUser(const UserParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const UserParameters& copy) {
    return m_wrapper->getUser(copy.access_token, std::move(handlers));
  });
}

bool Servicesv3Adapter::getSubscriptionsAvatars(const SubscriptionsAvatarsParameters& parameters, Handlers handlers) {
  return m_wrapper->getSubscriptionsAvatars(parameters.subscriptionIds, std::move(handlers));
}

bool Servicesv3Adapter::sendVote(const VotingParameters&, Handlers) { return false; }

bool Servicesv3Adapter::sendCredentials(const std::string& email, Handlers handlers) {
  return m_wrapper->sendCredentials(email, std::move(handlers));
}

bool Servicesv3Adapter::lookupPhoneNumber(const LookupPhoneNumberParameters& parameters, Handlers handlers) {
  return m_wrapper->lookupPhoneNumber(parameters, std::move(handlers));
}

bool Servicesv3Adapter::getContacts(const ContactsParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

bool Servicesv3Adapter::getContactsVersion(const ContactsParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

bool Servicesv3Adapter::getBlockedContacts(const ContactsParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

bool Servicesv3Adapter::blockContact(const BlockContactParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

bool Servicesv3Adapter::blockNumber(const BlockNumberParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

bool Servicesv3Adapter::updateContactPhoneNumber(const ContactPhoneNumberParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

bool Servicesv3Adapter::getAvailableRates(const RatesParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

bool Servicesv3Adapter::getEnabledRates(const RatesParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

bool Servicesv3Adapter::getAdHocSubscription(const GetAdHocSubscriptionParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

bool Servicesv3Adapter::getAdHocReferences(const GetAdHocRefParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

bool Servicesv3Adapter::postAdHocReferences(const GenerateAdHocRefParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

bool Servicesv3Adapter::sendValidationEmail(const ValidationEmailParameters&, Handlers) { return false; }

bool Servicesv3Adapter::uploadFile(const FileResourceUploadParameters&, Handlers) { return false; }

bool Servicesv3Adapter::filesList(const FileResourceListParameters&, Handlers) { return false; }

bool Servicesv3Adapter::deleteFile(const FileResourceDeleteParameters&, Handlers) { return false; }

bool Servicesv3Adapter::getFile(const FileResourceGetParameters&, Handlers) { return false; }

bool Servicesv3Adapter::updateFile(const FileResourceUpdateParameters&, Handlers) { return false; }

// The requests of these calls are not built in this client yet: the slots
// start none.
bool Servicesv3Adapter::getConference(const ConferenceParameters&, Handlers) { return false; }
bool Servicesv3Adapter::getCountryCode(Handlers) { return false; }
bool Servicesv3Adapter::getEquipment(const EquipmentParameters&, Handlers) { return false; }
bool Servicesv3Adapter::getSharedConfig(const SharedConfigParameters&, Handlers) { return false; }
bool Servicesv3Adapter::getRecording(const RecordingParameters&, Handlers) { return false; }
bool Servicesv3Adapter::getShortURL(const ShortUrlParameters&, Handlers) { return false; }
bool Servicesv3Adapter::getWall(const WallParameters&, Handlers) { return false; }
bool Servicesv3Adapter::getCustomerService(const CustomerServiceParameters&, Handlers) { return false; }
bool Servicesv3Adapter::getInvitationText(const InvitationParameters&, Handlers) { return false; }
bool Servicesv3Adapter::getBroadcastResources(const BroadcastParameters&, Handlers) { return false; }
bool Servicesv3Adapter::bindPhoneNumber(const PhoneNumberBindingParameters&, Handlers) { return false; }
bool Servicesv3Adapter::sendInvitation(const SendInvitationParameters&, Handlers) { return false; }
bool Servicesv3Adapter::getTimeZones(uint32_t, Handlers) { return false; }
bool Servicesv3Adapter::searchPhoneNumber(const SearchPhoneNumberParameters&, Handlers) { return false; }
bool Servicesv3Adapter::updateWall(const UpdateWallParameters&, Handlers) { return false; }
bool Servicesv3Adapter::checkMeetingPassword(const VerifyMeetingPassword&, Handlers) { return false; }
bool Servicesv3Adapter::getSoftphoneCountries(const CountriesParameters&, Handlers) { return false; }
bool Servicesv3Adapter::createPoll(const PollParameters&, Handlers) { return false; }

}  // namespace tb::web::QRV
