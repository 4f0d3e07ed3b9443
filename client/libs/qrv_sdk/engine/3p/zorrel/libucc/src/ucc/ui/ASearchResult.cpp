#include "ucc/ui/ASearchResult.h"

#include "common/Logger.h"
#include "ucc/ProgressStatus.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/MessageInfo.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/RequestTracker.h"

namespace UCC::UI {

std::atomic<int64_t> ASearchResult::liveCount{0};

ASearchResult::ASearchResult(NetClient* client, const UserChatID& chat, AMessage* found)
    : m_client(client), m_chat(chat) {
  liveCount.fetch_add(1);
  LOG_DBG("UCC::UI::ASearchResult[%p]::ASearchResult()", static_cast<void*>(this));
  m_older.backward = true;
  m_older.edge = m_newer.edge = found->ts;
  m_messages.addMessage(found->clone());
}

ASearchResult::~ASearchResult() {
  LOG_DBG("UCC::UI::ASearchResult[%p]::~ASearchResult()", static_cast<void*>(this));
  liveCount.fetch_sub(1);
}

AMessage* ASearchResult::createMessage(const MessageInfo& info) { return messageFromInfo(info); }

void ASearchResult::onSearchFailed(bool backward, uint32_t code, const std::string& text) {
  LOG_FLT("UCC::UI::ASearchResult::onSearchFailed(%i, %u, %s)", backward ? 1 : 0, code, text.c_str());
}

void ASearchResult::loadMore(Cursor& cursor, uint32_t count) {
  if (cursor.pending != 0) {
    LOG_PNC("UCC::ASearchResult::loadMore(%i) ignored, have pending request", cursor.backward ? 1 : 0);
    return;
  }
  cursor.pending = count;
  cursor.delivered = 0;
  auto* client = m_client.as<NetClient>();
  if (client && client->ui_isReady())
    sendPage(cursor);
}

void ASearchResult::resend() {
  for (Cursor* c : {&m_older, &m_newer})
    if (c->pending != 0)
      sendPage(*c);
}

void ASearchResult::sendPage(Cursor& cursor) {
  if (cursor.pending == 0) {
    LOG_PNC("UCC::UI::ASearchResult zero reuquest for %i", cursor.backward ? 1 : 0);
    return;
  }
  auto* client = m_client.as<NetClient>();
  if (!client || !client->protocolClient())
    return;
  const uint32_t cookie =
      client->protocolClient()->requestHistory(0, m_chat, cursor.edge, cursor.pending, cursor.backward ? 0 : 1);
  RefObj::Ptr self(this);
  const bool backward = cursor.backward;
  client->requestTrackers().add(new F2RequestTracker(
      cookie, [self, backward](const ProgressStatus& s) { self.as<ASearchResult>()->onLoadStatus(backward, s); },
      [self, backward](const MessageInfo& info) {
        auto* result = self.as<ASearchResult>();
        ++result->cursorOf(backward).delivered;
        result->onMessage(info);
      }));
}

void ASearchResult::onMessage(const MessageInfo& info) {
  RefObj::Ptr message = RefObj::Ptr::adopt(createMessage(info));
  auto* m = message.as<AMessage>();
  if (m_messages.findMessage(m->ts)) {
    LOG_PNC("UCC::UI::ASearchResult duplicated message %u.%u found", m->ts.high(), m->ts.low());
    return;
  }
  m->addRef();
  m_messages.addMessage(m);
  onMessageAdded(m);
}

void ASearchResult::onLoadStatus(bool backward, const ProgressStatus& status) {
  if (status.state != ProgressStatus::Done && status.state != ProgressStatus::Failed)
    return;
  Cursor& cursor = cursorOf(backward);
  const uint32_t delivered = cursor.delivered;
  cursor.delivered = 0;
  if (status.state != ProgressStatus::Done) {
    cursor.pending = 0;
    onSearchFailed(backward, status.code, status.text);
    return;
  }
  const MessageTS stamp(status.value);
  LOG_DBG("UCC::UI::ASearchResult::onLoadStatus(%i, %u, %u.%u)", backward ? 1 : 0, delivered, stamp.high(),
          stamp.low());
  cursor.hasMore = delivered >= cursor.pending;
  cursor.pending = 0;
  if (stamp.value != 0)
    cursor.edge = stamp;
  onLoaded(backward, delivered);
}

}  // namespace UCC::UI
