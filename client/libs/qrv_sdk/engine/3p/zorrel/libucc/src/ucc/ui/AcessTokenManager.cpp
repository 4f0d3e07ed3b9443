#include "ucc/ui/AcessTokenManager.h"

#include <strings.h>

#include <exception>

#include <boost/asio/ip/address.hpp>

#include "common/BaseHTTPLoader.h"
#include "common/Exception.h"
#include "common/HTTPSecrets.h"
#include "common/HTTPURL.h"
#include "common/JSONTree.h"
#include "common/Logger.h"
#include "common/Processor.h"
#include "common/QueryString.h"
#include "common/URLPath.h"
#include "ucc/ClientImpl.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/IOWait.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ProtocolClient.h"

namespace UCC::UI {

namespace {

bool loopbackHost(std::string host) {
  if (strcasecmp(host.c_str(), "localhost") == 0)
    return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

// The refresh-token grant: one request, sent again after each failure until
// it succeeds, the refresh token is refused, or the manager stops.
class RefreshRequest : public ASIO::BaseHTTPLoader {
 public:
  explicit RefreshRequest(AcessTokenManager* manager)
      : BaseHTTPLoader(manager->netClient()->worker(), 4096),
        m_manager(manager),
        m_retryTimer(std::make_unique<IOWait>(manager->netClient()->worker().m_ioService)) {}

  AcessTokenManager* manager() const { return m_manager.as<AcessTokenManager>(); }

  void send() {
    AcessTokenManager* m = manager();
    std::string url = m->tokenURL();
    appendURLPath(url, "/token");
    Protocols::HTTP::QueryString form("", '\0');
    form.addParam("client_id", m->clientId().c_str());
    form.addParam("client_secret", m->clientSecret().c_str());
    form.addParam("grant_type", "refresh_token");
    form.addParam("refresh_token", m->refreshToken().c_str());
    if (!m->deviceId().empty())
      form.addParam("device_id", m->deviceId().c_str());
    if (!m->deviceName().empty())
      form.addParam("device_name", m->deviceName().c_str());
    try {
      setURL(url);
      setPostData(form.text(), "application/x-www-form-urlencoded");
      setIOTimeOut(m->delays().ioTimeoutSec);
      run();
    } catch (const std::exception& e) {
      LOG_PNC("Exception in refresh token manager: %s, response:\r\n%.*s", e.what(), 0, "");
      retry();
    }
  }

  void sendDelayed() {
    RefObj::Ptr self(this);
    m_retryTimer->start(manager()->delays().delayedSendMs, [self] {
      auto* request = self.as<RefreshRequest>();
      if (request->manager()->netClient())
        request->send();
    });
  }

  void cancelWaits() { m_retryTimer->cancel(); }

 protected:
  ~RefreshRequest() override = default;

  // Error replies carry the reason in their body: 4xx bodies are read too.
  bool isSuccess() override {
    const ResponseHdr* r = getResponse();
    return r && r->status() >= 200 && r->status() <= 499;
  }

  void onLoadError(const std::string& text) override {
    LOG_FLT("BaseHTTPLoader[%p] can't load URL [%s]: %s", static_cast<void*>(this), loggableURL().c_str(),
            text.c_str());
  }

  void onStateChanged() override {
    AcessTokenManager* m = manager();
    const uint32_t state = getState();
    if (state < 100)
      return;
    if (!m->netClient()) {
      LOG_PNC("UCC::UI ignore response for not alive access token manager %p", static_cast<void*>(m));
      return;
    }
    if (state != StateFinished) {
      retry();
      return;
    }
    const std::string body(reinterpret_cast<const char*>(getReadBuffer().data()), getReadBuffer().size());
    const std::string masked = AcessTokenManager::maskedReply(body);
    LOG_DBG("UCC::UI refresh token response: %.*s", static_cast<int>(masked.size()), masked.data());
    const uint32_t status = getResponse() ? getResponse()->status() : 0;
    bool again = true;
    try {
      if (status >= 200 && status <= 299) {
        onSuccess(body);
        again = false;
      } else if (status >= 400 && status <= 499) {
        again = !onErrorReply(body);
      }
    } catch (const std::exception& e) {
      LOG_PNC("Exception in refresh token manager: %s, response:\r\n%.*s", e.what(), static_cast<int>(masked.size()),
              masked.data());
    } catch (...) {
      LOG_PNC("Unknown exception in refresh token manager");
    }
    if (again)
      retry();
  }

 private:
  void onSuccess(const std::string& body) {
    JSON::Object reply;
    if (!reply.parse(body))
      Exception::raise("Empty token reply");
    const std::string access = reply.getString("access_token");
    std::string refresh = reply.getString("refresh_token");
    const int32_t expiresIn = reply.getInt("expires_in", 0);
    if (access.empty())
      Exception::raise("Access token not found");
    // RFC 6749 (section 6) lets the server keep the refresh token as it is.
    if (refresh.empty())
      refresh = manager()->refreshToken();
    RefObj::Ptr hold(this);
    manager()->onTokens(access, refresh, expiresIn > 0 ? static_cast<uint32_t>(expiresIn) : 0);
  }

  // True when the reply settled the refresh (the refresh token refused).
  bool onErrorReply(const std::string& body) {
    JSON::Object reply;
    reply.parse(body);
    if (reply.getString("error") == "invalid_grant") {
      LOG_FLT("UCC::UI noken revoked");
      RefObj::Ptr hold(this);
      manager()->onRevoked();
      return true;
    }
    const std::string masked = AcessTokenManager::maskedReply(body);
    LOG_PNC("UCC::UI unknown error on token refresh: %.*s", static_cast<int>(masked.size()), masked.data());
    return false;
  }

  void retry() {
    const std::string body(reinterpret_cast<const char*>(getReadBuffer().data()), getReadBuffer().size());
    const std::string masked = AcessTokenManager::maskedReply(body);
    LOG_PNC("UCC::UI failed update access token, in data buffer: %.*s", static_cast<int>(masked.size()),
            masked.data());
    LOG_DBG("UCC::UI retry update toke in 10 seconds");
    RefObj::Ptr self(this);
    m_retryTimer->start(manager()->delays().retryMs, [self] {
      auto* request = self.as<RefreshRequest>();
      if (!request->manager()->netClient())
        return;
      request->reset();
      request->send();
    });
  }

  RefObj::Ptr m_manager;
  std::unique_ptr<IOWait> m_retryTimer;
};

}  // namespace

AcessTokenManager::AcessTokenManager(NetClient* client) : m_netClient(client) {
  QRV_LOG(Log::MA1, "UCC::UI::AcessTokenManager[%p]::AcessTokenManager()", static_cast<void*>(this));
}

AcessTokenManager::~AcessTokenManager() {
  QRV_LOG(Log::MA1, "UCC::UI::AcessTokenManager[%p]::~AcessTokenManager()", static_cast<void*>(this));
}

bool AcessTokenManager::tokenURLAllowed(const std::string& url, bool allowPlain) {
  try {
    const Protocols::HTTP::URL parsed(url);
    const std::string scheme = parsed.scheme().str();
    if (strcasecmp(scheme.c_str(), "http") != 0 && strcasecmp(scheme.c_str(), "https") != 0)
      return false;
    if (parsed.isSecure())
      return true;
    return allowPlain || loopbackHost(parsed.host().str());
  } catch (const std::exception&) {
    return false;
  }
}

void AcessTokenManager::init(const ConnectionInfo& info) {
  if (info.accessToken.empty() || info.refreshToken.empty() || info.tokenURL().empty()) {
    LOG_EVT("UCC::UI AcessTokenManager ignore connection info, no necessary information provided");
    return;
  }
  if (!m_tokenURL.empty()) {
    if (info.accessToken != m_accessToken || info.refreshToken != m_refreshToken || info.tokenURL() != m_tokenURL)
      LOG_PNC("UCC::UI AcessTokenManager information changed but ignored");
    return;
  }
  if (!m_netClient)
    return;
  bool allowPlain = false;
  if (ProtocolClient* protocol = m_netClient->protocolClient())
    if (ClientImpl* impl = protocol->clientImpl())
      allowPlain = impl->settings().allowPlainRemote;
  if (!tokenURLAllowed(info.tokenURL(), allowPlain)) {
    // The grant carries the client secret and the refresh token.
    LOG_FLT("UCC::UI AcessTokenManager refuse token URL [%s]: only https, or loopback hosts in plain text",
            Protocols::HTTP::maskSecrets(info.tokenURL()).c_str());
    return;
  }
  m_accessToken = info.accessToken;
  m_refreshToken = info.refreshToken;
  m_tokenURL = info.tokenURL();
  m_clientId = info.clientId();
  m_clientSecret = info.clientSecret();
  m_expiresAt = info.accessTokenExpiry();
  m_deviceId = info.deviceId();
  m_deviceName = info.deviceName();
  LOG_EVT("UCC::UI AcessTokenManager inited");
  m_checkTimer = std::make_unique<IOWait>(m_netClient->worker().m_ioService);
  RefObj::Ptr self(this);
  m_checkTimer->start(m_delays.firstCheckMs, [self] { self.as<AcessTokenManager>()->checkExpiry(); });
}

void AcessTokenManager::checkExpiry() {
  if (!m_netClient || m_revoked)
    return;
  if (!m_request) {
    const int32_t remaining = static_cast<int32_t>(m_expiresAt - m_netClient->serverTime());
    if (remaining < kRefreshAheadSec) {
      LOG_EVT("UCC::UI access token expired in %i seconds (at %u), start refresh now", remaining, m_expiresAt);
      start(true);
    } else {
      LOG_DBG("UCC::UI access token expired in %i seconds", remaining);
    }
  }
  if (!m_checkTimer || !m_netClient)
    return;
  RefObj::Ptr self(this);
  m_checkTimer->start(m_delays.checkPeriodMs, [self] { self.as<AcessTokenManager>()->checkExpiry(); });
}

void AcessTokenManager::start(bool delayed) {
  if (m_revoked || m_tokenURL.empty() || !m_netClient) {
    LOG_DBG("UCC::UI access token manager ignore start (%i, %i)", m_revoked ? 1 : 0, m_tokenURL.empty() ? 1 : 0);
    return;
  }
  RefObj::Ptr net(m_netClient);
  m_netClient->post(0, [net] {
    if (AClient* root = net.as<NetClient>()->uiClient())
      root->beginTokenRefresh();
  });
  m_netClient->io_beginIO();
  auto* request = new RefreshRequest(this);
  m_request = request;
  if (delayed)
    request->sendDelayed();
  else
    request->send();
}

void AcessTokenManager::forceRefresh() {
  if (m_request) {
    LOG_DBG("UCC::UI AcessTokenManager force refresh ignored, refresh in progress");
    return;
  }
  start(false);
}

void AcessTokenManager::releaseRequest() {
  if (RefObj* request = std::exchange(m_request, nullptr))
    request->release();
}

void AcessTokenManager::onTokens(const std::string& accessToken, const std::string& refreshToken, uint32_t expiresIn) {
  if (!m_netClient)
    return;
  releaseRequest();
  m_netClient->io_endIO();
  m_accessToken = accessToken;
  m_refreshToken = refreshToken;
  m_expiresAt = m_netClient->serverTime() + expiresIn;
  RefObj::Ptr net(m_netClient);
  const uint32_t expiresAt = m_expiresAt;
  m_netClient->post(0, [net, accessToken, refreshToken, expiresAt] {
    if (AClient* root = net.as<NetClient>()->uiClient())
      root->onTokenUpdated(accessToken, refreshToken, expiresAt);
  });
}

void AcessTokenManager::onRevoked() {
  if (!m_netClient)
    return;
  m_revoked = true;
  releaseRequest();
  m_netClient->io_endIO();
  RefObj::Ptr net(m_netClient);
  m_netClient->post(0, [net] {
    if (AClient* root = net.as<NetClient>()->uiClient())
      root->onTokenRevoked();
  });
}

void AcessTokenManager::stop() {
  m_netClient = nullptr;
  if (m_checkTimer) {
    m_checkTimer->cancel();
    m_checkTimer.reset();
  }
  if (m_request) {
    auto* request = static_cast<RefreshRequest*>(m_request);
    request->cancelWaits();
    // A request still waiting for its first send has nothing to close.
    if (request->getState() != ASIO::BaseHTTPLoader::StateIdle)
      request->closeAsync();
    releaseRequest();
  }
}

std::string AcessTokenManager::maskedReply(const std::string& body) {
  bool json = false;
  try {
    JSON::Object probe;
    json = probe.parse(body);
  } catch (const std::exception&) {
    json = false;
  }
  if (!json)
    return "<" + std::to_string(body.size()) + " bytes, not JSON>";
  // A valid JSON text: every string that is not a member name is a value.
  std::string out;
  out.reserve(body.size());
  size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (c != '"') {
      out += c;
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < body.size() && body[end] != '"')
      end += body[end] == '\\' ? 2 : 1;
    end = std::min(end, body.size() - 1);
    size_t after = end + 1;
    while (after < body.size() && (body[after] == ' ' || body[after] == '\t' || body[after] == '\r' ||
                                   body[after] == '\n'))
      ++after;
    if (after < body.size() && body[after] == ':')
      out.append(body, i, end + 1 - i);
    else
      out += "\"***\"";
    i = end + 1;
  }
  return out;
}

}  // namespace UCC::UI
