#include "ucc/ui/ASearchRequest.h"

#include "common/Logger.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/ASearchResult.h"
#include "ucc/ui/MessageInfo.h"
#include "ucc/ui/NetClient.h"

namespace UCC::UI {

ASearchRequest::ASearchRequest(NetClient* client, const UserChatID& chat) : m_client(client), m_chat(chat) {
  LOG_DBG("UCC::UI::ASearchRequest[%p]::ASearchRequest()", static_cast<void*>(this));
}

ASearchRequest::~ASearchRequest() {
  LOG_DBG("UCC::UI::ASearchRequest[%p]::~ASearchRequest()", static_cast<void*>(this));
}

NetClient* ASearchRequest::client() const { return m_client.as<NetClient>(); }

void ASearchRequest::start(const std::string& query, int32_t kind, uint32_t count, const std::string& filter) {
  if (m_closed) {
    LOG_PNC("UCC::UI::ASearchRequest[%p]::start on a closed search", static_cast<void*>(this));
    return;
  }
  m_query = query;
  m_kind = kind;
  m_count = count;
  m_filter = filter;
  ++m_pending;
  NetClient* net = client();
  AClient* root = net ? net->uiClient() : nullptr;
  if (root && !m_listed) {
    root->addSearch(this);
    m_listed = true;
  }
}

void ASearchRequest::close() {
  if (m_closed) return;
  m_closed = true;
  m_pending = 0;
  RefObj::Ptr keep(this);
  NetClient* net = client();
  AClient* root = net ? net->uiClient() : nullptr;
  if (root && m_listed) root->removeSearch(this);
  m_listed = false;
  m_client = RefObj::Ptr();
}

AMessage* ASearchRequest::found(size_t index) const {
  return index < m_found.size() ? m_found[index].as<AMessage>() : nullptr;
}

int32_t ASearchRequest::indexOf(uint64_t timestamp) const {
  for (size_t i = 0; i < m_found.size(); ++i)
    if (m_found[i].as<AMessage>()->ts.value == timestamp) return static_cast<int32_t>(i);
  return -1;
}

ASearchResult* ASearchRequest::resultFor(uint64_t timestamp) {
  auto it = m_results.find(timestamp);
  if (it != m_results.end()) return it->second.as<ASearchResult>();
  const int32_t index = indexOf(timestamp);
  if (index < 0) return nullptr;
  ASearchResult* result = createResult(found(static_cast<size_t>(index)));
  if (!result) return nullptr;
  m_results[timestamp] = RefObj::Ptr::adopt(result);
  return result;
}

AMessage* ASearchRequest::createMessage(const MessageInfo& info) { return messageFromInfo(info); }

ASearchResult* ASearchRequest::createResult(AMessage* message) {
  return new ASearchResult(client(), m_chat, message);
}

void ASearchRequest::onSearchFailed(uint32_t code, const std::string& text) {
  LOG_FLT("UCC::UI::ASearchRequest::onSearchFailed(%u, %s)", code, text.c_str());
}

void ASearchRequest::onFoundMessage(const MessageInfo& info) {
  if (m_closed) return;
  RefObj::Ptr message = RefObj::Ptr::adopt(createMessage(info));
  auto* m = message.as<AMessage>();
  if (!m) return;
  if (indexOf(m->ts.value) >= 0) {
    LOG_PNC("UCC::UI::ASearchRequest duplicated message %u.%u found", m->ts.high(), m->ts.low());
    return;
  }
  m_found.push_back(message);
  onResultAdded(m);
}

void ASearchRequest::onBatchDone(uint32_t count) {
  if (m_closed) return;
  if (m_pending) --m_pending;
  onCompleted(count);
}

void ASearchRequest::onFailed(uint32_t code, const std::string& text) {
  if (m_closed) return;
  if (m_pending) --m_pending;
  onSearchFailed(code, text);
}

}  // namespace UCC::UI
