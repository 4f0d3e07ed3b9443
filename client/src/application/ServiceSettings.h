// Endpoints and client credentials of the online services: settings with
// defaults that point at the local service.
#pragma once

#include <string>

namespace Application {

struct ServiceSettings {
  std::string webApiUrl = "http://127.0.0.1:8080/";
  std::string oauthClientId = "qrv-desktop-local";
  std::string oauthClientSecret = "local-client-secret";
  std::string analyticsCollectorUrl = "http://127.0.0.1:8080/";
  std::string storageUrl;
  // The configuration server's base URL, without a trailing "/": the remote
  // configuration is fetched from "<url>/config?...", and the proxy found for
  // this URL becomes the process's proxy at start.
  std::string configServerUrl = "http://127.0.0.1:8082";
  // The web site (scheme and host, no trailing "/"): single-sign-on pages
  // are built on it.
  std::string webSiteUrl = "http://127.0.0.1:8083";
  // The e-mail domain of the product's own directory accounts, without "@".
  std::string directoryEmailDomain = "directory.quorvane.test";
  // Shown in the join error text for an unexpected server failure.
  std::string supportTelephone = "+1 555 0100";
  // The web site's support page, shown in the about box.
  std::string supportPageUrl = "http://127.0.0.1:8080/support";
};

// The process's settings. UI thread. On first use they are read from the
// endpoints file named by QRV_SERVICE_URLS when that variable is set.
ServiceSettings& serviceSettings();

// Overrides the settings with what the endpoints file holds ("web_api",
// "storage", "config", "support_telephone", "support_page", "web_site", "directory_email_domain",
// "oauth_client" with "client_id" and
// "client_secret"). Keeps
// every setting the file does not name. False, with a log line, when the file
// cannot be read or is not a JSON object; the settings are then unchanged.
bool loadServiceSettings(const std::string& path, ServiceSettings& settings);

}  // namespace Application
