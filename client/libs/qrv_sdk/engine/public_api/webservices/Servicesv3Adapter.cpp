#include "webservices/Servicesv3Adapter.h"

#include <utility>

#include "webservices/AdapterSlot.h"

namespace tb::web::QRV {

template <>
Servicesv3Adapter::ServicesAdapter(const ServicesSettings& settings, ASIO::EventLoop* loop)
    : ServicesStrategyImpl(Utils::Version(3, 0, 0)),
      m_wrapper(std::make_unique<APIv3Wrapper>(settings, loop, getTimeCorrection())) {}

// The wrapper goes first: it drops the running requests, whose handler sets
// may hold wrappers that use the token store.
template <>
Servicesv3Adapter::~ServicesAdapter() { m_wrapper.reset(); }

// Slots that answer false at once are calls the version-3 service does not
// have; those that throw are calls this adapter does not implement.

template <>
bool Servicesv3Adapter::upgradeAccessToken(const AccessTokenUpgradeParameters&, Handlers) { return false; }

template <>
bool Servicesv3Adapter::authorize(const AuthorizationParameters& parameters, Handlers handlers) {
  // Version 3 chooses on the caller's record and never uses the token store.
  if (!parameters.userName.empty() && !parameters.password.empty())
    return m_wrapper->getSubscriptionByEmailPassword(parameters.userName, parameters.password, std::move(handlers));
  if (!parameters.refresh_token.empty())
    return m_wrapper->refreshAccessToken(parameters.refresh_token, std::move(handlers));
  return m_wrapper->getAccessToken(parameters.authorizationCode, parameters.redirectUri, std::move(handlers));
}

template <>
bool Servicesv3Adapter::signup(const CreateSubscriptionParameters&, Handlers) { return false; }

template <>
bool Servicesv3Adapter::updateSubscription(const UpdateSubscriptionParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const UpdateSubscriptionParameters& copy) {
    return m_wrapper->updateSubscription(copy.access_token, copy.subscriptionId, copy.body, std::move(handlers));
  });
}

template <>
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

template <>
bool Servicesv3Adapter::getUser(const UserParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const UserParameters& copy) {
    return m_wrapper->getUser(copy.access_token, std::move(handlers));
  });
}

template <>
bool Servicesv3Adapter::getSubscriptionsAvatars(const SubscriptionsAvatarsParameters& parameters, Handlers handlers) {
  return m_wrapper->getSubscriptionsAvatars(parameters.subscriptionIds, std::move(handlers));
}

template <>
bool Servicesv3Adapter::sendVote(const VotingParameters&, Handlers) { return false; }

template <>
bool Servicesv3Adapter::sendCredentials(const std::string& email, Handlers handlers) {
  return m_wrapper->sendCredentials(email, std::move(handlers));
}

template <>
bool Servicesv3Adapter::lookupPhoneNumber(const LookupPhoneNumberParameters& parameters, Handlers handlers) {
  return m_wrapper->lookupPhoneNumber(parameters, std::move(handlers));
}

