/*
 * Keeps the chats in two structures: a linked list that owns them and holds their order, and a map
 * by digits that serves lookup only. The service's commands find the chat by its normalized
 * number, create one where a first report calls for it, and pass the work on to the chat, with the
 * hooks reporting the outcome. Two flags keep the recent chats from being requested again until
 * startHistorySync() clears them.
 */
#include "spc/AChatList.h"

#include "common/Logger.h"
#include "spc/Destination.h"
#include "spc/NetClient.h"

namespace SPC {

NetClient* AChatList::netClient() const { return m_netClient.as<NetClient>(); }

AChatList::AChatList(NetClient* netClient) : m_netClient(netClient) {}

AChatList::~AChatList() {
  for (AChat* c = m_first; c;) {
    AChat* next = c->next;
    delete c;
    c = next;
  }
  m_chats.clear();
}

AChat* AChatList::createChat(const std::string& number, uint32_t lastTime) {
  return new AChat(netClient(), number, lastTime);
}

AChat* AChatList::findChat(const std::string& number) const {
  auto it = m_chats.find(normalizePhoneNumber(number));
  return it == m_chats.end() ? nullptr : it->second;
}

AChat* AChatList::addChat(const std::string& number, uint32_t lastTime) {
  AChat* chat = createChat(number, lastTime);
  chat->list = this;
  // A chat already filed under these digits stays in the list, out of the
  // map.
  m_chats[chat->number()] = chat;
  chat->prev = m_last;
  (m_last ? m_last->next : m_first) = chat;
  m_last = chat;
  onChatAdded(chat);
  return chat;
}

void AChatList::unlink(AChat* chat) {
  (chat->prev ? chat->prev->next : m_first) = chat->next;
  (chat->next ? chat->next->prev : m_last) = chat->prev;
  chat->prev = chat->next = nullptr;
}

void AChatList::onChat(const std::string& remote, uint32_t lastTime) {
  AChat* chat = findChat(remote);
  if (!chat) {
    addChat(remote, lastTime);
    return;
  }
  if (chat->updateLastTime(lastTime))
    onChatChanged(chat);
}

void AChatList::chatListEnd(uint32_t count, uint32_t) {
  m_flags = (m_flags & ~kRecentRequested) | kAllLoaded;
  onChatListEnd(count);
}

void AChatList::onSMS(const SPP::SMSMessage& sms) {
  AChat* chat = findChat(sms.remote);
  if (!chat) {
    // A report with status 5 or 6 never opens a chat; another status for an unknown number does,
    // with the message's start time as the chat's last time.
    if (sms.status == 5 || sms.status == 6)
      return;
    chat = addChat(sms.remote, sms.startTime);
  }
  chat->onSMS(sms);
  if (sms.status == 6 && !chat->firstMessage()) {
    auto it = m_chats.find(chat->number());
    // Erases the entry only while it still points to this chat, since addChat() can put another
    // one under the same digits.
    if (it != m_chats.end() && it->second == chat)
      m_chats.erase(it);
    unlink(chat);
    // The chat is out of both structures here but still alive, so the hook may read it but must
    // not keep the pointer.
    onChatRemoved(chat);
    delete chat;
  }
}

void AChatList::onChatHistoryEnd(const std::string& remote, uint32_t count, uint32_t) {
  AChat* chat = findChat(remote);
  if (!chat) {
    LOG_PNC("SPC::onChatHistoryEnd chat [%s] not found", normalizePhoneNumber(remote).c_str());
    return;
  }
  chat->finishHistorySync(count);
}

void AChatList::loadRecent(uint32_t limit) {
  if (m_flags & (kRecentRequested | kAllLoaded)) {
    LOG_WRN("SPC::AChatList::loadRecent ignore, request already sent or all chats loaded");
    return;
  }
  m_flags |= kRecentRequested;
  if (NetClient* n = netClient())
    n->post([limit](NetClient& c) { c.io_loadRecentChats(limit); });
}

void AChatList::startHistorySync() {
  m_flags &= ~(kRecentRequested | kAllLoaded);
  for (AChat* c = m_first; c; c = c->next)
    c->startHistorySync();
}

void AChatList::resync() {
  for (AChat* c = m_first; c; c = c->next)
    c->resync();
}

bool AChatList::setDisplayNumber(const std::string& number) {
  AChat* chat = findChat(number);
  if (!chat)
    return false;
  if (chat->setDisplayNumber(number))
    chat->onChanged();
  return true;
}

}  // namespace SPC
