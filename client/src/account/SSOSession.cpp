#include "account/SSOSession.h"

#include <utility>

#include "account/SsoBrandSites.h"
#include "application/MessageWindow.h"
#include "application/ServiceSettings.h"
#include "common/Logger.h"
#include "platform/PlatformLinux.h"
#include "utils/TextUtils.h"

namespace Controllers {

namespace {

SSOSession::UrlOpener& installedOpener() {
  static SSOSession::UrlOpener opener;
  return opener;
}

void openUrl(const std::string& url) {
  if (const auto& opener = installedOpener())
    opener(url);
  else
    PlatformLinux::openUrl(url);
}

// The client id is not secret on the wire, but the log keeps it out as the
// sign-in pages' other credentials.
std::string maskClientId(std::string url, const std::string& clientId) {
  if (clientId.empty()) return url;
  for (size_t at = url.find(clientId); at != std::string::npos; at = url.find(clientId, at + 3))
    url.replace(at, clientId.size(), "***");
  return url;
}

}  // namespace

std::string ssoProviderName(int32_t provider) {
  switch (provider) {
    case 1:
      return "google_oauth2";
    case 2:
      return "facebook";
    case 3:
      return "apple";
    case 4:
      return "qrv_ad";
    case 5:
      return "unc";
    default:
      return std::string();
  }
}

SSOSession::UrlOpener SSOSession::setUrlOpener(UrlOpener opener) {
  return std::exchange(installedOpener(), std::move(opener));
}

std::string SSOSession::browserUrl() const {
  const Application::ServiceSettings& settings = Application::serviceSettings();
  const SsoBrandSites providers = makeSsoBrandSites({settings.webSiteUrl, settings.directoryEmailDomain});
  const auto entry = providers.find(provider_);
  const std::string host = entry == providers.end() ? std::string() : entry->second.site;
  const std::string redirect = host + "/auth/callback";
  const std::string authorizeUrl = host + "/api/v4/authorize?client_id=" + settings.oauthClientId +
                                   "&redirect_uri=" + Utils::urlEncode(redirect) +
                                   "&response_type=code&nc_web=true";
  switch (provider_) {
    case 1:
    case 2:
    case 3:
      return host + "/auth/" + ssoProviderName(provider_) + "?auth_origin=" + Utils::urlEncode(authorizeUrl);
    case 4:
      return host + "/logout?redirect_uri=" + Utils::urlEncode(authorizeUrl);
    default:
      return host;
  }
}

void SSOSession::openBrowser() const {
  const std::string url = browserUrl();
  LOG_EVT("[SSO] Open browser: %s",
          maskClientId(url, Application::serviceSettings().oauthClientId).c_str());
  if (url.empty()) return;
  Application::runOnUIThread([url] { openUrl(url); });
}

}  // namespace Controllers
