#include "ucc/ui/AUsersList.h"

#include <cstdio>

#include "common/Logger.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/AContact.h"
#include "ucc/ui/AContactsList.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/ContactInfo.h"
#include "ucc/ui/Group.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ClientImpl.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/UCCGroupInfoRequest.h"

namespace UCC::UI {

namespace {

using infolog::ull;

// Sent from the worker, on the persona's channel.
void postGroupInfoRequest(NetClient* net, uint64_t persona, uint64_t groupId) {
  RefObj::Ptr hold(net);
  net->postIO([hold, persona, groupId] {
    auto* n = hold.as<NetClient>();
    ProtocolClient* protocol = n->isClientAlive(0) ? n->protocolClient() : nullptr;
    ClientImpl* impl = protocol ? protocol->clientImpl() : nullptr;
    if (!impl)
      return;
    const uint32_t channel = persona == n->myUID() ? 0 : impl->channelForUID(persona);
    (new UCCGroupInfoRequest(*n, *impl, channel, groupId))->send();
  });
}

}  // namespace

AUsersList::AUsersList(NetClient* client, int32_t rosterMode)
    : m_client(client), m_rosterMode(rosterMode), m_ownStatus(RefObj::Ptr::adopt(new ContactStatus(1, std::string()))) {}

AUsersList::~AUsersList() {
  if (AUser* watched = m_watchedUser.as<AUser>())
    watched->unwatch();
}

void AUsersList::append(Chain& chain, AUser* user) {
  user->next = nullptr;
  user->prev = chain.last;
  if (chain.last)
    chain.last->next = user;
  else
    chain.first = user;
  chain.last = user;
}

void AUsersList::unlink(Chain& chain, AUser* user) {
  (user->prev ? user->prev->next : chain.first) = user->next;
  (user->next ? user->next->prev : chain.last) = user->prev;
  user->prev = user->next = nullptr;
}

AUser* AUsersList::owner() const { return m_me.as<AUser>(); }

NetClient* AUsersList::client() const { return m_client.as<NetClient>(); }

uint64_t AUsersList::ownerUID() const { return m_owner ? m_owner->uid() : 0; }

AContactsList* AUsersList::contacts() const { return m_owner ? m_owner->contactsList() : nullptr; }

bool AUsersList::sharesAccountCredentials() const { return m_owner && m_owner->isMain(); }

AUser* AUsersList::createUser(AUserInfo* info, NetClient* client) { return new AUser(info, client, ownerUID()); }

AUser* AUsersList::makeTmpUser(AUserInfo* info) {
  AUser* user = createUser(info, client());
  if (client() && (client()->flags() & NetClient::kResolveMembers))
    client()->resolveUser(ownerUID(), info->userId);
  m_tmp[info->userId] = RefObj::Ptr::adopt(user);
  append(m_tmpList, user);
  return user;
}

AUser* AUsersList::findUser(uint64_t uid, int32_t mode, const ContactInfo* names) {
  auto it = m_regular.find(uid);
  if (it != m_regular.end())
    return it->second.as<AUser>();
  if (mode == kRegular)
    return nullptr;
  it = m_tmp.find(uid);
  if (it != m_tmp.end())
    return it->second.as<AUser>();
  if (mode != kCreate)
    return nullptr;
  RefObj::Ptr info = RefObj::Ptr::adopt(new AUserInfo(uid));
  if (names)
    info.as<AUserInfo>()->setNames(*names);
  return makeTmpUser(info.as<AUserInfo>());
}

void AUsersList::createMe() {
  const uint64_t uid = ownerUID();
  if (m_me || uid == 0)
    return;
  LOG_DBG("UCC::UI create 'me' for %llu", ull(uid));
  AUser* me = findUser(uid, kAny);
  if (!me) {
    RefObj::Ptr info = RefObj::Ptr::adopt(new AUserInfo(uid));
    me = makeTmpUser(info.as<AUserInfo>());
  }
  m_me = RefObj::Ptr(me);
}

void AUsersList::enterRegular(AUser* user) {
  m_regular[user->uid()] = RefObj::Ptr(user);
  append(m_regularList, user);
  if (AContactsList* list = contacts())
    list->onUserAdded(user);
  onUserAdded(user);
}

void AUsersList::syncUserInfo(AUserInfo* info) {
  const uint64_t uid = info->userId;
  LOG_DBG("UCC::UI persona %llu sync user info for %llu", ull(ownerUID()), ull(uid));
  if (client() && uid == client()->myUID() && sharesAccountCredentials())
    info->setStatus(m_online ? &ownStatus() : ContactStatus::offline());
  if (auto it = m_regular.find(uid); it != m_regular.end()) {
    RefObj::Ptr hold = it->second;
    AUser* user = hold.as<AUser>();
    user->setInfo(info);
    user->flags |= AUser::kSynced;
    if (user->isRosterMember() || user->isMe()) {
      if (AContactsList* list = contacts())
        list->onUserChanged(user);
      onUserChanged(user);
      return;
    }
    LOG_EVT("UCC::UI:: User[%p] %llu become a TMP", static_cast<void*>(user), ull(uid));
    unlink(m_regularList, user);
    m_regular.erase(it);
    m_tmp[uid] = hold;
    append(m_tmpList, user);
    if (AContactsList* list = contacts())
      list->onUserRemoved(user);
    if ((user->flags & AUser::kWanted) || user->watchCount != 0)
      user->subscribeProfile();
    onUserChanged(user);
    return;
  }
  AUser* user = nullptr;
  RefObj::Ptr hold;
  if (auto it = m_tmp.find(uid); it != m_tmp.end()) {
    hold = it->second;
    user = hold.as<AUser>();
    user->setInfo(info);
    user->flags |= AUser::kSynced;
    if (!user->isRosterMember() && !user->isMe()) {
      onTmpUserChanged(user);
      if (AContactsList* list = contacts())
        list->onUserChanged(user);
      return;
    }
    LOG_EVT("UCC::UI move user %llu from TMP to regular", ull(uid));
    unlink(m_tmpList, user);
    m_tmp.erase(it);
  } else {
    hold = RefObj::Ptr::adopt(createUser(info, client()));
    user = hold.as<AUser>();
    user->flags |= AUser::kSynced;
    if (!user->isRosterMember() && !user->isMe()) {
      m_tmp[uid] = hold;
      append(m_tmpList, user);
      onTmpUserChanged(user);
      if (AContactsList* list = contacts())
        list->onUserChanged(user);
      return;
    }
  }
  enterRegular(user);
}

void AUsersList::setOwnStatus(ContactStatus* status) {
  m_ownStatus = RefObj::Ptr(status);
  AUser* me = owner();
  if (m_online && me && me->applyStatus(status))
    onUserChanged(me);
}

void AUsersList::setOnline() {
  NetClient* net = client();
  if (!(net && net->anonymous()) && !owner())
    createMe();
  m_online = true;
  if (AUser* me = owner(); me && me->applyStatus(&ownStatus()))
    onUserChanged(me);
  for (Group* group : m_groupOrder) {
    if (group->resolved || (m_rosterMode != 0 && !group->wanted))
      continue;
    group->failed = false;
    if (net && m_owner)
      postGroupInfoRequest(net, ownerUID(), group->groupId);
  }
  for (AUser* u = m_regularList.first; u; u = u->next)
    if ((u->flags & AUser::kWanted) || u->watchCount != 0)
      u->subscribeProfile();
  for (AUser* u = m_tmpList.first; u; u = u->next)
    if ((u->flags & AUser::kWanted) || u->watchCount != 0)
      u->subscribeProfile();
}

void AUsersList::setOffline() {
  m_online = false;
  if (AUser* me = owner(); me && me->applyStatus(ContactStatus::offline()))
    onUserChanged(me);
  for (AUser* u = m_regularList.first; u; u = u->next)
    u->flags &= ~(AUser::kWanted | AUser::kSubscribed);
  for (AUser* u = m_tmpList.first; u; u = u->next)
    u->flags &= ~(AUser::kWanted | AUser::kSubscribed);
}

Group* AUsersList::findGroup(uint64_t groupId) const {
  auto it = m_groups.find(groupId);
  return it == m_groups.end() ? nullptr : it->second.as<Group>();
}

void AUsersList::onGroupInfo(uint64_t groupId, uint64_t secondId, ContactInfo* data) {
  Group* group = findGroup(groupId);
  if (!group) {
    if (!m_owner)
      return;
    group = new Group(groupId, client(), *m_owner);
    group->owner = secondId;
    m_groups[groupId] = RefObj::Ptr::adopt(group);
    m_groupOrder.push_back(group);
  } else if (secondId != 0) {
    group->owner = secondId;
  }
  if (data)
    group->contact().setRosterInfo(*data);
  group->resolved = true;
  onGroupChanged(group);
  AUser* me = owner();
  if (me && me->info().isInGroup(groupId)) {
    const UCP::WireChatId chat = group->contact().rosterInfo.chatId;
    LOG_DBG("UCC:: notify ME changed because group %llu changed, chat: %c:%llX:%llX", ull(groupId),
            (chat.high >> 60) ? 'G' : 'P', ull(chat.high), ull(chat.low));
    onUserChanged(me);
    if (AContactsList* list = contacts())
      list->onUserChanged(me);
  }
  if (AContactsList* list = contacts())
    list->onGroupChanged(group);
}

void AUsersList::onGroupInfoFailed(uint64_t groupId) {
  Group* group = findGroup(groupId);
  if (!group) {
    LOG_PNC("UCC::UI::AUsersList group %llu not found", ull(groupId));
    return;
  }
  group->failed = true;
  onGroupChanged(group);
}

void AUsersList::syncWatchedContact(AUserInfo* info) {
  AContact* contact = m_watchedContact.as<AContact>();
  if (!contact || contact->userIdOf() != info->userId)
    return;
  LOG_DBG("UCC::UI sync watch contact info for user %llu", ull(info->userId));
  contact->setUserInfo(*info);
  if (AContactsList* list = contacts())
    list->onUserChanged(contact->user());
}

void AUsersList::dump(std::string& out) const {
  char line[160];
  if (AUser* watched = m_watchedUser.as<AUser>()) {
    std::snprintf(line, sizeof line, "Watch user %llu\r\n", ull(watched->uid()));
    out += line;
  }
  if (AContact* contact = m_watchedContact.as<AContact>()) {
    std::snprintf(line, sizeof line, "Watch contact for user %llu\r\n", ull(contact->userIdOf()));
    out += line;
  }
  for (AUser* u = m_regularList.first; u; u = u->next) {
    std::string groups = "[";
    for (uint32_t i = 0; i < u->info().groupCount(); ++i) {
      if (i)
        groups += ", ";
      groups += std::to_string(u->info().group(i));
    }
    groups += "]";
    std::snprintf(line, sizeof line, "Roster member %p: %llu [", static_cast<void*>(u), ull(u->uid()));
    out += line;
    out += u->displayName() + "], groups: " + groups + "\r\n";
  }
  for (AUser* u = m_tmpList.first; u; u = u->next) {
    std::snprintf(line, sizeof line, "Tmp user %p: %llu [", static_cast<void*>(u), ull(u->uid()));
    out += line;
    out += u->displayName() + "]\r\n";
  }
}

}  // namespace UCC::UI
