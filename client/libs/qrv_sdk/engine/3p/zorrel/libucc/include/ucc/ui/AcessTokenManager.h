// The network client's OAuth access-token refresh. This part takes the
// tokens from the connection settings and answers the network client's
// calls; the refresh request itself builds on it.
//
// Threads: the network worker. Reference counted.
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "ucc/Client.h"

namespace UCC::UI {

class NetClient;

class AcessTokenManager : public RefObj {
 public:
  explicit AcessTokenManager(NetClient* client) : m_client(client) {}

  // Takes the tokens once, and only when the access token, the refresh
  // token and the first further text are all set.
  void init(const ConnectionInfo& info);
  // Starts a refresh at once unless one runs.
  void forceRefresh();
  void stop();

  bool initialised() const { return m_initialised; }
  bool refreshing() const { return m_refreshing; }
  bool stopped() const { return m_stopped; }
  const std::string& accessToken() const { return m_accessToken; }

 protected:
  ~AcessTokenManager() override = default;

 private:
  NetClient* m_client;  // the owner
  bool m_initialised = false;
  bool m_refreshing = false;
  bool m_stopped = false;
  std::string m_accessToken;
  std::string m_refreshToken;
  std::string m_tokenUrl;
  uint32_t m_lifetime = 0;
};

}  // namespace UCC::UI