template <>
bool Servicesv3Adapter::getContacts(const ContactsParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

template <>
bool Servicesv3Adapter::getContactsVersion(const ContactsParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

template <>
bool Servicesv3Adapter::getBlockedContacts(const ContactsParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

template <>
bool Servicesv3Adapter::blockContact(const BlockContactParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

template <>
bool Servicesv3Adapter::blockNumber(const BlockNumberParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

template <>
bool Servicesv3Adapter::updateContactPhoneNumber(const ContactPhoneNumberParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

template <>
bool Servicesv3Adapter::getAvailableRates(const RatesParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

template <>
bool Servicesv3Adapter::getEnabledRates(const RatesParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

template <>
bool Servicesv3Adapter::getAdHocSubscription(const GetAdHocSubscriptionParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

template <>
bool Servicesv3Adapter::getAdHocReferences(const GetAdHocRefParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

template <>
bool Servicesv3Adapter::postAdHocReferences(const GenerateAdHocRefParameters& parameters, Handlers) {
  return detail::withTokens(getCache(), parameters, [](const auto&) -> bool { detail::notImplemented(); });
}

template <>
bool Servicesv3Adapter::sendValidationEmail(const ValidationEmailParameters&, Handlers) { return false; }

template <>
bool Servicesv3Adapter::uploadFile(const FileResourceUploadParameters&, Handlers) { return false; }

template <>
bool Servicesv3Adapter::filesList(const FileResourceListParameters&, Handlers) { return false; }

template <>
bool Servicesv3Adapter::deleteFile(const FileResourceDeleteParameters&, Handlers) { return false; }

template <>
bool Servicesv3Adapter::getFile(const FileResourceGetParameters&, Handlers) { return false; }

template <>
bool Servicesv3Adapter::updateFile(const FileResourceUpdateParameters&, Handlers) { return false; }

// --- conferences, recordings, links, invitations, polls and the wall

template <>
bool Servicesv3Adapter::getConference(const ConferenceParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const ConferenceParameters& copy) {
    if (copy.conferenceId.empty())
      return m_wrapper->getConferenceList(copy.access_token, copy.subscriptionId, std::move(handlers));
    return m_wrapper->getConference(copy.conferenceId, copy.subscriptionId, copy.access_token, std::move(handlers));
  });
}

template <>
bool Servicesv3Adapter::getSharedConfig(const SharedConfigParameters& parameters, Handlers handlers) {
  return m_wrapper->getSharedConfig(parameters.token, parameters.keep, std::move(handlers));
}

template <>
bool Servicesv3Adapter::getRecording(const RecordingParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const RecordingParameters& copy) {
    return m_wrapper->getRecording(copy.access_token, copy.subscriptionId, copy.referenceId, std::move(handlers));
  });
}

template <>
bool Servicesv3Adapter::getShortURL(const ShortUrlParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const ShortUrlParameters& copy) {
    return m_wrapper->getShortURL(copy.fullUrl, copy.access_token, copy.subscriptionId, std::move(handlers));
  });
}

template <>
bool Servicesv3Adapter::getWall(const WallParameters& parameters, Handlers handlers) {
  return m_wrapper->getWall(parameters.access_token, parameters.subscriptionId, parameters.wallPassword,
                            std::move(handlers));
}

template <>
bool Servicesv3Adapter::updateWall(const UpdateWallParameters& parameters, Handlers handlers) {
  if (parameters.imageSwitch.empty())
    return m_wrapper->updateWall(parameters.subscriptionId, parameters.access_token, parameters.wallAccessToken,
                                 parameters.body, std::move(handlers));
  return m_wrapper->updateWallImage(parameters.subscriptionId, parameters.access_token, parameters.wallAccessToken,
                                    parameters.image, std::move(handlers));
}

template <>
bool Servicesv3Adapter::getInvitationText(const InvitationParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const InvitationParameters& copy) {
    if (copy.meetingUrl.empty())
      return m_wrapper->getInvitationText(copy.access_token, copy.subscriptionId, copy.locale, copy,
                                          std::move(handlers));
    if (copy.meetingPassword.empty())
      return m_wrapper->getInvitationTextByMeetingUrl(copy.access_token, copy.meetingUrl, copy.locale, copy,
                                                      std::move(handlers));
    return m_wrapper->getInvitationTextByMeetingUrlWithPassword(copy.meetingPassword, copy.meetingUrl, copy.locale,
                                                                copy, std::move(handlers));
  });
}

template <>
bool Servicesv3Adapter::getBroadcastResources(const BroadcastParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const BroadcastParameters& copy) {
    return m_wrapper->getBroadcastResources(copy.access_token, copy, std::move(handlers));
  });
}

template <>
bool Servicesv3Adapter::sendInvitation(const SendInvitationParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const SendInvitationParameters& copy) {
    return m_wrapper->sendInvitation(copy.invitationAccessToken, copy, std::move(handlers));
  });
}

template <>
bool Servicesv3Adapter::checkMeetingPassword(const VerifyMeetingPassword& parameters, Handlers handlers) {
  return m_wrapper->checkMeetingPassword(parameters.meetingUrl, parameters.password, std::move(handlers));
}

template <>
bool Servicesv3Adapter::createPoll(const PollParameters& parameters, Handlers handlers) {
  return m_wrapper->createPoll(parameters, std::move(handlers));
}

// --- phone numbers, equipment and reference data

template <>
bool Servicesv3Adapter::getCountryCode(Handlers handlers) { return m_wrapper->getCountryCode(std::move(handlers)); }

template <>
bool Servicesv3Adapter::getCustomerService(const CustomerServiceParameters&, Handlers handlers) {
  return m_wrapper->getCustomerService(std::move(handlers));
}

template <>
bool Servicesv3Adapter::getTimeZones(uint32_t zoneId, Handlers handlers) {
  return m_wrapper->getTimeZones(zoneId, std::move(handlers));
}

template <>
bool Servicesv3Adapter::getSoftphoneCountries(const CountriesParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const CountriesParameters& copy) {
    return m_wrapper->getSoftphoneCountries(copy.access_token, copy.subscriptionId, std::move(handlers));
  });
}

template <>
bool Servicesv3Adapter::getEquipment(const EquipmentParameters& parameters, Handlers handlers) {
  return m_wrapper->getEquipment(parameters.equipmentId, parameters.phoneNumberId, std::move(handlers));
}

template <>
bool Servicesv3Adapter::bindPhoneNumber(const PhoneNumberBindingParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const PhoneNumberBindingParameters& copy) {
    return m_wrapper->bindPhoneNumber(copy.maxTtl, copy.guid, copy.subscriptionId, copy.access_token,
                                      std::move(handlers));
  });
}

template <>
bool Servicesv3Adapter::searchPhoneNumber(const SearchPhoneNumberParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const SearchPhoneNumberParameters& copy) {
    return m_wrapper->searchPhoneNumber(copy.phoneNumber, copy.subscriptionId, copy.access_token,
                                        std::move(handlers));
  });
}

}  // namespace tb::web::QRV
