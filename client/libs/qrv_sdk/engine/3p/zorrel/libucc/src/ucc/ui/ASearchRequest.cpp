#include "ucc/ui/ASearchRequest.h"

#include "common/Logger.h"
#include "ucc/ProgressStatus.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/ASearchResult.h"
#include "ucc/ui/MessageInfo.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/RequestTracker.h"

#define LOG_MA1(...) QRV_LOG(::Log::MA1, __VA_ARGS__)

namespace UCC::UI {

namespace {

const std::string kScopeMessage = "message";
const std::string kScopeFile = "file";
const std::string kScopeUrl = "url";
const std::string kScopeAll;

AClient* rootOf(NetClient* net) { return net ? net->uiClient() : nullptr; }

}  // namespace

std::atomic<int32_t> ASearchRequest::s_live{0};

const std::string& ASearchRequest::scopeOf(int32_t kind) {
  switch (kind) {
    case kMessages:
      return kScopeMessage;
    case kFiles:
      return kScopeFile;
    case kLinks:
      return kScopeUrl;
    default:
      return kScopeAll;
  }
}

ASearchRequest::ASearchRequest(NetClient* client, const UserChatID& chat) : m_client(client), m_chat(chat) {
  LOG_MA1("UCC::UI::ASearchRequest[%p]::ASearchRequest()", static_cast<void*>(this));
  s_live.fetch_add(1);
  if (AClient* root = rootOf(client))
    root->addSearch(this);
}

ASearchRequest::~ASearchRequest() {
  LOG_MA1("UCC::UI::ASearchRequest[%p]::~ASearchRequest()", static_cast<void*>(this));
  s_live.fetch_sub(1);
}

NetClient* ASearchRequest::client() const { return m_client.as<NetClient>(); }

bool ASearchRequest::clientReady() const {
  NetClient* net = client();
  return net && net->ui_isReady();
}

void ASearchRequest::start(const std::string& text, int32_t kind, uint32_t count, const std::string& extension) {
  m_found.clear();
  m_results.clear();
  if (m_pendingCount != 0) {
    m_locked = true;
    LOG_DBG("UCC::UI::ASearchRequest have pending request, lock this object");
  }
  m_from = MessageTS();
  m_kind = kind;
  m_text = text;
  m_extension = extension;
  m_pendingCount = count;
  m_completed = false;
  if (clientReady() && !m_locked)
    send();
}

void ASearchRequest::loadMore(uint32_t count) {
  if (m_pendingCount != 0) {
    LOG_PNC("UCC::UI::ASearchRequest::loadMore(%u) - ignored, already have pending request", count);
    return;
  }
  m_pendingCount = count;
  if (clientReady())
    send();
}

void ASearchRequest::send() {
  if (m_pendingCount == 0) {
    LOG_PNC("UCC::UI::ASearchRequest try found zero items");
    return;
  }
  LOG_DBG("UCC::UI send search request [%s], ext [%s] from %u.%u", m_text.c_str(), m_extension.c_str(),
          m_from.high(), m_from.low());
  NetClient* net = client();
  ProtocolClient* protocol = net ? net->protocolClient() : nullptr;
  if (!protocol)
    return;
  const uint32_t cookie =
      protocol->searchMessages(m_chat, m_text, m_extension, scopeOf(m_kind), m_from, m_pendingCount);
  RefObj::Ptr self(this);
  net->requestTrackers().add(new F2RequestTracker(
      cookie, [self](const ProgressStatus& s) { self.as<ASearchRequest>()->onStatus(s); },
      [self](const MessageInfo& info) { self.as<ASearchRequest>()->onFoundMessage(info); }));
}

void ASearchRequest::resume() {
  m_locked = false;
  if (m_pendingCount != 0)
    send();
  for (auto& entry : m_results)
    entry.second.as<ASearchResult>()->resend();
}

void ASearchRequest::close() {
  if (m_closed)
    return;
  m_closed = true;
  RefObj::Ptr keep(this);
  if (AClient* root = rootOf(client()))
    root->removeSearch(this);
  else
    LOG_DBG("UCC::UI::NetClient::ui_delSearchRequest - ignored for closed client");
}

AMessage* ASearchRequest::found(size_t index) const {
  return index < m_found.size() ? m_found.at(m_found.size() - 1 - index) : nullptr;
}

int32_t ASearchRequest::indexOf(uint64_t timestamp) const {
  AMessage* message = m_found.find(MessageTS(timestamp));
  if (!message)
    return -1;
  return static_cast<int32_t>(m_found.size() - 1 - m_found.indexOf(message));
}

ASearchResult* ASearchRequest::resultFor(uint64_t timestamp) {
  auto it = m_results.find(timestamp);
  if (it != m_results.end())
    return it->second.as<ASearchResult>();
  AMessage* message = m_found.find(MessageTS(timestamp));
  if (!message) {
    LOG_PNC("UCC::UI::ASearchRequest result and message not found for %llu",
            static_cast<unsigned long long>(timestamp));
    return nullptr;
  }
  ASearchResult* result = createResult(message);
  if (!result)
    return nullptr;
  m_results[timestamp] = RefObj::Ptr::adopt(result);
  return result;
}

AMessage* ASearchRequest::createMessage(const MessageInfo& info) { return messageFromInfo(info); }

ASearchResult* ASearchRequest::createResult(AMessage* message) {
  return new ASearchResult(client(), m_chat, message);
}

void ASearchRequest::onSearchFailed(uint32_t code, const std::string& text) {
  LOG_PNC("UCC::UI::ASearchRequest::onSearchFailed(%u, %s)", code, text.c_str());
}

void ASearchRequest::onFoundMessage(const MessageInfo& info) {
  if (m_closed) {
    LOG_DBG("Ignore message for closed search request");
    return;
  }
  if (m_locked) {
    LOG_DBG("UCC::UI::ASearchRequest ignore message, request is locked");
    return;
  }
  RefObj::Ptr made = RefObj::Ptr::adopt(createMessage(info));
  auto* message = made.as<AMessage>();
  if (!message)
    return;
  if (m_found.find(message->ts)) {
    LOG_PNC("UCC::UI::ASearchRequest duplicated message %u.%u found", message->ts.high(), message->ts.low());
    return;
  }
  m_found.insert(message);
  onMessageFound(message);
}

void ASearchRequest::onStatus(const ProgressStatus& status) {
  if (m_closed) {
    LOG_DBG("Ignore status for closed search request");
    return;
  }
  if (m_locked) {
    LOG_DBG("UCC::UI::ASearchRequest ignore status, request is locked");
    m_locked = false;
    if (clientReady())
      send();
    return;
  }
  if (status.state == ProgressStatus::Done) {
    const auto found = static_cast<uint32_t>(status.value);
    const MessageTS version(status.version);
    LOG_DBG("UCC::UI::ASearchRequest::completed(%u, %u.%u)", found, version.high(), version.low());
    m_completed = found < m_pendingCount;
    m_pendingCount = 0;
    if (status.version != 0)
      m_from = version;
    onCompleted(found);
    return;
  }
  if (status.code == ProgressStatus::kAborted) {
    // Lost with the connection (or refused for the lack of one): the page
    // stays pending and goes out again when the client is ready.
    LOG_DBG("UCC::UI::ASearchRequest page of %u aborted, wait for ready", m_pendingCount);
    return;
  }
  m_pendingCount = 0;
  onSearchFailed(status.code, status.text);
}

void ASearchRequest::onBatchDone(uint32_t count) {
  ProgressStatus status;
  status.state = ProgressStatus::Done;
  status.value = count;
  onStatus(status);
}

void ASearchRequest::onFailed(uint32_t code, const std::string& text) {
  ProgressStatus status;
  status.state = ProgressStatus::Failed;
  status.code = code;
  status.text = text;
  onStatus(status);
}

}  // namespace UCC::UI
