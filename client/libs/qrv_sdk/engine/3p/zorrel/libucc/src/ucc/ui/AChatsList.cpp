#include "ucc/ui/AChatsList.h"

#include <vector>

#include "InfoLog.h"
#include "common/Logger.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/APersona.h"
#include "ucc/PhoneNumberUID.h"
#include "ucc/ui/NetClient.h"

namespace UCC::UI {

NetClient* BaseChatsList::client() const { return m_client.as<NetClient>(); }

BaseChatsList::BaseChatsList(NetClient* client, uint32_t recentType) : m_client(client), m_recentType(recentType) {}

BaseChatsList::~BaseChatsList() {
  while (m_first)
    unlink(m_first);
}

AChat* BaseChatsList::createChat(AChatInfo* info) { return new AChat(info, m_owner); }

AChat* BaseChatsList::findChat(const UserChatID& chat) {
  auto it = m_byId.find(chat);
  return it == m_byId.end() ? nullptr : it->second.as<AChat>();
}

AChat* BaseChatsList::getChat(const UserChatID& chat, bool onDemand) {
  if (AChat* found = findChat(chat))
    return found;
  auto* info = new AChatInfo(chat, chat.isGroup() ? (chat.isConference() ? 4 : 2) : 1);
  if (onDemand)
    info->globalFlags |= AChatInfo::kOnDemand;
  applyChatInfo(info);
  info->release();
  return findChat(chat);
}

bool BaseChatsList::applyChatInfo(AChatInfo* info) {
  AChat* chat = info->id.isNull() ? nullptr : findChat(info->id);
  if (!chat && !info->uuid.empty()) {
    auto it = m_byUUID.find(info->uuid);
    if (it != m_byUUID.end()) {
      RefObj::Ptr held = it->second;
      m_byUUID.erase(it);
      chat = held.as<AChat>();
      const UserChatID old = chat->id();
      chat->info().id = info->id;
      refileChat(chat, old);
    }
  }
  if (chat) {
    chat->sync(info);
    return true;
  }
  AChatInfo* copy = static_cast<AChatInfo*>(info->clone());
  chat = createChat(copy);
  copy->release();
  if (info->id.isNull())
    m_byUUID[info->uuid] = RefObj::Ptr::adopt(chat);
  else
    m_byId[info->id] = RefObj::Ptr::adopt(chat);
  chat->initMembers();
  placeChat(chat);
  return true;
}

bool BaseChatsList::placed(AChat* chat) const { return chat->prev || m_first == chat; }

void BaseChatsList::unlink(AChat* chat) {
  (chat->prev ? chat->prev->next : m_first) = chat->next;
  if (chat->next)
    chat->next->prev = chat->prev;
  chat->prev = chat->next = nullptr;
  chat->place = -1;
  chat->release();
}

void BaseChatsList::placeChat(AChat* chat) {
  if ((chat->info().globalFlags & AChatInfo::kOnDemand) || placed(chat))
    return;
  chat->addRef();
  AChat* before = nullptr;
  AChat* at = m_first;
  while (at && at->info().la >= chat->info().la) {
    before = at;
    at = at->next;
  }
  chat->prev = before;
  chat->next = at;
  (before ? before->next : m_first) = chat;
  if (at)
    at->prev = chat;
  chat->place = 0;
}

void BaseChatsList::repositionChat(AChat* chat) {
  if (!placed(chat))
    return;
  const uint64_t la = chat->info().la;
  const bool inOrder = (!chat->prev || chat->prev->info().la >= la) && (!chat->next || chat->next->info().la <= la);
  if (inOrder)
    return;
  RefObj::Ptr keep(chat);
  unlink(chat);
  placeChat(chat);
}

bool BaseChatsList::touchChat(AChat* chat, uint64_t la) {
  if (!chat->touch(la))
    return false;
  repositionChat(chat);
  return true;
}

bool BaseChatsList::dropChat(AChat* chat) {
  if (!(chat->flags & AChat::kRemoved)) {
    LOG_WRN("UCC::UI::BaseChatsList[%p] refuse drop of chat %c:%llX:%llX@%llu not marked removed",
            static_cast<void*>(this), INFO_CHAT_ARGS(chat->id()));
    return false;
  }
  RefObj::Ptr keep(chat);
  if (placed(chat))
    unlink(chat);
  m_byId.erase(chat->id());
  chat->onRemoved();
  return true;
}

void BaseChatsList::refileChat(AChat* chat, const UserChatID& old) {
  RefObj::Ptr keep(chat);
  if (old.isNull())
    m_byUUID.erase(chat->info().uuid);
  else
    m_byId.erase(old);
  m_byId[chat->id()] = keep;
}

void BaseChatsList::onDisconnected() {
  for (auto& [id, chat] : m_byId)
    chat.as<AChat>()->onDisconnected();
}

uint64_t BaseChatsList::newestActivity() const {
  if (!m_first)
    return 0;
  uint64_t newest = m_first->info().la;
  for (AChat* c = m_first; c; c = c->next)
    if (!(c->info().appFlags & AChatInfo::kFavorite)) {
      if (c->info().la > newest)
        newest = c->info().la;
      break;
    }
  return newest;
}

AChat* BaseChatsList::startChat(const std::set<uint64_t>& members, const std::string& title, AChat* origin,
                                uint32_t kind) {
  auto* info = new AChatInfo(UserChatID(0, 0, m_owner ? m_owner->uid() : 0), kind);
  info->uuid = NetClient::newUUID();
  info->profile.title = title;
  for (uint64_t uid : members)
    info->members[uid] = MRSInfo();
  if (m_owner)
    info->members[m_owner->uid()] = MRSInfo();
  const std::string uuid = info->uuid;
  applyChatInfo(info);
  info->release();
  auto it = m_byUUID.find(uuid);
  AChat* chat = it == m_byUUID.end() ? nullptr : it->second.as<AChat>();
  if (chat && origin)
    chat->sourcePeer = origin->peerUID();
  return chat;
}

AChat* AChatsList::findOrCreatePrivateChat(uint64_t peer) {
  const uint64_t own = owner() ? owner()->uid() : 0;
  uint64_t high = own < peer ? own : peer;
  const uint64_t low = own < peer ? peer : own;
  high &= 0x0FFFFFFFFFFFFFFFull;
  const UserChatID id(high, low, own);
  if (AChat* found = findChat(id))
    return found;
  auto* info = new AChatInfo(id, 1);
  info->touch(newestActivity() + 4660, false, nullptr);
  info->members[own] = MRSInfo();
  info->members[peer] = MRSInfo();
  applyChatInfo(info);
  info->release();
  return findChat(id);
}

// --- A persona's list: numbers, favourites and the assistant chat -----------------------

AChat* AChatsList::assistantChat() const { return m_assistant.as<AChat>(); }

bool AChatsList::isAssistant(AChat* chat) const {
  NetClient* net = client();
  return net && (net->flags() & kAssistantOption) && chat->isPrivate() && chat->peerUID() == 0;
}

void AChatsList::placeChat(AChat* chat) {
  if (isAssistant(chat)) {
    LOG_DBG("UCC::UI::AChatsList[%p] assign assistant chat to %p", static_cast<void*>(this), static_cast<void*>(chat));
    m_assistant = RefObj::Ptr(chat);
    return;
  }
  BaseChatsList::placeChat(chat);
}

void AChatsList::repositionChat(AChat* chat) {
  if (isAssistant(chat))
    return;
  BaseChatsList::repositionChat(chat);
}

void AChatsList::onMyNumberChanged() {
  std::vector<RefObj::Ptr> phoneChats;
  for (AChat* chat = first(); chat; chat = chat->next)
    if (chat->isPrivate() && (chat->peerUID() >> 56) == 1)
      phoneChats.emplace_back(chat);
  for (auto& chat : phoneChats)
    chat.as<AChat>()->updateNumberChangeMessage();
}

void AChatsList::setPrivateChatFavorite(uint64_t peer, bool on) {
  if (AChat* chat = findOrCreatePrivateChat(peer))
    chat->setFavorite(on, true);
}

AChat* AChatsList::findOrCreatePrivateChatByNumber(const std::string& number) {
  return findOrCreatePrivateChat(phoneNumberToUID(number));
}

}  // namespace UCC::UI
