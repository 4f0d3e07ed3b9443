#include "ucc/ui/AUser.h"

#include <exception>

#include "common/JSONTree.h"
#include "common/Logger.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/PhoneNumberUID.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/APersonalInvite.h"
#include "ucc/ui/Keys.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/UserProfile.h"

namespace UCC::UI {

namespace {

using infolog::ull;

ProtocolClient* protocolOf(NetClient* net) { return net ? net->protocolClient() : nullptr; }

}  // namespace

std::atomic<uint32_t> AUser::s_live{0};

NetClient* AUser::client() const { return m_client.as<NetClient>(); }

AUser::AUser(AUserInfo* info, NetClient* client, uint64_t owner) : m_client(client), m_info(info), m_owner(owner) {
  ++s_live;
  QRV_LOG(Log::MA1, "UCC::UI::AUser[%p]::AUser(%llu)", static_cast<void*>(this), ull(info->userId));
  extractWall();
  updateDisplayName();
}

AUser::~AUser() {
  QRV_LOG(Log::MA1, "UCC::UI::AUser[%p]::~AUser(%llu)", static_cast<void*>(this), ull(uid()));
  --s_live;
}

void AUser::setInfo(AUserInfo* info) {
  m_info = RefObj::Ptr(info);
  extractWall();
  updateDisplayName();
}

bool AUser::applyStatus(ContactStatus* status) { return info().setStatus(status); }

void AUser::extractWall() {
  m_wall.clear();
  const std::string& profile = info().profile;
  if (profile.empty())
    return;
  JSON::Object object;
  try {
    object.parse(profile);
  } catch (const std::exception& e) {
    LOG_PNC("Fail parse contact profile [%s]: %s", profile.c_str(), e.what());
    return;
  }
  m_wall = object.getString(Keys::wall);
}

void AUser::updateDisplayName() {
  AUserInfo& i = info();
  const bool phoneUser = isPhoneNumberUID(i.userId);
  if (phoneUser && i.phone.empty())
    uidToPhoneNumber(i.userId, i.phone);
  if (!i.displayName.empty())
    return;
  std::string name;
  if (phoneUser) {
    name = i.phone;
  } else if (!i.firstName.empty()) {
    name = i.firstName;
    if (!i.lastName.empty())
      name += " " + i.lastName;
  } else if (!i.lastName.empty()) {
    name = i.lastName;
  } else if (!i.phone.empty()) {
    name = i.phone;
  } else if (!i.email.empty()) {
    const size_t at = i.email.find('@');
    name = at != std::string::npos && at > 0 ? i.email.substr(0, at) : i.email;
  } else if (!isMe()) {
    UserProfile profile;
    if (!i.profile.empty())
      profile.parse(i.profile);
    if (!profile.phoneNumbers.empty())
      name = profile.phoneNumbers.front().displayText();
    // A profile number with no text at all would leave the user nameless.
    if (name.empty())
      name = "#" + std::to_string(i.userId);
  }
  i.displayName = name;
}

void AUser::want(bool subscribeNow) {
  flags |= kWanted;
  if (subscribeNow)
    subscribeProfile();
}

void AUser::subscribeProfile() {
  if (flags & kSubscribed) {
    LOG_DBG("UCC::UI:: already subscribed to user profile %llu", ull(uid()));
    return;
  }
  if (isRosterMember() || isMe()) {
    LOG_DBG("UCC::UI:: ignore subscribed for roster member profile %llu", ull(uid()));
    return;
  }
  LOG_EVT("UCC::UI:: subscribe to user profile %llu", ull(uid()));
  flags |= kSubscribed;
  if (ProtocolClient* protocol = protocolOf(client()))
    protocol->requestObjectInfo(uid(), 0, m_owner);
}

void AUser::unwatch() {
  if (watchCount)
    --watchCount;
  if (watchCount == 0 && !(flags & kWanted)) {
    if (flags & kSubscribed) {
      LOG_EVT("UCC::UI:: unsubscribe from user profile %llu", ull(uid()));
      flags &= ~kSubscribed;
      if (ProtocolClient* protocol = protocolOf(client()))
        protocol->releaseObjectInfo(uid(), m_owner);
    } else {
      LOG_DBG("UCC::UI:: already not subscribed to user profile %llu", ull(uid()));
    }
    return;
  }
  LOG_DBG("UCC::UI::AUser[%p] %llu still subscribed (%u)", static_cast<void*>(this), ull(uid()), watchCount);
}

void AUser::setFavorite(bool on, bool notify) {
  if (static_cast<bool>(flags & kFavorite) == on)
    return;
  flags = on ? (flags | kFavorite) : (flags & ~kFavorite);
  AClient* root = client() ? client()->uiClient() : nullptr;
  APersona* main = root ? root->mainPersona() : nullptr;
  if (auto* chats = main ? dynamic_cast<AChatsList*>(main->chatsList()) : nullptr)
    chats->setPrivateChatFavorite(uid(), on);
  if (notify)
    onChanged();
}

RefObj::Ptr AUser::invite(const std::string& text, uint32_t lifetimeSec) {
  NetClient* net = client();
  AClient* root = net ? net->uiClient() : nullptr;
  if (!root)
    return RefObj::Ptr();
  PersonalInviteInfo info;
  info.firstId = uid();
  info.secondId = net->myUID();
  info.inviteText = NetClient::newUUID();
  info.secondText = text;
  info.value47 = lifetimeSec;
  info.value49 = kInviteNew;
  RefObj::Ptr made = RefObj::Ptr::adopt(root->createPersonalInvite(info, true));
  root->addPersonalInvite(made.as<APersonalInvite>());
  if (ProtocolClient* protocol = protocolOf(net))
    protocol->sendPersonalInvite(info);
  return made;
}

}  // namespace UCC::UI
