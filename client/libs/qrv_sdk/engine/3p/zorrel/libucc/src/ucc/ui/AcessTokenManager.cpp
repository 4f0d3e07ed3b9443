#include "ucc/ui/AcessTokenManager.h"

#include "common/Logger.h"

namespace UCC::UI {

void AcessTokenManager::init(const ConnectionInfo& info) {
  if (m_initialised)
    return;
  if (info.accessToken.empty() || info.refreshToken.empty() || info.tokenText1.empty()) {
    LOG_DBG("UCC::UI AcessTokenManager ignore connection info, no necessary information provided");
    return;
  }
  m_initialised = true;
  m_accessToken = info.accessToken;
  m_refreshToken = info.refreshToken;
  m_tokenUrl = info.tokenText1;
  m_lifetime = info.tokenLifetime;
}

void AcessTokenManager::forceRefresh() {
  if (m_refreshing) {
    LOG_DBG("UCC::UI AcessTokenManager force refresh ignored, refresh in progress");
    return;
  }
  if (m_stopped || !m_initialised)
    return;
  // The refresh request is not part of this client yet.
  LOG_WRN("UCC::UI AcessTokenManager[%p] refresh is not available", static_cast<void*>(this));
}

void AcessTokenManager::stop() {
  m_stopped = true;
  m_refreshing = false;
}

}  // namespace UCC::UI
