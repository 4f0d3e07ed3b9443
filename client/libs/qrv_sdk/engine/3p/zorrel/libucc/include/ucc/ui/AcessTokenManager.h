// The chat account's OAuth tokens: keeps the access and refresh token,
// checks the access token's expiry on the server clock and renews the pair
// with a refresh-token grant (RFC 6749, section 6) posted to the token URL
// joined with "/token". A new pair goes to the client root, which stores it
// and reconnects; a refused refresh token ("invalid_grant") ends the
// account's sign-in for good.
//
// Threads: every operation, the timers and the grant request run on the
// network worker; results reach the client root as calls posted to the
// chat client's loop. Reference counted: the network client holds one
// reference and calls stop() before it lets it go; a running request holds
// one more.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/RefObj.h"
#include "ucc/Client.h"

namespace UCC::UI {

class IOWait;
class NetClient;

class AcessTokenManager : public RefObj {
 public:
  // The waits; tests shorten them, the product keeps these.
  struct Delays {
    uint32_t firstCheckMs = 20000;
    uint32_t checkPeriodMs = 600000;
    uint32_t delayedSendMs = 10000;
    uint32_t retryMs = 10000;
    uint32_t ioTimeoutSec = 20;
  };
  // A token that expires within this many seconds is renewed.
  static constexpr int32_t kRefreshAheadSec = 43200;

  explicit AcessTokenManager(NetClient* client);

  // On every connect, with the connection settings: the first complete
  // settings are taken, later ones only compared.
  void init(const ConnectionInfo& info);
  // The client root asked for a refresh: starts one at once unless one runs.
  void forceRefresh();
  // Begins a refresh; delayed waits before the request goes out.
  void start(bool delayed);
  void checkExpiry();
  // Called by the grant request.
  void onTokens(const std::string& accessToken, const std::string& refreshToken, uint32_t expiresIn);
  void onRevoked();
  // Detaches from the network client: no check, send or result after it.
  void stop();

  void setDelays(const Delays& delays) { m_delays = delays; }
  const Delays& delays() const { return m_delays; }

  NetClient* netClient() const { return m_netClient; }
  bool initialised() const { return !m_tokenURL.empty(); }
  bool refreshing() const { return m_request != nullptr; }
  bool revoked() const { return m_revoked; }
  const std::string& accessToken() const { return m_accessToken; }
  const std::string& refreshToken() const { return m_refreshToken; }
  const std::string& tokenURL() const { return m_tokenURL; }
  const std::string& clientId() const { return m_clientId; }
  const std::string& clientSecret() const { return m_clientSecret; }
  const std::string& deviceId() const { return m_deviceId; }
  const std::string& deviceName() const { return m_deviceName; }
  uint32_t expiresAt() const { return m_expiresAt; }

  // A copy of a token reply fit for the log: every string value of a JSON
  // text replaced by "***"; a text that is not a JSON object only by its
  // length.
  static std::string maskedReply(const std::string& body);
  // The token URL may carry the client secret and the refresh token only
  // over TLS, or in plain text to a loopback host or when plain chat URLs
  // are allowed.
  static bool tokenURLAllowed(const std::string& url, bool allowPlain);

 protected:
  ~AcessTokenManager() override;

 private:
  void releaseRequest();

  NetClient* m_netClient;  // null once stopped
  std::string m_accessToken;
  std::string m_refreshToken;
  std::string m_tokenURL;
  std::string m_clientId;
  std::string m_clientSecret;
  uint32_t m_expiresAt = 0;
  bool m_revoked = false;
  std::string m_deviceId;
  std::string m_deviceName;
  std::unique_ptr<IOWait> m_checkTimer;
  RefObj* m_request = nullptr;  // the running grant request, one reference
  Delays m_delays;
};

}  // namespace UCC::UI
