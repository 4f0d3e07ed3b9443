#include "webservices/Servicesv4Adapter.h"

#include <utility>

#include "webservices/AdapterSlot.h"

namespace tb::web::QRV {

template <>
Servicesv4Adapter::ServicesAdapter(const ServicesSettings& settings, ASIO::EventLoop* loop)
    : ServicesStrategyImpl(Utils::Version(4, 0, 0)),
      m_wrapper(std::make_unique<APIv4Wrapper>(settings, loop, getTimeCorrection())) {}

// The wrapper goes first: it drops the running requests, whose handler sets
// may hold wrappers that use the token store.
template <>
Servicesv4Adapter::~ServicesAdapter() { m_wrapper.reset(); }

template <>
bool Servicesv4Adapter::upgradeAccessToken(const AccessTokenUpgradeParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const AccessTokenUpgradeParameters& copy) {
    return m_wrapper->upgradeAccessToken(copy.access_token, std::move(handlers));
  });
}

template <>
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

template <>
bool Servicesv4Adapter::signup(const CreateSubscriptionParameters& parameters, Handlers handlers) {
  return m_wrapper->signup(parameters, std::move(handlers));
}

template <>
bool Servicesv4Adapter::updateSubscription(const UpdateSubscriptionParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const UpdateSubscriptionParameters& copy) {
    return m_wrapper->updateSubscription(copy.access_token, copy.body, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::getSubscription(const SubscriptionParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const SubscriptionParameters& copy) {
    if (!copy.meetingId.empty()) return m_wrapper->getSubscriptionByMeetingUrl(copy.meetingId, std::move(handlers));
    if (!copy.dialInNumber.empty())
      return m_wrapper->getSubscriptionByDialinNumber(copy.dialInNumber, copy.accessCode, std::move(handlers));
    return m_wrapper->getSubscriptionByAccessToken(copy.access_token, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::getUser(const UserParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const UserParameters& copy) {
    return m_wrapper->getUser(copy.access_token, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::getSubscriptionsAvatars(const SubscriptionsAvatarsParameters& parameters, Handlers handlers) {
  return m_wrapper->getSubscriptionsAvatars(parameters.meetingUrls, parameters.subscriptionIds, std::move(handlers));
}

template <>
bool Servicesv4Adapter::sendCredentials(const std::string& email, Handlers handlers) {
  return m_wrapper->sendCredentials(email, std::move(handlers));
}

template <>
bool Servicesv4Adapter::lookupPhoneNumber(const LookupPhoneNumberParameters& parameters, Handlers handlers) {
  return m_wrapper->lookupPhoneNumber(parameters, std::move(handlers));
}

template <>
bool Servicesv4Adapter::getAvailableRates(const RatesParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const RatesParameters& copy) {
    return m_wrapper->getAvailableRates(copy.access_token, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::getEnabledRates(const RatesParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const RatesParameters& copy) {
    return m_wrapper->getEnabledRates(copy.access_token, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::getAdHocSubscription(const GetAdHocSubscriptionParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const GetAdHocSubscriptionParameters& copy) {
    return m_wrapper->getAdHocSubscription(copy.access_token, copy.subscriptionId, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::getAdHocReferences(const GetAdHocRefParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const GetAdHocRefParameters& copy) {
    return m_wrapper->getAdHocReferences(copy.access_token, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::postAdHocReferences(const GenerateAdHocRefParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const GenerateAdHocRefParameters& copy) {
    return m_wrapper->postAdHocReferences(copy.access_token, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::sendValidationEmail(const ValidationEmailParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const ValidationEmailParameters& copy) {
    return m_wrapper->sendValidationEmail(copy.access_token, std::move(handlers));
  });
}

// --- conferences, recordings, links, invitations, polls and the wall

template <>
bool Servicesv4Adapter::getConference(const ConferenceParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const ConferenceParameters& copy) {
    // The list is always its first page of ten.
    if (copy.conferenceId.empty()) return m_wrapper->getConferenceList(copy.access_token, 0, 10, std::move(handlers));
    return m_wrapper->getConference(copy.access_token, copy.conferenceId, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::getSharedConfig(const SharedConfigParameters& parameters, Handlers handlers) {
  return m_wrapper->getSharedConfig(parameters.token, parameters.keep, std::move(handlers));
}

template <>
bool Servicesv4Adapter::getRecording(const RecordingParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const RecordingParameters& copy) {
    return m_wrapper->getRecording(copy.access_token, copy.referenceId, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::getShortURL(const ShortUrlParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const ShortUrlParameters& copy) {
    return m_wrapper->getShortURL(copy.fullUrl, copy.access_token, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::getWall(const WallParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const WallParameters& copy) {
    if (!copy.subscriptionId.empty())
      return m_wrapper->getWallBySubscription(copy.subscriptionId, copy.wallPassword, std::move(handlers));
    if (!copy.meetingUrl.empty())
      return m_wrapper->getWallByMeetingUrl(copy.meetingUrl, copy.wallPassword, std::move(handlers));
    return m_wrapper->getOwnWall(copy.access_token, copy.wallPassword, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::updateWall(const UpdateWallParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const UpdateWallParameters& copy) {
    return m_wrapper->updateWall(copy.access_token, copy.body, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::getInvitationText(const InvitationParameters& parameters, Handlers handlers) {
  if (!parameters.meetingUrl.empty())
    return m_wrapper->getInvitationTextByMeetingUrl(parameters.access_token, parameters.meetingUrl,
                                                    parameters.locale, parameters.meetingPassword, parameters,
                                                    std::move(handlers));
  return m_wrapper->getInvitationText(parameters.access_token, parameters.locale, parameters, std::move(handlers));
}

template <>
bool Servicesv4Adapter::getBroadcastResources(const BroadcastParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const BroadcastParameters& copy) {
    return m_wrapper->getBroadcastResources(copy.access_token, copy, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::sendVote(const VotingParameters& parameters, Handlers handlers) {
  // The copy's token is not sent: votes are anonymous.
  return detail::withTokens(getCache(), parameters, [&](const VotingParameters& copy) {
    return m_wrapper->sendVote(copy.score, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::sendInvitation(const SendInvitationParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const SendInvitationParameters& copy) {
    return m_wrapper->sendInvitation(copy.invitationAccessToken, copy, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::checkMeetingPassword(const VerifyMeetingPassword& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const VerifyMeetingPassword& copy) {
    return m_wrapper->checkMeetingPassword(copy.meetingUrl, copy.resource, copy.password, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::createPoll(const PollParameters& parameters, Handlers handlers) {
  return m_wrapper->createPoll(parameters, std::move(handlers));
}

// --- phone numbers, equipment, contacts and reference data

template <>
bool Servicesv4Adapter::getCountryCode(Handlers handlers) { return m_wrapper->getCountryCode(std::move(handlers)); }

template <>
bool Servicesv4Adapter::getCustomerService(const CustomerServiceParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const CustomerServiceParameters&) {
    return m_wrapper->getCustomerService(std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::getTimeZones(uint32_t zoneId, Handlers handlers) {
  return m_wrapper->getTimeZones(zoneId, std::move(handlers));
}

template <>
bool Servicesv4Adapter::getSoftphoneCountries(const CountriesParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const CountriesParameters& copy) {
    return m_wrapper->getSoftphoneCountries(copy.access_token, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::getEquipment(const EquipmentParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const EquipmentParameters& copy) {
    return m_wrapper->getEquipment(copy.equipmentId, copy.phoneNumberId, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::bindPhoneNumber(const PhoneNumberBindingParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const PhoneNumberBindingParameters& copy) {
    if (copy.subscriptionId.empty()) return m_wrapper->bindPhoneNumber(copy.maxTtl, copy.guid, std::move(handlers));
    return m_wrapper->bindPhoneNumber(copy.access_token, copy.subscriptionId, copy.npa, copy.maxTtl, copy.guid,
                                      std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::searchPhoneNumber(const SearchPhoneNumberParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const SearchPhoneNumberParameters& copy) {
    return m_wrapper->searchPhoneNumber(copy.access_token, copy.phoneNumber, copy.subscriptionId,
                                        std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::getContacts(const ContactsParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const ContactsParameters& copy) {
    return m_wrapper->getContacts(copy.access_token, copy.subscriptionId, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::getContactsVersion(const ContactsParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const ContactsParameters& copy) {
    return m_wrapper->getContactsVersion(copy.access_token, copy.subscriptionId, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::getBlockedContacts(const ContactsParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const ContactsParameters& copy) {
    return m_wrapper->getBlockedContacts(copy.access_token, copy.subscriptionId, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::blockContact(const BlockContactParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const BlockContactParameters& copy) {
    return m_wrapper->blockContact(copy.access_token, copy.subscriptionId, copy.contactId, copy.blocked,
                                   std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::blockNumber(const BlockNumberParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const BlockNumberParameters& copy) {
    return m_wrapper->blockNumber(copy.access_token, copy.subscriptionId, copy.phoneNumber, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::updateContactPhoneNumber(const ContactPhoneNumberParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const ContactPhoneNumberParameters& copy) {
    return m_wrapper->updateContactPhoneNumber(copy.access_token, copy.subscriptionId, copy.phoneNumber,
                                               std::move(handlers));
  });
}

// --- stored files

template <>
bool Servicesv4Adapter::uploadFile(const FileResourceUploadParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const FileResourceUploadParameters& copy) {
    return m_wrapper->uploadFile(copy.access_token, copy.path, copy.resourceType, copy.fileName,
                                 std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::filesList(const FileResourceListParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const FileResourceListParameters& copy) {
    return m_wrapper->filesList(copy.access_token, copy, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::deleteFile(const FileResourceDeleteParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const FileResourceDeleteParameters& copy) {
    return m_wrapper->deleteFile(copy.access_token, copy.fileId, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::getFile(const FileResourceGetParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const FileResourceGetParameters& copy) {
    return m_wrapper->getFile(copy.access_token, copy.fileId, std::move(handlers));
  });
}

template <>
bool Servicesv4Adapter::updateFile(const FileResourceUpdateParameters& parameters, Handlers handlers) {
  return detail::withTokens(getCache(), parameters, [&](const FileResourceUpdateParameters& copy) {
    return m_wrapper->updateFile(copy.access_token, copy.fileId, copy.description, std::move(handlers));
  });
}

}  // namespace tb::web::QRV
